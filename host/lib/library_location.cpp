#include "library_location.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace ormel::host {

namespace {

std::string directory_part(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string default_library_path(const std::string& own_directory,
                                 const std::vector<std::string>& relative_candidates) {
    if (const char* env = std::getenv("ORMEL_LIBRARY"); env && *env) return env;
    if (own_directory.empty() || relative_candidates.empty()) return library_file_name;
    for (const std::string& candidate : relative_candidates) {
        const std::string path = own_directory + "/" + candidate;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return own_directory + "/" + relative_candidates.front();
}

std::shared_ptr<plugin_library> load_plugins(const std::string& path) {
    auto library = plugin_library::load(path);
    const std::string directory = path.find('/') == std::string::npos ? std::string() : directory_part(path) + "/";
    for (const char* companion : companion_library_file_names) {
        const std::string beside = directory + companion;
        // The first library named directly is loaded as given; a companion of the same file is not
        // loaded twice.
        if (beside == path || access(beside.c_str(), R_OK) != 0) continue;
        library->add_companion(plugin_library::load(beside));
    }
    return library;
}

std::string executable_directory() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return directory_part(self);
}

std::string directory_of_address(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    char resolved[PATH_MAX];
    // The loader reports the path as it was opened; resolving it makes relative candidates work
    // when the module was found through a relative PYTHONPATH entry or a symbolic link.
    if (!realpath(info.dli_fname, resolved)) return directory_part(info.dli_fname);
    return directory_part(resolved);
}

}  // namespace ormel::host
