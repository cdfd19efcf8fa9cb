/*
 * Each analysis fills a default-constructed options struct with what the caller gave, hands it to
 * the host library, and turns the answer into Python objects. Arguments are converted while the
 * GIL is held, the host call runs as host_call inside without_gil, and dicts and arrays are built
 * only once the GIL is back. ber and fading_stats raise their notes as warnings before the long
 * call, so a caller who makes warnings errors stops the run before it starts. No state is kept
 * here between calls: functions that need the plugin library take a shared_ptr from
 * current_library() and hold it until they return.
 */
#include "analyses.hpp"

#include <memory>

#include "analysis_records.hpp"
#include "ber.hpp"
#include "doppler_figures.hpp"
#include "fading_stats.hpp"
#include "library.hpp"
#include "model_elements.hpp"
#include "profile_validation.hpp"
#include "profiles.hpp"
#include "runs.hpp"

namespace ormel::python {

namespace {

// The one sample count goes under a different key for each direction, so `input` must match the
// list the port came from. A type other than ORMEL_SIGNAL_COMPLEX is reported as "real".
py::dict port_dict(const port_description& p, bool input) {
    py::dict d;
    d["type"] = p.type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real";
    d["resistance"] = p.resistance;
    d[input ? "samples_consumed" : "samples_produced"] = p.samples;
    d["flagged"] = p.flagged;
    return d;
}

}  // namespace

py::dict ber(const py::object& ebn0_db, const std::optional<std::string>& modulation_name,
             const std::optional<std::string>& channel, const py::object& fading, std::optional<int> sps,
             std::optional<long long> errors, std::optional<long long> bits, std::optional<int> threads,
             std::optional<std::uint64_t> seed, std::optional<double> dt, std::optional<double> fc,
             std::optional<int> nsamp, bool allow_out_of_range) {
    // Whatever is not given keeps the host library's default.
    ber_options o;
    // A single number becomes a one-element vector, so one point and a whole sweep take the same
    // path from here on.
    o.ebn0_db = to_values("ebn0_db", ebn0_db);
    // Parsing goes through host_call so that a name the host refuses reaches Python as
    // host_failure with the host's message.
    if (modulation_name) o.mod = host_call([&] { return parse_modulation(*modulation_name); });
    if (channel) o.noise_model = *channel;
    if (sps) o.samples_per_symbol = *sps;
    if (errors) o.max_errors = *errors;
    if (bits) o.max_bits = *bits;
    if (threads) o.threads = *threads;
    if (seed) o.seed = *seed;
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (nsamp) host_call([&] { set_unit_samples(o, *nsamp); });
    o.allow_out_of_range = allow_out_of_range;
    // A profile's delays and Doppler follow from the sweep's own sample interval and carrier.
    if (!fading.is_none()) o.fading = expanded(to_spec(fading), o.sample_interval, o.carrier_frequency);
    // These notes need only the options, so they are raised before the library is fetched and the
    // sweep planned.
    warn_all(ber_notes(o));
    std::shared_ptr<plugin_library> library = current_library();
    // The second set of notes depends on the plan. They are collected as plain C++ values without
    // the GIL and raised afterwards, because issuing a Python warning needs the GIL.
    const std::vector<run_note> notes =
        without_gil([&] { return host_call([&] { return ber_notes(o, plan_ber(library, o)); }); });
    warn_notes(notes);
    std::vector<ber_point> points;
    // Must be made on this thread: the callback remembers the thread that created it and does
    // nothing on others.
    const auto interruptible = interrupt_check();
    points = without_gil([&] { return host_call([&] { return run_ber(library, o, interruptible); }); });
    return to_dict(ber_record(o, points));
}

py::dict doppler_figures(double fd, double dt) {
    // The function has the same name as the host's struct, so the type has to be written with its
    // full namespace here.
    const ormel::host::doppler_figures f = realised_doppler(fd, dt);
    // Validity is tested before any other figure is read; an unusable FD and dt pair ends in an
    // exception, not in a dict of meaningless numbers.
    if (!f.valid)
        throw host_failure("the Doppler design serves no FD " + short_number(fd) + " Hz at dt " + short_number(dt) +
                           " s");
    // The ratio comes from a method and not from a stored vector, so it is gathered index by index
    // to be handed out as an array.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.lcr.size(); ++i) ratios.push_back(f.lcr_ratio(i));
    py::dict d;
    d["npts"] = f.npts;
    d["filter_length"] = f.filter_length;
    d["bin_spacing"] = f.bin_spacing;
    d["rms_spread"] = f.rms_spread;
    d["rms_spread_clarke"] = f.rms_spread_clarke;
    d["levels_db"] = numbers(f.levels_db);
    d["lcr_ratio"] = numbers(ratios);
    d["first_zero"] = f.first_zero;
    d["first_zero_clarke"] = f.first_zero_clarke;
    d["departs"] = f.departs();
    d["line"] = doppler_departure_line("FD " + short_number(fd, 4) + " Hz", fd, dt);
    return d;
}

py::dict fading_stats(const py::object& model, std::optional<double> dt, std::optional<double> fc,
                      std::optional<std::size_t> samples, std::optional<std::size_t> segments,
                      const py::object& thresholds_db, bool allow_out_of_range) {
    fading_options o;
    o.spec = to_spec(model);
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (samples) o.samples = *samples;
    if (segments) o.segments = *segments;
    // None keeps the default thresholds, whereas an empty sequence replaces them with an empty
    // vector.
    if (!thresholds_db.is_none()) o.thresholds_db = to_values("thresholds_db", thresholds_db);
    o.allow_out_of_range = allow_out_of_range;
    std::shared_ptr<plugin_library> library = current_library();
    // Unlike ber, the notes here follow from the options alone; no plan is made for them.
    const std::vector<run_note> notes = without_gil([&] { return host_call([&] { return fading_notes(o); }); });
    warn_notes(notes);
    fading_report r;
    const auto interruptible = interrupt_check();
    r = without_gil([&] { return host_call([&] { return measure_fading(library, o, interruptible); }); });
    // The record's fields go in first, so the gains added below would replace a field of the same
    // name.
    py::dict d = to_dict(fading_record(r));
    // The gains themselves, for plots: data, not a figure.
    d["first_gains"] = to_array(r.first_gains, true);
    return d;
}

py::dict validate(const py::object& model, std::optional<double> fc, std::optional<std::size_t> realisations,
                  bool allow_out_of_range) {
    profile_validation_options o;
    o.spec = to_spec(model);
    if (fc) o.carrier_frequency = *fc;
    if (realisations) o.realisations = *realisations;
    o.allow_out_of_range = allow_out_of_range;
    std::shared_ptr<plugin_library> library = current_library();
    profile_validation r;
    const auto interruptible = interrupt_check();
    // `r` is a plain C++ value filled without the GIL; the record and its dict are made after
    // without_gil has taken the GIL back.
    r = without_gil([&] { return host_call([&] { return validate_profile(library, o, interruptible); }); });
    return to_dict(profile_record(r));
}

py::list profiles() {
    std::vector<profile_listing_row> rows;
    // The whole listing is fetched as C++ rows first, so the loops below can create Python objects
    // with the GIL held.
    rows = without_gil([] { return host_call([] { return profile_listing(); }); });
    py::list out;
    for (const profile_listing_row& p : rows) {
        py::dict variants;
        // Variants are keyed by name, so of two with the same name the later one would remain.
        for (const doppler_variant& v : p.variants) variants[py::str(v.name)] = v.doppler_hz;
        py::dict d;
        d["name"] = p.name;
        d["source"] = p.source;
        d["delays_ns"] = p.delays_ns;
        d["powers_db"] = p.powers_db;
        d["mean_delay_ns"] = p.mean_delay_ns;
        d["rms_delay_spread_ns"] = p.rms_delay_spread_ns;
        d["doppler_note"] = p.doppler_note;
        d["doppler_names"] = variants;
        out.append(d);
    }
    return out;
}

py::array make_test_signal(const std::string& kind, std::size_t samples, double dt, std::uint64_t seed, bool complex) {
    signal s;
    // The host takes `complex` before dt and seed, unlike this function. All three are arithmetic
    // types that convert silently, so a swapped order would still compile.
    s = without_gil([&] { return host_call([&] { return make_signal(kind, samples, complex, dt, seed); }); });
    // The signal's own flag, not the argument, decides between a complex128 and a float64 array.
    return to_array(s.samples, s.complex);
}

py::dict describe(const std::string& name) {
    std::shared_ptr<plugin_library> library = current_library();
    model_description d;
    d = without_gil([&] { return host_call([&] { return describe_model(library, name); }); });
    py::list inputs, outputs, parameters;
    // The flag selects the key: true gives samples_consumed, false below gives samples_produced.
    for (const port_description& p : d.inputs) inputs.append(port_dict(p, true));
    for (const port_description& p : d.outputs) outputs.append(port_dict(p, false));
    for (const parameter_description& p : d.parameters) {
        py::dict entry;
        entry["name"] = p.name;
        entry["kind"] = p.kind;
        entry["unit"] = p.unit;
        entry["range"] = p.range;
        entry["default"] = p.default_text;
        parameters.append(entry);
    }
    py::dict out;
    out["name"] = d.name;
    out["plugin"] = d.plugin;
    out["summary"] = d.summary;
    out["inputs"] = inputs;
    out["outputs"] = outputs;
    out["parameters"] = parameters;
    return out;
}

std::vector<std::string> models() {
    std::shared_ptr<plugin_library> library = current_library();
    // The names come back as C++ strings, so no Python object is touched while the GIL is
    // released.
    return without_gil([&] { return host_call([&] { return library->model_names(); }); });
}

}  // namespace ormel::python
