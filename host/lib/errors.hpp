// How the host library fails. Messages speak of models, parameters, files and values, never of a
// front end's option names: a front end that wants its own names for a value finds the value's
// name in `subject()` and the same words in the message, and may put its own name in their place.
#ifndef ORMEL_HOST_ERRORS_HPP
#define ORMEL_HOST_ERRORS_HPP

#include <stdexcept>
#include <string>
#include <utility>

namespace ormel::host {

// A value, or a combination of values, the caller gave that cannot be run. `subject` is the phrase
// in the message that names the value ("the sample interval"), empty when the message names only
// models, parameters or files.
class usage_error : public std::invalid_argument {
public:
    explicit usage_error(const std::string& message, std::string subject = {})
        : std::invalid_argument(message), subject_(std::move(subject)) {}
    const std::string& subject() const { return subject_; }

private:
    std::string subject_;
};

// Anything that went wrong while carrying out a valid request: a file that cannot be read or
// written, an element that refused to prepare or evaluate.
struct run_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace ormel::host

#endif
