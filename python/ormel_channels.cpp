// The Python front end: numpy arrays in and out of the host library. Every call converts its
// arguments, releases the GIL, makes one call into the host library and converts the answer back;
// what a run does (parsing, checks, scheduling, figures) is the host library's, shared with the
// command line.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ber.hpp"
#include "chain_analysis.hpp"
#include "docstrings.hpp"
#include "errors.hpp"
#include "fading_stats.hpp"
#include "library_location.hpp"
#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "profile_validation.hpp"
#include "profiles.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

namespace py = pybind11;
using namespace ormel::host;

namespace {

// Any failure the host library reports; Python sees it as ormel_channels.Error (a ValueError)
// with the host library's own message. It speaks of values ("the carrier frequency"), not of the
// command line's flags, which Python callers do not have; otherwise it is the line the command
// line prints after "ormel-host: ".
struct host_failure : std::exception {
    explicit host_failure(std::string m) : message(std::move(m)) {}
    // The pointer refers to the message member and is valid as long as the exception object is.
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// Runs one call into the host library and turns its exceptions into host_failure. Allocation
// failures stay MemoryError, and a Python error raised on the way (an interrupt) passes through.
template <class F>
auto host_call(F&& f) -> decltype(f()) {
    // The order of the handlers matters: the first three types derive from std::exception, so the
    // last handler would swallow them if it came first. Nested calls work too, because a
    // host_failure that is already made passes through with its message unchanged.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const py::error_already_set&) {
        throw;
    } catch (const host_failure&) {
        throw;
    } catch (const std::exception& e) {
        // The text is copied into the new exception, so it outlives e. The host's exception type
        // is lost here, and Python code can tell such failures apart only by message.
        throw host_failure(e.what());
    }
}

// --- the plug-in library ------------------------------------------------------------------------

struct library_state {
    // Guards path and library, which describe the same load and have to change together.
    std::mutex mutex;
    // Empty until a path is chosen, either by use_library() or by the search at first use.
    std::string path;
    // Null until the first successful load, so importing the module does not itself need the
    // library.
    std::shared_ptr<plugin_library> library;
};

// Never destroyed: elements still alive at interpreter exit keep their own reference, and the
// library must not be unloaded under them.
library_state& state() {
    // C++ runs this initialiser once even when several threads arrive together, so there is one
    // state and one mutex.
    static auto* s = new library_state;
    return *s;
}

std::string module_default_library_path() {
    // Beside the module (an installed tree may place both together), one level up (the build
    // tree: build/python/ beside build/), and where `cmake --install` put the library relative to
    // the module.
    static const int anchor = 0;
    // The anchor is a static of this module, so its address lies in the module's own binary and
    // leads to its directory rather than to the interpreter's.
    return default_library_path(directory_of_address(&anchor),
                                {library_file_name, std::string("../") + library_file_name,
                                 std::string(ORMEL_PYTHON_LIBRARY_RELATIVE) + "/" + library_file_name});
}

std::shared_ptr<plugin_library> current_library() {
    library_state& s = state();
    // Held across the load, so two threads making the first call share one library instead of
    // loading it twice.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.library) {
        if (s.path.empty()) s.path = module_default_library_path();
        // If the load throws, library stays null and the next call tries again with the path
        // already chosen.
        s.library = host_call([&] { return plugin_library::load(s.path); });
    }
    // The caller gets its own reference, so a later use_library() does not take the library away
    // from work in progress.
    return s.library;
}

void use_library(const std::optional<std::string>& path) {
    library_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string wanted = path ? *path : module_default_library_path();
    // Loaded before either field changes: a path that fails leaves the previous path and library
    // in use. Elements made earlier hold their own reference and stay with the library they were
    // made from.
    auto loaded = host_call([&] { return plugin_library::load(wanted); });
    s.path = wanted;
    s.library = std::move(loaded);
}

std::string library_path() {
    // Makes sure a path has been chosen, which may load the library and may throw. It must come
    // before the lock below, since it takes the same non-recursive mutex.
    current_library();
    library_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path;
}

// --- arrays -------------------------------------------------------------------------------------

// Integers up to 2^53 in magnitude are exactly doubles.
constexpr std::int64_t exact_integer_limit = std::int64_t{1} << 53;

// Writes the shape as Python prints a tuple: five samples give "(5,)", a 2 by 3 array "(2, 3)" and
// a 0-d array "()".
std::string shape_text(const py::array& a) {
    std::string out = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) out += (d ? ", " : "") + std::to_string(a.shape(d));
    return out + (a.ndim() == 1 ? ",)" : ")");
}

