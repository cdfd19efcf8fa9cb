// ormel-host models [NAME]: the models the library offers, or one in full.
#include <cstdio>

#include "commands.hpp"
#include "input_hazards.hpp"
#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "scheduler.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

const char* const footer = R"(
Example:
  ormel-host models          every model with its ports and parameters
  ormel-host models mrfch    one model in full
Kinds (scalar or vector) and range texts are the library's own answers; the defaults shown are
the models' documented defaults, which this host keeps with the parameter names.)";

// Any type other than ORMEL_SIGNAL_COMPLEX prints as real.
const char* type_name(int type) { return type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real"; }

// Gives the port count, then the types in port order: a complex and a real port give "2 (complex,
// real)", and no ports give "0 ()".
std::string port_types(const std::vector<port_description>& ports) {
    std::string out = std::to_string(ports.size()) + " (";
    for (std::size_t p = 0; p < ports.size(); ++p) out += std::string(p ? ", " : "") + type_name(ports[p].type);
    return out + ")";
}

// The heading and the rows use the same column widths, so a change to one must be made to both.
// The widths only pad: a longer text is printed whole and pushes the rest of its row to the right.
void print_parameters(const model_description& d) {
    // Without known names there are no rows to label, so one line takes the place of the whole
    // table.
    if (!d.known) {
        std::printf("    (this host knows no parameter names for this model)\n");
        return;
    }
    std::printf("    %-13s %-7s %-8s %-32s %s\n", "parameter", "kind", "unit", "range (from the library)", "default");
    for (const parameter_description& p : d.parameters)
        std::printf("    %-13s %-7s %-8s %-32s %s\n", p.name.c_str(), p.kind.c_str(),
                    p.unit.empty() ? "-" : p.unit.c_str(), p.range.empty() ? "-" : p.range.c_str(),
                    p.default_text.c_str());
}

// Prints the name, then the plug-in in brackets if there is one, then a colon and the summary if
// the model is known. The text in `before` goes ahead of it all, which lets the full listing put a
// blank line between models while a single model starts at once.
void print_heading(const model_description& d, const char* before) {
    const std::string from = d.plugin.empty() ? std::string() : " (" + d.plugin + ")";
    std::printf("%s%s%s%s%s\n", before, d.name.c_str(), from.c_str(), d.known ? ": " : "",
                d.known ? d.summary.c_str() : "");
}

// Prints one model port by port, where the full listing gives only a summary line for its ports,
// and adds the Doppler remarks for the models they concern.
void show_one(const std::shared_ptr<plugin_library>& library, const std::string& only) {
    const model_description d = describe_model(library, only);
    print_heading(d, "");
    for (std::size_t p = 0; p < d.inputs.size(); ++p)
        std::printf("  input %zu: %-7s resistance %s ohm, consumes %d sample(s) per evaluation%s\n", p,
                    type_name(d.inputs[p].type), g(d.inputs[p].resistance, 17).c_str(), d.inputs[p].samples,
                    d.inputs[p].flagged ? ", flagged" : "");
    for (std::size_t p = 0; p < d.outputs.size(); ++p)
        std::printf("  output %zu: %-7s resistance %s ohm, produces %d sample(s) per evaluation%s\n", p,
                    type_name(d.outputs[p].type), g(d.outputs[p].resistance, 17).c_str(), d.outputs[p].samples,
                    d.outputs[p].flagged ? ", flagged" : "");
    print_parameters(d);
    // The entry is tested before it is dereferenced, so a model missing from this host's catalog
    // simply gets no Doppler remarks.
    if (const model_entry* entry = find_model(d.name); entry && may_depart_from_clarke(*entry)) {
        model_spec spec;
        // The spec carries the bare name and sets no parameters, so the note below is worked out
        // for the model as named alone.
        spec.model = spec.text = d.name;
        // The printed condition amounts to fs > 204.8 FD: with FD at 100 Hz it holds once fs is
        // above 20480 Hz.
        std::printf(
            "  Doppler: the fading generator's process departs from Clarke's where the signal runs much faster\n"
            "  than the fading (fs / 2048 > FD / 10): 'run', 'ber' and 'fading' say how far before they run.\n");
        // An empty note means there is nothing to report at the default interval and carrier, and
        // the line is left out.
        const std::string line = doppler_note(spec, default_sample_interval, default_carrier_frequency);
        if (!line.empty())
            std::printf("  At the defaults (dt %s s, fc %s Hz): %s\n", g(default_sample_interval).c_str(),
                        g(default_carrier_frequency).c_str(), line.c_str());
    }
    std::printf(
        "  Kinds and ranges are the library's answers (hooks 31 and 30); defaults are the model's\n"
        "  documented ones, kept by this host.\n");
}

void show_all(const std::shared_ptr<plugin_library>& library) {
    const auto names = library->model_names();
    std::printf("%zu models in the plug-ins loaded, each with the plug-in that offers it\n", names.size());
    for (const std::string& name : names) {
        const model_description d = describe_model(library, name);
        print_heading(d, "\n");
        // The summary shows the sample count of the first port on each side, and 0 for a side
        // without ports. The counts of further ports appear only when the model is shown alone.
        const int in = d.inputs.empty() ? 0 : d.inputs.front().samples;
        const int out = d.outputs.empty() ? 0 : d.outputs.front().samples;
        std::printf("  inputs %s, outputs %s, samples per evaluation: %d in, %d out\n", port_types(d.inputs).c_str(),
                    port_types(d.outputs).c_str(), in, out);
        print_parameters(d);
    }
}

}  // namespace

subcommand add_models_command(CLI::App& app) {
    // Shared with the callback for the same reason as any option target here: parsing writes to
    // the string after this function has returned.
    auto only = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("models", "list the models the library offers, or show one in full");
    cmd->add_option("NAME", *only, "one model to show in full");
    cmd->footer(footer);
    return {cmd, [only](const std::shared_ptr<plugin_library>& library) {
                // NAME is optional, and an empty string stands for its absence, so the command
                // without it lists every model.
                if (only->empty())
                    show_all(library);
                else
                    show_one(library, *only);
            }};
}

}  // namespace ormel::host
