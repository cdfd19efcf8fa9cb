/*
 * Carries one shard's counts of a bit error rate sweep through a checksummed text file and merges
 * a complete set of such files into one result. Writing goes from options and unit counts to a
 * partial result and then to text. Reading checks the whole file's start, size, format and
 * checksum before it parses a line, and parses in the fixed order command, settings, shard,
 * points. The settings in the file are the link between the two sides: the merge demands that they
 * agree in every file, rebuilds the sweep's options from them and derives the plan anew. Counts
 * are checked against that plan before the shards are folded, and what a file gets wrong is thrown
 * as run_error with its path.
 */
#include "ber_partial.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "errors.hpp"
#include "model_catalog.hpp"
#include "profiles.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

// A partial result holds counts, a line a unit: far less than this for any sweep a run makes.
constexpr std::size_t most_partial_bytes = std::size_t{1} << 28;

// Format 2 added each unit's batch sums (the standard error's); a file of format 1 lacks them.
const char* const magic_prefix = "ormel-host partial result ";
const char* const magic = "ormel-host partial result 3";

// Hexadecimal floating point gives every finite double back bit for bit through strtod, for
// example 1.5 as 0x1.8p+0. A rounded decimal could shift an Eb/N0 value, whose bits the units'
// seeds derive from, or a batch sum.
std::string exact(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Zero-padded to 16 digits because checked_body finds the closing checksum line by its fixed
// length.
std::string hex64(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Covers the setting lines just as encode_ber_partial writes them, so names, values and their
// order all count. Changing the line's form here or there changes what files must hold.
std::uint64_t settings_checksum(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string lines;
    for (const auto& [name, value] : settings) lines += "setting " + name + " " + value + "\n";
    return content_checksum(lines);
}

// A line of the file, read back with the file's name and line number in every complaint.
struct line_reader {
    // The body is copied into the stream, but the path is kept by reference, so the string passed
    // as file must outlive the reader.
    line_reader(const std::string& file, const std::string& body) : path(file), in(body) {}
    const std::string& path;
    std::istringstream in;
    int number = 0;
    std::string line;

    // The number goes up even when no line is left, so a complaint about a missing line names the
    // one after the last.
    bool next() {
        ++number;
        return static_cast<bool>(std::getline(in, line));
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw run_error(path + ":" + std::to_string(number) + ": " + what);
    }
    // The space after the keyword is part of the match, so "unit" does not accept "units", while a
    // line with nothing after the space gives an empty string.
    std::string expect(const std::string& keyword) {
        if (!next() || line.compare(0, keyword.size() + 1, keyword + " ") != 0) fail("expected '" + keyword + " ...'");
        return line.substr(keyword.size() + 1);
    }
};

// strtod reads the hexadecimal form that exact writes. The extraction guarantees a non-empty text,
// so checking that nothing is left over is enough to refuse a malformed field.
double read_exact(line_reader& r, std::istringstream& fields) {
    std::string text;
    if (!(fields >> text)) r.fail("expected a number");
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') r.fail("'" + text + "' is not a number");
    return v;
}

// A count as the file's writer wrote it: digits only (a stream would read -1 as 2^64 - 1) and
// within the signed 64 bits every count is kept in.
std::uint64_t read_count(line_reader& r, std::istringstream& fields) {
    std::string text;
    if (!(fields >> text)) r.fail("expected a count");
    if (text.find_first_not_of("0123456789") != std::string::npos) r.fail("'" + text + "' is not a count");
    std::uint64_t v = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication so that v never overflows. With v = 922337203685477580
        // a digit 7 passes, since (2^63 - 1 - 7) / 10 equals v, and gives exactly 2^63 - 1; a
        // digit 8 lowers the quotient by one and fails.
        if (v > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) r.fail("count " + text + " is past 2^63 - 1");
        v = v * 10 + digit;
    }
    return v;
}

// An empty text needs its own test: strtod then converts nothing and leaves end at the terminator,
// which looks like a complete conversion to 0.
double read_double(const std::string& text, const std::string& path, const std::string& name) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw run_error(path + ": setting " + name + ": '" + text + "' is not a number");
    return v;
}