// A 1-D array of samples as the host holds them. Real inputs (floating point up to 64 bits,
// integers whose every value is an exact double) give a real signal, complex inputs up to 128 bits
// a complex one; anything else, or another number of dimensions, is a TypeError.
signal to_signal(py::handle x, const char* what) {
    // Lists and other array-likes are converted too. ensure() reports a failure as an empty handle
    // and not by throwing, hence the test that follows.
    py::array a = py::array::ensure(x);
    if (!a) throw py::type_error(std::string(what) + " must be a 1-D numpy array of samples");
    if (a.ndim() != 1) throw py::type_error(std::string(what) + " must be a 1-D array, got shape " + shape_text(a));
    const char kind = a.dtype().kind();
    const auto size = a.dtype().itemsize();
    const std::string dtype = py::str(a.dtype());
    signal s;
    // itemsize is in bytes, so 16 is complex128 and 8 is complex64; a wider complex type falls
    // through to the TypeError below.
    if (kind == 'c' && size <= 16) {
        s.complex = true;
        // Asks for contiguous complex128 and copies only when the array is something else. Without
        // it, p[i] would read the wrong samples from a strided view such as x[::2].
        auto c = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(a);
        if (!c) throw py::error_already_set();
        s.samples.resize(static_cast<std::size_t>(c.size()));
        const std::complex<double>* p = c.data();
        for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = complex_value{p[i].real(), p[i].imag()};
        return s;
    }
    // The size is again in bytes, so float16, float32 and float64 pass. Booleans and objects have
    // other kind letters and are refused along with wide floats.
    const bool real_float = kind == 'f' && size <= 8;
    const bool integer = (kind == 'i' || kind == 'u') && size <= 8;
    if (!real_float && !integer)
        throw py::type_error(std::string(what) + ": dtype " + dtype +
                             " cannot be converted to float64 or complex128 without loss");
    // Integers of 32 bits or fewer fit in a double's 53-bit significand, so only the 64-bit types
    // need the scan.
    if (integer && size == 8) {
        // 64-bit integers are taken when every value converts exactly.
        const bool is_signed = kind == 'i';
        // One generic lambda serves both types. 9007199254740992 (2^53) passes and
        // 9007199254740993 throws, naming its index. Unsigned values are compared unsigned,
        // because 2^63 and above would turn negative in a signed comparison and slip under the
        // limit.
        auto check = [&](auto typed) {
            const auto* p = typed.data();
            for (py::ssize_t i = 0; i < typed.size(); ++i) {
                // Compared as integers: the conversion itself would round 2^53 + 1 down to 2^53.
                const bool exact = is_signed ? (static_cast<std::int64_t>(p[i]) <= exact_integer_limit &&
                                                static_cast<std::int64_t>(p[i]) >= -exact_integer_limit)
                                             : static_cast<std::uint64_t>(p[i]) <= std::uint64_t{exact_integer_limit};
                if (!exact)
                    throw py::type_error(std::string(what) + ": " + dtype + " value " + std::to_string(p[i]) +
                                         " at index " + std::to_string(i) + " is not exactly a float64");
            }
        };
        if (is_signed)
            check(py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a));
        else
            check(py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(a));
    }
    // Every dtype that gets here converts to double without loss, so the forced cast below cannot
    // change a value. Real samples are stored with an imaginary part of zero.
    s.complex = false;
    auto r = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!r) throw py::error_already_set();
    s.samples.resize(static_cast<std::size_t>(r.size()));
    const double* p = r.data();
    for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = complex_value{p[i], 0.0};
    return s;
}

// Copies the samples into a new array that owns its memory, so the vector may go away afterwards.
// With complex false only the real parts are read. It creates Python objects and needs the GIL.
py::array to_array(const std::vector<complex_value>& samples, bool complex) {
    const auto n = static_cast<py::ssize_t>(samples.size());
    if (complex) {
        py::array_t<std::complex<double>> out(n);
        std::complex<double>* p = out.mutable_data();
        for (py::ssize_t i = 0; i < n; ++i) p[i] = {samples[i].re, samples[i].im};
        return std::move(out);
    }
    py::array_t<double> out(n);
    double* p = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) p[i] = samples[i].re;
    return std::move(out);
}

// None, one number (held for the whole run) or a 1-D real array of power samples.
std::vector<complex_value> to_power(const py::object& power) {
    // An empty vector stands for "no power given", and a single number becomes a vector of one
    // sample.
    if (power.is_none()) return {};
    if (py::isinstance<py::float_>(power) || py::isinstance<py::int_>(power))
        return {complex_value{power.cast<double>(), 0.0}};
    // An array passes the same dtype and shape rules as the signal input, with "power" in the
    // messages.
    signal p = to_signal(power, "power");
    if (p.complex) throw py::type_error("power must be real: a number or a 1-D real array");
    return host_call([&] { return power_samples(std::move(p), "power"); });
}

run_options make_options(double dt, double fc, const py::object& power, const std::optional<double>& power_dt, bool pad,
                         bool allow_out_of_range) {
    run_options o;
    o.signal.sample_interval = dt;
    o.signal.carrier_frequency = fc;
    o.power = to_power(power);
    // A missing power_dt is handed on as 0.0.
    o.power_interval = power_dt ? *power_dt : 0.0;
    o.pad = pad;
    o.allow_out_of_range = allow_out_of_range;
    // Checked here so that bad options throw before a run begins or prepare() gives up its old
    // runner. Call make_options() with the GIL held, since to_power() reads Python objects.
    host_call([&] { check_run_options(o); });
    return o;
}

// A parameter value from Python: a number, or a sequence of numbers for a vector parameter.
std::vector<double> to_values(const std::string& name, py::handle value) {
    // Has to come before the number test: Python's bool is a subclass of int, so True would
    // otherwise be taken as 1.0.
    if (py::isinstance<py::bool_>(value)) throw py::type_error(name + " takes a number, not a bool");
    if (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) return {value.cast<double>()};
    // Caught ahead of the array conversion so that the message speaks of text and not of a numpy
    // string dtype.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        throw py::type_error(name + " takes a number or a sequence of numbers, not text");
    py::array a = py::array::ensure(value);
    // Zero dimensions are allowed, so a numpy scalar such as np.float32(3) gives one value. An
    // empty list gives an empty vector, which is left to the host's checks.
    if (!a || a.ndim() > 1) throw py::type_error(name + " takes a number or a 1-D sequence of numbers");
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw py::type_error(name + " takes real numbers, got dtype " + std::string(py::str(a.dtype())));
    auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    // The values are copied because d is released on return.
    return std::vector<double>(d.data(), d.data() + d.size());
}

