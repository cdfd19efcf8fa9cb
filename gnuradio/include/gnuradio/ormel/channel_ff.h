#ifndef INCLUDED_ORMEL_CHANNEL_FF_H
#define INCLUDED_ORMEL_CHANNEL_FF_H

#include <gnuradio/block.h>
#include <gnuradio/ormel/api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gr {
namespace ormel {

/*!
 * \brief A chain of ormel channel elements on real streams (float): awgn, awgnip.
 * \ingroup ormel
 *
 * \details
 * \p text holds element texts ("mrfch L=2 D=0,3 P=0,-3 VM=120", "mrfc PROFILE=EVA70"),
 * separated by ';' for a chain. The sample interval is 1/\p samp_rate. Input floats become
 * doubles exactly; each output double is rounded to float once, so the output is the float
 * rounding of `ormel-host run` on the same input, bit for bit.
 *
 * The output stream keeps the input's sample numbering: output sample n is the channel's
 * answer to input sample n. A model that evaluates in blocks (NSAMP noise, the fading models'
 * 1024 samples) gives a block's output once the whole block has arrived; a short last block
 * at the end of a stream stays in the block (as `ormel-host run` without --pad leaves it), or
 * with \p pad is filled with zeros and evaluated when the stream ends (as with --pad). An
 * element that reads ahead (mnch with negative delays) waits for those samples; when the
 * stream ends it runs, reading zeros past the end.
 * Stream tags move with their sample.
 *
 * awgnip and cawgnip take their power on input 1 (float), a stream of \p power_samp_rate
 * samples per second (0: \p samp_rate). When the power stream ends, its last value holds for
 * the rest of the signal, as `ormel-host run` holds a power file's last value (and notes it), and
 * the block ends with its signal; a power stream that ends without a sample ends the block. They
 * take one sample at a time, so \p pad changes nothing for them.
 *
 * \p seed >= 0 sets SEED in every element that has one: element k of those gets realisation k
 * of \p seed, so a fading element and a noise element never share a sequence; a text that
 * names SEED as well is refused. \p library names the plug-in library (empty: the one beside
 * this module).
 *
 * Live changes (set_parameter, set_text, or the "params" message port) take effect at the
 * element's next evaluation: it is prepared again with the new values and the next
 * realisation of its SEED, and gets the samples the old one held.
 */
class ORMEL_API channel_ff : virtual public gr::block {
public:
    typedef std::shared_ptr<channel_ff> sptr;

    static sptr make(const std::string& text, double samp_rate, double carrier_freq = default_carrier_freq,
                     int64_t seed = -1, const std::string& library = "", double power_samp_rate = 0.0,
                     bool pad = false);

    //! The texts the elements run now (SEEDs in force, live changes applied).
    virtual std::vector<std::string> element_texts() const = 0;
    //! Number of elements in the chain.
    virtual std::size_t elements() const = 0;
    //! Sets a parameter of element \p element (counted from 0); a vector for a vector parameter.
    virtual void set_parameter(std::size_t element, const std::string& name, const std::vector<double>& values) = 0;
    //! Replaces the text of element \p element (a PROFILE change, another model of the same kind).
    virtual void set_text(std::size_t element, const std::string& text) = 0;
    //! Samples the elements hold for their next evaluations.
    virtual std::size_t held() const = 0;
};

}  // namespace ormel
}  // namespace gr

#endif
