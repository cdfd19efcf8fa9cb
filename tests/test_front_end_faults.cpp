// ormel-host under full disks, special files, hostile files, signals and values it must refuse: each
// row is run as a user runs it and asserts the exit status, the message and what is left in the
// directory afterwards. The Python module's twins of these rows are in
// python/tests/test_faults_and_hostile_inputs.py.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ber_partial.hpp"
#include "host_fixture.hpp"
#include "model_text.hpp"
#include "scheduler.hpp"
#include "scratch_dir.hpp"

namespace {

using ormel::testing::shell_quoted;
using ormel::testing::slurp;

// Runs ormel-host through a real shell in a scratch directory and judges a run by its exit status,
// its standard error and the names it leaves behind. A test builds rows and hands them to check(),
// which renews the directory, runs the setup line and then the command through shell(), and
// compares the directory with names(). State passes between the steps through that directory
// alone, so a row sees nothing of the row before it. Tests that need bytes a shell line cannot
// easily make put their files there with write() and call shell() themselves.
class FrontEndFaults : public ormel::testing::scratch_dir_test {
protected:
    // A shell command line in the scratch directory; `tool` stands for ormel-host with the built
    // library, HOST for ormel-host alone. Standard error is kept; standard output goes where the
    // line sends it.
    ormel::testing::tool_result shell(const std::string& line) const {
        const std::string tool = shell_quoted(ORMEL_HOST_PATH) + " --library " + shell_quoted(ORMEL_LIBRARY_PATH);
        std::string command = line;
        // The search resumes behind the inserted text, because the quoted paths may contain "tool"
        // themselves and would otherwise be replaced without end. The match is on bare letters,
        // not on words, so a row cannot use a file name or option that contains "tool".
        for (std::size_t at = command.find("tool"); at != std::string::npos;
             at = command.find("tool", at + tool.size()))
            command.replace(at, 4, tool);
        // Unlike "tool", just the first HOST in the line is replaced.
        if (const auto at = command.find("HOST"); at != std::string::npos)
            command.replace(at, 4, shell_quoted(ORMEL_HOST_PATH));
        // The braces gather the standard error of the whole line, helpers such as grep and test
        // included, into one file, while redirections inside the line still apply. A line must not
        // end in ";" or "&", since "; }" follows it.
        const std::string script =
            "cd " + shell_quoted(dir) + " && { " + command + "; } 2>" + shell_quoted(path("stderr.txt"));
        // std::system starts a shell of its own, so the script is quoted once more to reach the
        // inner sh as one word. $PWD and $(...) in a row are then expanded there, after the cd.
        const int raw = std::system(("sh -c " + shell_quoted(script)).c_str());
        ormel::testing::tool_result r;
        // -1 stands for a shell that did not exit normally or could not be started. It matches no
        // row, as the rows expect 0, 1 or 2.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = slurp(path("stderr.txt"));
        return r;
    }

    // Every name in the directory but the kept standard error, hidden ones included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d)) {
                // The name is copied at once, as the next readdir may overwrite the entry.
                const std::string n = e->d_name;
                // shell() creates stderr.txt on each call, so it says nothing about what the tool
                // left.
                if (n != "." && n != ".." && n != "stderr.txt") out.push_back(n);
            }
            closedir(d);
        }
        // readdir gives names in no fixed order; sorting lets the result be compared with a
        // written list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Binary mode and the string's own length keep NUL bytes and line ends as given. The temporary
    // stream is closed at the end of the statement, so the file is complete before a run opens it.
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    struct row {
        const char* what;
        // Must exit 0, or the row stops there. Its standard error is overwritten by that of the
        // command.
        std::string setup;    // shell lines run first
        // The status checked is that of the whole line, so conditions joined with "&& test ..."
        // are part of what the row asserts.
        std::string command;  // the run
        int status;
        std::string message;             // in standard error; empty: none expected
        // Listed in sorted order, as names() returns it. A temporary file left behind makes the
        // comparison fail.
        std::vector<std::string> after;  // the directory afterwards
    };

    // Each row in a fresh directory.
    void check(const row& r) {
        // The framework has already called SetUp before the test body, so the current directory is
        // taken down first and a new one made. The framework's closing TearDown then pairs with
        // the last SetUp here.
        TearDown();
        SetUp();
        if (!r.setup.empty()) {
            // A failed ASSERT returns from check() but not from the test, so the remaining rows
            // still run.
            ASSERT_EQ(shell(r.setup).status, 0) << r.what;
        }
        const ormel::testing::tool_result got = shell(r.command);
        EXPECT_EQ(got.status, r.status) << r.what << "\n" << got.err;
        // With no message expected, what is ruled out is the tool's own "ormel-host:" prefix;
        // other programs in the line may still write to standard error.
        if (r.message.empty())
            EXPECT_EQ(got.err.find("ormel-host:"), std::string::npos) << r.what << "\n" << got.err;
        else
            EXPECT_NE(got.err.find(r.message), std::string::npos) << r.what << "\n" << got.err;
        EXPECT_EQ(names(), r.after) << r.what;
    }
};