// The notes and warnings the command line prints to standard error reach Python as
// RuntimeWarnings, pointing at the caller's line.
void warn(const std::string& text) {
    // A nonzero result means that the warnings filter turned the warning into an exception. That
    // exception is pending in Python and has to be thrown on, which ends the calling function at
    // this point.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

// A PROFILE= in the element text replaced by the parameters it stands for at sample interval dt and
// carrier fc, with the expansion's notes and warnings given to Python.
model_spec expanded(const model_spec& spec, double dt, double fc) {
    // Declared outside the block below, so that the expansion runs without the GIL while its notes
    // are raised after the GIL is back. With warnings set to errors, the first note ends the call
    // and no spec is returned.
    profile_expansion e;
    {
        py::gil_scoped_release nogil;
        e = host_call([&] { return expand_profile(spec, dt, fc); });
    }
    for (const std::string& note : e.notes) warn(note);
    for (const std::string& warning : e.warnings) warn(warning);
    return std::move(e.spec);
}

// --- elements -----------------------------------------------------------------------------------

using keyword_settings = std::vector<std::pair<std::string, std::vector<double>>>;

// The model_spec the text "MODEL K=v ... PROFILE=NAME K=v ..." gives, with the profile (when there is
// one) written before settings[profile_at], so that the host's precedence rules see the keywords
// in the order they were given. make_model_spec writes the values with the digits that read back
// the same doubles, and its text starts with the model as given.
model_spec keyword_spec(const std::string& model, const keyword_settings& settings,
                        const std::optional<std::string>& profile, std::size_t profile_at,
                        const std::vector<std::string>& library_models) {
    // Without a profile the order of keywords needs no marking, so the settings go straight
    // through.
    if (!profile) return make_model_spec(model, settings, library_models);
    // profile_at is at most settings.size(), because it was that size at creation and settings
    // only grow after that.
    const auto split = settings.begin() + static_cast<std::ptrdiff_t>(profile_at);
    const std::string before = make_model_spec(model, keyword_settings(settings.begin(), split), library_models).text;
    const std::string after = make_model_spec(model, keyword_settings(split, settings.end()), library_models).text;
    // For model "M", settings A=1 and B=2 and profile_at 1, before is "M A=1" and after is "M
    // B=2". Dropping the model's one character from after leaves " B=2", and the text parsed is "M
    // A=1 PROFILE=X B=2".
    return parse_model_spec(before + " PROFILE=" + *profile + after.substr(model.size()), library_models);
}

// Checks an element text as a new element would be: a profile is expanded at the host's default signal
// attributes, which a later prepare() replaces by its own.
void check_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec, bool allow_out_of_range) {
    // Checks the expanded form as a one-element chain and lets the host's exception through.
    // Nothing is returned or stored, so the spec keeps its PROFILE for prepare() to expand again.
    check_chain(library, {expand_profile(spec, default_sample_interval, default_carrier_frequency).spec},
                allow_out_of_range);
}

// The state behind one Python Element. Members are destroyed in reverse order, so runner goes
// before library, which keeps the plug-in code loaded while the runner is released; keep library
// declared first.
struct py_element {
    std::shared_ptr<plugin_library> library;
    // The keywords as given (a later setting of one replaces its value in place, a new one goes
    // last), the model_spec they make, and a profile's place among them.
    keyword_settings settings;
    // Set at creation and not changed afterwards, which is why it is read without the mutex.
    std::optional<std::string> profile;
    // How many keywords came before PROFILE. It has a meaning only when profile is set, and it
    // relies on settings not being reordered or shortened.
    std::size_t profile_at = 0;
    model_spec spec;
    bool allow_out_of_range = false;
    int input_type = ORMEL_SIGNAL_COMPLEX;
    int output_type = ORMEL_SIGNAL_COMPLEX;
    std::vector<std::string> vector_parameters;  // by the library's answer to hook 31
    std::unique_ptr<element_runner> runner;      // while prepared
    // One thread at a time in the element: the library's contract, and the runner's buffers.
    std::mutex mutex;

    // Takes no lock, as nobody else may use an object that is being destroyed. The catch is needed
    // because an exception leaving a destructor ends the process.
    ~py_element() {
        if (!runner) return;
        try {
            runner->teardown();
        } catch (...) {
            // Nothing can be reported from a destructor; the element is released either way.
        }
    }

    std::string label() const { return "element (" + spec.model + ")"; }

    // The result points into the catalogue entry and is not owned by the caller. A null pointer
    // covers two cases: a model without an entry and a model without a parameter of that name. The
    // comparison is case-sensitive.
    const parameter_entry* parameter(const std::string& name) const {
        if (const model_entry* entry = find_model(spec.model))
            for (const parameter_entry& p : entry->parameters)
                if (p.name == name) return &p;
        return nullptr;
    }
};

// The keywords and model_spec with one parameter replaced, checked as a new element would be.
std::pair<keyword_settings, model_spec> respecified(const py_element& e, const std::string& name,
                                                    std::vector<double> values) {
    // Edits a copy, and e is const, so a failure further down costs the element nothing. The
    // caller must hold e.mutex while this reads e.
    keyword_settings settings = e.settings;
    auto it = std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.first == name; });
    // The position matters as well as the value: overwriting keeps a keyword on its side of the
    // profile, while a new one is appended and so comes after it.
    if (it != settings.end())
        it->second = std::move(values);
    else
        settings.emplace_back(name, std::move(values));
    model_spec checked = keyword_spec(e.spec.model, settings, e.profile, e.profile_at, e.library->model_names());
    // Must pass before the pair is returned, because set_parameter() stores what it gets without
    // another look.
    check_element(e.library, checked, e.allow_out_of_range);
    return {std::move(settings), std::move(checked)};
}

std::unique_ptr<py_element> make_element(const std::string& model, bool allow_out_of_range, const py::kwargs& params) {
    auto e = std::make_unique<py_element>();
    // Keyword arguments arrive in the order the caller wrote them, and the precedence between a
    // profile and the keywords depends on that order.
    for (const auto& [key, value] : params) {
        const std::string name = py::str(key);
        if (name == "PROFILE") {
            if (!py::isinstance<py::str>(value)) throw py::type_error("PROFILE takes a profile name, e.g. 'EVA70'");
            e->profile = value.cast<std::string>();
            // PROFILE itself is not put in settings. A=1, PROFILE='X', B=2 gives two settings and
            // profile_at 1.
            e->profile_at = e->settings.size();
            continue;
        }
        e->settings.emplace_back(name, to_values(name, value));
    }
    e->library = current_library();
    e->allow_out_of_range = allow_out_of_range;
    // In force to the end of the function, so everything that touches a Python object has to stay
    // above this line. The mutex is not needed while no one else has the element.
    py::gil_scoped_release nogil;
    host_call([&] {
        e->spec = keyword_spec(model, e->settings, e->profile, e->profile_at, e->library->model_names());
        // The probe needs actual parameter values, so it gets the expanded spec, while e->spec
        // keeps the PROFILE to be expanded at the dt and fc of each prepare().
        const model_spec run_spec = expand_profile(e->spec, default_sample_interval, default_carrier_frequency).spec;
        // Built only to be asked about its port types and parameter kinds. It also makes the host
        // refuse bad settings at creation and not at the first prepare().
        auto probe = make_configured_element(e->library, run_spec, allow_out_of_range);
        e->input_type = probe->input_type(0);
        e->output_type = probe->output_type(0);
        // A model without a catalogue entry leaves vector_parameters empty.
        if (const model_entry* entry = find_model(e->spec.model))
            for (const parameter_entry& p : entry->parameters)
                if (probe->parameter_kind(p.name) == ORMEL_PARAMETER_VECTOR) e->vector_parameters.push_back(p.name);
    });
    return e;
}

