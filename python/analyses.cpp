#include "analyses.hpp"

#include <memory>

#include "ber.hpp"
#include "fading_stats.hpp"
#include "library.hpp"
#include "profile_validation.hpp"
#include "profiles.hpp"
#include "runs.hpp"

namespace ormel::python {

namespace {

py::dict measured_dict(const measured_value& v) {
    py::dict d;
    d["measured"] = v.measured;
    d["table"] = v.table;
    d["standard_error"] = v.standard_error;
    d["within"] = v.within;
    return d;
}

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
    o.ebn0_db = to_values("ebn0_db", ebn0_db);
    if (modulation_name) o.mod = host_call([&] { return parse_modulation(*modulation_name); });
    if (channel) o.noise_model = *channel;
    if (sps) o.samples_per_symbol = *sps;
    if (errors) o.max_errors = *errors;
    if (bits) o.max_bits = *bits;
    if (threads) o.threads = *threads;
    if (seed) o.seed = *seed;
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (nsamp) o.block = *nsamp;
    o.allow_out_of_range = allow_out_of_range;
    // A profile's delays and Doppler follow from the sweep's own sample interval and carrier.
    if (!fading.is_none()) o.fading = expanded(to_spec(fading), o.sample_interval, o.carrier_frequency);
    const bool flat = receiver_undoes_channel(o);
    if (!flat)
        warn(
            "the fading channel has paths at more than one delay; the receiver divides by one gain per sample, "
            "which does not undo a frequency-selective channel, so the BER has an error floor (up to 0.5) and no "
            "theory");
    std::shared_ptr<plugin_library> library = current_library();
    std::vector<run_note> notes;
    {
        py::gil_scoped_release nogil;
        notes = host_call([&] { return ber_notes(o, plan_ber(library, o)); });
    }
    warn_notes(notes);
    std::vector<ber_point> points;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        points = host_call([&] { return run_ber(library, o, interruptible); });
    }
    std::vector<double> ebn0, snr, rate, low, high, theory;
    std::vector<long long> bit_counts, error_counts;
    for (const ber_point& p : points) {
        ebn0.push_back(p.ebn0_db);
        snr.push_back(p.snr_db);
        bit_counts.push_back(p.bits);
        error_counts.push_back(p.errors);
        rate.push_back(p.ber);
        low.push_back(p.low);
        high.push_back(p.high);
        theory.push_back(p.theory);
    }
    py::dict d;
    d["ebn0_db"] = numbers(ebn0);
    d["snr_db"] = numbers(snr);
    d["bits"] = numbers(bit_counts);
    d["errors"] = numbers(error_counts);
    d["ber"] = numbers(rate);
    d["low"] = numbers(low);
    d["high"] = numbers(high);
    d["theory"] = numbers(theory);
    d["theory_name"] = !flat ? py::object(py::none()) : py::str(o.fading ? "flat Rayleigh" : "AWGN");
    return d;
}

