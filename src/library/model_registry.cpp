#include "model_registry.hpp"

namespace ormel::dravik {

// The registries are never destroyed, so that a host thread still creating an element while the
// process exits finds them.
std::map<std::string, model_factory>& model_registry() {
    static std::map<std::string, model_factory>& registry = *new std::map<std::string, model_factory>;
    return registry;
}

std::map<std::string, model_factory_with_args>& model_registry_with_args() {
    static std::map<std::string, model_factory_with_args>& registry =
        *new std::map<std::string, model_factory_with_args>;
    return registry;
}

std::string lower_case(std::string name) {
    // tolower in the default "C" locale, without consulting the (mutable, process-wide) locale.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

void register_model(const std::string& name, model_factory factory) { model_registry()[lower_case(name)] = factory; }

}  // namespace ormel::dravik
