// GNU Radio's kernels on the shared jobs, called directly without a flow graph (single precision
// throughout). Built against GNU Radio only when CMake finds it; otherwise its rows read "missing".
#include <cmath>
#include <complex>
#include <vector>

#include "side_by_side.hpp"

#ifdef ORMEL_HAVE_GNURADIO
#include <gnuradio/analog/fastnoise_source.h>
#include <gnuradio/filter/fir_filter.h>
#endif

namespace side_by_side {

#ifdef ORMEL_HAVE_GNURADIO
// Times three kernels on inputs built beforehand, so that signal generation stays outside the
// figures. The two noise jobs add one generator sample to each input sample; the multipath job
// filters the same complex input and reuses y for its output.
void measure_gnuradio(const timing& t, peer_results& r) {
    std::vector<float> real(block);
    // filterN reads a window of fixed_taps inputs starting at each output's index, so block
    // outputs need block + fixed_taps - 1 inputs. A vector of block samples would be read past its
    // end.
    std::vector<gr_complex> x(block + fixed_taps);
    for (int i = 0; i < block + fixed_taps; ++i)
        x[static_cast<std::size_t>(i)] = {std::sin(0.01f * i), std::cos(0.013f * i)};
    for (int i = 0; i < block; ++i) real[static_cast<std::size_t>(i)] = std::sin(0.01f * i);
    std::vector<float> real_out(block);
    std::vector<gr_complex> y(block);

    const auto real_noise = gr::analog::fastnoise_source_f::make(gr::analog::GR_GAUSSIAN, 0.3f, 1);
    // sample() picks from noise generated when the source was made, which is less work than a
    // fresh Gaussian draw. The final false therefore leaves this row unranked, as it does for the
    // complex one below.
    r.awgn.push_back({"GNU Radio fastnoise_source_f + add", "single precision; replayed noise pool; fixed variance",
                      t.ns_per_sample(
                          [&] {
                              for (int i = 0; i < block; ++i)
                                  real_out[static_cast<std::size_t>(i)] =
                                      real[static_cast<std::size_t>(i)] + real_noise->sample();
                          },
                          block),
                      false});
    const auto complex_noise = gr::analog::fastnoise_source_c::make(gr::analog::GR_GAUSSIAN, 0.3f, 1);
    r.cawgn.push_back({"GNU Radio fastnoise_source_c + add", "single precision; replayed noise pool; fixed variance",
                       t.ns_per_sample(
                           [&] {
                               for (int i = 0; i < block; ++i)
                                   y[static_cast<std::size_t>(i)] =
                                       x[static_cast<std::size_t>(i)] + complex_noise->sample();
                           },
                           block),
                       false});

    std::vector<gr_complex> taps(fixed_taps);
    // Tap k has gain 1 / (1 + k) and phase 0.3 k, the same values mnch_job sets as GAIN and PHASE:
    // tap 0 is 1 at phase 0, tap 1 is 0.5 at 0.3 rad. Change them together, or the rows stop
    // describing one channel.
    for (int k = 0; k < fixed_taps; ++k) taps[static_cast<std::size_t>(k)] = std::polar(1.0f / (1 + k), 0.3f * k);
    gr::filter::kernel::fir_filter_ccc filter(taps);
    r.fixed_multipath.push_back({"GNU Radio fir_filter_ccc (VOLK)", "single precision",
                                 t.ns_per_sample([&] { filter.filterN(y.data(), x.data(), block); }, block)});
}
#else
// Keeps the row names of the measured variant, with -1 for the figures, so the table has the same
// rows in either build.
void measure_gnuradio(const timing&, peer_results& r) {
    r.awgn.push_back({"GNU Radio fastnoise_source_f + add", "", -1});
    r.cawgn.push_back({"GNU Radio fastnoise_source_c + add", "", -1});
    r.fixed_multipath.push_back({"GNU Radio fir_filter_ccc (VOLK)", "", -1});
}
#endif

}  // namespace side_by_side
