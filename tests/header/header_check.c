/* The interface header alone, as a C host would use it: load the plug-in, list its models. */
#include <dlfcn.h>
#include <ormel_channels/ormel_channels.h>
#include <stdio.h>

int main(int argc, char** argv) {
    void* library;
    int (*count)(void);
    void* (*hooks)(unsigned int);
    ormel_hook_int_fn evaluate;
    if (argc < 2) return 2;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    *(void**)(&count) = dlsym(library, "num_models_supported");
    *(void**)(&hooks) = dlsym(library, "get_model_hook_server");
    if (!count || !hooks) return 1;
    evaluate = (ormel_hook_int_fn)hooks(ORMEL_HOOK_EVALUATE);
    if (!evaluate || hooks(ORMEL_HOOK_COUNT) != NULL) return 1;
    printf("%d models\n", count());
    /* Left loaded until exit: the library keeps its tables for the life of the process. */
    return 0;
}
