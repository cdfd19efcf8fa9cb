// Conversions between Python values and the host library's, and the one way a call into the host
// library turns its failures into Python exceptions. Every binding call converts its arguments,
// releases the GIL, makes one call into the host library and converts the answer back.
#ifndef ORMEL_PYTHON_CONVERSION_HPP
#define ORMEL_PYTHON_CONVERSION_HPP

#include <cxxabi.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model_catalog.hpp"
#include "result_record.hpp"
#include "scheduler.hpp"
#include "signal_io.hpp"
#include "signals.hpp"

namespace ormel::python {

namespace py = pybind11;
using namespace ormel::host;

// Any failure the host library reports; Python sees it as ormel_channels.Error (a ValueError)
// with the host library's own message. It speaks of values ("the carrier frequency"), not of the
// command line's flags, which Python callers do not have; otherwise it is the line the command
// line prints after "ormel-host: ".
struct host_failure : std::exception {
    explicit host_failure(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// Runs one call into the host library and turns its exceptions into host_failure. Allocation
// failures stay MemoryError, and a Python error raised on the way (an interrupt) passes through.
template <class F>
auto host_call(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const py::error_already_set&) {
        throw;
    } catch (const host_failure&) {
        throw;
    } catch (const std::exception& e) {
        throw host_failure(e.what());
    }
}

// The thread state a thread gave up in without_gil, for interrupt_check to take the GIL back with.
inline thread_local PyThreadState* released_thread_state = nullptr;

// Thrown by interrupt_check once a Python error is pending on the thread; without_gil raises it
// as the Python error after taking the GIL back, so that no Python object is made without it.
struct python_error_pending {};

// Runs f with the GIL released and takes the GIL back in plain code rather than in a destructor.
// A thread that takes the GIL while the interpreter shuts down is ended by the interpreter
// (pthread_exit), and the unwinding that ends it may pass through code, never through a
// destructor: a daemon thread inside a long call must end quietly, not abort the process.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
    using result_type = decltype(f());
    released_thread_state = PyEval_SaveThread();
    std::exception_ptr failure;
    bool python_error = false;
    std::optional<std::conditional_t<std::is_void_v<result_type>, bool, result_type>> result;
    try {
        if constexpr (std::is_void_v<result_type>) {
            f();
            result.emplace(true);
        } else {
            result.emplace(f());
        }
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being ended without the GIL: nothing to take back
    } catch (const python_error_pending&) {
        python_error = true;
    } catch (...) {
        failure = std::current_exception();
    }
    PyThreadState* const state = released_thread_state;
    released_thread_state = nullptr;
    PyEval_RestoreThread(state);
    if (python_error) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<result_type>) return std::move(*result);
}

// Runs f holding the GIL from inside without_gil's f, taking it back with the thread state
// without_gil gave up: while the interpreter shuts down that ends a daemon thread, where a GIL
// taken afresh (a new thread state) would reach into an interpreter already torn down.
template <class F>
void with_gil(F&& f) {
    PyEval_RestoreThread(released_thread_state);
    try {
        f();
    } catch (...) {
        released_thread_state = PyEval_SaveThread();
        throw;
    }
    released_thread_state = PyEval_SaveThread();
}

// A shape as numpy writes it: "(3,)", "(2, 5)".
std::string shape_text(const py::array& a);

// Samples of a numpy array as the host's complex values, each converted as it is read: an
// iterator over elements of type T (real or, with Complex, pairs of T) `stride` bytes apart, any
// stride (0 included) and any alignment.
template <class T, bool Complex>
class converting_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = complex_value;
    using difference_type = std::ptrdiff_t;
    using pointer = const complex_value*;
    using reference = complex_value;

    converting_iterator(const char* base, py::ssize_t stride, difference_type index)
        : base_(base), stride_(stride), index_(index) {}

    complex_value operator*() const { return (*this)[0]; }
    complex_value operator[](difference_type k) const {
        const char* p = base_ + (index_ + k) * stride_;
        if constexpr (Complex) return complex_value{load(p), load(p + sizeof(T))};
        return complex_value{load(p), 0.0};
    }
    converting_iterator& operator++() { return *this += 1; }
    converting_iterator operator++(int) {
        converting_iterator was = *this;
        ++index_;
        return was;
    }
    converting_iterator& operator--() { return *this -= 1; }
    converting_iterator& operator+=(difference_type k) {
        index_ += k;
        return *this;
    }
    converting_iterator& operator-=(difference_type k) { return *this += -k; }
    converting_iterator operator+(difference_type k) const { return converting_iterator(base_, stride_, index_ + k); }
    converting_iterator operator-(difference_type k) const { return *this + -k; }
    difference_type operator-(const converting_iterator& o) const { return index_ - o.index_; }
    bool operator==(const converting_iterator& o) const { return index_ == o.index_; }
    bool operator!=(const converting_iterator& o) const { return index_ != o.index_; }
    bool operator<(const converting_iterator& o) const { return index_ < o.index_; }

private:
    // Through memcpy: a numpy view need not be aligned to its element type.
    static double load(const char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    }
    const char* base_;
    py::ssize_t stride_;
    difference_type index_;
};

