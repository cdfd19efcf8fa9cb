// Defaults of every virtual operation. A model overrides only what it needs.
#include <cfloat>
#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

system_model_base::~system_model_base() = default;

int system_model_base::get_input_type(const int*) { return 0; }
int system_model_base::get_output_type(const int*) { return 0; }
// The largest finite double, not infinity: hosts compare it against their own limits.
double system_model_base::get_input_resistance(const int*) { return DBL_MAX; }
double system_model_base::get_output_resistance(const int*) { return 0.0; }
// These two counts bound the loops in propagate_first_valid, so with the defaults port 0 is passed
// to port 0.
int system_model_base::num_inputs() { return 1; }
int system_model_base::num_outputs() { return 1; }
bool system_model_base::is_input_flagged(const int*) { return false; }
bool system_model_base::is_output_flagged(const int*) { return false; }
void system_model_base::action_8(const opaque_words&) {}
int system_model_base::query_9(const opaque_words&) { return 0; }
int system_model_base::query_11(const opaque_words&) { return 0; }
int system_model_base::query_10(const opaque_words&) { return 0; }
double system_model_base::query_12(const opaque_words&) { return 0.0; }

namespace {

// The first input whose value is nonzero (NaN counts as nonzero) and whose attributes the host calls
// valid gives the value of every output; validity is not asked for a zero value.
void propagate_first_valid(system_model_base& element, double (host_callbacks::*get)(int) const,
                           void (host_callbacks::*set)(int, double) const) {
    // The two member pointers choose the quantity, so one search serves both the sample interval
    // and the carrier frequency.
    const host_callbacks& callbacks = element.callbacks;
    // Stays 0 when no input qualifies or there are no inputs; the outputs are then still set, to
    // 0.
    double x = 0.0;
    const int n = element.num_inputs();
    for (int port = 0; port < n; ++port) {
        const double v = (callbacks.*get)(port);
        // Inputs reading 0, 1e-6 with invalid attributes and 2e-6 with valid ones give 2e-6: the
        // first fails the left test, the second the right. The order of the two tests keeps the
        // host from being asked about a zero value.
        if (v != 0.0 && callbacks.input_attributes_valid(port)) {
            x = v;
            break;
        }
    }
    // The count is a virtual call, so an overriding model's own number of ports is served here.
    const int m = element.num_outputs();
    for (int port = 0; port < m; ++port) (callbacks.*set)(port, x);
}

}  // namespace

// The interval is passed on unscaled, which agrees with one sample consumed and one produced; an
// element with another ratio gets no correction here.
void system_model_base::propagate_sample_interval() {
    propagate_first_valid(*this, &host_callbacks::get_input_sample_interval,
                          &host_callbacks::set_output_sample_interval);
}

// The search is made separately from the one for the sample interval, so the two quantities can
// come from different input ports.
void system_model_base::propagate_carrier_frequency() {
    propagate_first_valid(*this, &host_callbacks::get_input_carrier_frequency,
                          &host_callbacks::set_output_carrier_frequency);
}

bool system_model_base::query_16(const opaque_words&) { return false; }
bool system_model_base::query_15(const opaque_words&) { return false; }
int system_model_base::evaluate() { return 0; }
int system_model_base::prepare() { return 0; }
int system_model_base::teardown() { return 0; }
int system_model_base::samples_consumed(const int*) { return 1; }
int system_model_base::samples_produced(const int*) { return 1; }
int system_model_base::spare_query() { return 1; }
void system_model_base::action_18(const std::string&, const std::uintptr_t (&)[13]) {}
// Answers true with the vector left as it came.
bool system_model_base::rewrite_values(std::vector<double>&, double) { return true; }
// Null for every name, as the base holds no vector to point into.
std::vector<double>* system_model_base::find_vector_parameter(const std::string&) { return nullptr; }
std::vector<std::string>* system_model_base::find_text_vector_parameter(const std::string&) { return nullptr; }
bool system_model_base::set_text_parameter(const std::string&, const std::string&) { return true; }
// Stores nothing and answers 0 even for an unknown name, where set_scalar_parameter would answer
// 1.
int system_model_base::set_parameter(const std::string&, double) { return 0; }
std::string system_model_base::get_parameter_info(const std::string&) { return std::string(); }
std::string system_model_base::describe_parameter(const std::string&) { return std::string(); }
// Does not look at the name, so a model's vector parameter is also reported as scalar until this
// is overridden.
int system_model_base::get_parameter_kind(const std::string&) { return ORMEL_PARAMETER_SCALAR; }
int system_model_base::query_32(const opaque_words&) { return 0; }

}  // namespace ormel::dravik
