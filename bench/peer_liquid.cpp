// liquid-dsp's channel_cccf on the shared jobs (single precision throughout). Built against
// liquid-dsp only when CMake finds it; otherwise its rows read "missing".
#include <cmath>
#include <complex>
#include <vector>

#include "side_by_side.hpp"

#ifdef ORMEL_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace side_by_side {

#ifdef ORMEL_HAVE_LIQUID
namespace {

// Unit-power complex input, since the sine and cosine run at nearly the same rate and their
// squares average about 0.5 each.
std::vector<std::complex<float>> signal() {
    std::vector<std::complex<float>> x(block);
    for (int i = 0; i < block; ++i)
        x[static_cast<std::size_t>(i)] = std::complex<float>(std::sin(0.01f * i), std::cos(0.013f * i));
    return x;
}

}  // namespace

// Uses a separate channel object for each job, because impairments added to one object accumulate:
// adding the taps to the noise channel would charge the multipath row for noise as well.
void measure_liquid(const timing& t, peer_results& r) {
    std::vector<std::complex<float>> x = signal();
    std::vector<std::complex<float>> y(block);

    channel_cccf noise = channel_cccf_create();
    // The arguments are the noise floor and the SNR, both in dB. A floor of -10 dB with 10 dB SNR
    // puts the signal level at 0 dB, so the input keeps its scale and the noise power is 0.1.
    channel_cccf_add_awgn(noise, -10.0f, 10.0f);
    r.cawgn.push_back({"liquid-dsp channel_cccf awgn", "single precision; fixed variance",
                       t.ns_per_sample([&] { channel_cccf_execute_block(noise, x.data(), block, y.data()); }, block)});
    channel_cccf_destroy(noise);

    std::vector<std::complex<float>> taps(fixed_taps);
    // These are the taps mnch_job describes, in single precision: k = 2 gives magnitude 1/3 at 0.6
    // rad.
    for (int k = 0; k < fixed_taps; ++k) taps[static_cast<std::size_t>(k)] = std::polar(1.0f / (1 + k), 0.3f * k);
    channel_cccf multipath = channel_cccf_create();
    channel_cccf_add_multipath(multipath, taps.data(), fixed_taps);
    r.fixed_multipath.push_back(
        {"liquid-dsp channel_cccf", "single precision",
         t.ns_per_sample([&] { channel_cccf_execute_block(multipath, x.data(), block, y.data()); }, block)});
    channel_cccf_destroy(multipath);
}
#else
// Fills the same two groups as the measured variant; the real-valued awgn group gets no liquid-dsp
// row in either.
void measure_liquid(const timing&, peer_results& r) {
    r.cawgn.push_back({"liquid-dsp channel_cccf awgn", "", -1});
    r.fixed_multipath.push_back({"liquid-dsp channel_cccf", "", -1});
}
#endif

}  // namespace side_by_side