py::dict fading_stats(const py::object& model, std::optional<double> dt, std::optional<double> fc,
                      std::optional<std::size_t> samples, std::optional<std::size_t> segments,
                      const py::object& thresholds_db, bool allow_out_of_range) {
    fading_options o;
    o.spec = to_spec(model);
    if (!o.spec.profile.empty())
        throw host_failure("model '" + o.spec.model + "' PROFILE=" + o.spec.profile +
                           ": fading_stats measures one path; validate_profile measures a profile against its table");
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (samples) o.samples = *samples;
    if (segments) o.segments = *segments;
    if (!thresholds_db.is_none()) o.thresholds_db = to_values("thresholds_db", thresholds_db);
    o.allow_out_of_range = allow_out_of_range;
    std::shared_ptr<plugin_library> library = current_library();
    std::vector<run_note> notes;
    {
        py::gil_scoped_release nogil;
        notes = host_call([&] { return chain_notes({plan_fading(o).spec}, o.sample_interval, o.carrier_frequency); });
    }
    warn_notes(notes);
    fading_report r;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        r = host_call([&] { return measure_fading(library, o, interruptible); });
    }
    std::vector<double> level, lcr, lcr_theory, afd, afd_theory;
    for (const crossing_row& row : r.crossings) {
        level.push_back(row.threshold_db);
        lcr.push_back(row.lcr);
        lcr_theory.push_back(row.lcr_theory);
        afd.push_back(row.afd);
        afd_theory.push_back(row.afd_theory);
    }
    py::dict crossings;
    crossings["threshold_db"] = numbers(level);
    crossings["lcr"] = numbers(lcr);
    crossings["lcr_theory"] = numbers(lcr_theory);
    crossings["afd"] = numbers(afd);
    crossings["afd_theory"] = numbers(afd_theory);
    py::dict d;
    d["doppler"] = r.doppler;
    d["duration"] = r.duration;
    d["samples"] = r.samples;
    d["first_gains"] = to_array(r.first_gains, true);
    d["mean_power"] = r.mean_power;
    d["ks_distance"] = r.ks_distance;
    d["envelope_grid"] = numbers(r.envelope_grid);
    d["envelope_cdf"] = numbers(r.envelope_cdf);
    d["envelope_cdf_theory"] = numbers(r.envelope_cdf_theory);
    d["crossings"] = crossings;
    d["lags"] = numbers(r.lags);
    d["autocorrelation"] = numbers(r.autocorrelation);
    d["autocorrelation_theory"] = numbers(r.autocorrelation_theory);
    d["autocorrelation_max_deviation"] = r.autocorrelation_max_deviation;
    d["frequencies"] = numbers(r.frequencies);
    d["spectrum"] = numbers(r.spectrum);
    d["spectrum_theory"] = numbers(r.spectrum_theory);
    d["in_band_power"] = r.in_band_power;
    d["rms_doppler"] = r.rms_doppler;
    d["rms_doppler_theory"] = r.rms_doppler_theory;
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
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        r = host_call([&] { return validate_profile(library, o, interruptible); });
    }
    std::vector<double> delay, measured, table, standard_error;
    std::vector<std::size_t> sample;
    std::vector<bool> within;
    for (const path_power& p : r.paths) {
        delay.push_back(p.delay_s);
        sample.push_back(p.sample);
        measured.push_back(p.power.measured);
        table.push_back(p.power.table);
        standard_error.push_back(p.power.standard_error);
        within.push_back(p.power.within);
    }
    py::dict paths;
    paths["delay"] = numbers(delay);
    paths["sample"] = numbers(sample);
    paths["measured"] = numbers(measured);
    paths["table"] = numbers(table);
    paths["standard_error"] = numbers(standard_error);
    py::array_t<bool> within_array(static_cast<py::ssize_t>(within.size()));
    for (std::size_t k = 0; k < within.size(); ++k) within_array.mutable_data()[k] = within[k];
    paths["within"] = within_array;
    py::dict d;
    d["profile"] = r.profile;
    d["model"] = r.spec.text;
    d["sample_interval"] = r.sample_interval;
    d["doppler"] = r.doppler;
    d["realisations"] = r.realisations;
    d["verdict_standard_errors"] = r.verdict_standard_errors;
    d["paths"] = paths;
    d["delay_profile"] = numbers(r.delay_profile);
    d["delay_profile_standard_error"] = numbers(r.delay_profile_standard_error);
    d["table_profile"] = numbers(r.table_profile);
    d["total_power"] = measured_dict(r.total_power);
    d["mean_delay"] = measured_dict(r.mean_delay);
    d["rms_delay_spread"] = measured_dict(r.rms_delay_spread);
    d["largest_between_paths"] = r.largest_between_paths;
    d["all_within"] = r.all_within();
    return d;
}

py::list profiles() {
    std::vector<profile_listing_row> rows;
    {
        py::gil_scoped_release nogil;
        rows = host_call([] { return profile_listing(); });
    }
    py::list out;
    for (const profile_listing_row& p : rows) {
        py::dict variants;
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
    {
        py::gil_scoped_release nogil;
        s = host_call([&] { return make_signal(kind, samples, complex, dt, seed); });
    }
    return to_array(s.samples, s.complex);
}

py::dict describe(const std::string& name) {
    std::shared_ptr<plugin_library> library = current_library();
    model_description d;
    {
        py::gil_scoped_release nogil;
        d = host_call([&] { return describe_model(library, name); });
    }
    py::list inputs, outputs, parameters;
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
    out["summary"] = d.summary;
    out["inputs"] = inputs;
    out["outputs"] = outputs;
    out["parameters"] = parameters;
    return out;
}

std::vector<std::string> models() {
    std::shared_ptr<plugin_library> library = current_library();
    py::gil_scoped_release nogil;
    return host_call([&] { return library->model_names(); });
}

}  // namespace ormel::python
