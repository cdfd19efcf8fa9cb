#include "ber.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>

#include "tool_errors.hpp"

namespace ormel::host {

namespace {

double q_function(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Mean of Q(sqrt(2 s g)) over a Rayleigh-faded g with mean gbar.
double rayleigh_q(double s, double gbar) { return 0.5 * (1.0 - std::sqrt(s * gbar / (1.0 + s * gbar))); }

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Flat fading: every active path at delay 0, so the receiver's single gain is the whole channel.
bool is_flat(const model_spec& spec) {
    const model_entry* entry = find_model(spec.model);
    if (!entry) return false;
    if (spec.model == "mrfc") {
        const std::vector<double> rp = spec.find("RP") ? *spec.find("RP") : std::vector<double>{0.0};
        const auto* t = spec.find("T");
        for (std::size_t i = 0; i < rp.size(); ++i)
            if (std::pow(10.0, rp[i] / 10.0) != 0.0 && t && i < t->size() && (*t)[i] != 0.0) return false;
        return true;
    }
    if (spec.model == "mrfch") {
        const int paths = path_count(spec, *entry);
        const auto* d = spec.find("D");
        for (int i = 0; d && i < paths && i < static_cast<int>(d->size()); ++i)
            if (std::trunc((*d)[static_cast<std::size_t>(i)]) != 0.0) return false;
        return true;
    }
    return false;
}

ber_point run_point(const std::shared_ptr<plugin_library>& library, const ber_options& o, std::size_t index, int block,
                    const std::function<void(double)>& report) {
    ber_point point;
    point.ebn0_db = o.ebn0_db[index];
    const bool complex_noise = o.noise_model == "cawgn";
    point.snr_db = snr_db_for(o.mod, point.ebn0_db, o.samples_per_symbol, complex_noise);
    point.theory = theoretical_ber(o.mod, point.ebn0_db, o.fading.has_value());
    if (o.fading && !is_flat(*o.fading)) point.theory = std::nan("");

    const std::uint64_t data_seed = derived_seed(o.seed, 3 * index);
    const double noise_seed = static_cast<double>(derived_seed(o.seed, 3 * index + 1) % 2147483648ull);
    const double fading_seed = static_cast<double>(derived_seed(o.seed, 3 * index + 2) % 2147483648ull);

    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    attributes.kind = complex_noise || o.fading ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;

    model_spec noise;
    noise.model = o.noise_model;
    noise.text = o.noise_model;
    noise.set("SNR", {point.snr_db});
    noise.set("NSAMP", {static_cast<double>(block)});
    noise.set("SEED", {noise_seed});
    const std::string where = " at Eb/N0 " + number(point.ebn0_db) + " dB";
    element_runner noise_runner(make_configured_element(library, noise, o.allow_out_of_range), o.noise_model + where);

    std::unique_ptr<element_runner> channel, gains;
    port_attributes noise_attributes = attributes;
    if (o.fading) {
        model_spec fading = *o.fading;
        if (!fading.find("SEED")) fading.set("SEED", {fading_seed});
        channel = std::make_unique<element_runner>(make_configured_element(library, fading, o.allow_out_of_range),
                                                   fading.model + where);
        gains = std::make_unique<element_runner>(make_configured_element(library, fading, o.allow_out_of_range),
                                                 fading.model + " (receiver's copy)" + where);
        channel->start(attributes, attributes, {});
        gains->start(attributes, attributes, {});
        noise_attributes = channel->output_attributes();
    }
    noise_runner.start(noise_attributes, noise_attributes, {});

    host_random random(data_seed);
    const int k = bits_per_symbol(o.mod);
    const int sps = o.samples_per_symbol;
    const std::size_t symbols = static_cast<std::size_t>(block / sps);
    std::vector<unsigned> sent(symbols);
    std::vector<complex_value> tx(static_cast<std::size_t>(block)), ones(static_cast<std::size_t>(block), {1.0, 0.0});
    std::vector<complex_value> faded, g, rx;
    bool stop = false;
    while (!stop) {
        for (std::size_t s = 0; s < symbols; ++s) {
            sent[s] = random.bits(k);
            const complex_value x = map_symbol(o.mod, sent[s]);
            for (int j = 0; j < sps; ++j) tx[s * static_cast<std::size_t>(sps) + static_cast<std::size_t>(j)] = x;
        }
        rx.clear();
        if (channel) {
            faded.clear();
            g.clear();
            channel->push(tx.data(), tx.size(), faded);
            gains->push(ones.data(), ones.size(), g);
            noise_runner.push(faded.data(), faded.size(), rx);
        } else {
            noise_runner.push(tx.data(), tx.size(), rx);
        }
        const std::size_t usable =
            std::min(rx.size(), g.empty() ? rx.size() : g.size()) / static_cast<std::size_t>(sps);
        if (usable == 0)
            throw run_error(o.noise_model + where + ": a block of " + std::to_string(block) +
                            " samples gave no output");
        for (std::size_t s = 0; s < usable && !stop; ++s) {
            // Matched filter over the symbol's samples, weighted by the known gains.
            complex_value num{0.0, 0.0};
            double den = 0.0;
            for (int j = 0; j < sps; ++j) {
                const std::size_t at = s * static_cast<std::size_t>(sps) + static_cast<std::size_t>(j);
                const complex_value r = rx[at];
                const complex_value h = g.empty() ? complex_value{1.0, 0.0} : g[at];
                num.re += r.re * h.re + r.im * h.im;
                num.im += r.im * h.re - r.re * h.im;
                den += h.re * h.re + h.im * h.im;
            }
            const complex_value z{den > 0.0 ? num.re / den : 0.0, den > 0.0 ? num.im / den : 0.0};
            const unsigned wrong = decide_symbol(o.mod, z) ^ sent[s];
            for (int b = 0; b < k && !stop; ++b) {
                point.errors += (wrong >> b) & 1u;
                ++point.bits;
                // Fading errors come in bursts, one per fade: a faded point counts its errors
                // over whole blocks, so that it spans many fades.
                stop = point.bits >= o.max_bits || (!channel && point.errors >= o.max_errors);
            }
        }
        if (point.errors >= o.max_errors) stop = true;
        if (report)
            report(std::max(static_cast<double>(point.errors) / static_cast<double>(o.max_errors),
                            static_cast<double>(point.bits) / static_cast<double>(o.max_bits)));
    }
    noise_runner.teardown();
    if (channel) {
        channel->teardown();
        gains->teardown();
    }
    point.ber = static_cast<double>(point.errors) / static_cast<double>(point.bits);
    wilson_interval(point.errors, point.bits, point.low, point.high);
    return point;
}

}  // namespace

double snr_db_for(modulation m, double ebn0_db, int samples_per_symbol, bool complex_noise) {
    const double k = bits_per_symbol(m);
    const double ratio = (complex_noise ? 1.0 : 2.0) * k / static_cast<double>(samples_per_symbol);
    return ebn0_db + 10.0 * std::log10(ratio);
}

double theoretical_ber(modulation m, double ebn0_db, bool rayleigh) {
    const double g = std::pow(10.0, ebn0_db / 10.0);
    switch (m) {
        case modulation::bpsk:
        case modulation::qpsk: return rayleigh ? rayleigh_q(1.0, g) : q_function(std::sqrt(2.0 * g));
        case modulation::qam16:
            // Gray 16-QAM per axis: bits see Q(a), Q(3a), Q(5a) with a^2 = 4 Eb/N0 / 5.
            if (rayleigh) return (3.0 * rayleigh_q(0.4, g) + 2.0 * rayleigh_q(3.6, g) - rayleigh_q(10.0, g)) / 4.0;
            {
                const double a = std::sqrt(0.8 * g);
                return (3.0 * q_function(a) + 2.0 * q_function(3.0 * a) - q_function(5.0 * a)) / 4.0;
            }
    }
    return 0.0;
}

void wilson_interval(long long errors, long long trials, double& low, double& high) {
    if (trials <= 0) {
        low = 0.0;
        high = 1.0;
        return;
    }
    const double z = 1.959963984540054;
    const double n = static_cast<double>(trials);
    const double p = static_cast<double>(errors) / n;
    const double denominator = 1.0 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / denominator;
    const double half = z * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n)) / denominator;
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

std::vector<double> parse_ebn0_range(const std::string& text) {
    std::vector<double> values;
    if (text.find(':') != std::string::npos) {
        std::vector<double> parts;
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ':')) parts.push_back(parse_number(item, "--ebn0"));
        if (parts.size() != 3 || !(parts[1] > 0.0) || parts[2] < parts[0] || (parts[2] - parts[0]) / parts[1] > 1000.0)
            throw usage_error("--ebn0 " + text + ": expected START:STEP:STOP with STEP > 0 and STOP >= START");
        for (int i = 0;; ++i) {
            const double v = parts[0] + i * parts[1];
            if (v > parts[2] + 1e-9 * parts[1]) break;
            values.push_back(v);
        }
    } else {
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) values.push_back(parse_number(item, "--ebn0"));
    }
    if (values.empty()) throw usage_error("--ebn0 " + text + ": no points");
    return values;
}

