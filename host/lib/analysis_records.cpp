/*
 * Converts finished analysis results into result_record objects made of texts, notes and tables of
 * named values. Tables requested with true are filled figure by figure through set and
 * set_checked; the others take one value per row through column and series. Counts are cast to
 * double on the way in, flags become 1 or 0, and a missing optional becomes NaN. stage_notes
 * builds sentences alone, which the run command prints itself.
 */
#include "analysis_records.hpp"

#include <cmath>
#include <utility>

namespace ormel::host {

namespace {

// A column of `rows` by `value`, with its name, unit, CSV column (empty: not in the CSV) and kind.
template <class Row, class Value>
void column(result_table& t, const std::vector<Row>& rows, std::string name, std::string unit, std::string csv,
            field_kind kind, Value value) {
    // The new column is filled in row order, so the columns of a table line up as long as they are
    // built from the same rows.
    result_column& c = t.add(std::move(name), std::move(unit), std::move(csv), kind);
    c.values.reserve(rows.size());
    for (const Row& row : rows) c.values.push_back(value(row));
}

// The elements themselves serve as rows here, so a plain vector becomes a column; with csv left
// empty it stays out of the CSV.
template <class Value>
void series(result_table& t, const std::vector<Value>& values, std::string name, std::string unit, std::string csv = {},
            field_kind kind = field_kind::real) {
    column(t, values, std::move(name), std::move(unit), std::move(csv), kind,
           [](const Value& v) { return static_cast<double>(v); });
}

// Gives the quantity a table of its own, so that the same four names can serve several quantities.
// The unit belongs to the first three; within is a bare 1 or 0.
void set_measured(result_record& r, const std::string& name, const measured_value& v, const std::string& unit) {
    result_table& t = r.table(name, true);
    t.set("measured", unit, v.measured);
    t.set("table", unit, v.table);
    t.set("standard_error", unit, v.standard_error);
    t.set("within", "", v.within ? 1.0 : 0.0, field_kind::flag);
}

// NaN marks a missing value, since the tables take plain numbers. Callers pair it with
// field_kind::optional.
double optional_value(const std::optional<double>& v) { return v ? *v : std::nan(""); }

const char* const frequency_selective_note =
    "the fading channel has paths at more than one delay; the receiver divides by one gain per sample, which does "
    "not undo a frequency-selective channel, so the BER has an error floor (up to 0.5) and no theory";

// Both pointers refer to string literals, which live as long as the program, so the struct can be
// returned by value.
struct theory_names {
    const char *name, *abbreviation;
};

// The order of the tests matters: fading_k_factor is asked only once fading is set. A K factor
// above 0 means a constant component beside the scattered one, which is the Rice case; at 0
// Rayleigh remains.
theory_names ber_theory(const ber_options& o) {
    if (!o.fading) return {"AWGN", "AWGN"};
    return fading_k_factor(o) > 0.0 ? theory_names{"flat Rice", "Rice"} : theory_names{"flat Rayleigh", "Rayl."};
}

}  // namespace

std::string ber_theory_name(const ber_options& options) { return ber_theory(options).name; }

std::string ber_theory_heading(const ber_options& options) {
    return std::string("theory ") + ber_theory(options).abbreviation;
}

// Returns a note exactly when the receiver cannot undo the channel, the same test by which
// ber_record leaves out the theory's name.
std::vector<std::string> ber_notes(const ber_options& options) {
    if (receiver_undoes_channel(options)) return {};
    return {frequency_selective_note};
}

result_record ber_record(const ber_options& options, const std::vector<ber_point>& points) {
    result_record r;
    const bool flat = receiver_undoes_channel(options);
    // An empty optional says that no theory applies, and the note added next gives the reason.
    r.texts.push_back({"theory_name", flat ? std::optional<std::string>(ber_theory_name(options)) : std::nullopt});
    r.notes = ber_notes(options);
    using p = ber_point;
    result_table& t = r.table();
    const auto real = field_kind::real, count = field_kind::count;
    // The first name identifies the column in the record, the later one heads it in the CSV. The
    // two differ for some columns, such as low and ci_low or standard_error and se, so renaming
    // one does not rename the other.
    column(t, points, "ebn0_db", "dB", "ebn0_db", real, [](const p& x) { return x.ebn0_db; });
    column(t, points, "snr_db", "dB", "snr_db", real, [](const p& x) { return x.snr_db; });
    // As a double the count is exact up to 2^53, about 9.0e15; the count kind marks it as a whole
    // number.
    column(t, points, "bits", "", "bits", count, [](const p& x) { return static_cast<double>(x.bits); });
    column(t, points, "errors", "", "errors", count, [](const p& x) { return static_cast<double>(x.errors); });
    column(t, points, "ber", "", "ber", real, [](const p& x) { return x.ber; });
    // The 95 % Wilson interval.
    column(t, points, "low", "", "ci_low", real, [](const p& x) { return x.low; });
    column(t, points, "high", "", "ci_high", real, [](const p& x) { return x.high; });
    column(t, points, "theory", "", "theory", real, [](const p& x) { return x.theory; });
    column(t, points, "standard_error", "", "se", real, [](const p& x) { return x.standard_error; });
    // A verdict rather than a flag, because a check can also have no verdict at all, which 1 or 0
    // could not express.
    column(t, points, "within", "", "within", field_kind::verdict, [](const p& x) { return verdict_value(x.check()); });
    return r;
}

result_record fading_record(const fading_report& f) {
    result_record r;
    // Single figures of the run: first its settings and size, then the measurements. set stores a
    // plain number, while set_checked is handed a whole check.
    result_table& figures = r.table({}, true);
    figures.set("doppler", "Hz", f.doppler);
    figures.set("duration", "s", f.duration);
    figures.set("samples", "", static_cast<double>(f.samples), field_kind::count);
    figures.set("batches", "", static_cast<double>(f.batches), field_kind::count);
    figures.set("batch_samples", "", static_cast<double>(f.batch_samples), field_kind::count);
    figures.set_checked("mean_power", "", f.power_check);
    figures.set("ks_distance", "", f.ks_distance);
    // The envelope (relative to the RMS level) where the CDF lies furthest from Rayleigh's.
    figures.set("cdf_worst_envelope", "", f.cdf_worst_envelope);
    figures.set_checked("cdf_at_worst_envelope", "", f.cdf_check);
    // The largest deviation and its lag are plain figures; the judgement rests on the check of the
    // autocorrelation at that one lag.
    figures.set("autocorrelation_max_deviation", "", f.autocorrelation_max_deviation);
    figures.set("autocorrelation_worst_lag", "s", f.autocorrelation_worst_lag);
    figures.set_checked("autocorrelation_at_worst_lag", "", f.autocorrelation_check);
    // Judged against the classical spectrum as the estimator's window shows it.
    figures.set_checked("in_band_power", "", f.in_band_check);
    figures.set_checked("rms_doppler", "Hz", f.rms_doppler_check);
    figures.set("rms_doppler_theory", "Hz", f.rms_doppler_theory);

    using c = crossing_row;
    const auto real = field_kind::real;
    result_table& crossings = r.table("crossings");
    const std::vector<crossing_row>& rows = f.crossings;
    // One row per threshold. lcr and afd each come as a measured value, a theory value, and the
    // expected value and standard error of their check.
    column(crossings, rows, "threshold_db", "dB", "threshold_db", real, [](const c& x) { return x.threshold_db; });
    column(crossings, rows, "lcr", "1/s", "lcr", real, [](const c& x) { return x.lcr; });
    column(crossings, rows, "lcr_theory", "1/s", "lcr_theory", real, [](const c& x) { return x.lcr_theory; });
    column(crossings, rows, "afd", "s", "afd", real, [](const c& x) { return x.afd; });
    column(crossings, rows, "afd_theory", "s", "afd_theory", real, [](const c& x) { return x.afd_theory; });
    column(crossings, rows, "unseen", "", "unseen", real, [](const c& x) { return x.unseen; });
    // Taken from the check, the same one the verdict below is drawn from, and kept apart from
    // lcr_theory.
    column(crossings, rows, "lcr_expected", "1/s", "lcr_expected", real,
           [](const c& x) { return x.lcr_check.expected; });
    column(crossings, rows, "lcr_standard_error", "1/s", "lcr_se", real,
           [](const c& x) { return x.lcr_check.standard_error; });
    column(crossings, rows, "afd_expected", "s", "afd_expected", real, [](const c& x) { return x.afd_check.expected; });
    column(crossings, rows, "afd_standard_error", "s", "afd_se", real,
           [](const c& x) { return x.afd_check.standard_error; });
    // The empty CSV name keeps both verdicts out of the CSV, where the expected values and
    // standard errors still appear.
    column(crossings, rows, "lcr_within", "", "", field_kind::verdict,
           [](const c& x) { return verdict_value(x.lcr_check); });
    column(crossings, rows, "afd_within", "", "", field_kind::verdict,
           [](const c& x) { return verdict_value(x.afd_check); });

    // The three curves get a table each, because the envelope grid, the lags and the frequencies
    // are separate vectors that need not be equally long. Within a table the first column is the
    // axis for the other two.
    result_table& envelope = r.table();
    series(envelope, f.envelope_grid, "envelope_grid", "");
    series(envelope, f.envelope_cdf, "envelope_cdf", "");
    series(envelope, f.envelope_cdf_theory, "envelope_cdf_theory", "");
    result_table& autocorrelation = r.table();
    series(autocorrelation, f.lags, "lags", "s");
    series(autocorrelation, f.autocorrelation, "autocorrelation", "");
    series(autocorrelation, f.autocorrelation_theory, "autocorrelation_theory", "");
    result_table& spectrum = r.table();
    series(spectrum, f.frequencies, "frequencies", "Hz");
    series(spectrum, f.spectrum, "spectrum", "1/Hz");
    series(spectrum, f.spectrum_theory, "spectrum_theory", "1/Hz");
    return r;
}

result_record profile_record(const profile_validation& v) {
    result_record r;
    r.texts.push_back({"profile", v.profile});
    r.texts.push_back({"model", v.spec.text});
    // Carries the settings of the validation and its overall result; the judgement of each path
    // and of the total figures goes into separate tables below.
    result_table& figures = r.table({}, true);
    figures.set("sample_interval", "s", v.sample_interval);
    figures.set("doppler", "Hz", v.doppler);
    figures.set("realisations", "", static_cast<double>(v.realisations), field_kind::count);
    figures.set("verdict_standard_errors", "", v.verdict_standard_errors);
    figures.set("largest_between_paths", "", v.largest_between_paths);
    figures.set("all_within", "", v.all_within() ? 1.0 : 0.0, field_kind::flag);

    using pp = path_power;
    const auto real = field_kind::real;
    result_table& paths = r.table("paths");
    // The columns of this table have no CSV name, so the CSV columns of a profile validation are
    // those of the delay profile further down.
    column(paths, v.paths, "delay", "s", "", real, [](const pp& x) { return x.delay_s; });
    column(paths, v.paths, "sample", "", "", field_kind::count,
           [](const pp& x) { return static_cast<double>(x.sample); });
    column(paths, v.paths, "measured", "", "", real, [](const pp& x) { return x.power.measured; });
    column(paths, v.paths, "table", "", "", real, [](const pp& x) { return x.power.table; });
    column(paths, v.paths, "standard_error", "", "", real, [](const pp& x) { return x.power.standard_error; });
    column(paths, v.paths, "within", "", "", field_kind::flag, [](const pp& x) { return x.power.within ? 1.0 : 0.0; });

    // Sample j of the power-delay profile lies at delay j * sample_interval.
    result_table& profile = r.table();
    // Rebuilt from the index to give the profile an axis: at an interval of 1e-7 s, sample 3 lies
    // at 3e-7 s. An empty profile gives an empty column.
    std::vector<double> delays;
    for (std::size_t j = 0; j < v.delay_profile.size(); ++j)
        delays.push_back(static_cast<double>(j) * v.sample_interval);
    series(profile, delays, "delay_profile_delay", "s", "delay_s");
    series(profile, v.delay_profile, "delay_profile", "", "measured");
    series(profile, v.delay_profile_standard_error, "delay_profile_standard_error", "", "standard_error");
    series(profile, v.table_profile, "table_profile", "", "table");

    set_measured(r, "total_power", v.total_power, "");
    set_measured(r, "mean_delay", v.mean_delay, "s");
    set_measured(r, "rms_delay_spread", v.rms_delay_spread, "s");
    return r;
}

// Both arguments must describe the same element, which is up to the caller: the label, sample
// counts, time, powers and SNR come from the summary, the model and what happened at the end of
// the input from the report.
result_record stage_record(const stage_summary& s, const stage_report& stage) {
    result_record r;
    r.texts.push_back({"label", s.label});
    r.texts.push_back({"model", stage.model});
    result_table& t = r.table({}, true);
    const auto count = field_kind::count;
    t.set("samples_in", "", static_cast<double>(s.samples_in), count);
    t.set("samples_out", "", static_cast<double>(s.samples_out), count);
    t.set("evaluations", "", static_cast<double>(s.evaluations), count);
    t.set("ns_per_sample", "ns", s.ns_per_sample);
    t.set("input_power", "", s.input_power);
    t.set("output_power", "", s.output_power);
    // Stages without a measured or a set SNR give NaN here, and the optional kind tells a reader
    // to expect that.
    t.set("measured_snr_db", "dB", optional_value(s.measured_snr_db), field_kind::optional);
    t.set("set_snr_db", "dB", optional_value(s.set_snr_db), field_kind::optional);
    t.set("left_over", "", static_cast<double>(stage.left_over), count);
    t.set("padded", "", static_cast<double>(stage.padded), count);
    t.set("power_exhausted", "", stage.power_exhausted ? 1.0 : 0.0, field_kind::flag);
    return r;
}

// The notes come in a fixed order, and a stage with nothing to tell gives an empty list.
// pad_switch is the caller's own name for the padding option, so the sentence can suit different
// front ends; the run command passes --pad.
std::vector<std::string> stage_notes(const stage_report& s, bool power_from_samples, const std::string& pad_switch) {
    std::vector<std::string> notes;
    // With blocks of 4, an input of 10 samples leaves 2 over, and the note counts those 2. With
    // padding, 2 zeros complete the block and the next note counts them instead.
    if (s.left_over > 0)
        notes.push_back(s.label + ": " + std::to_string(s.left_over) +
                        " sample(s) at the end fell short of a block and were not processed (" + pad_switch +
                        " fills them with zeros)");
    if (s.padded > 0)
        notes.push_back(s.label + ": the last block was filled with " + std::to_string(s.padded) + " zero(s)");
    // Both conditions are needed: a constant power is a single sample whose value is held
    // throughout, so its running out is not worth a note.
    if (s.power_exhausted && power_from_samples)
        notes.push_back(s.label + ": the power input ran out; its last value was held");
    return notes;
}

}  // namespace ormel::host
