/* A host linked directly against the installed library. */
#include <ormel_channels/ormel_channels.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    if (get_version() != 0x40000) return 1;
    if (strcmp(get_build_type(), "Release") != 0) return 1;
    if (get_model_hook_server(ORMEL_HOOK_PREPARE) == NULL) return 1;
    printf("%d models\n", num_models_supported());
    return 0;
}
