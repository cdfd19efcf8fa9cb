// Setting parameters by name, describing their ranges, and the per-port resistance store.
//
// A model lists its scalar parameters once, in the order they are compared, as a table of
// scalar_parameter entries binding each name to a member; set_scalar_parameter and
// describe_parameter_range then do the matching, storing and range checking for every model.
#ifndef ORMEL_FRAMEWORK_PARAMETER_VALUES_HPP
#define ORMEL_FRAMEWORK_PARAMETER_VALUES_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ormel_channels/model_descriptor.hpp>
#include <ormel_channels/numbers.hpp>
#include <string>
#include <string_view>

#include "conversions.hpp"
#include "parameter_bounds.hpp"

namespace ormel::dravik {

template <class Model>
struct scalar_parameter {
    const char* name;
    double* (*real)(Model&);
    std::int32_t* (*integer)(Model&);  // integer members take the value truncated toward zero
};

template <class Member>
struct member_owner;
template <class T, class Owner>
struct member_owner<T Owner::*> {
    using type = Owner;
};

// The parameter is the member reached from the model by the chain of member pointers: a member of
// the model (&mnch::l) or a member of a part the model holds (&awgnip::clock,
// &power_input_clock::time_pos).
template <auto First, auto... Rest>
constexpr scalar_parameter<typename member_owner<decltype(First)>::type> real_parameter(const char* name) {
    using Model = typename member_owner<decltype(First)>::type;
    return {name, [](Model& model) -> double* { return &((model.*First).*....*Rest); }, nullptr};
}
template <auto First, auto... Rest>
constexpr scalar_parameter<typename member_owner<decltype(First)>::type> integer_parameter(const char* name) {
    using Model = typename member_owner<decltype(First)>::type;
    return {name, nullptr, [](Model& model) -> std::int32_t* { return &((model.*First).*....*Rest); }};
}

// True when `parameters` binds every scalar the descriptor lists, each once, and nothing else: a
// model checks its binding table against its descriptor at compile time.
template <class Model, std::size_t N>
constexpr bool binds_every_scalar(const scalar_parameter<Model> (&parameters)[N], const model_descriptor& model) {
    // Indices, not pointers: GCC's undefined-behaviour checks make a pointer into the descriptor's
    // table unusable in a constant expression.
    std::size_t scalars = 0;
    for (std::size_t k = 0; k < model.parameter_count; ++k) scalars += model.parameters[k].is_vector() ? 0 : 1;
    if (scalars != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t k = 0;
        while (k < model.parameter_count && std::string_view(parameters[i].name) != model.parameters[k].name) ++k;
        if (k == model.parameter_count || model.parameters[k].is_vector()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(parameters[i].name) == parameters[j].name) return false;
    }
    return true;
}

// Every bound scalar at the descriptor's default, as a new element starts.
template <class Model, std::size_t N>
void set_defaults(Model& model, const scalar_parameter<Model> (&parameters)[N], const model_descriptor& facts) {
    for (const scalar_parameter<Model>& parameter : parameters) {
        const double value = facts.find(parameter.name)->default_value;
        if (parameter.real)
            *parameter.real(model) = value;
        else
            *parameter.integer(model) = truncate_to_int32(value);
    }
}

// Answers 2 when the name has a range and the value fails its lower or else its upper side;
// otherwise the provisional answer (0 stored, 1 unknown name).
inline int check_parameter_range(const ormel::parameter_table& table, const std::string& name, double value,
                                 int provisional) {
    const auto found = table.find(name);
    if (found == table.end()) return provisional;
    const ormel::bound_pair& range = found->second;
    if (!range.lower || !range.lower->test(value)) return 2;
    if (!range.upper || !range.upper->test(value)) return 2;
    return provisional;
}

// The value is stored before the range is checked and stays stored when the answer is 2.
template <class Model, std::size_t N>
int set_scalar_parameter(Model& model, const scalar_parameter<Model> (&parameters)[N],
                         const ormel::parameter_table& table, const std::string& name, double value) {
    int provisional = 1;
    for (const scalar_parameter<Model>& parameter : parameters) {
        if (name == parameter.name) {
            if (parameter.real)
                *parameter.real(model) = value;
            else
                *parameter.integer(model) = truncate_to_int32(value);
            provisional = 0;
            break;
        }
    }
    return check_parameter_range(table, name, value, provisional);
}

inline std::string describe_parameter_range(const ormel::parameter_table& table, const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() ? std::string() : ormel::range_text(found->second);
}

// Resistances by name ("RIN", "RIN1", "RIN2", "ROUT"), fixed at construction: setting RIN or ROUT
// changes the parameter member only. A key the store lacks reads 0 and is not added, so a host
// asking about many port numbers does not grow the store.
using port_resistances = std::map<std::string, double>;

// The store of a model: each resistance parameter it lists (RIN, RIN1, RIN2, ROUT) at its default.
inline port_resistances resistances_of(const model_descriptor& model) {
    port_resistances store;
    for (const parameter_descriptor& p : model) {
        const std::string_view name = p.name;
        if (name == "ROUT" || name.substr(0, 3) == "RIN") store[p.name] = p.default_value;
    }
    return store;
}

inline double resistance_of(const port_resistances& store, const std::string& key) {
    const auto found = store.find(key);
    return found == store.end() ? 0.0 : found->second;
}

inline double input_resistance(const port_resistances& store, const int* port, bool numbered) {
    if (!numbered) return resistance_of(store, "RIN");
    // Widened so that port INT_MAX names "RIN2147483648" instead of overflowing.
    return resistance_of(store, "RIN" + std::to_string(static_cast<long long>(*port) + 1));
}
inline double output_resistance(const port_resistances& store) { return resistance_of(store, "ROUT"); }

}  // namespace ormel::dravik

#endif
