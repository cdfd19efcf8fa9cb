// Pieces shared by the side-by-side benchmark and its peer measurements: a job's timing and where
// a peer does less than the library.
#ifndef ORMEL_BENCH_SIDE_BY_SIDE_HPP
#define ORMEL_BENCH_SIDE_BY_SIDE_HPP

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace side_by_side {

// Blocks of this many samples, as the models are driven in a Monte Carlo run.
constexpr int block = 1024;
constexpr double sample_interval = 1e-6;  // seconds: 1 MHz sampling
constexpr double doppler = 100.0;         // hertz
constexpr int transform_length = 2048;

struct measurement {
    std::string who;    // "IT++ AWGN_Channel", ...
    std::string note;   // where it does less than the library, or empty
    double value = -1;  // ns per output sample (or µs per transform); negative: not measured
    // False for a peer that skips the job's defining work (noise replayed from a pool rather than
    // drawn): shown, but not the peer the ratio is taken against.
    bool ranked = true;
};

// Median over `runs` of the time per unit of `step`, which does `units` units each call. Each run
// repeats the step until it has taken at least `run_seconds`, after one untimed warm-up step.
inline double median_time(const std::function<void()>& step, double units, int runs, double run_seconds, double scale) {
    using clock = std::chrono::steady_clock;
    step();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        long count = 0;
        const auto start = clock::now();
        double elapsed = 0.0;
        do {
            step();
            ++count;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < run_seconds);
        times.push_back(elapsed * scale / (static_cast<double>(count) * units));
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

struct timing {
    int runs = 9;
    double run_seconds = 0.05;
    double ns_per_sample(const std::function<void()>& step, double samples) const {
        return median_time(step, samples, runs, run_seconds, 1e9);
    }
    double us_per_call(const std::function<void()>& step) const {
        return median_time(step, 1.0, runs, run_seconds, 1e6);
    }
};

// Peer measurements by job; each library's file fills its own rows when it is built in.
struct peer_results {
    std::vector<measurement> awgn, cawgn, flat, twelve_path, fixed_multipath, transform;
};
void measure_itpp(const timing& t, peer_results& r);
void measure_liquid(const timing& t, peer_results& r);
void measure_gnuradio(const timing& t, peer_results& r);
void measure_fftw(const timing& t, peer_results& r);

// The fixed 12-tap multipath every library runs: path k delayed k samples, gain 1 / (1 + k),
// phase 0.3 k radians.
constexpr int fixed_taps = 12;
// The fading paths: delays 3 k samples, powers -0.5 k dB.
constexpr int fading_paths = 12;
constexpr int fading_spacing = 3;

}  // namespace side_by_side

#endif
