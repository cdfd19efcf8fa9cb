// The host's own test signals and symbol mappings. Random content comes from a host generator
// seeded by the user, independent of the library's generators.
#ifndef ORMEL_HOST_SIGNALS_HPP
#define ORMEL_HOST_SIGNALS_HPP

#include <cstdint>
#include <random>
#include <string>

#include "signal_io.hpp"

namespace ormel::host {

// 64-bit Mersenne Twister (its output sequence is fixed by the standard) with uniform and Gaussian
// values derived here rather than by the library's distributions, which differ between vendors.
class host_random {
public:
    explicit host_random(std::uint64_t seed) : engine_(seed) {}
    double uniform();  // (0, 1)
    double gaussian();
    unsigned bits(int count);

private:
    std::mt19937_64 engine_;
    bool held_ = false;
    double held_value_ = 0.0;
};

// A seed for stream `index` of a run with `base`: points and threads never share streams.
std::uint64_t derived_seed(std::uint64_t base, std::uint64_t index);

enum class modulation { bpsk, qpsk, qam16 };

modulation parse_modulation(const std::string& name);
const char* modulation_name(modulation m);
int bits_per_symbol(modulation m);
// Gray mapping at unit mean symbol power: BPSK +-1; QPSK (+-1 +-j)/sqrt 2; 16-QAM levels
// -3, -1, 1, 3 per axis (bits 10, 11, 01, 00) over sqrt 10.
complex_value map_symbol(modulation m, unsigned bits);
unsigned decide_symbol(modulation m, complex_value z);

// A receiver that knows the channel: one symbol's samples `received` matched against the gains
// the channel gave them (`gains`, or null for a unit channel), sps samples each. The gains are
// what a copy of the channel, with the same parameters and SEED, gives when fed with ones.
complex_value equalise_symbol(const complex_value* received, const complex_value* gains, int sps);

// A generated signal a block at a time, the same samples whatever the blocks: described as for
// make_signal, checked when constructed.
class signal_generator {
public:
    signal_generator(const std::string& spec, bool complex, double dt, std::uint64_t seed);
    bool complex() const { return complex_; }
    // Appends the next `count` samples to `out`.
    void generate(std::size_t count, std::vector<complex_value>& out);

private:
    enum class kind { impulse, tone, noise, symbols, constant } kind_ = kind::impulse;
    bool complex_;
    double dt_;
    host_random random_;
    double frequency_ = 0.0;
    modulation modulation_ = modulation::bpsk;
    complex_value value_{0.0, 0.0};
    std::size_t index_ = 0;
};

// The most samples a generated signal holds whole (one run streams any number).
constexpr std::size_t most_generated_samples = std::size_t{1} << 28;

// "impulse", "tone:freq=HZ", "noise", "bpsk", "qpsk", "16qam", "const:value=X[,im=Y]". A real
// signal (complex false) keeps the real part. Throws usage_error for an unknown name or option,
// or a sample interval dt [s] that is not a positive number, or more than most_generated_samples.
signal make_signal(const std::string& spec, std::size_t samples, bool complex, double dt, std::uint64_t seed);
// The seed of a generated signal when none is given.
constexpr std::uint64_t default_signal_seed = 1;

}  // namespace ormel::host

#endif
