#include "chain_analysis.hpp"

#include <algorithm>
#include <cmath>

namespace ormel::host {

double mean_power(const std::vector<complex_value>& v) {
    if (v.empty()) return 0.0;
    double s = 0.0;
    for (const complex_value& x : v) s += x.re * x.re + x.im * x.im;
    return s / static_cast<double>(v.size());
}

double power_db(double ratio) { return 10.0 * std::log10(ratio); }

chain_summary summarize_chain(const std::vector<model_spec>& chain, const signal& input, const chain_result& result) {
    chain_summary summary;
    summary.input_power = mean_power(input.samples);
    summary.output_power = mean_power(result.output.samples);
    for (std::size_t k = 0; k < result.stages.size(); ++k) {
        const stage_report& s = result.stages[k];
        stage_summary row;
        row.label = s.label;
        row.samples_in = s.samples_in;
        row.samples_out = s.samples_out;
        row.evaluations = s.evaluations;
        row.ns_per_sample = s.samples_in > 0 ? s.seconds * 1e9 / static_cast<double>(s.samples_in) : 0.0;
        const std::vector<complex_value>& in = s.input.samples;
        const std::vector<complex_value>& out =
            k + 1 < result.stages.size() ? result.stages[k + 1].input.samples : result.output.samples;
        row.input_power = mean_power(in);
        row.output_power = mean_power(out);
        const model_entry* entry = find_model(s.model);
        if (entry && entry->role == model_role::noise && out.size() == in.size() && !in.empty()) {
            double noise = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double re = out[i].re - in[i].re, im = out[i].im - in[i].im;
                noise += re * re + im * im;
            }
            noise /= static_cast<double>(in.size());
            row.measured_snr_db = power_db(row.input_power / noise);
            if (k < chain.size())
                if (const auto* snr = chain[k].find("SNR")) row.set_snr_db = snr->front();
        }
        summary.stages.push_back(std::move(row));
    }
    return summary;
}

std::vector<double> delay_profile(const std::vector<complex_value>& x, const std::vector<complex_value>& y,
                                  std::size_t lags) {
    const std::size_t n = std::min(x.size(), y.size());
    const double px = mean_power(x) * static_cast<double>(n);
    std::vector<double> profile;
    for (std::size_t k = 0; k < std::min(lags, n); ++k) {
        complex_value h{0.0, 0.0};
        for (std::size_t i = k; i < n; ++i) {
            h.re += y[i].re * x[i - k].re + y[i].im * x[i - k].im;
            h.im += y[i].im * x[i - k].re - y[i].re * x[i - k].im;
        }
        profile.push_back(px > 0.0 ? (h.re * h.re + h.im * h.im) / (px * px) : 0.0);
    }
    return profile;
}

}  // namespace ormel::host