// The 4096 samples are four blocks of NSAMP=1024. Written as CSV they make 4097 lines with the
// header, the number the line counts below test for. Rows that append another --model put it after
// this one.
const std::string qpsk = "run --quiet --signal qpsk --samples 4096 --model 'cawgn SNR=10 NSAMP=1024'";

// Writes to /dev/full fail with ENOSPC. Short output such as a list of models can sit in a buffer
// until it is flushed, so the error may first appear at the end of the run and must still reach
// the exit status.
TEST_F(FrontEndFaults, AFullDiskIsAFailedRunNamingTheOutput) {
    const std::string full = "No space left on device";
    for (const row& r : std::vector<row>{
             {"csv on standard output",
              "",
              "tool " + qpsk + " --out - --out-format csv >/dev/full",
              1,
              "<stdout>: cannot write: " + full,
              {}},
             {".npy on standard output",
              "",
              "tool " + qpsk + " --out - --out-format npy >/dev/full",
              1,
              "<stdout>: cannot write: " + full,
              {}},
             {"models", "", "tool models >/dev/full", 1, "<stdout>: cannot write: " + full, {}},
             {"profiles", "", "tool profiles >/dev/full", 1, "<stdout>: cannot write: " + full, {}},
             {"the BER table",
              "",
              "tool ber --quiet --ebn0 0 --errors 10 --bits 2000 >/dev/full",
              1,
              "<stdout>: cannot write: " + full,
              {}},
             {"ber --csv -",
              "",
              "tool ber --quiet --ebn0 0 --errors 10 --bits 2000 --csv - >/dev/full",
              1,
              "cannot write: " + full,
              {}},
             {"fading",
              "",
              "tool fading --quiet --model 'mrfc FD=100' --samples 8192 >/dev/full",
              1,
              "<stdout>: cannot write: " + full,
              {}},
         })
        check(r);
}

TEST_F(FrontEndFaults, APictureGnuplotLeftWithoutItsEndIsNotReportedAsDrawn) {
    // A gnuplot that exits 0 after writing only the start of a PNG, as it does on a full disk.
    const std::string fake =
        "mkdir bin && printf '%s\\n' '#!/bin/sh' 'for a; do case \"$a\" in outfile=*) f=${a#outfile=}; "
        "f=${f#?}; f=${f%?};; esac; done' 'printf \"\\211PNG\\r\\n\\032\\n\" > \"$f\"' > bin/gnuplot && "
        "chmod +x bin/gnuplot";
    check({"truncated PNG",
           fake,
           "PATH=$PWD/bin:$PATH tool run --quiet --signal qpsk --samples 4096 --model 'cawgn SNR=10 NSAMP=1024' "
           "--plot plots > out.txt && ! grep -q 'plot: ' out.txt && grep -q 'gnuplot failed' out.txt && "
           "! ls plots | grep -q png",
           0,
           "",
           {"bin", "out.txt", "plots"}});
}

