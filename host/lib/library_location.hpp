// Where a front end finds the plug-in library when the user names none. Every front end uses the
// same rule, so a build tree or an installed tree works the same from the command line and from
// Python: ORMEL_LIBRARY when it is set, otherwise the first readable candidate beside the front
// end (paths relative to its own directory), otherwise the first candidate, so that the loader's
// message names the place that was expected.
#ifndef ORMEL_HOST_LIBRARY_LOCATION_HPP
#define ORMEL_HOST_LIBRARY_LOCATION_HPP

#include <memory>
#include <string>
#include <vector>

#include "reference_host.hpp"

namespace ormel::host {

constexpr const char* library_file_name = "libormel_channels.so";
// Plug-ins a front end loads beside the first, from the same directory, whenever they are there.
constexpr const char* companion_library_file_names[] = {"libormel_tdl.so"};

std::string default_library_path(const std::string& own_directory, const std::vector<std::string>& relative_candidates);

// Loads the library at `path` with every companion found beside it; throws std::runtime_error as
// plugin_library::load does, for the first library or a companion that is there but fails to load.
std::shared_ptr<plugin_library> load_plugins(const std::string& path);

// The directory of the running executable (/proc/self/exe), or empty when it cannot be read.
std::string executable_directory();
// The directory of the shared object that holds `address` (a front end loaded as a module), or
// empty when the loader cannot tell.
std::string directory_of_address(const void* address);

}  // namespace ormel::host

#endif
