#include "library.hpp"

#include <mutex>
#include <utility>

#include "conversion.hpp"
#include "library_location.hpp"

namespace ormel::python {

namespace {

struct library_state {
    std::mutex mutex;
    std::string path;
    std::shared_ptr<plugin_library> library;
};

// Never destroyed: elements still alive at interpreter exit keep their own reference, and the
// library must not be unloaded under them.
library_state& state() {
    static auto* s = new library_state;
    return *s;
}

std::string module_default_library_path() {
    // Beside the module (an installed tree may place both together), one level up (the build
    // tree: build/python/ beside build/), and where `cmake --install` put the library relative to
    // the module.
    static const int anchor = 0;
    return default_library_path(directory_of_address(&anchor),
                                {library_file_name, std::string("../") + library_file_name,
                                 std::string(ORMEL_PYTHON_LIBRARY_RELATIVE) + "/" + library_file_name});
}

}  // namespace

std::shared_ptr<plugin_library> current_library() {
    library_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.library) {
        if (s.path.empty()) s.path = module_default_library_path();
        s.library = host_call([&] { return load_plugins(s.path); });
    }
    return s.library;
}

void use_library(const std::optional<std::string>& path) {
    library_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string wanted = path ? *path : module_default_library_path();
    auto loaded = host_call([&] { return load_plugins(wanted); });
    s.path = wanted;
    s.library = std::move(loaded);
}

std::string library_path() {
    current_library();
    library_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path;
}

}  // namespace ormel::python
