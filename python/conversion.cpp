/*
 * Carries samples, options and results between Python objects and the host's C++ values. Inbound
 * arrays pass through sample_source, which settles shape, dtype and memory layout once so that
 * later reads need no GIL; numbers and sequences become vectors of double. Outbound signals have
 * their element type resolved first, then an array is allocated and write_samples fills it, while
 * result records become dicts. Unsuitable Python arguments raise TypeError or OverflowError here,
 * and refusals by the host come through host_call. Code that touches Python objects needs the GIL;
 * write_samples works on raw memory, and the interrupt callback takes the GIL back itself.
 */
#include "conversion.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <thread>

#include "profiles.hpp"

namespace ormel::python {

namespace {

// complex128 samples are read in place as the host's complex values.
static_assert(sizeof(complex_value) == 2 * sizeof(double) && alignof(complex_value) == alignof(double));

// Integers up to 2^53 in magnitude are exactly doubles.
constexpr std::int64_t exact_integer_limit = std::int64_t{1} << 53;

}  // namespace

// A 0-D array, such as numpy makes of a plain number, gives "()"; only one dimension needs the
// trailing comma.
std::string shape_text(const py::array& a) {
    std::string out = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) out += (d ? ", " : "") + std::to_string(a.shape(d));
    return out + (a.ndim() == 1 ? ",)" : ")");
}

// An array is either kept as it is, converted once to float64 or complex128, or refused. Whichever
// array is read later is owned by array_, which keeps data_ valid.
sample_source::sample_source(py::handle x, const char* what) {
    // ensure returns a null array and clears numpy's error on failure, so the TypeError below is
    // the one the caller sees.
    py::array a = py::array::ensure(x);
    if (!a) throw py::type_error(std::string(what) + " must be a 1-D numpy array of samples");
    if (a.ndim() != 1) throw py::type_error(std::string(what) + " must be a 1-D array, got shape " + shape_text(a));
    const char kind = a.dtype().kind();
    const auto size = a.dtype().itemsize();
    const std::string dtype = py::str(a.dtype());
    // The iterators copy raw bytes into a float or double, so an array in the other byte order has
    // to be converted first.
    const bool native = a.dtype().attr("isnative").cast<bool>();
    // A complex type wider than 16 bytes falls to the else branch, where it counts as neither real
    // nor integer and is refused.
    if (kind == 'c' && size <= 16) {
        complex_ = true;
        if (native && (size == 8 || size == 16)) {
            type_ = size == 8 ? element_type::c8 : element_type::c16;
            array_ = std::move(a);
        } else {
            type_ = element_type::c16;
            // The copy is contiguous complex128. A byte-swapped complex64 array, for example, ends
            // here as native 16-byte elements.
            array_ = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!array_) throw py::error_already_set();
        }
    } else {
        // float16 is accepted and later widened to float64; floats wider than 8 bytes are refused
        // because they could lose digits. Bool arrays have kind 'b' and are refused too.
        const bool real_float = kind == 'f' && size <= 8;
        const bool integer = (kind == 'i' || kind == 'u') && size <= 8;
        if (!real_float && !integer)
            throw py::type_error(std::string(what) + ": dtype " + dtype +
                                 " cannot be converted to float64 or complex128 without loss");
        // Integers of 32 bits or fewer fit a double exactly, so only the 8-byte types need their
        // values scanned.
        if (integer && size == 8) {
            // 64-bit integers are taken when every value converts exactly.
            const bool is_signed = kind == 'i';
            // Takes a contiguous array in native byte order, so plain indexing reads the right
            // values whatever the stride or byte order of the caller's array.
            auto check = [&](auto typed) {
                const auto* p = typed.data();
                for (py::ssize_t i = 0; i < typed.size(); ++i) {
                    // Compared as integers: the conversion itself would round 2^53 + 1 down to 2^53.
                    const bool exact = is_signed
                                           ? (static_cast<std::int64_t>(p[i]) <= exact_integer_limit &&
                                              static_cast<std::int64_t>(p[i]) >= -exact_integer_limit)
                                           : static_cast<std::uint64_t>(p[i]) <= std::uint64_t{exact_integer_limit};
                    // The limit itself is allowed: 9007199254740992 passes, and 9007199254740993
                    // throws with its index. The first such value ends the scan.
                    if (!exact)
                        throw py::type_error(std::string(what) + ": " + dtype + " value " + std::to_string(p[i]) +
                                             " at index " + std::to_string(i) + " is not exactly a float64");
                }
            };
            // The scan must keep the array's signedness. Cast to int64, the uint64 value 2^64 - 1
            // would become -1 and pass the range test.
            if (is_signed)
                check(py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a));
            else
                check(py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(a));
        }
        // float32 and float64 in native order stay where they are; integers, float16 and
        // byte-swapped floats become a float64 copy.
        if (native && real_float && (size == 4 || size == 8)) {
            type_ = size == 4 ? element_type::f4 : element_type::f8;
            array_ = std::move(a);
        } else {
            type_ = element_type::f8;
            array_ = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!array_) throw py::error_already_set();
        }
    }
    // Read only after array_ is settled, since a conversion changes both address and stride. For a
    // reversed float64 view x[::-1], data() is the view's first element and the stride is -8,
    // which the iterators follow as it stands.
    data_ = static_cast<const char*>(array_.data());
    stride_ = array_.strides(0);
    size_ = static_cast<std::size_t>(array_.size());
    // Plain pointers are valid only when elements are 16 bytes apart and aligned for a double. A
    // complex128 view taking every second element has stride 32 and goes through
    // converting_iterator instead.
    in_place_ = type_ == element_type::c16 && stride_ == sizeof(complex_value) &&
                reinterpret_cast<std::uintptr_t>(data_) % alignof(complex_value) == 0;
}

