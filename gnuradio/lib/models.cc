/*
 * Answers questions about the models in a library, such as their names, parameters and port types,
 * by loading the library and asking the host library about it. Questions about one model share one
 * helper, which turns host failures into std::invalid_argument, and then read the part of the
 * description they need. The two name listings call straight through. Nothing is kept between
 * calls.
 */
#include <gnuradio/ormel/models.h>

#include <stdexcept>

#include "chain_engine.hpp"
#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "profiles.hpp"

namespace gr {
namespace ormel {

namespace host = ::ormel::host;

namespace {

// std::bad_alloc needs its own handler ahead of std::exception, its base class, or running out of
// memory would be reported as a bad argument. The new exception keeps only the text of the old
// one.
template <class F>
auto checked(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw std::invalid_argument(e.what());
    }
}

host::model_description description(const std::string& model, const std::string& library) {
    return checked([&] { return host::describe_model(detail::load_library(library), model); });
}

}  // namespace

std::vector<std::string> model_names(const std::string& library) {
    return detail::load_library(library)->model_names();
}

std::vector<parameter_info> describe(const std::string& model, const std::string& library) {
    std::vector<parameter_info> out;
    for (const auto& p : description(model, library).parameters)
        out.push_back({p.name, p.kind, p.unit, p.range, p.default_text});
    return out;
}

bool complex_model(const std::string& model, const std::string& library) {
    const auto d = description(model, library);
    // The first input alone decides. A model with no inputs gives false, and the empty test must
    // come first because front() on an empty vector is undefined.
    return !d.inputs.empty() && d.inputs.front().type == ORMEL_SIGNAL_COMPLEX;
}

bool power_model(const std::string& model, const std::string& library) {
    return description(model, library).inputs.size() >= 2;
}

std::vector<std::string> profile_names() { return host::profile_names(); }

}  // namespace ormel
}  // namespace gr
