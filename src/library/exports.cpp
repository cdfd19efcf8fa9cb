// The eight exported entry points. Nothing else of the library is visible to the loader.
#include <ormel_channels/ormel_channels.h>

#include <cstddef>
#include <new>

#include "model_registry.hpp"

using namespace ormel::dravik;

extern "C" {

int num_models_supported(void) { return static_cast<int>(model_registry().size() + model_registry_with_args().size()); }

const char* model_name(int index) {
    if (index < 0) return nullptr;
    std::size_t steps = static_cast<std::size_t>(index);
    const auto& first = model_registry();
    if (steps < first.size()) {
        auto it = first.begin();
        for (; steps > 0; --steps) ++it;
        return it->first.c_str();
    }
    steps -= first.size();
    const auto& second = model_registry_with_args();
    if (steps < second.size()) {
        auto it = second.begin();
        for (; steps > 0; --steps) ++it;
        return it->first.c_str();
    }
    // Past the last model there is no name: answering one would mean walking off the registry.
    return nullptr;
}

void* get_element_handle(const char* name, bool try_args, int first_value, int second_value) {
    try {
        const std::string key = lower_case(name);
        const auto& registry = model_registry();
        const auto found = registry.find(key);
        if (found != registry.end()) return found->second();
        if (!try_args) return nullptr;
        const auto& with_args = model_registry_with_args();
        const auto found_with_args = with_args.find(key);
        if (found_with_args != with_args.end()) return found_with_args->second(first_value, second_value);
        return nullptr;
    } catch (...) {
        // Memory ran out while building the element: the host sees no element, as for a bad name.
        return nullptr;
    }
}

void destroy_element(void* element) { delete static_cast<system_model_base*>(element); }

int get_version(void) { return 0x40000; }
const char* get_build_type(void) { return "Release"; }
const char* get_compiler_name(void) { return "msvc"; }

}  // extern "C"
