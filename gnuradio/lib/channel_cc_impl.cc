/*
 * Makes the complex-sample block by preparing a chain engine from the caller's settings and
 * handing its ownership to the shared block template.
 */
#include <gnuradio/ormel/channel_cc.h>

#include "channel_impl.hpp"

namespace gr {
namespace ormel {

channel_cc::sptr channel_cc::make(const std::string& text, double samp_rate, double carrier_freq, int64_t seed,
                                  const std::string& library, double power_samp_rate, bool pad) {
    // Filled by position, so the order must follow engine_settings' fields.
    detail::engine_settings s{text, samp_rate, carrier_freq, seed, library, power_samp_rate};
    // With true, a chain of real samples throws std::invalid_argument before any block is
    // constructed.
    return gnuradio::make_block_sptr<detail::channel_impl<channel_cc, gr_complex>>(detail::checked_engine(s, true),
                                                                                   pad);
}

}  // namespace ormel
}  // namespace gr