py::object get_parameter(py_element& e, const std::string& name) {
    if (name == "PROFILE") return e.profile ? py::object(py::str(*e.profile)) : py::object(py::none());
    std::vector<double> values;
    bool set = false;
    {
        // The GIL is released before the mutex is taken and, as locals are destroyed in reverse,
        // taken back after the mutex is free. The other order could deadlock: one thread would
        // hold the GIL and wait for the mutex while its owner waited for the GIL.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(e.mutex);
        if (const auto* v = e.spec.find(name)) {
            values = *v;
            set = true;
        }
    }
    const parameter_entry* p = e.parameter(name);
    if (!p) {
        // The same message as for setting an unknown parameter.
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(e.mutex);
            // The 0.0 is a placeholder that lets the set path run and throw its message for the
            // unknown name. The result is thrown away, so nothing is set; if the host accepts the
            // name, the throw below answers instead.
            host_call([&] { respecified(e, name, {0.0}); });
        }
        throw host_failure("model '" + e.spec.model + "' has no parameter '" + name + "'");
    }
    const bool vector =
        std::find(e.vector_parameters.begin(), e.vector_parameters.end(), name) != e.vector_parameters.end();
    // A parameter that was not set still has an answer: an empty array for a vector, the
    // catalogue's default for a number, and None when that default text does not parse as a
    // number.
    if (!set) {
        if (vector) return py::array_t<double>(0);
        try {
            return py::float_(parse_number(p->default_text, name));
        } catch (const std::exception&) {
            return py::none();
        }
    }
    // Given a pointer and no owner, array_t copies the values, so the caller cannot change the
    // element by writing to the array.
    if (vector) return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
    // A scalar is kept as a list of one value, so front() counts on a stored list that is not
    // empty.
    return py::float_(values.front());
}

void set_parameter(py_element& e, const std::string& name, py::handle value) {
    // The profile's place among the keywords decides which values win, so it is fixed at creation.
    if (name == "PROFILE") throw host_failure(e.label() + ": PROFILE is given when the element is created");
    // Done first because it reads Python objects, which the lines below may not do.
    std::vector<double> values = to_values(name, value);
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(e.mutex);
    // The lock spans the rebuild and both assignments, so two threads setting different parameters
    // cannot lose one of the changes. A runner that is already started goes on with its old values
    // until the next prepare().
    auto [settings, spec] = host_call([&] { return respecified(e, name, std::move(values)); });
    e.settings = std::move(settings);
    e.spec = std::move(spec);
}

py_element& prepare(py_element& e, double dt, double fc, const py::object& power, std::optional<double> power_dt) {
    // Comes first so that bad dt, fc or power values throw while the previous runner is still in
    // place.
    run_options o = make_options(dt, fc, power, power_dt, false, e.allow_out_of_range);
    port_attributes signal = o.signal;
    // The options describe the run in general; the kind of samples comes from what the probe
    // reported for this element's input.
    signal.kind = e.input_type;
    model_spec spec;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(e.mutex);
        // Copied so that the lock is free during the expansion, which may raise Python warnings
        // and so run Python code that uses this element.
        spec = e.spec;
    }
    spec = expanded(spec, dt, fc);
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(e.mutex);
    host_call([&] {
        if (e.runner) {
            // Moved out before teardown() so that e.runner is already null if it throws. The old
            // runner is released at the closing brace, before the new one starts.
            auto old = std::move(e.runner);
            old->teardown();
        }
        e.runner = start_element(e.library, spec, e.label(), signal, o);
    });
    return e;
}

py::array process(py_element& e, py::handle block) {
    signal in = to_signal(block, "block");
    // The opposite case is allowed: a complex model takes a real block, whose imaginary parts are
    // zero. The test comes before any sample reaches the runner, so a refused block does not
    // disturb its state.
    if (in.complex && e.input_type != ORMEL_SIGNAL_COMPLEX)
        throw py::type_error(e.spec.model + " takes real samples, got a complex block");
    std::vector<complex_value> out;
    {
        py::gil_scoped_release nogil;
        // Kept for the whole push, so a teardown() or prepare() from another thread waits until
        // the block is finished.
        std::lock_guard<std::mutex> lock(e.mutex);
        host_call([&] {
            if (!e.runner) throw host_failure(e.label() + " is not prepared: call prepare() first");
            // Only a guess at the size: the returned array is as long as what push() appended,
            // which need not equal the block.
            out.reserve(in.samples.size());
            e.runner->push(in.samples.data(), in.samples.size(), out);
        });
    }
    // The lock and the GIL-free section have ended here, as building the array needs the GIL.
    const bool complex = e.output_type == ORMEL_SIGNAL_COMPLEX;
    if (!complex)
        for (auto& v : out) v.im = 0.0;
    return to_array(out, complex);
}

void teardown(py_element& e) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(e.mutex);
    // Nothing to do when the element is not prepared, so calling this twice, or after a prepare()
    // that failed half-way, raises no error.
    if (!e.runner) return;
    // The element counts as unprepared from here on, even if the host's teardown() throws.
    auto old = std::move(e.runner);
    host_call([&] { old->teardown(); });
}

