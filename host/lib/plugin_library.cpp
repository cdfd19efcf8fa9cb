// Loading a plug-in library and reaching its exports; the elements and the callbacks they run
// under are reference_host.cpp's.
#include <dlfcn.h>
#include <sys/stat.h>

#include <stdexcept>

#include "reference_host.hpp"

namespace ormel::host {

namespace {

template <class Fn>
Fn resolve(void* handle, const char* name, const std::string& path) {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(path + ": no export named " + name);
    return reinterpret_cast<Fn>(symbol);
}

std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

plugin_library::plugin_library(void* handle, const library_exports& exports) : handle_(handle), exports_(exports) {
    for (unsigned n = 0; n < ORMEL_HOOK_COUNT; ++n) hooks_[n] = exports_.get_model_hook_server(n);
}

plugin_library::~plugin_library() {
    if (handle_) dlclose(handle_);
}

std::shared_ptr<plugin_library> plugin_library::load(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw std::invalid_argument("cannot load " + path.substr(0, path.find('\0')) +
                                    "...: a library path cannot hold a NUL byte");
    // The loader opens a FIFO or a device as readily as a file and waits on it for ever; only a
    // regular file (a link to one included) can be a library. A name without a slash is found on
    // the loader's own search path.
    struct stat st;
    if (path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw std::runtime_error("cannot load " + path + ": not a regular file");
    // Kept mapped after the last close: the plug-in keeps its registry and tables for the life of
    // the process (a thread may still be inside it while the process exits), and those tables must
    // stay reachable rather than be lost with the mapping when a host closes the library early.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    library_exports e;
    try {
        e.num_models_supported = resolve<decltype(e.num_models_supported)>(handle, "num_models_supported", path);
        e.model_name = resolve<decltype(e.model_name)>(handle, "model_name", path);
        e.get_element_handle = resolve<decltype(e.get_element_handle)>(handle, "get_element_handle", path);
        e.destroy_element = resolve<decltype(e.destroy_element)>(handle, "destroy_element", path);
        e.get_model_hook_server = resolve<decltype(e.get_model_hook_server)>(handle, "get_model_hook_server", path);
        e.get_version = resolve<decltype(e.get_version)>(handle, "get_version", path);
        e.get_build_type = resolve<decltype(e.get_build_type)>(handle, "get_build_type", path);
        e.get_compiler_name = resolve<decltype(e.get_compiler_name)>(handle, "get_compiler_name", path);
    } catch (...) {
        dlclose(handle);
        throw;
    }
    std::shared_ptr<plugin_library> loaded(new plugin_library(handle, e));
    loaded->path_ = path;
    return loaded;
}

std::shared_ptr<plugin_library> plugin_library::in_process(const library_exports& exports) {
    return std::shared_ptr<plugin_library>(new plugin_library(nullptr, exports));
}

std::vector<std::string> plugin_library::model_names() const {
    std::vector<std::string> names;
    const int n = exports_.num_models_supported();
    for (int i = 0; i < n; ++i) {
        const char* name = exports_.model_name(i);
        names.emplace_back(name ? name : "");
    }
    for (const auto& companion : companions_)
        for (std::string& name : companion->model_names()) names.push_back(std::move(name));
    return names;
}

void plugin_library::add_companion(std::shared_ptr<plugin_library> companion) {
    companions_.push_back(std::move(companion));
}

std::shared_ptr<plugin_library> plugin_library::owner_of(const std::string& model) {
    // Alone, a library answers for every name (an unknown one fails when the element is made).
    if (companions_.empty()) return shared_from_this();
    const std::string wanted = folded(model);
    const int n = exports_.num_models_supported ? exports_.num_models_supported() : 0;
    for (int i = 0; i < n; ++i) {
        const char* name = exports_.model_name(i);
        if (name && folded(name) == wanted) return shared_from_this();
    }
    for (const auto& companion : companions_)
        if (auto owner = companion->owner_of(model)) return owner;
    return nullptr;
}

std::string plugin_library::plugin_name() const {
    std::string name = path_.substr(path_.rfind('/') == std::string::npos ? 0 : path_.rfind('/') + 1);
    if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
    return name.substr(0, name.find('.'));
}

}  // namespace ormel::host