// Replacing an output by renaming a new file over it would turn a FIFO, a device or a link into a
// plain file, which test -p, -c and -L would show. The FIFO's reader starts in the background
// first, since opening a FIFO for writing waits for one, and "wait" lets it finish before the
// lines are counted. The long name is 246 + 4 = 250 characters, so under the usual limit of 255 a
// temporary name has room for 5 more at most.
TEST_F(FrontEndFaults, SpecialFilesAreWrittenAsTheyAreAndLinksFollowed) {
    for (const row& r : std::vector<row>{
             {"a FIFO keeps its reader",
              "mkfifo pipe.csv",
              "{ cat pipe.csv > got.csv & } && tool " + qpsk +
                  " --out pipe.csv && wait && test -p pipe.csv && "
                  "test $(wc -l < got.csv) -eq 4097",
              0,
              "",
              {"got.csv", "pipe.csv"}},
             {"a device stays a device",
              "",
              "tool " + qpsk + " --out /dev/null --out-format csv && test -c /dev/null",
              0,
              "",
              {}},
             {"a link's target is replaced and the link stays",
              "echo old > target.csv && ln -s target.csv link.csv",
              "tool " + qpsk + " --out link.csv && test -L link.csv && test $(wc -l < target.csv) -eq 4097",
              0,
              "",
              {"link.csv", "target.csv"}},
             {"a link to nothing is refused",
              "ln -s nowhere/target.csv dangling.csv",
              "tool " + qpsk + " --out dangling.csv",
              1,
              "dangling.csv: a symbolic link to nothing",
              {"dangling.csv"}},
             {"a valid 250-character name",
              "",
              "tool " + qpsk + " --out " + std::string(246, 'n') + ".csv",
              0,
              "",
              {std::string(246, 'n') + ".csv"}},
         })
        check(r);
}

TEST_F(FrontEndFaults, AnInterruptedOrTerminatedWriteLeavesNothingBehind) {
    // timeout exits 124 when the time ran out, and "test $? -ne 0" turns that into the 0 the row
    // expects; a run that finished within the second would fail the row. The empty list rules out
    // big.cf32 as well as any temporary file.
    for (const char* name : {"TERM", "INT"}) {
        // A run long enough to be stopped while its output is being written.
        check({name,
               "",
               std::string("timeout -s ") + name +
                   " 1 tool run --quiet --signal qpsk --samples 200000000 --model 'mnch L=1' --out big.cf32; test $? "
                   "-ne 0",
               0,
               "",
               {}});
    }
}

// GNU time's %M is the peak resident size in kilobytes, so 100000 is about 100 MB. The figure is
// taken from the last line of rss.txt, as time writes a line about a non-zero status before it.
// The seq call makes 49.95 / 0.05 + 1 = 1000 thresholds against a limit of 256. The FIFO library
// runs under timeout because opening a FIFO without a writer would block.
TEST_F(FrontEndFaults, InputsOfAnyLengthAreReadInBoundedMemoryAndSizesAreBoundedBeforeTheWork) {
    for (const row& r : std::vector<row>{
             // An endless input streams: stopped after a second, it has held far less than 100 MB.
             {"an endless raw input",
              "",
              "/usr/bin/time -f %M -o rss.txt timeout -s INT 1 tool run --quiet --in /dev/zero --in-format c64 "
              "--model 'mnch L=1' --out /dev/null --out-format c64; test $(tail -n 1 rss.txt) -lt 100000",
              0,
              "",
              {"rss.txt"}},
             // 10^8 samples through a chain, in and out, in far less than 100 MB.
             {"10^8 samples",
              "",
              "/usr/bin/time -f %M -o rss.txt tool run --quiet --signal const:value=1 --samples 100000000 "
              "--model 'mnch L=1' --out /dev/null --out-format cf32 && test $(tail -n 1 rss.txt) -lt 100000",
              0,
              "",
              {"rss.txt"}},
             {"merge of a device", "", "tool merge /dev/zero", 1, "/dev/zero: not an ormel-host partial result", {}},
             {"1000 fading thresholds",
              "",
              "tool fading --quiet --model 'mrfc FD=100' --samples 8192 --thresholds $(seq -s, -50 0.05 -0.05)",
              2,
              "at most 256 thresholds",
              {}},
             {"the library a FIFO",
              "mkfifo lib.so",
              "timeout 10 HOST --library ./lib.so models",
              1,
              "lib.so: not a regular file",
              {"lib.so"}},
         })
        check(r);
}

