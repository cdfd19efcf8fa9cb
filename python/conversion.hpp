// Conversions between Python values and the host library's, and the one way a call into the host
// library turns its failures into Python exceptions. Every binding call converts its arguments,
// releases the GIL, makes one call into the host library and converts the answer back.
#ifndef ORMEL_PYTHON_CONVERSION_HPP
#define ORMEL_PYTHON_CONVERSION_HPP

#include <cxxabi.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <functional>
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

// Runs f with the GIL released and takes the GIL back in plain code rather than in a destructor.
// A thread that takes the GIL while the interpreter shuts down is ended by the interpreter
// (pthread_exit), and the unwinding that ends it may pass through code, never through a
// destructor: a daemon thread inside a long call must end quietly, not abort the process.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
    using result_type = decltype(f());
    PyThreadState* const state = PyEval_SaveThread();
    std::exception_ptr failure;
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
    } catch (...) {
        failure = std::current_exception();
    }
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<result_type>) return std::move(*result);
}

// A shape as numpy writes it: "(3,)", "(2, 5)".
std::string shape_text(const py::array& a);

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
    // Samples [at, at + count) appended to `out`. Needs no GIL: the array is kept alive and numpy
    // reads arrays without the GIL as well.
    void read(std::size_t at, std::size_t count, std::vector<complex_value>& out) const;
    // The samples from `at` on where they lie, when they are laid out as the host holds them
    // (contiguous complex128); else null, and they are to be read.
    const complex_value* in_place(std::size_t at) const {
        return in_place_ ? reinterpret_cast<const complex_value*>(data_) + at : nullptr;
    }

private:
    enum class element_type { f4, f8, c8, c16 };
    py::array array_;  // the caller's array, or its converted copy
    const char* data_ = nullptr;
    py::ssize_t stride_ = 0;  // bytes
    std::size_t size_ = 0;
    element_type type_ = element_type::f8;
    bool complex_ = false;
    bool in_place_ = false;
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