// A 1-D array of samples read as the host holds them, a stretch at a time, so that a run takes
// its input in blocks instead of a converted copy of the whole. Real inputs (floating point up to
// 64 bits, integers whose every value is an exact double) are real samples, complex inputs up to
// 128 bits complex ones; anything else, or another number of dimensions, is a TypeError. float32,
// float64, complex64 and complex128 in the machine's byte order are read where they lie, with any
// stride; other element types are converted once, as numpy converts them.
class sample_source {
public:
    // Needs the GIL; `what` names the argument in messages.
    sample_source(py::handle x, const char* what);

    bool complex() const { return complex_; }
    std::size_t size() const { return size_; }
    // Calls f(first, last) with iterators over samples [at, at + count) whose values are the
    // host's complex values (converting_iterator, or plain pointers where the array holds them
    // as the host does). Needs no GIL: the array is kept alive, and numpy reads arrays without
    // the GIL as well.
    template <class F>
    void visit(std::size_t at, std::size_t count, F&& f) const {
        const auto first = static_cast<std::ptrdiff_t>(at), last = static_cast<std::ptrdiff_t>(at + count);
        switch (type_) {
            case element_type::f4: return f(iterator<float, false>(first), iterator<float, false>(last));
            case element_type::f8: return f(iterator<double, false>(first), iterator<double, false>(last));
            case element_type::c8: return f(iterator<float, true>(first), iterator<float, true>(last));
            case element_type::c16:
                if (in_place_) {
                    const auto* p = reinterpret_cast<const complex_value*>(data_);
                    return f(p + first, p + last);
                }
                return f(iterator<double, true>(first), iterator<double, true>(last));
        }
    }
    // Samples [at, at + count) appended to `out`.
    void read(std::size_t at, std::size_t count, std::vector<complex_value>& out) const {
        visit(at, count, [&](auto first, auto last) { out.insert(out.end(), first, last); });
    }

private:
    enum class element_type { f4, f8, c8, c16 };
    template <class T, bool Complex>
    converting_iterator<T, Complex> iterator(std::ptrdiff_t index) const {
        return converting_iterator<T, Complex>(data_, stride_, index);
    }
    py::array array_;  // the caller's array, or its converted copy
    const char* data_ = nullptr;
    py::ssize_t stride_ = 0;  // bytes
    std::size_t size_ = 0;
    element_type type_ = element_type::f8;
    bool complex_ = false;
    bool in_place_ = false;  // contiguous complex128, laid out as the host's complex values
};

// A whole 1-D array as a signal (sample_source's rules).
signal to_signal(py::handle x, const char* what);

py::array to_array(const std::vector<complex_value>& samples, bool complex);

// The element type a caller asks the output in: None (float64 or complex128, every sample as the
// run produced it) or a numpy dtype float32, float64, complex64 or complex128; anything else is a
// TypeError.
npy_dtype to_dtype(const py::object& dtype);

// Writes `samples` into `out` from element `at` on (float32, float64, complex64 or complex128),
// each rounded once to the element type; real samples into a complex type get zero imaginary parts.
void fill_array(py::array& out, std::size_t at, const signal& samples);
// The same into the memory of an array of element type d (f4, f8, c8 or c16), which needs no GIL.
void write_samples(void* base, npy_dtype d, std::size_t at, const complex_value* samples, std::size_t count,
                   bool complex);

// A 1-D array of `samples` in the element type the host's rule gives `dtype` for them (a complex
// output into a real type, or a value beyond float32's range, is an Error).
py::array to_array(const signal& samples, npy_dtype dtype);

py::dtype numpy_dtype(npy_dtype d);

// None, one number (held for the whole run) or a 1-D real array of power samples.
std::vector<complex_value> to_power(const py::object& power);

run_options make_options(double dt, double fc, const py::object& power, const std::optional<double>& power_dt, bool pad,
                         bool allow_out_of_range);

// A parameter value from Python: a number, or a sequence of numbers for a vector parameter.
std::vector<double> to_values(const std::string& name, py::handle value);

template <class T>
py::array_t<T> numbers(const std::vector<T>& v) {
    return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// The notes and warnings the command line prints to standard error reach Python as
// RuntimeWarnings, pointing at the caller's line.
void warn(const std::string& text);

// Notes of a run as RuntimeWarnings.
void warn_all(const std::vector<std::string>& notes);

// A result record as the dict the command line's figures reach Python by: texts as str or None,
// one-row tables as numbers (counts int, flags bool, verdicts bool or None, optional reals float or
// None), other tables as numpy arrays (verdicts 1.0, 0.0 or NaN, as in the CSV); a named table is
// a dict under its name.
py::dict to_dict(const result_record& record);

// A PROFILE= in the element text replaced by the parameters it stands for at sample interval dt and
// carrier fc, with the expansion's notes and warnings given to Python.
model_spec expanded(const model_spec& spec, double dt, double fc);

// A progress callback for long host calls: on the calling thread it looks for a pending interrupt,
// so Ctrl-C stops a run, a sweep or a measurement; the host releases its elements on the way out.
// Worker threads of the host skip it (Python handles signals on the main thread only).
std::function<void(double)> interrupt_check();

}  // namespace ormel::python

#endif