TEST_F(FrontEndFaults, ValuesThatWouldRunFalselyAreRefused) {
    for (const row& r : std::vector<row>{
             {"mrfch D=nan", "", "tool " + qpsk + " --model 'mrfch D=nan'", 2, "D=nan is not a number", {}},
             {"mrfc T=nan", "", "tool " + qpsk + " --model 'mrfc T=nan'", 2, "T=nan is not a number", {}},
             {"mrfc T=-1e308", "", "tool " + qpsk + " --model 'mrfc T=-1e308'", 2, "is earlier than 1024", {}},
             {"mrfc RP=inf", "", "tool " + qpsk + " --model 'mrfc RP=inf'", 2, "RP=inf dB is no path power", {}},
             {"mrfc RP=1e308", "", "tool " + qpsk + " --model 'mrfc RP=1e308'", 2, "past the range of float64", {}},
             {"ber --nsamp 0", "", "tool ber --quiet --ebn0 0 --nsamp 0", 2, "NSAMP must be 1 to", {}},
             {"ber --nsamp -1", "", "tool ber --quiet --ebn0 0 --nsamp -1", 2, "NSAMP must be 1 to", {}},
             {"--seed -1", "", "tool " + qpsk + " --seed -1", 2, "a seed is a whole number", {}},
             {"--seed 2^64", "", "tool " + qpsk + " --seed 18446744073709551616", 2, "a seed is a whole number", {}},
             {"--seed 10^23",
              "",
              "tool ber --quiet --ebn0 0 --seed 100000000000000000000000",
              2,
              "a seed is a whole number",
              {}},
             {"a CSV field with a NUL",
              "printf 're\\n1\\000garbage\\n' > in.csv",
              "tool run --quiet --in in.csv --model 'mnch L=1' --out out.csv",
              1,
              "in.csv:2: expected one number 're', found '1\\x00garbage'",
              {"in.csv"}},
             {"a CSV value past float64",
              "printf 're\\n1e999\\n' > in.csv",
              "tool run --quiet --in in.csv --model 'mnch L=1' --out out.csv",
              1,
              "'1e999' is beyond the range of float64",
              {"in.csv"}},
             {"a fading text with a line break",
              "",
              "tool ber --quiet --ebn0 0 --fading \"$(printf 'mrfch L=1\\nVM=120')\" --shard 1/2 --partial p.part",
              2,
              "--fading: its text holds a line break",
              {}},
             {"an mnch read-ahead past what a host holds back",
              "",
              "tool " + qpsk + " --model 'mnch L=1 D=-2000000'",
              2,
              "more than the 1048576 a host holds back",
              {}},
         })
        check(r);
}

