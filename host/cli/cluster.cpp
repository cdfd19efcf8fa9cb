/*
 * Reads the environment variables of MPI launchers to tell how many ranks were started, and turns
 * an argument list into one line a shell can read back. The two functions are independent and keep
 * no state.
 */
#include "cluster.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ormel::host {

int launched_ranks() {
    // The first variable that is set and not empty wins. Text that is not a number counts as 1,
    // because atoi returns 0 for it.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_SIZE"})
        if (const char* v = std::getenv(name); v && *v) return std::max(1, std::atoi(v));
    // PMIx may give only the rank; the size comes from MPI itself.
    if (const char* v = std::getenv("PMIX_RANK"); v && *v) return 1;
    return 0;
}

std::string quoted_command_line(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        bool plain = !word.empty();
        for (char c : word)
            if (!(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::string("-_=./:,+@%").find(c) != std::string::npos))
                plain = false;
        // Inside single quotes the shell takes everything literally except the quote itself, which
        // has to be closed, escaped and reopened: it's becomes 'it'\''s'. An empty word becomes
        // ''.
        std::string q = "'";
        for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (i == 0 ? "" : " ") + (plain ? word : q + "'");
    }
    return line;
}

}  // namespace ormel::host