// A progress callback for long host calls: on the calling thread it looks for a pending interrupt,
// so Ctrl-C stops a run, a sweep or a measurement; the host releases its elements on the way out.
// Worker threads of the host skip it (Python handles signals on the main thread only).
std::function<void(double)> interrupt_check() {
    // Remembers the thread that calls interrupt_check(), so make the callback on the same thread
    // that makes the host call. No Python object is touched, so it works with or without the GIL.
    const std::thread::id caller = std::this_thread::get_id();
    return [caller](double) {
        if (std::this_thread::get_id() != caller) return;
        // Host calls run with the GIL released, and both the signal check and the exception thrown
        // from it need it. An interrupt becomes an error_already_set, which host_call() passes on,
        // so Python sees KeyboardInterrupt and not Error.
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

// --- runs ---------------------------------------------------------------------------------------

std::vector<model_spec> to_chain(const py::object& chain) {
    // A string is iterable in Python, so list("cawgn") would give five one-letter elements. A
    // single text or Element is therefore wrapped in a list, and anything else is taken as a
    // sequence.
    py::list items;
    if (py::isinstance<py::str>(chain) || py::isinstance<py_element>(chain))
        items.append(chain);
    else
        items = py::list(chain);
    std::vector<model_spec> specs;
    std::shared_ptr<plugin_library> library = current_library();
    for (py::handle item : items) {
        if (py::isinstance<py::str>(item)) {
            const std::string text = item.cast<std::string>();
            py::gil_scoped_release nogil;
            specs.push_back(host_call([&] { return parse_model_spec(text, library->model_names()); }));
        } else if (py::isinstance<py_element>(item)) {
            py_element& e = item.cast<py_element&>();
            // Released per item and taken back at the end of each branch, because the loop itself
            // handles Python objects.
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(e.mutex);
            // Only the spec is copied. The Element need not be prepared, its runner is left alone,
            // and later changes to its parameters do not reach this chain.
            specs.push_back(e.spec);
        } else {
            throw py::type_error("chain elements are element texts (\"cawgn SNR=15\") or Element objects, not " +
                                 std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        }
    }
    // to_spec() relies on this when it calls front().
    if (specs.empty()) throw host_failure("the chain is empty: give at least one element");
    return specs;
}

// One stage's summary figures with what the scheduler reported of it.
py::dict figures_dict(const stage_summary& f, const stage_report& s) {
    // f and s must describe the same stage; run() pairs them by index. The keys are present in
    // every case, and an SNR that does not apply is None.
    py::dict d;
    d["label"] = f.label;
    d["model"] = s.model;
    d["samples_in"] = f.samples_in;
    d["samples_out"] = f.samples_out;
    d["evaluations"] = f.evaluations;
    d["ns_per_sample"] = f.ns_per_sample;
    d["input_power"] = f.input_power;
    d["output_power"] = f.output_power;
    d["measured_snr_db"] = f.measured_snr_db ? py::object(py::float_(*f.measured_snr_db)) : py::none();
    d["set_snr_db"] = f.set_snr_db ? py::object(py::float_(*f.set_snr_db)) : py::none();
    d["left_over"] = s.left_over;
    d["padded"] = s.padded;
    d["power_exhausted"] = s.power_exhausted;
    return d;
}

py::object run(const py::object& x, const py::object& chain, double dt, double fc, const py::object& power,
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary) {
    // Everything that reads Python objects or raises warnings about the arguments comes before the
    // GIL is released further down.
    signal input = to_signal(x, "x");
    std::vector<model_spec> specs = to_chain(chain);
    const run_options options = make_options(dt, fc, power, power_dt, pad, allow_out_of_range);
    // Each profile is expanded at this run's own dt and fc, so the same Element can serve runs at
    // different rates.
    for (model_spec& spec : specs) spec = expanded(spec, dt, fc);
    std::shared_ptr<plugin_library> library = current_library();
    chain_result result;
    chain_summary figures;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        host_call([&] {
            // Comes before run_chain() so that a chain the host refuses fails before any sample is
            // processed. Both calls use the same expanded specs.
            check_chain(library, specs, options.allow_out_of_range);
            result = run_chain(library, specs, input, options, interruptible);
            // The figures are computed only on request; otherwise the struct stays empty and is
            // not read.
            if (summary) figures = summarize_chain(specs, input, result);
        });
    }
    // Raised after the run, because only the stage reports tell how many samples were left. If the
    // filter turns the warning into an exception, the finished output is not returned.
    for (const stage_report& s : result.stages)
        if (s.left_over > 0) {
            const std::string note = s.label + ": " + std::to_string(s.left_over) +
                                     " sample(s) at the end fell short of a block and were not processed (pad=True "
                                     "fills them with zeros)";
            if (PyErr_WarnEx(PyExc_RuntimeWarning, note.c_str(), 1) != 0) throw py::error_already_set();
        }
    py::array y = to_array(result.output.samples, result.output.complex);
    // The return type depends on the flag: the bare array without summary, a tuple of the array
    // and a list of stage dicts with it.
    if (!summary) return std::move(y);
    py::list stages;
    // Pairs the two lists by index, so the summary must have its stages in the order of the result
    // and no more of them.
    for (std::size_t k = 0; k < figures.stages.size(); ++k)
        stages.append(figures_dict(figures.stages[k], result.stages[k]));
    return py::make_tuple(y, stages);
}

// --- analyses -----------------------------------------------------------------------------------

// One element given as a text or an Element, for the analyses that take a single model.
model_spec to_spec(const py::object& model) {
    // A list is refused even if it holds one element, so that a longer chain cannot be passed and
    // silently cut to its first entry.
    if (!py::isinstance<py::str>(model) && !py::isinstance<py_element>(model))
        throw py::type_error("the model is an element text (\"mrfch VM=120\") or an Element");
    return to_chain(model).front();
}

// Copies a vector into a 1-D array of the same element type. It needs contiguous storage and so
// cannot take a std::vector<bool>; validate() fills that array by hand.
template <class T>
py::array_t<T> numbers(const std::vector<T>& v) {
    return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::dict ber(const py::object& ebn0_db, const std::optional<std::string>& modulation_name,
             const std::optional<std::string>& channel, const py::object& fading, std::optional<int> sps,
             std::optional<long long> errors, std::optional<long long> bits, std::optional<int> threads,
             std::optional<std::uint64_t> seed, std::optional<double> dt, std::optional<double> fc,
             std::optional<int> nsamp, bool allow_out_of_range) {
    // Whatever is not given keeps the host library's default.
    ber_options o;
    // Takes one number or a sequence, so a single Eb/N0 gives a sweep of one point and the results
    // are arrays in either case.
    o.ebn0_db = to_values("ebn0_db", ebn0_db);
    if (modulation_name) o.mod = host_call([&] { return parse_modulation(*modulation_name); });
    if (channel) o.noise_model = *channel;
    if (sps) o.samples_per_symbol = *sps;
    if (errors) o.max_errors = *errors;
    if (bits) o.max_bits = *bits;
    if (threads) o.threads = *threads;
    if (seed) o.seed = *seed;
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (nsamp) o.block = *nsamp;
    o.allow_out_of_range = allow_out_of_range;
    // A profile's delays and Doppler follow from the sweep's own sample interval and carrier.
    if (!fading.is_none()) o.fading = expanded(to_spec(fading), o.sample_interval, o.carrier_frequency);
    // Depends on o.fading, so it must follow the expansion above. The answer decides both the
    // warning and the theory_name in the result.
    const bool flat = receiver_undoes_channel(o);
    // Given before the sweep, so the user learns of it ahead of a long run, and a filter that
    // makes it an error stops the call before any work.
    if (!flat)
        warn(
            "the fading channel has paths at more than one delay; the receiver divides by one gain per sample, "
            "which does not undo a frequency-selective channel, so the BER has an error floor (up to 0.5) and no "
            "theory");
    std::shared_ptr<plugin_library> library = current_library();
    std::vector<ber_point> points;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        points = host_call([&] { return run_ber(library, o, interruptible); });
    }
    // The list of points is turned into columns: index k in each array belongs to the same point,
    // so a new column has to be filled in this loop for every point.
    std::vector<double> ebn0, snr, rate, low, high, theory;
    std::vector<long long> bit_counts, error_counts;
    for (const ber_point& p : points) {
        ebn0.push_back(p.ebn0_db);
        snr.push_back(p.snr_db);
        bit_counts.push_back(p.bits);
        error_counts.push_back(p.errors);
        rate.push_back(p.ber);
        low.push_back(p.low);
        high.push_back(p.high);
        theory.push_back(p.theory);
    }
    py::dict d;
    d["ebn0_db"] = numbers(ebn0);
    d["snr_db"] = numbers(snr);
    d["bits"] = numbers(bit_counts);
    d["errors"] = numbers(error_counts);
    d["ber"] = numbers(rate);
    d["low"] = numbers(low);
    d["high"] = numbers(high);
    d["theory"] = numbers(theory);
    // Three cases: a channel the receiver cannot undo gives None, one with fading that it can
    // gives "flat Rayleigh", and a sweep without fading gives "AWGN".
    d["theory_name"] = !flat ? py::object(py::none()) : py::str(o.fading ? "flat Rayleigh" : "AWGN");
    return d;
}

py::dict fading_stats(const py::object& model, std::optional<double> dt, std::optional<double> fc,
                      std::optional<std::size_t> samples, std::optional<std::size_t> segments,
                      const py::object& thresholds_db, bool allow_out_of_range) {
    fading_options o;
    o.spec = to_spec(model);
    // The spec is not expanded here, so a PROFILE is still visible in it and can be refused before
    // the measurement starts.
    if (!o.spec.profile.empty())
        throw host_failure("model '" + o.spec.model + "' PROFILE=" + o.spec.profile +
                           ": fading_stats measures one path; validate_profile measures a profile against its table");
    // An argument that was not given leaves the default that fading_options was constructed with;
    // the same holds for the lines below.
    if (dt) o.sample_interval = *dt;
    if (fc) o.carrier_frequency = *fc;
    if (samples) o.samples = *samples;
    if (segments) o.segments = *segments;
    if (!thresholds_db.is_none()) o.thresholds_db = to_values("thresholds_db", thresholds_db);
    o.allow_out_of_range = allow_out_of_range;
    std::shared_ptr<plugin_library> library = current_library();
    fading_report r;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        r = host_call([&] { return measure_fading(library, o, interruptible); });
    }
    std::vector<double> level, lcr, lcr_theory, afd, afd_theory;
    // One row for each threshold becomes one entry in each column, so measured and theoretical
    // values at an index share a threshold.
    for (const crossing_row& row : r.crossings) {
        level.push_back(row.threshold_db);
        lcr.push_back(row.lcr);
        lcr_theory.push_back(row.lcr_theory);
        afd.push_back(row.afd);
        afd_theory.push_back(row.afd_theory);
    }
    py::dict crossings;
    crossings["threshold_db"] = numbers(level);
    crossings["lcr"] = numbers(lcr);
    crossings["lcr_theory"] = numbers(lcr_theory);
    crossings["afd"] = numbers(afd);
    crossings["afd_theory"] = numbers(afd_theory);
    py::dict d;
    d["doppler"] = r.doppler;
    d["duration"] = r.duration;
    d["samples"] = r.samples;
    // The gains are written as complex whatever they hold, so the array's dtype does not vary
    // between calls.
    d["first_gains"] = to_array(r.first_gains, true);
    d["mean_power"] = r.mean_power;
    d["ks_distance"] = r.ks_distance;
    d["envelope_grid"] = numbers(r.envelope_grid);
    d["envelope_cdf"] = numbers(r.envelope_cdf);
    d["envelope_cdf_theory"] = numbers(r.envelope_cdf_theory);
    d["crossings"] = crossings;
    d["lags"] = numbers(r.lags);
    d["autocorrelation"] = numbers(r.autocorrelation);
    d["autocorrelation_theory"] = numbers(r.autocorrelation_theory);
    d["autocorrelation_max_deviation"] = r.autocorrelation_max_deviation;
    d["frequencies"] = numbers(r.frequencies);
    d["spectrum"] = numbers(r.spectrum);
    d["spectrum_theory"] = numbers(r.spectrum_theory);
    d["in_band_power"] = r.in_band_power;
    d["rms_doppler"] = r.rms_doppler;
    d["rms_doppler_theory"] = r.rms_doppler_theory;
    return d;
}

// Gives one figure with its table value, its standard error and the host's verdict, so that total
// power, mean delay and delay spread have the same shape in the result.
py::dict measured_dict(const measured_value& v) {
    py::dict d;
    d["measured"] = v.measured;
    d["table"] = v.table;
    d["standard_error"] = v.standard_error;
    d["within"] = v.within;
    return d;
}

py::dict validate(const py::object& model, std::optional<double> fc, std::optional<std::size_t> realisations,
                  bool allow_out_of_range) {
    profile_validation_options o;
    // Passed on with its PROFILE unexpanded. There is no dt argument; the sample interval the host
    // used is reported back as sample_interval.
    o.spec = to_spec(model);
    if (fc) o.carrier_frequency = *fc;
    if (realisations) o.realisations = *realisations;
    o.allow_out_of_range = allow_out_of_range;
    std::shared_ptr<plugin_library> library = current_library();
    profile_validation r;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        r = host_call([&] { return validate_profile(library, o, interruptible); });
    }
    std::vector<double> delay, measured, table, standard_error;
    std::vector<std::size_t> sample;
    // std::vector<bool> packs its values into bits and has no data() to copy from.
    std::vector<bool> within;
    // Delay, sample, power and verdict of a path end up at the same index of their arrays.
    for (const path_power& p : r.paths) {
        delay.push_back(p.delay_s);
        sample.push_back(p.sample);
        measured.push_back(p.power.measured);
        table.push_back(p.power.table);
        standard_error.push_back(p.power.standard_error);
        within.push_back(p.power.within);
    }
    py::dict paths;
    paths["delay"] = numbers(delay);
    paths["sample"] = numbers(sample);
    paths["measured"] = numbers(measured);
    paths["table"] = numbers(table);
    paths["standard_error"] = numbers(standard_error);
    py::array_t<bool> within_array(static_cast<py::ssize_t>(within.size()));
    // Copied one at a time for that reason; each packed bit becomes one bool of the numpy array.
    for (std::size_t k = 0; k < within.size(); ++k) within_array.mutable_data()[k] = within[k];
    paths["within"] = within_array;
    py::dict d;
    d["profile"] = r.profile;
    d["model"] = r.spec.text;
    d["sample_interval"] = r.sample_interval;
    d["doppler"] = r.doppler;
    d["realisations"] = r.realisations;
    d["verdict_standard_errors"] = r.verdict_standard_errors;
    d["paths"] = paths;
    d["delay_profile"] = numbers(r.delay_profile);
    d["delay_profile_standard_error"] = numbers(r.delay_profile_standard_error);
    d["table_profile"] = numbers(r.table_profile);
    d["total_power"] = measured_dict(r.total_power);
    d["mean_delay"] = measured_dict(r.mean_delay);
    d["rms_delay_spread"] = measured_dict(r.rms_delay_spread);
    d["largest_between_paths"] = r.largest_between_paths;
    // Computed by the host's own method, so the rule for the overall verdict is not repeated here.
    d["all_within"] = r.all_within();
    return d;
}

