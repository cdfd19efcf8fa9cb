// The two ways an ormel-host command fails, told apart by exit status: a usage error (2) is the
// user's command line, a run error (1) is anything that went wrong while carrying it out.
#ifndef ORMEL_HOST_TOOL_ERRORS_HPP
#define ORMEL_HOST_TOOL_ERRORS_HPP

#include <stdexcept>
#include <string>

namespace ormel::host {

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct run_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int exit_success = 0;
constexpr int exit_run_failed = 1;
constexpr int exit_usage = 2;

}  // namespace ormel::host

#endif
