// The Doppler spectra a tapped-delay-line path can fade with, as powers over frequency bands.
//
// Each kind is a density over the Doppler frequency f normalised to unit total power, for a maximum
// Doppler frequency fd [Hz] > 0:
//   classical  1 / (pi fd sqrt(1 - (f/fd)^2)) for |f| < fd (isotropic scattering, vertical antenna);
//   flat       1 / (2 fd) for |f| < fd;
//   gaus1      two Gaussians, centre -0.8 fd width 0.05 fd, and centre 0.4 fd width 0.1 fd with a
//              peak 10 dB lower (the long echoes of 0.5 to 2 us in typical urban areas);
//   gaus2      centre 0.7 fd width 0.1 fd, and centre -0.4 fd width 0.15 fd 15 dB lower (beyond 2 us).
// The Gaussians are taken as published, without a cut at +-fd: their tails beyond it hold less
// than 0.2 % of the power.
//
// The generator asks for the power of each frequency bin, the density's integral over the bin, so
// the classical kind's singularity at +-fd contributes its true (finite) power instead of a sampled
// density that depends on where the bin centres fall.
#ifndef ORMEL_TDL_DOPPLER_SPECTRUM_HPP
#define ORMEL_TDL_DOPPLER_SPECTRUM_HPP

namespace ormel::dravik {

enum class doppler_kind : int { classical = 0, flat = 1, gaus1 = 2, gaus2 = 3 };
inline constexpr int doppler_kind_count = 4;

// The power of the kind's spectrum in [low, high] Hz (low <= high), shifted by `shift` Hz, for
// maximum Doppler frequency fd > 0. Between 0 and 1.
double doppler_band_power(doppler_kind kind, double fd, double shift, double low, double high);

}  // namespace ormel::dravik

#endif
