// The partial result of one shard of a BER sweep, as a file: a merge of every shard's file gives
// the table the sweep gives in one run.
//
// A text file of lines:
//   ormel-host partial result 3        the format's version; another one is refused
//   command <the command line that wrote it, for the record>
//   setting <name> <value>              every setting that shapes the counts, doubles exactly (%a)
//   settings-checksum <16 hex digits>   of the setting lines: the sweep's identity
//   shard <k> of <n>
//   point <index> units <count>         then that many lines:
//   unit <index> <bits> <errors> <offsets> <offset>... batches <count> <bits> <errors> <bits2>
//        <errors2> <bits errors>        counts, never rates; then the batch sums (%a) of the
//        with-errors <count>            standard error with fading, and the batches with errors
//   checksum <16 hex digits>            of every byte before this line
// The closing checksum shows a file cut short (no such line) or altered (a different sum).
#ifndef ORMEL_HOST_BER_PARTIAL_HPP
#define ORMEL_HOST_BER_PARTIAL_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ber.hpp"
#include "ber_sweep.hpp"

namespace ormel::host {

struct ber_partial {
    std::string command_line;
    std::vector<std::pair<std::string, std::string>> settings;  // name, value
    std::uint64_t settings_checksum = 0;
    ber_shard shard;
    std::vector<ber_point_units> points;  // one per Eb/N0 value
};

// The settings of `options` that shape the counts (not the thread count).
std::vector<std::pair<std::string, std::string>> sweep_settings(const ber_options& options);
// The options back from them; the fading model's text is parsed against the library's models
// (a PROFILE= in it expanded at the settings' sample interval and carrier).
// Throws run_error naming `path` for a setting it does not know or cannot read.
ber_options ber_options_from_settings(const std::vector<std::pair<std::string, std::string>>& settings,
                                      const std::vector<std::string>& library_models, const std::string& path);

ber_partial make_ber_partial(const ber_options& options, const std::string& command_line, ber_shard shard,
                             std::vector<ber_point_units> points);
std::string encode_ber_partial(const ber_partial& partial);
// Throws run_error naming the file: unreadable, not a partial result, truncated, corrupted,
// malformed.
ber_partial read_ber_partial(const std::string& path);

struct ber_merged {
    ber_options options;
    std::vector<ber_point> points;
};

// The sweep's table from the files of all its shards, each once. Throws run_error naming the
// file for one from another sweep or of another split, a shard given twice, a shard missing,
// and whatever read_ber_partial refuses.
ber_merged merge_ber_partials(const std::shared_ptr<plugin_library>& library, const std::vector<std::string>& paths);

// 64-bit FNV-1a: enough to tell a damaged or foreign file, not a defence against forgery.
std::uint64_t content_checksum(const std::string& bytes);

}  // namespace ormel::host

#endif
