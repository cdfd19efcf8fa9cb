// The interface header alone under C++11.
#include <dlfcn.h>
#include <ormel_channels/ormel_channels.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    auto hooks = reinterpret_cast<void* (*)(unsigned)>(dlsym(library, "get_model_hook_server"));
    if (!hooks) return 1;
    auto set_parameter = reinterpret_cast<ormel_hook_set_parameter_fn>(hooks(ORMEL_HOOK_SET_PARAMETER));
    std::printf("%s\n", set_parameter ? "ok" : "missing");
    // Left loaded until exit: the library keeps its tables for the life of the process.
    return set_parameter ? 0 : 1;
}