long long read_integer(const std::string& text, const std::string& path, const std::string& name) {
    char* end = nullptr;
    // strtoll reports a value out of range only through errno and does not clear it on success, so
    // an older error would otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0)
        throw run_error(path + ": setting " + name + ": '" + text + "' is not an integer");
    return v;
}

}  // namespace

// 64-bit FNV-1a: each byte is mixed in by exclusive or before the multiplication, so the order of
// the bytes matters. It detects accidental damage and is not a cryptographic hash. Changing a
// constant makes existing files fail their check.
std::uint64_t content_checksum(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The settings that identify a sweep, in a fixed order that merge_ber_partials compares as a
// whole. The thread count is left out because it does not change the counts, so shards run with
// different thread counts still merge. A setting added here becomes compulsory in
// ber_options_from_settings, which must also learn to read it.
std::vector<std::pair<std::string, std::string>> sweep_settings(const ber_options& o) {
    std::string ebn0;
    // The comma goes before each value but the first, so points 0 and 1.5 become
    // "0x0p+0,0x1.8p+0". The order of the points is kept, since the point lines refer to them by
    // index.
    for (double v : o.ebn0_db) ebn0 += (ebn0.empty() ? "" : ",") + exact(v);
    return {
        {"modulation", modulation_name(o.mod)},
        {"noise-model", o.noise_model},
        {"fading", o.fading ? o.fading->text : ""},
        {"ebn0-db", ebn0},
        {"samples-per-symbol", std::to_string(o.samples_per_symbol)},
        {"max-errors", std::to_string(o.max_errors)},
        {"max-bits", std::to_string(o.max_bits)},
        {"seed", std::to_string(o.seed)},
        {"sample-interval", exact(o.sample_interval)},
        {"carrier-frequency", exact(o.carrier_frequency)},
        {"unit-samples", std::to_string(o.block)},
        {"allow-out-of-range", o.allow_out_of_range ? "1" : "0"},
    };
}

// The inverse of sweep_settings. Options that are not stored, such as threads, keep their
// defaults. Errors from the modulation, model and profile parsers are thrown again as run_error
// with the file's path in front.
ber_options ber_options_from_settings(const std::vector<std::pair<std::string, std::string>>& settings,
                                      const std::vector<std::string>& library_models, const std::string& path) {
    ber_options o;
    std::vector<std::string> seen;
    for (const auto& [name, value] : settings) {
        // Noted before the value is looked at, so that an empty fading setting, which means no
        // fading, still counts as present.
        seen.push_back(name);
        if (name == "modulation") {
            try {
                o.mod = parse_modulation(value);
            } catch (const std::exception& e) {
                throw run_error(path + ": " + e.what());
            }
        } else if (name == "noise-model") {
            o.noise_model = value;
        } else if (name == "fading") {
            if (value.empty()) continue;
            try {
                o.fading = parse_model_spec(value, library_models);
            } catch (const std::exception& e) {
                throw run_error(path + ": " + e.what());
            }
        } else if (name == "ebn0-db") {
            std::istringstream in(value);
            std::string item;
            while (std::getline(in, item, ',')) o.ebn0_db.push_back(read_double(item, path, name));
        } else if (name == "samples-per-symbol") {
            o.samples_per_symbol = static_cast<int>(read_integer(value, path, name));
        } else if (name == "max-errors") {
            o.max_errors = read_integer(value, path, name);
        } else if (name == "max-bits") {
            o.max_bits = read_integer(value, path, name);
        } else if (name == "seed") {
            // A seed may use all 64 unsigned bits, so read_integer, which stops at 2^63 - 1, would
            // refuse the upper half of the seeds.
            char* end = nullptr;
            o.seed = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0') throw run_error(path + ": setting seed: '" + value + "' is not a seed");
        } else if (name == "sample-interval") {
            o.sample_interval = read_double(value, path, name);
        } else if (name == "carrier-frequency") {
            o.carrier_frequency = read_double(value, path, name);
        } else if (name == "unit-samples") {
            o.block = static_cast<int>(read_integer(value, path, name));
        } else if (name == "allow-out-of-range") {
            o.allow_out_of_range = value == "1";
        } else {
            throw run_error(path + ": unknown setting '" + name + "'");
        }
    }
    // The settings of default options serve as the list of required names, so a file cannot
    // silently fall back on a default for one it lacks.
    for (const auto& [name, value] : sweep_settings(ber_options{}))
        if (std::find(seen.begin(), seen.end(), name) == seen.end())
            throw run_error(path + ": setting " + name + " is missing");
    if (o.ebn0_db.empty()) throw run_error(path + ": setting ebn0-db holds no points");
    // A PROFILE= in the fading text expands as the shard expanded it, at the sweep's interval.
    if (o.fading) {
        // This waits until the loop is over because sweep_settings lists the sample interval and
        // carrier frequency after the fading text, and the expansion needs both.
        try {
            o.fading = expand_profile(*o.fading, o.sample_interval, o.carrier_frequency).spec;
        } catch (const std::exception& e) {
            throw run_error(path + ": " + e.what());
        }
    }
    return o;
}

ber_partial make_ber_partial(const ber_options& o, const std::string& command_line, ber_shard shard,
                             std::vector<ber_point_units> points) {
    ber_partial p;
    p.command_line = command_line;
    p.settings = sweep_settings(o);
    p.settings_checksum = settings_checksum(p.settings);
    p.shard = shard;
    p.points = std::move(points);
    return p;
}

// The text form that read_ber_partial reads field by field, so the two must change together, along
// with the format number in magic. For example, a unit without fading may start "unit 3 8192 2 2
// 17 905 batches 0": index 3, 8192 bits, 2 errors, then 2 offsets, which are 17 and 905.
std::string encode_ber_partial(const ber_partial& p) {
    std::string command;
    // A line break in the command would end its line early and make the reader take the rest for a
    // setting, so it is written as a backslash and an n. Reading does not turn it back.
    for (char c : p.command_line) command += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::string out = std::string(magic) + "\ncommand " + command + "\n";
    for (const auto& [name, value] : p.settings) out += "setting " + name + " " + value + "\n";
    out += "settings-checksum " + hex64(p.settings_checksum) + "\n";
    out += "shard " + std::to_string(p.shard.number) + " of " + std::to_string(p.shard.count) + "\n";
    for (std::size_t i = 0; i < p.points.size(); ++i) {
        out += "point " + std::to_string(i) + " units " + std::to_string(p.points[i].size()) + "\n";
        for (const auto& [unit, result] : p.points[i]) {
            out += "unit " + std::to_string(unit) + " " + std::to_string(result.counts.bits) + " " +
                   std::to_string(result.counts.errors) + " " + std::to_string(result.first_errors.size());
            for (long long at : result.first_errors) out += " " + std::to_string(at);
            const ber_spread& b = result.spread;
            out += " batches " + std::to_string(b.batches);
            for (double v : {b.bits, b.errors, b.bits2, b.errors2, b.bits_errors}) out += " " + exact(v);
            out += " with-errors " + std::to_string(b.error_batches) + "\n";
        }
    }
    // The checksum covers every byte before its own line, the format line included.
    return out + "checksum " + hex64(content_checksum(out)) + "\n";
}

namespace {

// The file's bytes before its closing checksum line, once its start, size, format and checksum
// are found good.
std::string checked_body(const std::string& path) {
    // Binary mode, because the checksum and the fixed length of the closing line depend on the
    // exact bytes, which a text mode may translate.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw run_error(path + ": cannot open: " + std::strerror(errno));
    // The start first, so that a file of anything else (a device that never ends) is not read on.
    std::string bytes(std::strlen(magic_prefix), '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(file.gcount()) != bytes.size() || bytes != magic_prefix)
        throw run_error(path + ": not an ormel-host partial result");
    char piece[1 << 16];
    // The last piece is usually short and sets the stream's fail state although it delivered
    // bytes, so the loop goes by the byte count and not by the stream's state.
    while (file.read(piece, sizeof piece), file.gcount() > 0) {
        bytes.append(piece, static_cast<std::size_t>(file.gcount()));
        // Tested after each piece, so an endless input is given up at most one piece past the
        // limit.
        if (bytes.size() > most_partial_bytes)
            throw run_error(path + ": larger than the " + std::to_string(most_partial_bytes) +
                            " bytes a partial result holds");
    }
    // The line break is part of the comparison, so a format 30 does not pass for 3. The format is
    // checked before the closing line so that a file of another format gets this message whatever
    // its end looks like.
    if (bytes.compare(0, std::strlen(magic) + 1, std::string(magic) + "\n") != 0) {
        const std::string version =
            bytes.substr(std::strlen(magic_prefix), bytes.find('\n') - std::strlen(magic_prefix));
        throw run_error(path + ": a partial result of format " + version +
                        ", which this ormel-host does not read (it " + "reads format " +
                        std::string(magic).substr(std::strlen(magic_prefix)) +
                        ", whose units carry their batch sums for the standard error): run the shard again");
    }
    // The closing line: "checksum " and 16 hex digits, then the end of the file.
    const std::size_t closing = bytes.size() >= 26 ? bytes.size() - 26 : std::string::npos;
    // The 26 bytes are 9 for "checksum ", 16 digits and a line break. The byte before them must
    // also be a line break, so that the words are a line of their own and not the tail of another.
    if (closing == std::string::npos || bytes.compare(closing, 9, "checksum ") != 0 || bytes.back() != '\n' ||
        (closing > 0 && bytes[closing - 1] != '\n'))
        throw run_error(path + ": truncated: it does not end in its checksum line");
    if (bytes.substr(closing + 9, 16) != hex64(content_checksum(bytes.substr(0, closing))))
        throw run_error(path + ": corrupted: its checksum does not match its content");
    return bytes.substr(0, closing);
}

// The "setting NAME VALUE" lines and the checksum line that closes them.
void read_settings(line_reader& r, ber_partial& p) {
    for (;;) {
        if (!r.next()) r.fail("expected 'settings-checksum ...'");
        // "settings-checksum" does not match, since its eighth character is an s and not a space,
        // so that line ends the loop and is checked below.
        if (r.line.compare(0, 8, "setting ") != 0) break;
        const std::string rest = r.line.substr(8);
        // Split at the first space only: the names hold none, while a value may contain spaces or
        // be empty.
        const std::size_t space = rest.find(' ');
        if (space == std::string::npos) r.fail("expected 'setting NAME VALUE'");
        p.settings.emplace_back(rest.substr(0, space), rest.substr(space + 1));
    }
    if (r.line.compare(0, 18, "settings-checksum ") != 0) r.fail("expected 'settings-checksum ...'");
    if (r.line.substr(18) != hex64(settings_checksum(p.settings)))
        r.fail("the settings checksum does not match the settings");
    p.settings_checksum = settings_checksum(p.settings);
}

// K counts from 1. The range enforced here is what lets merge_ber_partials use K - 1 as an index
// and rely on at least one shard.
ber_shard read_shard(line_reader& r) {
    std::istringstream fields(r.expect("shard"));
    std::string of;
    unsigned long long k = 0, n = 0;
    if (!(fields >> k >> of >> n) || of != "of" || k < 1 || k > n) r.fail("expected 'shard K of N', 1 <= K <= N");
    return {k, n};
}

// "unit INDEX BITS ERRORS OFFSETS offsets... batches COUNT sums... with-errors COUNT".
void read_unit(line_reader& r, ber_point_units& units) {
    std::istringstream fields(r.expect("unit"));
    const std::uint64_t unit = read_count(r, fields);
    ber_unit_result result;
    result.counts.bits = static_cast<long long>(read_count(r, fields));
    result.counts.errors = static_cast<long long>(read_count(r, fields));
    const std::uint64_t offsets = read_count(r, fields);
    // Offsets may be fewer than the errors, since a unit records only its first ones, or none at
    // all, but never more.
    if (offsets > static_cast<std::uint64_t>(result.counts.errors)) r.fail("more error offsets than errors");
    for (std::uint64_t e = 0; e < offsets; ++e)
        result.first_errors.push_back(static_cast<long long>(read_count(r, fields)));
    std::string batches_word;
    if (!(fields >> batches_word) || batches_word != "batches") r.fail("expected 'batches COUNT' and 5 sums");
    ber_spread& b = result.spread;
    b.batches = static_cast<long long>(read_count(r, fields));
    // The order of the sums must be the one encode_ber_partial writes: nothing in the line names
    // them, so a swap would go unnoticed.
    for (double* v : {&b.bits, &b.errors, &b.bits2, &b.errors2, &b.bits_errors}) *v = read_exact(r, fields);
    std::string with_errors;
    if (!(fields >> with_errors) || with_errors != "with-errors")
        r.fail("expected 'with-errors COUNT' after the unit's sums");
    b.error_batches = static_cast<long long>(read_count(r, fields));
    if (b.error_batches > b.batches) r.fail("more batches with errors than batches");
    std::string extra;
    if (fields >> extra) r.fail("unexpected '" + extra + "' after the unit's sums");
    // emplace leaves the stored unit alone and reports the duplicate, so a unit listed twice is an
    // error and is neither replaced nor counted twice.
    if (!units.emplace(unit, std::move(result)).second) r.fail("unit " + std::to_string(unit) + " again");
}

// "point INDEX units COUNT" and its unit lines, the points in order.
ber_point_units read_point(line_reader& r, std::size_t expected_index) {
    // Starts from the line the caller has already fetched, unlike read_unit, which fetches its
    // own.
    std::istringstream head(r.line);
    std::string word, units_word;
    if (!(head >> word) || word != "point") r.fail("expected 'point INDEX units COUNT'");
    const std::uint64_t index = read_count(r, head);
    if (!(head >> units_word) || units_word != "units" || index != expected_index)
        r.fail("expected 'point " + std::to_string(expected_index) + " units COUNT'");
    const std::uint64_t count = read_count(r, head);
    ber_point_units units;
    // A wrong COUNT cannot pass: if it is too high, read_unit meets a line that is not a unit or
    // the end of the file, and if it is too low, the next read_point meets a unit line where it
    // expects a point.
    for (std::uint64_t j = 0; j < count; ++j) read_unit(r, units);
    return units;
}

}  // namespace

ber_partial read_ber_partial(const std::string& path) {
    const std::string body = checked_body(path);
    line_reader r(path, body);
    // Steps over the format line, which checked_body has verified, so that line numbers in
    // complaints match the file.
    r.next();
    ber_partial p;
    p.command_line = r.expect("command");
    read_settings(r, p);
    p.shard = read_shard(r);
    while (r.next()) p.points.push_back(read_point(r, p.points.size()));
    return p;
}

namespace {

// A file whose checksum was made to match after its counts were changed, or a bug in what wrote
// it, must not reach the table: every count stays within what its unit can hold.
void check_counts(const ber_partial& p, const ber_plan& plan, const std::string& name) {
    for (std::size_t i = 0; i < p.points.size(); ++i)
        for (const auto& [unit, result] : p.points[i]) {
            const std::string where = name + ": point " + std::to_string(i) + " unit " + std::to_string(unit) + ": ";
            const ber_counts& c = result.counts;
            // Units count from 0, so max_units itself is already one too many.
            if (unit >= plan.max_units)
                throw run_error(where + "the sweep has only " + std::to_string(plan.max_units) + " units a point");
            if (c.bits > plan.unit_bits)
                throw run_error(where + std::to_string(c.bits) + " bits, more than the " +
                                std::to_string(plan.unit_bits) + " a unit holds");
            if (c.errors > c.bits)
                throw run_error(where + std::to_string(c.errors) + " errors in " + std::to_string(c.bits) + " bits");
            // Offsets count from 0 as well: in a unit of 8192 bits the last possible one is 8191.
            for (long long at : result.first_errors)
                if (at >= c.bits)
                    throw run_error(where + "an error at bit " + std::to_string(at) + " of " + std::to_string(c.bits));
            const ber_spread& b = result.spread;
            // strtod accepts "nan" and "inf", so both must be caught here. The negated comparison
            // is true for NaN, which a plain v < 0.0 would let through.
            for (double v : {b.bits, b.errors, b.bits2, b.errors2})
                if (!(v >= 0.0) || !std::isfinite(v)) throw run_error(where + "batch sums that no batches add up to");
            if (b.batches < 0 || b.bits > static_cast<double>(c.bits) || b.errors > static_cast<double>(c.errors))
                throw run_error(where + "batch sums that no batches add up to");
        }
}

}  // namespace

// Takes the files in any order and needs each shard exactly once. All files are read first, then
// matched with each other, and only then is the plan made from their common settings, so a
// mismatch is reported before any counts are judged.
ber_merged merge_ber_partials(const std::shared_ptr<plugin_library>& library, const std::vector<std::string>& paths) {
    if (paths.empty()) throw usage_error("a merge needs the partial result of every shard");
    std::vector<ber_partial> parts;
    for (const std::string& path : paths) parts.push_back(read_ber_partial(path));
    const ber_partial& first = parts.front();
    const std::uint64_t n = first.shard.count;
    // More shards than files: one is missing, found without a table the size of the count.
    if (n > parts.size()) {
        std::vector<std::uint64_t> given;
        for (const ber_partial& p : parts) given.push_back(p.shard.number);
        std::sort(given.begin(), given.end());
        // Finds the smallest absent number in the sorted list: given shards 1 and 3 of 4, it moves
        // to 2 at the 1, stays there at the 3 and reports 2. Repeated numbers do not advance it,
        // and with fewer files than shards the result is at most n.
        std::uint64_t missing = 1;
        for (std::uint64_t k : given)
            if (k == missing) ++missing;
        throw run_error("shard " + std::to_string(missing) + " of " + std::to_string(n) + " of the sweep in " +
                        paths[0] + " is missing");
    }
    // For each shard, the index of the file that holds it, or -1. Its size is bounded by the
    // number of files, because a larger n has been refused above.
    std::vector<int> holder(n, -1);
    for (std::size_t f = 0; f < parts.size(); ++f) {
        const ber_partial& p = parts[f];
        // Both are compared because equal checksums alone do not prove equal settings.
        if (p.settings_checksum != first.settings_checksum || p.settings != first.settings)
            throw run_error(paths[f] + ": from another sweep: its settings differ from those of " + paths[0]);
        if (p.shard.count != n)
            throw run_error(paths[f] + ": shard " + std::to_string(p.shard.number) + " of " +
                            std::to_string(p.shard.count) + ", but " + paths[0] + " is one of " + std::to_string(n));
        // In range only because read_shard ensures 1 <= K <= N and the check above ensures N is n,
        // so this must stay after it.
        int& seen = holder[p.shard.number - 1];
        if (seen >= 0) {
            const std::string& other = paths[static_cast<std::size_t>(seen)];
            throw run_error(paths[f] + ": shard " + std::to_string(p.shard.number) + " of " + std::to_string(n) +
                            (other == paths[f] ? " given twice" : " again (also in " + other + ")"));
        }
        seen = static_cast<int>(f);
    }
    for (std::uint64_t k = 0; k < n; ++k)
        if (holder[k] < 0)
            throw run_error("shard " + std::to_string(k + 1) + " of " + std::to_string(n) + " of the sweep in " +
                            paths[0] + " is missing");

    ber_merged merged;
    merged.options = ber_options_from_settings(first.settings, library->model_names(), paths[0]);
    // The plan is not stored in the files. It follows from the settings, so the limits used below
    // are those of the sweep the settings describe.
    const ber_plan plan = plan_ber(library, merged.options);
    std::vector<std::vector<ber_point_units>> shards(n);
    std::vector<std::string> names(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        ber_partial& p = parts[static_cast<std::size_t>(holder[k])];
        names[k] = paths[static_cast<std::size_t>(holder[k])];
        if (p.points.size() != merged.options.ebn0_db.size())
            throw run_error(names[k] + ": holds " + std::to_string(p.points.size()) + " points, its settings " +
                            std::to_string(merged.options.ebn0_db.size()));
        // Must come before the move below, which takes the points out of the partial result.
        check_counts(p, plan, names[k]);
        shards[k] = std::move(p.points);
    }
    // shards[k] and names[k] both belong to shard k + 1, whatever order the files were given in.
    merged.points = fold_ber_shards(merged.options, plan, shards, names);
    return merged;
}

}  // namespace ormel::host