signal to_signal(py::handle x, const char* what) {
    const sample_source source(x, what);
    signal s;
    s.complex = source.complex();
    // read appends, so this relies on s.samples being empty at the start.
    source.read(0, source.size(), s.samples);
    return s;
}

// With `complex` false the imaginary parts are dropped without a check, so the flag must describe
// the samples.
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

npy_dtype to_dtype(const py::object& dtype) {
    if (dtype.is_none()) return npy_dtype::automatic;
    py::dtype d;
    // numpy's own error for something it cannot read as a dtype is replaced by one that lists the
    // accepted types.
    try {
        d = py::dtype::from_args(dtype);
    } catch (const py::error_already_set&) {
        throw py::type_error("dtype must be float32, float64, complex64 or complex128, not " +
                             std::string(py::repr(dtype)));
    }
    // Only kind and size are compared, so a big-endian float32 also maps to f4 and the output has
    // the machine's byte order.
    const char kind = d.kind();
    const auto size = d.itemsize();
    if (kind == 'f' && size == 4) return npy_dtype::f4;
    if (kind == 'f' && size == 8) return npy_dtype::f8;
    if (kind == 'c' && size == 8) return npy_dtype::c8;
    if (kind == 'c' && size == 16) return npy_dtype::c16;
    throw py::type_error("dtype must be float32, float64, complex64 or complex128, not " + std::string(py::str(d)));
}

namespace {

template <class T>
void fill_real(T* p, const complex_value* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<T>(samples[i].re);
}

// For real samples the imaginary part is written as zero whatever `im` holds; each part is rounded
// by a single cast.
template <class T>
void fill_complex(std::complex<T>* p, const complex_value* samples, std::size_t count, bool complex) {
    for (std::size_t i = 0; i < count; ++i)
        p[i] = {static_cast<T>(samples[i].re), complex ? static_cast<T>(samples[i].im) : T(0)};
}

}  // namespace

namespace {

// A Python number as a double; an integer past float's range is an OverflowError naming the
// value it was given for, where a cast would say only that it cannot convert.
double to_number(const std::string& name, py::handle value) {
    if (py::isinstance<py::int_>(value)) {
        const double v = PyLong_AsDouble(value.ptr());
        // PyLong_AsDouble returns -1.0 both for the integer -1 and on failure, so only a pending
        // error tells them apart. 10**400 takes this branch; -1 does not.
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_SetString(PyExc_OverflowError, (name + ": the integer is beyond the range of a float").c_str());
            throw py::error_already_set();
        }
        return v;
    }
    return value.cast<double>();
}

}  // namespace

