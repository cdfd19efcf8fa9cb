// Writes GNU Radio Companion's block files: one per model the plug-in library offers, with the
// parameters, units, ranges and defaults the host library describes (kinds and ranges are the
// library's own answers), a PROFILE choice for the models a profile applies to, and one block
// for element texts and chains. Usage: ormel-grc-blocks OUTPUT_DIRECTORY LIBRARY [LIBRARY...]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "number_text.hpp"
#include "profiles.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

namespace host = ormel::host;

namespace {

// Single-quoted YAML scalar.
std::string quoted(const std::string& s) {
    std::string out = "'";
    // Inside single quotes YAML knows one escape, the doubled quote, so a backslash or colon
    // passes through as it is: it's becomes 'it''s'.
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Any type other than ORMEL_SIGNAL_COMPLEX is written as float.
std::string stream_type(int type) { return type == ORMEL_SIGNAL_COMPLEX ? "complex" : "float"; }

// Resistances are stored by the models and change nothing a stream carries.
bool advanced(const std::string& name) { return name.rfind("RIN", 0) == 0 || name == "ROUT"; }

// A model's own block sets its SEED as a parameter; a chain's block has a seed for them all.
void common_parameters(std::ostream& y, bool seed) {
    // The default is the expression samp_rate, so a new block takes the flowgraph's variable of
    // that name.
    y << "- id: samp_rate\n  label: Sample rate [Hz]\n  dtype: real\n  default: samp_rate\n"
      << "- id: carrier_freq\n  label: Carrier frequency [Hz]\n  dtype: real\n  default: '"
      << host::g(host::default_carrier_frequency) << "'\n";
    // The quotes keep YAML from reading False and True as booleans. Options and labels pair by
    // position, so held goes with False.
    y << "- id: pad\n  label: Short last block\n  dtype: bool\n  default: 'False'\n"
      << "  options: ['False', 'True']\n  option_labels: [held, padded with zeros]\n";
    // A negative value means no seed: the make line in write_chain turns it into None.
    if (seed) y << "- id: seed\n  label: Seed (-1 keeps the texts' SEEDs)\n  dtype: int\n  default: '-1'\n";
}

void power_parameter(std::ostream& y) {
    y << "- id: power_samp_rate\n  label: Power sample rate [Hz] (0 is the sample rate)\n  dtype: real\n"
      << "  default: '0'\n";
}

// Reads the front of both port lists, so the description needs at least one input and one output.
// Stream ports are numbered in the order written, so in must stay ahead of power.
void ports(std::ostream& y, const host::model_description& d) {
    y << "inputs:\n- label: in\n  domain: stream\n  dtype: " << stream_type(d.inputs.front().type) << "\n";
    if (d.inputs.size() > 1) y << "- label: power\n  domain: stream\n  dtype: float\n";
    // Optional lets a flowgraph leave the message port unconnected without an error.
    y << "- label: params\n  domain: message\n  id: params\n  optional: true\n";
    y << "outputs:\n- label: out\n  domain: stream\n  dtype: " << stream_type(d.outputs.front().type) << "\n";
}

// The library's range text ("[-200,200]", "(0,1.7976931348623157e+308]") as a GRC assertion on
// the parameter, when the text reads as one interval and the default lies in it (some models'
// documented defaults lie outside their ranges, and GRC would mark every new block in error).
std::string range_assertion(const host::parameter_description& p, const std::string& id) {
    const std::string& r = p.range;
    const auto comma = r.find(',');
    // The shortest text that passes has five characters, such as [0,1]. Whatever is refused here
    // or below returns an empty string, which adds nothing to the asserts.
    if (r.size() < 5 || comma == std::string::npos || (r.front() != '[' && r.front() != '(') ||
        (r.back() != ']' && r.back() != ')'))
        return {};
    char* end = nullptr;
    // In [-200,200] the comma is at 5, so low_text takes 4 characters, -200, and high_text takes
    // 10 - 5 - 2 = 3 characters, 200.
    const std::string low_text = r.substr(1, comma - 1), high_text = r.substr(comma + 1, r.size() - comma - 2);
    const double low = std::strtod(low_text.c_str(), &end);
    // strtod stops at the first character it cannot read, so text left after a number, such as a
    // unit or a second comma, drops the assertion.
    if (*end != '\0') return {};
    const double high = std::strtod(high_text.c_str(), &end);
    if (*end != '\0') return {};
    const double fallback = std::strtod(p.default_text.c_str(), &end);
    if (*end != '\0') return {};
    const bool closed_low = r.front() == '[', closed_high = r.back() == ']';
    // The tests are negated so that a NaN default, which fails every comparison, ends here too.
    // With (0,10] a default of 0 fails 0 > 0 and gets no assertion.
    if (!(closed_low ? fallback >= low : fallback > low) || !(closed_high ? fallback <= high : fallback < high))
        return {};
    // The bounds go out as the library's own text, not as printed doubles, so no digit is lost.
    // For the id p_SNR, [-200,200] gives "- ${ p_SNR >= -200 and p_SNR <= 200 }".
    return "- ${ " + id + (closed_low ? " >= " : " > ") + low_text + " and " + id + (closed_high ? " <= " : " < ") +
           high_text + " }\n";
}

// One pass over the parameters writes their entries and collects the keywords, callbacks and
// assertions, which belong to later sections of the YAML. An empty library leaves the library
// argument out, so the block uses the default plug-in.
void write_model(const std::string& dir, const host::model_description& d, const std::string& library) {
    const host::model_entry* entry = host::find_model(d.name);
    // A model without a catalog entry is written without the PROFILE choice.
    const bool profiles = entry && entry->profile;
    const bool power = d.inputs.size() > 1;
    std::ostringstream y;
    y << "id: ormel_" << d.name << "\nlabel: " << quoted("ormel " + d.name) << "\ncategory: '[ormel channels]'\n"
      << "flags: [python]\n\nparameters:\n";
    common_parameters(y, false);
    if (power) power_parameter(y);
    if (profiles) {
        // The empty first option carries the label none. Both loops must give the same names in
        // the same order, because options and labels pair by position.
        y << "- id: profile\n  label: PROFILE\n  dtype: string\n  default: ''\n  options: [''";
        for (const std::string& n : host::profile_names()) y << ", " << quoted(n);
        y << "]\n  option_labels: [none";
        for (const std::string& n : host::profile_names()) y << ", " << quoted(n);
        y << "]\n";
    }
    std::string keywords, callbacks, assertions;
    for (const host::parameter_description& p : d.parameters) {
        const bool vector = p.kind == "vector";
        // The p_ prefix keeps the model's parameters apart from the block's own ids, such as pad
        // and profile.
        const std::string id = "p_" + p.name;
        y << "- id: " << id << "\n  label: " << quoted(p.name + (p.unit.empty() ? "" : " [" + p.unit + "]"))
          << "\n  dtype: " << (vector ? "real_vector" : "real")
          << "\n  default: " << quoted(vector ? "[]" : p.default_text) << "\n";
        if (advanced(p.name)) y << "  category: Advanced\n";
        if (!vector) assertions += range_assertion(p, id);
        // Each piece starts with a comma so that it can follow directly on the argument before it,
        // in the make call and in the model_text call alike. The callback names element 0 because
        // this block holds a single model.
        keywords += ", " + p.name + "=${" + id + "}";
        callbacks += "  - set_parameter(0, " + quoted(p.name) + ", ${" + id + "})\n";
    }
    if (!assertions.empty()) y << "\nasserts:\n" << assertions;
    y << "\n";
    ports(y, d);
    y << "\ntemplates:\n  imports: from gnuradio import ormel\n  make: ormel.model(" << quoted(d.name)
      << ", ${samp_rate}, carrier_freq=${carrier_freq}, pad=${pad}" << (profiles ? ", profile=${profile}" : "")
      << (power ? ", power_samp_rate=${power_samp_rate}" : "")
      << (library.empty() ? "" : ", library=" + quoted(library)) << keywords << ")\n  callbacks:\n"
      << callbacks;
    // set_parameter takes numbers and cannot carry a profile's name, so this callback builds the
    // whole text again from the profile and the current parameters and replaces element 0's text.
    if (profiles)
        y << "  - set_text(0, ormel.model_text(" << quoted(d.name) << ", profile=${profile}"
          << (library.empty() ? "" : ", library=" + quoted(library)) << keywords << "))\n";
    // Lines of this literal block must keep their two leading spaces: YAML ends the block at a
    // less indented line and reads what follows as keys.
    y << "\ndocumentation: |-\n  " << d.summary << "\n\n";
    for (const host::parameter_description& p : d.parameters)
        y << "  " << p.name << ": " << p.kind << (p.unit.empty() ? "" : ", " + p.unit)
          << (p.range.empty() ? "" : ", range " + p.range) << ", default " << p.default_text << "\n";
    y << "\n  The sample interval is 1/samp_rate. Output sample n answers input sample n; a block model gives"
      << "\n  its output once a whole block has arrived; a short last block stays in the block, or is"
      << "\n  filled with zeros and evaluated when the stream ends."
      << "\n  A parameter changed while running takes effect at the next evaluation (the element is"
      << "\n  prepared again, with the next realisation of its SEED)."
      << (power ? "\n  The power input is a float stream of power_samp_rate samples per second; when it ends,"
                  "\n  its last value holds for the rest of the signal."
                : "")
      << (profiles ? "\n  With a PROFILE, parameters left at their defaults keep the profile's values." : "")
      << "\n\nfile_format: 1\n";
    std::ofstream(dir + "/ormel_" + d.name + ".block.yml") << y.str();
}

// The id names both the block and its file, type sets the ports and picks the sample text, and
// maker is the function of the ormel module that the block calls.
void write_chain(const std::string& dir, const std::string& id, const std::string& type, const std::string& maker) {
    std::ostringstream y;
    y << "id: " << id << "\nlabel: " << quoted("ormel channel (" + type + ")")
      << "\ncategory: '[ormel channels]'\nflags: [python]\n\nparameters:\n"
      << "- id: text\n  label: Element texts (; between elements)\n  dtype: string\n"
      << "  default: "
      << quoted(type == "complex" ? "mrfc PROFILE=EVA70; cawgn SNR=20 NSAMP=1024" : "awgn SNR=10 NSAMP=1024") << "\n";
    common_parameters(y, true);
    y << "\ninputs:\n- label: in\n  domain: stream\n  dtype: " << type
      << "\n- label: params\n  domain: message\n  id: params\n  optional: true\n"
      << "outputs:\n- label: out\n  domain: stream\n  dtype: " << type << "\n"
      << "\ntemplates:\n  imports: from gnuradio import ormel\n  make: ormel." << maker
      << "(${text}, ${samp_rate}, carrier_freq=${carrier_freq}, seed=(None if ${seed} < 0 else ${seed}), "
         "pad=${pad})\n"
      << "  callbacks:\n  - set_text(0, ${text})\n"
      << "\ndocumentation: |-\n  Element texts as ormel-host run takes them (\"mrfch L=2 D=0,3 P=0,-3 VM=120\","
      << "\n  \"mrfc PROFILE=EVA70\"), separated by ';' for a chain. The sample interval is 1/samp_rate."
      << "\n\nfile_format: 1\n";
    std::ofstream(dir + "/" + id + ".block.yml") << y.str();
}

}  // namespace

// Exit status is 2 for wrong usage and 1 for a failure, whose message goes to standard error.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ormel-grc-blocks OUTPUT_DIRECTORY LIBRARY [LIBRARY...]\n";
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        for (int i = 2; i < argc; ++i) {
            const auto library = host::plugin_library::load(argv[i]);
            // The blocks find a plug-in other than the first beside the first, by its unversioned
            // file name, without the version the build gives it.
            std::string name = i == 2 ? std::string() : std::filesystem::path(argv[i]).filename().string();
            // For a second library named extra.so.1.2 the search gives 5 and the name shrinks to 8
            // characters, extra.so. The first library's empty name has no match and stays empty.
            if (const auto so = name.find(".so"); so != std::string::npos) name.resize(so + 3);
            for (const std::string& model : library->model_names())
                write_model(dir, host::describe_model(library, model), name);
        }
        // The chain blocks are written once, outside the loop, since their element texts name the
        // models themselves.
        write_chain(dir, "ormel_channel", "complex", "channel");
        write_chain(dir, "ormel_channel_ff", "float", "channel_ff");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ormel-grc-blocks: " << e.what() << "\n";
        return 1;
    }
}