// A .npy header is read as numpy reads the dictionary it is, or refused where numpy refuses it.
TEST_F(FrontEndFaults, NpyHeadersAreReadAsNumpyReadsThem) {
    const auto npy = [](const std::string& dict, const std::string& data) {
        std::string header = dict;
        // Pads with spaces so that the 10 bytes before the dictionary, the dictionary, the padding
        // and the newline fill a multiple of 64. A dictionary of 57 bytes gives 68, 68 % 64 = 4
        // and 60 spaces: 128 bytes in all. The outer % 64 keeps an exact fit from gaining 64
        // spaces.
        header += std::string((64 - (10 + header.size() + 1) % 64) % 64, ' ') + "\n";
        // The length 8 is explicit because the literal ends in a NUL, the minor version. The
        // header's length follows as two bytes, low byte first: 118 for the 57-byte dictionary.
        return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size() & 0xff) +
               static_cast<char>(header.size() >> 8) + header + data;
    };
    std::string two_doubles(16, '\0'), four_doubles(32, '\0');
    const double one = 1.0, two = 2.0;
    // The raw bytes of the doubles are what '<f8' describes on a little-endian machine.
    std::memcpy(&two_doubles[0], &one, 8);
    std::memcpy(&two_doubles[8], &two, 8);
    // The values 1, 2, 1, 2 let the output show which 'shape' counted: (4,) would give four rows
    // and (2,) gives two, with 16 bytes left unread. Likewise '<c16' would turn the pair into
    // "1,2" where '<f8' gives "1,0".
    four_doubles = two_doubles + two_doubles;
    // The redirection added at the call binds to cat, the last command, so shown.txt holds the
    // output file and nothing the tool printed.
    const std::string read = "tool run --quiet --in in.npy --model 'mnch L=1' --out out.csv && cat out.csv";
    struct npy_row {
        const char* what;
        std::string header, data;
        int status;
        std::string expect;  // output lines (status 0) or the message
    };
    for (const npy_row& r : std::vector<npy_row>{
             {"'shape' twice: the last counts",
              "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), 'shape': (2,)}", four_doubles, 0,
              "re,im\n1,0\n2,0\n"},
             {"'descr' twice: the last counts",
              "{'descr': '<c16', 'fortran_order': False, 'shape': (1,), 'descr': '<f8'}", two_doubles, 0,
              "re,im\n1,0\n"},
             {"a Python 2 long", "{'descr': '<f8', 'fortran_order': False, 'shape': (2L,), }", two_doubles, 0,
              "re,im\n1,0\n2,0\n"},
             {"a NUL", std::string("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }\0", 58), two_doubles, 1,
              "header holds a NUL byte"},
             {"a missing )", "{'descr': '<f8', 'fortran_order': False, 'shape': (2,, }", two_doubles, 1,
              "is not a Python literal numpy reads"},
             {"a key inside a string", "{'descr': '<f8', 'fortran_order': False, 'x': \"'shape': (2,)\"}", two_doubles,
              1, "holds the key 'x'"},
             {"a minor version", "", "", 1, "unsupported .npy version 1.1"},
         }) {
        TearDown();
        SetUp();
        std::string file = npy(r.header, r.data);
        // An empty header marks the version row. It takes a valid file and changes byte 7, which
        // follows the six magic bytes and the major version, so 1.0 becomes 1.1 and nothing else
        // is wrong with it.
        if (r.header.empty()) {
            file = npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", two_doubles);
            file[7] = '\x01';
        }
        write("in.npy", file);
        const ormel::testing::tool_result got = shell(read + " > shown.txt");
        EXPECT_EQ(got.status, r.status) << r.what << "\n" << got.err;
        if (r.status == 0)
            EXPECT_EQ(slurp(path("shown.txt")), r.expect) << r.what;
        else
            EXPECT_NE(got.err.find(r.expect), std::string::npos) << r.what << "\n" << got.err;
    }
}

