#ifndef INCLUDED_ORMEL_API_H
#define INCLUDED_ORMEL_API_H

#include <gnuradio/attributes.h>

#ifdef gnuradio_ormel_EXPORTS
#define ORMEL_API __GR_ATTR_EXPORT
#else
#define ORMEL_API __GR_ATTR_IMPORT
#endif

namespace gr {
namespace ormel {
//! The carrier frequency [Hz] a block assumes when none is given: the command line's.
constexpr double default_carrier_freq = 900e6;
}  // namespace ormel
}  // namespace gr

#endif