py::list profiles() {
    // Plain C++ rows, filled without the GIL and turned into dicts once it is held again.
    std::vector<profile_listing_row> rows;
    {
        py::gil_scoped_release nogil;
        rows = host_call([] { return profile_listing(); });
    }
    py::list out;
    for (const profile_listing_row& p : rows) {
        py::dict variants;
        // Maps each name to its Doppler in hertz; a profile without variants gets an empty dict
        // and not None.
        for (const doppler_variant& v : p.variants) variants[py::str(v.name)] = v.doppler_hz;
        py::dict d;
        d["name"] = p.name;
        d["source"] = p.source;
        d["delays_ns"] = p.delays_ns;
        d["powers_db"] = p.powers_db;
        d["mean_delay_ns"] = p.mean_delay_ns;
        d["rms_delay_spread_ns"] = p.rms_delay_spread_ns;
        d["doppler_note"] = p.doppler_note;
        d["doppler_names"] = variants;
        out.append(d);
    }
    return out;
}

py::array make_test_signal(const std::string& kind, std::size_t samples, double dt, std::uint64_t seed, bool complex) {
    signal s;
    {
        py::gil_scoped_release nogil;
        // The host takes complex before dt and seed, unlike this function, so watch the order when
        // either signature changes.
        s = host_call([&] { return make_signal(kind, samples, complex, dt, seed); });
    }
    // The dtype follows the signal the host returned, not the argument.
    return to_array(s.samples, s.complex);
}

