/*
 * Turns each error_subject into the words that messages use for it and closes a refusal with a
 * hint built from one of those phrases, so that a front end looking for a subject's words in a
 * message meets the same text.
 */
#include "errors.hpp"

namespace ormel::host {

// The switch has no default, so a compiler can warn when a new enumerator has no words; a value
// outside the enumeration reaches the empty string after it.
const char* subject_words(error_subject subject) {
    switch (subject) {
        case error_subject::none: return "";
        case error_subject::noise_model: return "noise model";
        case error_subject::fading_model: return "fading model";
        case error_subject::samples_per_symbol: return "samples per symbol";
        case error_subject::error_and_bit_limits: return "the error and bit limits";
        case error_subject::thread_count: return "the thread count";
        case error_subject::out_of_range: return "allow out-of-range values";
        case error_subject::power: return "a power value or power samples";
        case error_subject::sample_interval: return "the sample interval";
        case error_subject::carrier_frequency: return "the carrier frequency";
        case error_subject::a_carrier_frequency: return "a carrier frequency";
        case error_subject::power_interval: return "the power input's sample interval";
        case error_subject::samples: return "the number of samples";
        case error_subject::segments: return "the number of segments";
        case error_subject::realisations: return "the number of realisations";
        case error_subject::signal: return "signal";
        case error_subject::shard: return "the shard";
        case error_subject::nsamp: return "NSAMP";
        case error_subject::thresholds: return "the thresholds";
        case error_subject::file_name: return "a file name";
        case error_subject::model: return "model";
    }
    return "";
}

std::string run_anyway_hint() {
    // The leading space lets the hint follow a message's last word directly.
    return std::string(" (") + subject_words(error_subject::out_of_range) + " to run it anyway)";
}

}  // namespace ormel::host
