// A test's own scratch directory, and ormel-host run in it with the built library, as a user runs
// it: for the tests of the command line and of the files it reads and writes.
#ifndef ORMEL_TESTS_SCRATCH_DIR_HPP
#define ORMEL_TESTS_SCRATCH_DIR_HPP

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ormel::testing {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct tool_result {
    int status = -1;
    std::string out, err;
};

class scratch_dir_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ormel-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + shell_quoted(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // ormel-host with the built library; standard output and error kept beside the test's files,
    // standard input from `input` when one is named.
    tool_result run(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::string command = shell_quoted(ORMEL_HOST_PATH) + " --library " + shell_quoted(ORMEL_LIBRARY_PATH);
        for (const std::string& a : args) command += " " + shell_quoted(a);
        if (!input.empty()) command += " <" + shell_quoted(input);
        command += " >" + shell_quoted(path("stdout.txt")) + " 2>" + shell_quoted(path("stderr.txt"));
        const int raw = std::system(command.c_str());
        tool_result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path("stdout.txt"));
        r.err = slurp(path("stderr.txt"));
        return r;
    }

    std::string dir;
};

}  // namespace ormel::testing

#endif