py::dict port_dict(const port_description& p, bool input) {
    py::dict d;
    d["type"] = p.type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real";
    d["resistance"] = p.resistance;
    // The key depends on the direction: an input port reports samples_consumed, an output port
    // samples_produced, and the number comes from the same field.
    d[input ? "samples_consumed" : "samples_produced"] = p.samples;
    d["flagged"] = p.flagged;
    return d;
}

py::dict describe(const std::string& name) {
    std::shared_ptr<plugin_library> library = current_library();
    model_description d;
    {
        py::gil_scoped_release nogil;
        // The description is held in C++ structs, so the host can fill it without the GIL; the
        // Python lists are made from it afterwards.
        d = host_call([&] { return describe_model(library, name); });
    }
    py::list inputs, outputs, parameters;
    for (const port_description& p : d.inputs) inputs.append(port_dict(p, true));
    for (const port_description& p : d.outputs) outputs.append(port_dict(p, false));
    for (const parameter_description& p : d.parameters) {
        py::dict entry;
        entry["name"] = p.name;
        entry["kind"] = p.kind;
        entry["unit"] = p.unit;
        entry["range"] = p.range;
        // Handed over as the catalogue's text, not as a number, since get_parameter() shows that a
        // default need not parse as one.
        entry["default"] = p.default_text;
        parameters.append(entry);
    }
    py::dict out;
    out["name"] = d.name;
    out["summary"] = d.summary;
    out["inputs"] = inputs;
    out["outputs"] = outputs;
    out["parameters"] = parameters;
    return out;
}

std::vector<std::string> models() {
    std::shared_ptr<plugin_library> library = current_library();
    // The list of names is still C++ data when the function returns. pybind11 converts it to a
    // Python list after this object is gone and the GIL is held again.
    py::gil_scoped_release nogil;
    return host_call([&] { return library->model_names(); });
}

}  // namespace