// `at` counts elements, not bytes, because it is added after the cast. The memory must be
// contiguous, of type d and hold at + count elements; nothing is checked here. A d without its own
// case is written as double.
void write_samples(void* base, npy_dtype d, std::size_t at, const complex_value* samples, std::size_t count,
                   bool complex) {
    switch (d) {
        case npy_dtype::f4: fill_real(static_cast<float*>(base) + at, samples, count); break;
        case npy_dtype::c8: fill_complex(static_cast<std::complex<float>*>(base) + at, samples, count, complex); break;
        case npy_dtype::c16:
            fill_complex(static_cast<std::complex<double>*>(base) + at, samples, count, complex);
            break;
        default: fill_real(static_cast<double*>(base) + at, samples, count); break;
    }
}

void fill_array(py::array& out, std::size_t at, const signal& samples) {
    const char kind = out.dtype().kind();
    const auto size = out.dtype().itemsize();
    // The element type is read back from the array itself, so it cannot disagree with the memory.
    // The array must have one of the four supported dtypes: a complex one of 8 bytes gives c8, any
    // other complex one c16.
    const npy_dtype d =
        kind == 'f' ? (size == 4 ? npy_dtype::f4 : npy_dtype::f8) : (size == 8 ? npy_dtype::c8 : npy_dtype::c16);
    write_samples(out.mutable_data(), d, at, samples.samples.data(), samples.samples.size(), samples.complex);
}

// `automatic` would fall to complex128 here, so callers resolve it to a concrete type first.
py::dtype numpy_dtype(npy_dtype d) {
    switch (d) {
        case npy_dtype::f4: return py::dtype::of<float>();
        case npy_dtype::f8: return py::dtype::of<double>();
        case npy_dtype::c8: return py::dtype::of<std::complex<float>>();
        default: return py::dtype::of<std::complex<double>>();
    }
}

py::array to_array(const signal& samples, npy_dtype dtype) {
    // Settles `automatic` and lets the host refuse a type before any array is allocated.
    const npy_dtype d = host_call([&] { return checked_element_type(samples, dtype, "dtype "); });
    py::array out(numpy_dtype(d), py::array::ShapeContainer{static_cast<py::ssize_t>(samples.samples.size())});
    fill_array(out, 0, samples);
    return out;
}

std::vector<complex_value> to_power(const py::object& power) {
    if (power.is_none()) return {};
    // Numbers are handled first because numpy makes a 0-D array of them, which to_signal would
    // refuse. None gives an empty vector and 2.5 gives the single sample {2.5, 0}.
    if (py::isinstance<py::float_>(power) || py::isinstance<py::int_>(power))
        return {complex_value{to_number("power", power), 0.0}};
    signal p = to_signal(power, "power");
    // The test is on the dtype, so a complex array is refused even when its imaginary parts are
    // all zero.
    if (p.complex) throw py::type_error("power must be real: a number or a 1-D real array");
    return host_call([&] { return power_samples(std::move(p), "power"); });
}

run_options make_options(double dt, double fc, const py::object& power, const std::optional<double>& power_dt, bool pad,
                         bool allow_out_of_range) {
    run_options o;
    o.signal.sample_interval = dt;
    o.signal.carrier_frequency = fc;
    o.power = to_power(power);
    // An omitted power_dt is passed on as 0.0.
    o.power_interval = power_dt ? *power_dt : 0.0;
    o.pad = pad;
    o.allow_out_of_range = allow_out_of_range;
    // The check comes last because it looks at the options as a whole.
    host_call([&] { check_run_options(o); });
    return o;
}

