// The process-wide registry of model names and factories, filled by one static registration per
// model while the library loads.
#ifndef ORMEL_LIBRARY_MODEL_REGISTRY_HPP
#define ORMEL_LIBRARY_MODEL_REGISTRY_HPP

#include <cstdint>
#include <map>
#include <ormel_channels/system_model_base.hpp>
#include <string>

namespace ormel::dravik {

using model_factory = system_model_base* (*)();
using model_factory_with_args = system_model_base* (*)(std::int32_t, std::int32_t);

// Created on first use (thread-safe), read-only once loading is over.
std::map<std::string, model_factory>& model_registry();
// Models built with two arguments; none registers, so it stays empty.
std::map<std::string, model_factory_with_args>& model_registry_with_args();

// ASCII letters folded as tolower folds them in the C locale; every other byte unchanged.
std::string lower_case(std::string name);

// Inserts or replaces the factory under the lower-cased name.
void register_model(const std::string& name, model_factory factory);

// One per model, at namespace scope at the end of the model's file.
template <class Model>
struct model_registration {
    explicit model_registration(const char* name) {
        register_model(name, []() -> system_model_base* { return new Model(); });
    }
};

}  // namespace ormel::dravik

#endif
