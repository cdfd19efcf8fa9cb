// How the host library fails. Messages speak of models, parameters, files and values, never of a
// front end's option names: a front end that wants its own names for a value finds the value in
// `subject_id()` and its words (`subject()`) in the message, and may put its own name in their
// place.
#ifndef ORMEL_HOST_ERRORS_HPP
#define ORMEL_HOST_ERRORS_HPP

#include <stdexcept>
#include <string>

namespace ormel::host {

// The value, or combination of values, a usage_error is about; none when the message names only
// models, parameters or files.
enum class error_subject {
    none,
    noise_model,
    fading_model,
    samples_per_symbol,
    error_and_bit_limits,
    thread_count,
    out_of_range,
    power,
    sample_interval,
    carrier_frequency,    // "the carrier frequency": the one given
    a_carrier_frequency,  // "a carrier frequency": one that must be given
    power_interval,
    samples,
    segments,
    realisations,
    signal,
    shard,
    nsamp,
    thresholds,
    file_name,
    model,
};

// The words that name the subject in its messages ("the sample interval"); empty for none.
const char* subject_words(error_subject subject);
// " (allow out-of-range values to run it anyway)": the close of a message about a value the run
// refuses unless the user allows it.
std::string run_anyway_hint();

// A value, or a combination of values, the caller gave that cannot be run.
class usage_error : public std::invalid_argument {
public:
    explicit usage_error(const std::string& message, error_subject subject = error_subject::none)
        : std::invalid_argument(message), subject_(subject) {}
    error_subject subject_id() const { return subject_; }
    std::string subject() const { return subject_words(subject_); }

private:
    error_subject subject_;
};

// Anything that went wrong while carrying out a valid request: a file that cannot be read or
// written, an element that refused to prepare or evaluate.
struct run_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace ormel::host

#endif
