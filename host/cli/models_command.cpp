// ormel-host models [NAME]: the models the library offers, or one in full.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commands.hpp"
#include "model_catalog.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

const char* const footer = R"(
Example:
  ormel-host models          every model with its ports and parameters
  ormel-host models mrfch    one model in full
Kinds (scalar or vector) and range texts are the library's own answers; the defaults shown are
the models' documented defaults, which this host keeps with the parameter names.)";

const char* type_name(int type) { return type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real"; }

std::string port_types(element& e, int count, bool input) {
    std::string out = std::to_string(count) + " (";
    for (int p = 0; p < count; ++p)
        out += std::string(p ? ", " : "") + type_name(input ? e.input_type(p) : e.output_type(p));
    return out + ")";
}

void print_parameters(element& e, const model_entry* entry) {
    if (!entry) {
        std::printf("    (this host knows no parameter names for this model)\n");
        return;
    }
    std::printf("    %-13s %-7s %-8s %-32s %s\n", "parameter", "kind", "unit", "range (from the library)", "default");
    for (const parameter_entry& p : entry->parameters) {
        std::string range = e.describe_parameter(p.name);
        if (range.empty()) range = "-";
        std::printf("    %-13s %-7s %-8s %-32s %s\n", p.name.c_str(), parameter_kind_text(e, p.name).c_str(),
                    p.unit.empty() ? "-" : p.unit.c_str(), range.c_str(), p.default_text.c_str());
    }
}

void show_one(const std::shared_ptr<plugin_library>& library, const std::string& only) {
    const auto names = library->model_names();
    std::string wanted = only;
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(names.begin(), names.end(), wanted) == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        throw usage_error("unknown model '" + only + "' (known: " + known + ")");
    }
    element e(library, wanted);
    const model_entry* entry = find_model(wanted);
    std::printf("%s%s%s\n", wanted.c_str(), entry ? ": " : "", entry ? entry->summary.c_str() : "");
    const int inputs = e.num_inputs(), outputs = e.num_outputs();
    for (int p = 0; p < inputs; ++p)
        std::printf("  input %d: %-7s resistance %s ohm, consumes %d sample(s) per evaluation%s\n", p,
                    type_name(e.input_type(p)), g(e.input_resistance(p), 17).c_str(), e.samples_consumed(p),
                    e.is_input_flagged(p) ? ", flagged" : "");
    for (int p = 0; p < outputs; ++p)
        std::printf("  output %d: %-7s resistance %s ohm, produces %d sample(s) per evaluation%s\n", p,
                    type_name(e.output_type(p)), g(e.output_resistance(p), 17).c_str(), e.samples_produced(p),
                    e.is_output_flagged(p) ? ", flagged" : "");
    print_parameters(e, entry);
    std::printf(
        "  Kinds and ranges are the library's answers (hooks 31 and 30); defaults are the model's\n"
        "  documented ones, kept by this host.\n");
}

void show_all(const std::shared_ptr<plugin_library>& library) {
    const auto names = library->model_names();
    std::printf("%zu models in the library\n", names.size());
    for (const std::string& name : names) {
        element e(library, name);
        const model_entry* entry = find_model(name);
        std::printf("\n%s%s%s\n", name.c_str(), entry ? ": " : "", entry ? entry->summary.c_str() : "");
        std::printf("  inputs %s, outputs %s, samples per evaluation: %d in, %d out\n",
                    port_types(e, e.num_inputs(), true).c_str(), port_types(e, e.num_outputs(), false).c_str(),
                    e.samples_consumed(0), e.samples_produced(0));
        print_parameters(e, entry);
    }
}

}  // namespace

subcommand add_models_command(CLI::App& app) {
    auto only = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("models", "list the models the library offers, or show one in full");
    cmd->add_option("NAME", *only, "one model to show in full");
    cmd->footer(footer);
    return {cmd, [only](const std::shared_ptr<plugin_library>& library) {
                if (only->empty())
                    show_all(library);
                else
                    show_one(library, *only);
            }};
}

}  // namespace ormel::host