// Partial results whose checksums were made to match after their counts were changed.
TEST_F(FrontEndFaults, MergeRefusesCountsNoShardCouldHaveMade) {
    const std::string sweep = "ber --quiet --ebn0 0 --errors 100 --bits 40000";
    ASSERT_EQ(
        shell("tool " + sweep + " --shard 1/2 --partial a.part && tool " + sweep + " --shard 2/2 --partial b.part")
            .status,
        0);
    const std::string original = slurp(path("a.part"));
    // Cuts at the last "checksum ", leaving the text that the checksum is computed over.
    const std::string body = original.substr(0, original.rfind("checksum "));
    // The first unit's line: "unit INDEX BITS ERRORS OFFSETS ...".
    const std::size_t line_at = body.find("\nunit ") + 1;
    const std::string line = body.substr(line_at, body.find('\n', line_at) - line_at);
    std::vector<std::string> fields;
    // Without a further space e becomes the line's length, so the last field is taken and b then
    // passes the end. Field 0 is "unit", 2 the bits and 3 the errors.
    for (std::size_t b = 0, e = 0; b <= line.size(); b = e + 1) {
        e = std::min(line.find(' ', b), line.size());
        fields.push_back(line.substr(b, e - b));
    }
    // Appends a checksum computed over the changed text, so merge cannot refuse the file for its
    // checksum and has to judge the counts themselves.
    const auto resigned = [&](const std::string& name, std::string text) {
        char sum[32];
        std::snprintf(sum, sizeof sum, "checksum %016llx\n",
                      static_cast<unsigned long long>(ormel::host::content_checksum(text)));
        write(name, text + sum);
    };
    const auto with_unit_field = [&](std::size_t k, const std::string& value) {
        std::vector<std::string> changed = fields;
        changed[k] = value;
        std::string joined;
        for (const std::string& f : changed) joined += (joined.empty() ? "" : " ") + f;
        std::string text = body;
        // replace returns a reference to the local text, but the lambda's deduced return type is a
        // plain std::string, so the caller gets a copy.
        return text.replace(line_at, line.size(), joined);
    };
    std::string shards = body;
    // 12 is the length of "shard 1 of 2". With shards 1 and 2 supplied, the first one absent from
    // the claimed four billion is shard 3, which the message has to name.
    shards.replace(shards.find("shard 1 of 2"), 12, "shard 1 of 4000000000");
    resigned("errors.part", with_unit_field(3, "999999"));
    // One error more than there are bits is the smallest impossible count, so this tests the
    // boundary that 999999 is far beyond.
    resigned("more.part", with_unit_field(3, std::to_string(std::stoll(fields[2]) + 1)));
    // 2^64 - 1 still fits an unsigned 64-bit integer but lies past the 2^63 - 1 named in the
    // message.
    resigned("bits.part", with_unit_field(2, "18446744073709551615"));
    resigned("shards.part", shards);
    for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
             {"errors.part", "999999 errors in " + fields[2] + " bits"},
             {"more.part", std::to_string(std::stoll(fields[2]) + 1) + " errors in " + fields[2] + " bits"},
             {"bits.part", "count 18446744073709551615 is past 2^63 - 1"},
             {"shards.part", "shard 3 of 4000000000 of the sweep in shards.part is missing"},
         }) {
        const ormel::testing::tool_result got = shell("tool merge " + file + " b.part > table.txt");
        EXPECT_EQ(got.status, 1) << file << "\n" << got.err;
        EXPECT_NE(got.err.find(message), std::string::npos) << got.err;
        // The shell creates table.txt before the tool starts; it must stay empty, so no part of a
        // table is printed ahead of the refusal.
        EXPECT_EQ(slurp(path("table.txt")), "") << file;
    }
}

// mnch reads samples ahead for a negative delay; fed in pieces of any size, with the end of the
// stream told, an element gives what one whole run gives.
TEST(ReadAhead, FeedingInPiecesGivesTheWholeRunsOutput) {
    using namespace ormel::host;
    const auto library = ormel::testing::plugin();
    const model_spec spec = parse_model_spec("mnch L=2 D=-3,1 GAIN=1,0.5", library->model_names());
    ormel::host::signal input;
    input.complex = true;
    for (int i = 0; i < 20000; ++i) input.samples.push_back({std::sin(0.01 * i), std::cos(0.03 * i)});
    const chain_result whole = run_chain(library, {spec}, input, run_options{}, nullptr);
    ASSERT_EQ(whole.output.samples.size(), input.samples.size());
    // The first output is 1 * x[3] + 0.5 * x[-1]. Nothing precedes the stream, so the second path
    // adds 0 and the value equals input sample 3 exactly.
    EXPECT_EQ(whole.output.samples[0].re, input.samples[3].re);
    // The first output needs input sample 3, so a first piece of 1, 2 or 3 samples is too short to
    // give it. Neither 3 nor 4097 divides 20000, so those runs also end in a shorter piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4097}}) {
        port_attributes attributes;
        const auto runner = start_element(library, spec, "mnch", attributes, run_options{});
        std::vector<complex_value> out;
        for (std::size_t at = 0; at < input.samples.size(); at += piece)
            runner->push(input.samples.data() + at, std::min(piece, input.samples.size() - at), out);
        // The last outputs look up to 3 samples past the input and wait until the end is told, so
        // out is compared after this call.
        runner->finish(false, out);
        EXPECT_TRUE(ormel::testing::same_samples(out, whole.output.samples)) << "pieces of " << piece;
    }
}

}  // namespace