std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& o,
                               const std::function<void(double)>& progress) {
    if (o.noise_model != "awgn" && o.noise_model != "cawgn")
        throw usage_error("--channel " + o.noise_model + ": expected awgn or cawgn");
    if (o.noise_model == "awgn" && o.mod != modulation::bpsk)
        throw usage_error(std::string(modulation_name(o.mod)) +
                          " is complex and awgn carries real samples: use --channel cawgn");
    if (o.noise_model == "awgn" && o.fading)
        throw usage_error("fading gives complex samples and awgn carries real ones: use --channel cawgn");
    if (o.fading && o.fading->model != "mrfc" && o.fading->model != "mrfch")
        throw usage_error("--fading " + o.fading->model + ": expected mrfc or mrfch");
    if (o.samples_per_symbol < 1 || o.samples_per_symbol > 1024) throw usage_error("--sps must be 1 to 1024");
    if (o.max_errors < 1 || o.max_bits < 1) throw usage_error("--errors and --bits must be at least 1");
    if (o.threads < 1 || o.threads > 256) throw usage_error("--threads must be 1 to 256");
    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    if (o.fading) check_host_contract(*o.fading, attributes);
    {
        model_spec noise;
        noise.model = o.noise_model;
        check_host_contract(noise, attributes);
    }

    // Blocks hold whole symbols and whole 1024-sample fading blocks; with fading they are long
    // enough for the block power the noise model measures to average over many fades.
    const int unit = 1024 * o.samples_per_symbol;
    int block = o.block > 0 ? o.block : (o.fading ? 65536 : 8192);
    block = ((block + unit - 1) / unit) * unit;

    const std::size_t points = o.ebn0_db.size();
    std::vector<ber_point> results(points);
    std::vector<double> done(points, 0.0);
    std::mutex done_mutex;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= points) return;
            try {
                results[i] = run_point(library, o, i, block, [&](double fraction) {
                    if (!progress) return;
                    std::lock_guard<std::mutex> lock(done_mutex);
                    done[i] = std::min(1.0, fraction);
                    double total = 0.0;
                    for (double d : done) total += d;
                    progress(total / static_cast<double>(points));
                });
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                next = points;
            }
        }
    };
    const int threads = std::min<int>(o.threads, static_cast<int>(points));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace ormel::host
