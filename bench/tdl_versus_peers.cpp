// tdl's cost per sample against IT++'s TDL_Channel (FIR Jakes fading, integer delays) with the same
// taps and against mrfc with 12 paths: 30.72 MHz, FD 100 Hz, in one process on whatever core it is
// pinned to (taskset -c N), in interleaved rounds; each figure is the least over the rounds.
//
//   taskset -c 3 build/bench/tdl_versus_peers [rounds] [samples]
//
// tdl and mrfc run through the reference host as a simulator would drive them (a block of 1024
// samples per evaluation, the callbacks per sample); the first evaluations, which design the
// filters, are left out. IT++ filters the same signal in blocks of 1024.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "library_location.hpp"
#include "model_elements.hpp"
#include "model_text.hpp"
#include "profiles.hpp"
#include "reference_host.hpp"

#ifdef ORMEL_HAVE_ITPP
#include <itpp/itcomm.h>
#endif

namespace {

using namespace ormel::host;

constexpr double fs = 30.72e6, dt = 1 / fs, fd = 100.0;
constexpr std::size_t block = 1024;

// TDL-C at 300 ns: 24 taps; its first 12 for the 12-path rows.
std::vector<double> tap_delays(std::size_t paths) {
    const profile_choice c = find_profile("TDL-C300");
    std::vector<double> d(c.profile->delays_ns.begin(), c.profile->delays_ns.begin() + paths);
    for (double& x : d) x *= 1e-9;
    return d;
}
std::vector<double> tap_powers(std::size_t paths) {
    const profile_choice c = find_profile("TDL-C300");
    return {c.profile->powers_db.begin(), c.profile->powers_db.begin() + static_cast<std::ptrdiff_t>(paths)};
}

std::string joined(const std::vector<double>& v) {
    std::string out;
    char buf[40];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, "%.17g", x);
        out += (out.empty() ? "" : ",") + std::string(buf);
    }
    return out;
}

struct job {
    std::string name;
    std::function<double(std::size_t)> ns_per_sample;  // for a run of that many samples
    double best = 1e300;
};

std::vector<complex_value> test_signal(std::size_t n) {
    std::vector<complex_value> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = {std::sin(0.01 * i), std::cos(0.013 * i)};
    return x;
}

double through_host(const std::shared_ptr<plugin_library>& library, const std::string& text, std::size_t samples) {
    const model_spec spec = parse_model_spec(text, library->model_names());
    auto e = make_configured_element(library, spec, false);
    e->input(0).sample_interval = dt;
    e->input(0).carrier_frequency = 3.5e9;
    e->input(0).samples = test_signal(samples + 8 * block);
    e->prepare();
    const auto run = [&](std::size_t from, std::size_t count) {
        for (std::size_t at = from; at < from + count; at += block) {
            e->clear_outputs();
            e->input(0).offset = at;
            e->input(0).sample_count = static_cast<int>(block);
            e->evaluate();
        }
    };
    run(0, 8 * block);  // the filters' design and the first fading blocks
    const auto start = std::chrono::steady_clock::now();
    run(8 * block, samples);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(samples);
}

#ifdef ORMEL_HAVE_ITPP
double through_itpp(std::size_t paths, std::size_t samples) {
    const std::vector<double> delays = tap_delays(paths), powers = tap_powers(paths);
    itpp::vec power_db(static_cast<int>(paths));
    itpp::ivec delay(static_cast<int>(paths));
    for (std::size_t p = 0; p < paths; ++p) {
        power_db(static_cast<int>(p)) = powers[p];
        delay(static_cast<int>(p)) = static_cast<int>(std::lround(delays[p] / dt));
    }
    // IT++ wants distinct, increasing integer delays: keep them apart by one sample where rounding
    // joins two.
    for (int p = 1; p < delay.size(); ++p) delay(p) = std::max(delay(p), delay(p - 1) + 1);
    itpp::TDL_Channel channel(power_db, delay);
    channel.set_fading_type(itpp::Correlated);
    channel.set_correlated_method(itpp::FIR);
    channel.set_norm_doppler(fd * dt);
    itpp::cvec x(static_cast<int>(block));
    for (int i = 0; i < x.size(); ++i) x(i) = std::complex<double>(std::sin(0.01 * i), std::cos(0.013 * i));
    itpp::cvec y;
    for (int i = 0; i < 8; ++i) channel.filter(x, y);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < samples; at += block) channel.filter(x, y);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(samples);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::size_t samples = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (std::size_t{1} << 20);
    const auto library = load_plugins(ORMEL_LIBRARY_PATH);

    std::vector<job> jobs;
    for (std::size_t paths : {12, 24}) {
        const std::string fractional = "tdl FD=100 T=" + joined(tap_delays(paths)) + " P=" + joined(tap_powers(paths));
        jobs.push_back({"tdl " + std::to_string(paths) + " paths, exact fractional delays",
                        [=](std::size_t n) { return through_host(library, fractional, n); }});
        std::vector<double> whole = tap_delays(paths);
        for (double& d : whole) d = std::round(d / dt) * dt;
        const std::string integer = "tdl FD=100 T=" + joined(whole) + " P=" + joined(tap_powers(paths));
        jobs.push_back({"tdl " + std::to_string(paths) + " paths, whole-sample delays",
                        [=](std::size_t n) { return through_host(library, integer, n); }});
#ifdef ORMEL_HAVE_ITPP
        jobs.push_back({"IT++ TDL_Channel " + std::to_string(paths) + " taps, FIR Jakes, integer delays",
                        [=](std::size_t n) { return through_itpp(paths, n); }});
#endif
    }
    // mrfc's paths must fit its 1024-sample block: TDL-C's first 12 at 300 ns do.
    const std::string mrfc = "mrfc FD=100 T=" + joined(tap_delays(12)) + " RP=" + joined(tap_powers(12));
    jobs.push_back({"mrfc 12 paths", [=](std::size_t n) { return through_host(library, mrfc, n); }});

    for (int r = 0; r < rounds; ++r)
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            // The order turns from round to round, so that no job always follows the same one.
            job& jb = jobs[(j + static_cast<std::size_t>(r)) % jobs.size()];
            jb.best = std::min(jb.best, jb.ns_per_sample(samples));
        }
    const double itpp24 = [&] {
        for (const job& j : jobs)
            if (j.name.rfind("IT++ TDL_Channel 24", 0) == 0) return j.best;
        return std::nan("");
    }();
    std::printf("%-58s %12s %14s\n", "job (30.72 MHz, FD 100 Hz, least of the rounds)", "ns/sample", "/ IT++ 24 taps");
    for (const job& j : jobs) std::printf("%-58s %12.2f %14.2f\n", j.name.c_str(), j.best, j.best / itpp24);
    return 0;
}
