// IT++'s channels on the shared jobs. Built against IT++ only when CMake finds it; otherwise its
// rows read "missing".
#include <cmath>

#include "side_by_side.hpp"

#ifdef ORMEL_HAVE_ITPP
#include <itpp/itcomm.h>
#endif

namespace side_by_side {

#ifdef ORMEL_HAVE_ITPP
namespace {

// The bench host measures each block's power and sets the noise variance from it, as awgn and
// cawgn do inside; IT++'s channel itself takes a fixed variance.
template <class Vec>
double awgn_block(const timing& t, const Vec& x) {
    // The 1.0 is a placeholder variance: set_noise replaces it before the first sample goes
    // through.
    itpp::AWGN_Channel channel(1.0);
    itpp::RNG_reset(1);
    Vec y(x.size());
    return t.ns_per_sample(
        [&] {
            // The noise variance is a tenth of the block's mean power, a 10 dB SNR like the one
            // noise_job sets. A sine of mean power 0.5 gets variance 0.05. The measurement is
            // inside the timed call because awgn and cawgn pay for it too. x must not be empty,
            // since its size is the divisor.
            double power = 0.0;
            for (int i = 0; i < x.size(); ++i) power += std::norm(x(i));
            power /= x.size();
            channel.set_noise(power / 10.0);
            y = channel(x);
        },
        x.size());
}

// Builds one of two channels. With fading set, path powers fall 0.5 dB a path and delays are
// fading_spacing samples apart; without it, gains of 1 / (1 + p) are turned into dB (p = 1 gives
// about -6.02) at delays one sample apart.
double fading(const timing& t, int paths, bool fading) {
    itpp::vec power_db(paths);
    itpp::ivec delays(paths);
    for (int p = 0; p < paths; ++p) {
        power_db(p) = fading ? -0.5 * p : 20.0 * std::log10(1.0 / (1 + p));
        delays(p) = fading ? fading_spacing * p : p;
    }
    itpp::TDL_Channel channel(power_db, delays);
    if (fading) {
        channel.set_fading_type(itpp::Correlated);
        channel.set_correlated_method(itpp::FIR);
        // The Doppler is given per sample, as frequency times sample interval: 100 Hz at 1 us
        // would be 1e-4.
        channel.set_norm_doppler(doppler * sample_interval);
    } else {
        channel.set_fading_type(itpp::Static);
    }
    itpp::cvec x(block);
    for (int i = 0; i < block; ++i) x(i) = std::complex<double>(std::sin(0.01 * i), std::cos(0.013 * i));
    itpp::cvec y;
    // filter generates the tap gains as well as applying them, so both costs are in the figure,
    // which is per input sample.
    return t.ns_per_sample([&] { channel.filter(x, y); }, block);
}

}  // namespace

// The real and complex inputs serve the two noise rows; fading builds its own input for the other
// three.
void measure_itpp(const timing& t, peer_results& r) {
    itpp::vec real(block);
    itpp::cvec complex(block);
    for (int i = 0; i < block; ++i) {
        real(i) = std::sin(0.01 * i);
        complex(i) = std::complex<double>(std::sin(0.01 * i), std::cos(0.013 * i));
    }
    r.awgn.push_back({"IT++ AWGN_Channel", "fixed variance; block power by the bench host", awgn_block(t, real)});
    r.cawgn.push_back(
        {"IT++ AWGN_Channel (cvec)", "fixed variance; block power by the bench host", awgn_block(t, complex)});
    r.flat.push_back({"IT++ TDL_Channel FIR Jakes, 1 tap", "", fading(t, 1, true)});
    r.twelve_path.push_back({"IT++ TDL_Channel FIR Jakes, 12 taps", "", fading(t, fading_paths, true)});
    r.fixed_multipath.push_back(
        {"IT++ static TDL_Channel", "random static gains, not the given ones", fading(t, fixed_taps, false)});
}
#else
void measure_itpp(const timing&, peer_results& r) {
    r.awgn.push_back({"IT++ AWGN_Channel", "", -1});
    r.cawgn.push_back({"IT++ AWGN_Channel (cvec)", "", -1});
    r.flat.push_back({"IT++ TDL_Channel FIR Jakes, 1 tap", "", -1});
    r.twelve_path.push_back({"IT++ TDL_Channel FIR Jakes, 12 taps", "", -1});
    r.fixed_multipath.push_back({"IT++ static TDL_Channel", "", -1});
}
#endif

}  // namespace side_by_side