std::vector<double> to_values(const std::string& name, py::handle value) {
    // Python's bool is a subclass of int, so without this test True would pass as 1.0 below.
    if (py::isinstance<py::bool_>(value)) throw py::type_error(name + " takes a number, not a bool");
    if (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) return {to_number(name, value)};
    // Text is caught before numpy sees it, which would otherwise turn it into a string array and
    // give an error about dtypes.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        throw py::type_error(name + " takes a number or a sequence of numbers, not text");
    py::array a = py::array::ensure(value);
    // A 0-D array is allowed, so a numpy scalar such as float32(3) yields one value.
    if (!a || a.ndim() > 1) throw py::type_error(name + " takes a number or a 1-D sequence of numbers");
    const char kind = a.dtype().kind();
    // This also refuses bool and complex arrays, and the object arrays numpy makes of mixed
    // contents.
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw py::type_error(name + " takes real numbers, got dtype " + std::string(py::str(a.dtype())));
    // Integers beyond 2^53 may be rounded by this cast; the exactness scan applies to samples
    // only.
    auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    return std::vector<double>(d.data(), d.data() + d.size());
}

void warn(const std::string& text) {
    // A non-zero result means a warning filter turned the warning into an exception, which is
    // already pending and only has to be thrown.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

void warn_all(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) warn(note);
}

namespace {

// NaN stands for a missing value in verdicts and optional reals and becomes None. A plain real
// keeps its NaN, and a flag has no missing state: any value other than zero, NaN included, is
// True.
py::object field_number(field_kind kind, double v) {
    switch (kind) {
        case field_kind::count: return py::int_(static_cast<long long>(v));
        case field_kind::flag: return py::bool_(v != 0.0);
        case field_kind::verdict: return std::isnan(v) ? py::object(py::none()) : py::bool_(v != 0.0);
        case field_kind::optional: return std::isnan(v) ? py::object(py::none()) : py::float_(v);
        case field_kind::real: break;
    }
    return py::float_(v);
}

// Verdicts and optional reals stay float64, because integer and bool arrays have no element that
// could mean missing.
py::object field_array(field_kind kind, const std::vector<double>& values) {
    const auto n = static_cast<py::ssize_t>(values.size());
    if (kind == field_kind::count) {
        py::array_t<std::int64_t> out(n);
        for (py::ssize_t i = 0; i < n; ++i) out.mutable_data()[i] = static_cast<std::int64_t>(values[i]);
        return std::move(out);
    }
    if (kind == field_kind::flag) {
        py::array_t<bool> out(n);
        for (py::ssize_t i = 0; i < n; ++i) out.mutable_data()[i] = values[i] != 0.0;
        return std::move(out);
    }
    return numbers(values);
}

}  // namespace

py::dict to_dict(const result_record& record) {
    py::dict d;
    for (const result_text& t : record.texts) d[py::str(t.name)] = t.text ? py::object(py::str(*t.text)) : py::none();
    for (const result_table& t : record.tables) {
        // Copying a py::dict copies the reference, so for an unnamed table `target` is d itself
        // and its columns land at the top level.
        py::dict target = t.name.empty() ? d : py::dict();
        // Both conditions matter: a table marked single but without rows gives empty arrays, since
        // front() needs a value.
        for (const result_column& c : t.columns)
            target[py::str(c.name)] = t.single && c.values.size() == 1 ? field_number(c.kind, c.values.front())
                                                                       : field_array(c.kind, c.values);
        if (!t.name.empty()) d[py::str(t.name)] = target;
    }
    return d;
}

model_spec expanded(const model_spec& spec, double dt, double fc) {
    profile_expansion e;
    // Notes and warnings travel back inside the expansion and are raised below with the GIL held.
    // If one becomes an exception, the expanded spec is not returned.
    e = without_gil([&] { return host_call([&] { return expand_profile(spec, dt, fc); }); });
    for (const std::string& note : e.notes) warn(note);
    for (const std::string& warning : e.warnings) warn(warning);
    return std::move(e.spec);
}

std::function<void(double)> interrupt_check() {
    const std::thread::id caller = std::this_thread::get_id();
    return [caller](double) {
        // released_thread_state is thread-local and null outside without_gil. Without that test,
        // with_gil would try to restore a null thread state.
        if (std::this_thread::get_id() != caller || !released_thread_state) return;
        bool interrupted = false;
        // The outcome is carried out in a flag, so the throw happens after the GIL is released
        // again. python_error_pending does not derive from std::exception, so host_call lets it
        // through to without_gil, which raises the pending Python error.
        with_gil([&] { interrupted = PyErr_CheckSignals() != 0; });
        if (interrupted) throw python_error_pending{};
    };
}

}  // namespace ormel::python