// Runs at import and binds the functions above to their Python names. The library is not loaded
// here; that waits for the first call that needs it.
PYBIND11_MODULE(ormel_channels, m) {
    m.doc() = module_doc;
    // Derives from ValueError, so existing handlers for that catch it too. Type errors thrown in
    // this module are separate and stay TypeError.
    py::register_exception<host_failure>(m, "Error", PyExc_ValueError);
    m.attr("Error").attr("__doc__") = error_doc;

    // What the library and the host know, before anything runs.
    m.def("models", &models, models_doc);
    m.def("describe", &describe, py::arg("name"), describe_doc);
    m.def("profiles", &profiles, profiles_doc);
    m.def("signal", &make_test_signal, py::arg("kind"), py::arg("samples"), py::kw_only(),
          py::arg("dt") = default_sample_interval, py::arg("seed") = 1, py::arg("complex") = true, signal_doc);
    // The values 1e-4 and 900e6 are repeated in Element.prepare() and in __enter__. Change them
    // together, or the same model would run at different rates by different routes.
    m.def("run", &run, py::arg("x"), py::arg("chain"), py::kw_only(), py::arg("dt") = 1e-4, py::arg("fc") = 900e6,
          py::arg("power") = py::none(), py::arg("power_dt") = py::none(), py::arg("pad") = false,
          py::arg("allow_out_of_range") = false, py::arg("summary") = false, run_doc);
    // None means "not given" and arrives as an empty optional, so the sweep's defaults live in
    // ber_options alone.
    m.def("ber", &ber, py::arg("ebn0_db"), py::kw_only(), py::arg("modulation") = py::none(),
          py::arg("channel") = py::none(), py::arg("fading") = py::none(), py::arg("sps") = py::none(),
          py::arg("errors") = py::none(), py::arg("bits") = py::none(), py::arg("threads") = py::none(),
          py::arg("seed") = py::none(), py::arg("dt") = py::none(), py::arg("fc") = py::none(),
          py::arg("nsamp") = py::none(), py::arg("allow_out_of_range") = false, ber_doc);
    m.def("fading_stats", &fading_stats, py::arg("model"), py::kw_only(), py::arg("dt") = py::none(),
          py::arg("fc") = py::none(), py::arg("samples") = py::none(), py::arg("segments") = py::none(),
          py::arg("thresholds_db") = py::none(), py::arg("allow_out_of_range") = false, fading_stats_doc);
    m.def("validate_profile", &validate, py::arg("model"), py::kw_only(), py::arg("fc") = py::none(),
          py::arg("realisations") = py::none(), py::arg("allow_out_of_range") = false, validate_profile_doc);
    m.def("use_library", &use_library, py::arg("path") = py::none(), use_library_doc);
    m.def("library_path", &library_path, library_path_doc);

    // The default holder is a unique_ptr, matching make_element(). Python owns the element, and
    // its destructor tears down a runner that is still there when the last reference goes.
    py::class_<py_element>(m, "Element", element_doc)
        .def(py::init([](const std::string& model, bool allow_out_of_range, const py::kwargs& params) {
                 return make_element(model, allow_out_of_range, params);
             }),
             py::arg("model"), py::kw_only(), py::arg("allow_out_of_range") = false, element_init_doc)
        .def("prepare", &prepare, py::arg("dt") = 1e-4, py::arg("fc") = 900e6, py::arg("power") = py::none(),
             py::arg("power_dt") = py::none(), py::return_value_policy::reference_internal, prepare_doc)
        .def("process", &process, py::arg("block"), process_doc)
        .def("teardown", &teardown, teardown_doc)
        .def_property_readonly(
            "model", [](const py_element& e) { return e.spec.model; }, "str: the model's name.")
        .def_property_readonly(
            "profile", [](const py_element& e) { return e.profile; },
            "str or None: the standard profile given as PROFILE=, expanded at each prepare().")
        .def_property_readonly(
            "prepared",
            [](py_element& e) {
                // The bool is computed before the locals are destroyed, so the mutex is released
                // and the GIL taken back before pybind11 converts it.
                py::gil_scoped_release nogil;
                std::lock_guard<std::mutex> lock(e.mutex);
                return static_cast<bool>(e.runner);
            },
            "bool: True between prepare() and teardown().")
        .def_property_readonly(
            "parameters",
            [](py_element& e) {
                // Filled under the lock, then used without it: get_parameter() locks the same
                // mutex for each name and would deadlock inside the block. Strings are collected
                // because dict keys cannot be made without the GIL.
                std::vector<std::string> names;
                {
                    py::gil_scoped_release nogil;
                    std::lock_guard<std::mutex> lock(e.mutex);
                    for (const auto& setting : e.spec.settings) names.push_back(setting.first);
                }
                py::dict d;
                for (const std::string& name : names) d[py::str(name)] = get_parameter(e, name);
                return d;
            },
            "dict: the parameters set on this element (the others keep their documented defaults).")
        .def("__getitem__", &get_parameter, py::arg("name"))
        .def("__setitem__", &set_parameter, py::arg("name"), py::arg("value"))
        .def("__getattr__",
             [](py_element& e, const std::string& name) -> py::object {
                 // Reached only when the normal lookup finds nothing, so methods and properties
                 // take precedence over parameters. The AttributeError keeps hasattr() working.
                 if (!e.parameter(name)) throw py::attribute_error("Element has no attribute '" + name + "'");
                 return get_parameter(e, name);
             })
        .def("__setattr__",
             [](py::object self, const std::string& name, py::object value) {
                 py_element& e = self.cast<py_element&>();
                 // Sees every attribute assignment, so parameters are taken out here. For the
                 // others object's __setattr__ is called directly, because setattr() on self would
                 // recurse into this function.
                 if (e.parameter(name)) return set_parameter(e, name, value);
                 py::module_::import("builtins").attr("object").attr("__setattr__")(self, name, value);
             })
        .def(
            "__enter__",
            [](py_element& e) -> py_element& {
                bool prepared;
                {
                    // The block ends before prepare() is called, since prepare() takes the same
                    // mutex and handles Python objects.
                    py::gil_scoped_release nogil;
                    std::lock_guard<std::mutex> lock(e.mutex);
                    prepared = static_cast<bool>(e.runner);
                }
                // Used only when the element is not prepared, so prepare() with other values
                // before the with statement is respected.
                if (!prepared) prepare(e, 1e-4, 900e6, py::none(), std::nullopt);
                return e;
            },
            py::return_value_policy::reference_internal)
        .def("__exit__", [](py_element& e, const py::args&) { teardown(e); })
        .def("__repr__", [](py_element& e) {
            // Both values are read under one lock, so the text and the "prepared" mark belong to
            // the same moment.
            std::string text;
            bool prepared;
            {
                py::gil_scoped_release nogil;
                std::lock_guard<std::mutex> lock(e.mutex);
                text = e.spec.text;
                prepared = static_cast<bool>(e.runner);
            }
            return "<ormel_channels.Element '" + text + "'" + (prepared ? " prepared" : "") + ">";
        });
}
