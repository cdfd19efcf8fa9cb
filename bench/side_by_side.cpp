// The side-by-side benchmark: each job through a lean host, through the reference host, and through
// every peer library built in, printed as one table with the ratio to the fastest peer.
//
// The lean host drives the plug-in through its binary interface alone, with callbacks that index
// plain arrays and count nothing: what it measures is the library's own cost plus the calls the
// interface requires. The reference host is host/lib, as ormel-host runs it.
#include "side_by_side.hpp"

#include <dlfcn.h>
#include <ormel_channels/ormel_channels.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/complex_fft.hpp"
#include "framework/random_source.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

namespace {

using namespace side_by_side;
using complex_value = ormel_complex_value;

// --- the lean host --------------------------------------------------------------------------------

constexpr int max_ports = 2;

// What the callbacks answer from and write into. One element runs at a time, so file-wide state
// stands in for the element pointer the callbacks do not get.
struct lean_state {
    std::array<std::vector<complex_value>, max_ports> input;
    std::array<int, max_ports> kind{ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL};
    std::array<double, max_ports> interval{sample_interval, sample_interval};
    std::array<double, max_ports> carrier{0.0, 0.0};
    std::size_t offset = 0;
    // A job whose power is streamed moves each port on its own: port 1 only when the model says so.
    std::array<std::size_t, max_ports> offsets{};
    std::vector<complex_value> output;
    std::size_t written = 0;
    double output_interval = 0.0;
    double output_carrier = 0.0;
};
lean_state lean;

complex_value lean_read_complex(const int* port, const int* index) {
    return lean.input[static_cast<std::size_t>(*port)][lean.offset + static_cast<std::size_t>(*index)];
}
double lean_read_real(const int* port, const int* index) {
    return lean.input[static_cast<std::size_t>(*port)][lean.offset + static_cast<std::size_t>(*index)].re;
}
void lean_write_real(const int*, const double* value) { lean.output[lean.written++] = complex_value{*value, 0.0}; }
void lean_write_complex(const int*, const double* re, const double* im) {
    lean.output[lean.written++] = complex_value{*re, *im};
}
double lean_interval(const int* port) { return lean.interval[static_cast<std::size_t>(*port)]; }
void lean_set_interval(const int*, const double* value) { lean.output_interval = *value; }
double lean_carrier(const int* port) { return lean.carrier[static_cast<std::size_t>(*port)]; }
void lean_set_carrier(const int*, const double* value) { lean.output_carrier = *value; }
int lean_count(const int* port) {
    return static_cast<int>(lean.input[static_cast<std::size_t>(*port)].size() - lean.offset);
}
int lean_kind(const int* port) { return lean.kind[static_cast<std::size_t>(*port)]; }
complex_value lean_read_complex_ported(const int* port, const int* index) {
    const auto p = static_cast<std::size_t>(*port);
    return lean.input[p][lean.offsets[p] + static_cast<std::size_t>(*index)];
}
double lean_read_real_ported(const int* port, const int* index) {
    const auto p = static_cast<std::size_t>(*port);
    return lean.input[p][lean.offsets[p] + static_cast<std::size_t>(*index)].re;
}
int lean_count_ported(const int* port) {
    const auto p = static_cast<std::size_t>(*port);
    return static_cast<int>(lean.input[p].size() - lean.offsets[p]);
}
bool lean_valid(const int*) { return true; }
bool lean_single(const int*) { return false; }

struct lean_library {
    void* handle = nullptr;
    void* (*create)(const char*, bool, int, int) = nullptr;
    void (*destroy)(void*) = nullptr;
    std::array<void*, ORMEL_HOOK_COUNT> hooks{};

    explicit lean_library(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
        create = reinterpret_cast<void* (*)(const char*, bool, int, int)>(dlsym(handle, "get_element_handle"));
        destroy = reinterpret_cast<void (*)(void*)>(dlsym(handle, "destroy_element"));
        auto server = reinterpret_cast<void* (*)(unsigned)>(dlsym(handle, "get_model_hook_server"));
        if (!create || !destroy || !server) throw std::runtime_error(std::string(path) + " lacks an entry point");
        for (unsigned h = 0; h < ORMEL_HOOK_COUNT; ++h) hooks[h] = server(h);
    }
    template <class Fn>
    Fn hook(unsigned number) const {
        return reinterpret_cast<Fn>(hooks[number]);
    }
};

// One element driven by the lean host.
class lean_element {
public:
    // `ported`: the reads follow each port's own offset.
    lean_element(const lean_library& library, const char* model, bool ported = false) : library_(library) {
        handle_ = library.create(model, false, 0, 0);
        if (!handle_) throw std::runtime_error(std::string("no model ") + model);
        const auto install = library.hook<ormel_hook_set_host_callback_fn>(ORMEL_HOOK_SET_HOST_CALLBACK);
        const auto set = [&](unsigned type, auto fn) { install(handle_, type, reinterpret_cast<void (*)(void)>(fn)); };
        if (ported) {
            set(ORMEL_CALLBACK_READ_COMPLEX_INPUT, lean_read_complex_ported);
            set(ORMEL_CALLBACK_READ_REAL_INPUT, lean_read_real_ported);
            set(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT, lean_count_ported);
        } else {
            set(ORMEL_CALLBACK_READ_COMPLEX_INPUT, lean_read_complex);
            set(ORMEL_CALLBACK_READ_REAL_INPUT, lean_read_real);
            set(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT, lean_count);
        }
        set(ORMEL_CALLBACK_WRITE_REAL_OUTPUT, lean_write_real);
        set(ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT, lean_write_complex);
        set(ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL, lean_interval);
        set(ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL, lean_set_interval);
        set(ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY, lean_carrier);
        set(ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY, lean_set_carrier);
        set(ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND, lean_kind);
        set(ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID, lean_valid);
        set(ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE, lean_single);
    }
    ~lean_element() { library_.destroy(handle_); }
    lean_element(const lean_element&) = delete;
    lean_element& operator=(const lean_element&) = delete;

    void set(const char* name, double value) {
        library_.hook<ormel_hook_set_parameter_fn>(ORMEL_HOOK_SET_PARAMETER)(handle_, name, value);
    }
    int prepare() { return library_.hook<ormel_hook_int_fn>(ORMEL_HOOK_PREPARE)(handle_); }
    int evaluate() { return library_.hook<ormel_hook_int_fn>(ORMEL_HOOK_EVALUATE)(handle_); }
    int samples_consumed(int port) {
        return library_.hook<ormel_hook_port_int_fn>(ORMEL_HOOK_SAMPLES_CONSUMED)(handle_, &port);
    }

private:
    const lean_library& library_;
    void* handle_ = nullptr;
};

// --- the jobs -------------------------------------------------------------------------------------

// A model set up the same way for both hosts: its parameters, its inputs (port 0 the signal, an
// optional port 1 at one sample per evaluation), and whether each evaluation takes one sample or a
// whole block.
struct model_job {
    std::string label;
    const char* model;
    std::vector<std::pair<const char*, double>> parameters;
    int input_kind = ORMEL_SIGNAL_COMPLEX;
    double carrier = 0.0;
    bool per_sample = false;   // one evaluation per output sample, the input advancing
    bool power_input = false;  // a second, real input: the signal power
    // > 0: the power is streamed, one power sample per this many signal samples' time on port 1,
    // which moves on only when hook 22 answers for it as the host runner reads the answer; 0: the
    // power port moves along with the signal, and the host library's hosts hold one power sample.
    int power_every = 0;
};

// The power input's value, for the models that take one.
constexpr double power_value = 2.0;

std::vector<complex_value> test_signal(std::size_t n) {
    std::vector<complex_value> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = complex_value{std::sin(0.01 * i), std::cos(0.013 * i)};
    return x;
}

double run_lean(const lean_library& library, const model_job& job, const timing& t) {
    lean_element e(library, job.model, job.power_every > 0);
    for (const auto& [name, value] : job.parameters) e.set(name, value);
    lean.kind[0] = job.input_kind;
    lean.carrier[0] = job.carrier;
    lean.interval[1] = sample_interval * (job.power_every > 0 ? job.power_every : 1);
    lean.offset = 0;
    lean.offsets = {0, 0};
    const std::size_t evaluations = job.per_sample ? block : 1;
    lean.input[0] = job.per_sample ? test_signal(2 * block) : test_signal(block);
    // A streamed power port moves on at most once per evaluation.
    lean.input[1].assign(block + 1, complex_value{power_value, 0.0});
    lean.output.assign(block, complex_value{0.0, 0.0});
    if (e.prepare() != 0) throw std::runtime_error(job.label + ": prepare failed");
    if (job.power_every > 0) {
        // Port 1 moves on to its next power sample when the model answers 0 for it after an
        // evaluation (the rule element_runner::advance_power follows); the power samples all have
        // the one value, so the step starts again from the first.
        return t.ns_per_sample(
            [&] {
                lean.written = 0;
                lean.offsets[1] = 0;
                for (std::size_t n = 0; n < evaluations; ++n) {
                    lean.offsets[0] = n;
                    e.evaluate();
                    if (e.samples_consumed(1) == 0) ++lean.offsets[1];
                }
            },
            block);
    }
    return t.ns_per_sample(
        [&] {
            // A block's outputs are kept side by side, as the reference host keeps them: a model
            // run a sample at a time writes sample n of the block at n, not over one slot.
            lean.written = 0;
            for (std::size_t n = 0; n < evaluations; ++n) {
                if (job.per_sample) lean.offset = n;
                e.evaluate();
            }
        },
        block);
}

double run_reference(const std::shared_ptr<ormel::host::plugin_library>& library, const model_job& job,
                     const timing& t) {
    ormel::host::element e(library, job.model);
    for (const auto& [name, value] : job.parameters) e.set_parameter(name, value);
    ormel::host::input_port& in = e.input(0);
    in.kind = job.input_kind;
    in.carrier_frequency = job.carrier;
    in.sample_interval = sample_interval;
    const std::size_t evaluations = job.per_sample ? block : 1;
    in.samples = job.per_sample ? test_signal(2 * block) : test_signal(block);
    if (job.power_input) {
        ormel::host::input_port& power = e.input(1);
        power.kind = ORMEL_SIGNAL_REAL;
        power.samples.assign(job.power_every > 0 ? block + 1 : 1, complex_value{power_value, 0.0});
        power.sample_interval = sample_interval * (job.power_every > 0 ? job.power_every : 1);
    }
    e.reserve_output(0, block);
    if (e.prepare() != 0) throw std::runtime_error(job.label + ": prepare failed");
    if (job.power_every > 0) {
        // The power port moved on as the runner moves it, with the answer of hook 22.
        return t.ns_per_sample(
            [&] {
                ormel::host::element::evaluation_run run(e);
                ormel::host::input_port& power = e.input(1);
                power.offset = 0;
                for (std::size_t n = 0; n < evaluations; ++n) {
                    e.input(0).offset = n;
                    run.evaluate();
                    if (run.samples_consumed(1) == 0) ++power.offset;
                }
                e.clear_outputs();
            },
            block);
    }
    // Evaluations in a row, as the host library's runner makes them.
    return t.ns_per_sample(
        [&] {
            ormel::host::element::evaluation_run run(e);
            for (std::size_t n = 0; n < evaluations; ++n) {
                if (job.per_sample) e.input(0).offset = n;
                run.evaluate();
            }
            e.clear_outputs();  // one block's output, within the capacity reserved
        },
        block);
}

// The host library's runner, as every front end drives an element: pushes of a stream's blocks,
// the output appended to the caller's buffer.
constexpr std::size_t runner_push = 1 << 16;

double run_runner(const std::shared_ptr<ormel::host::plugin_library>& library, const model_job& job, const timing& t) {
    auto e = std::make_unique<ormel::host::element>(library, job.model);
    for (const auto& [name, value] : job.parameters) e->set_parameter(name, value);
    ormel::host::element_runner runner(std::move(e), job.label);
    ormel::host::port_attributes signal;
    signal.kind = job.input_kind;
    signal.sample_interval = sample_interval;
    signal.carrier_frequency = job.carrier;
    ormel::host::port_attributes power = signal;
    power.kind = ORMEL_SIGNAL_REAL;
    const std::vector<complex_value> x = test_signal(runner_push);
    // The runner makes the output's room itself, as it does for every front end, placed apart from
    // its inputs.
    std::vector<complex_value> out;
    double ns = 0.0;
    if (job.power_every > 0) {
        // The power streamed as a dataflow simulator's second input gives it, the signal in
        // blocks of the command line's size: before each push, as many power samples as the
        // push's signal spans (and one more), kept topped up so that no evaluation waits.
        constexpr std::size_t streamed_push = 1 << 13;
        power.sample_interval = sample_interval * job.power_every;
        runner.start_streamed_power(signal, power);
        const std::size_t wanted = streamed_push / static_cast<std::size_t>(job.power_every) + 1;
        const std::vector<complex_value> p(wanted, complex_value{power_value, 0.0});
        ns = t.ns_per_sample(
            [&] {
                out.clear();
                for (std::size_t at = 0; at < runner_push; at += streamed_push) {
                    const std::size_t ahead = runner.power_ahead();
                    if (ahead < wanted) runner.append_power(p.data(), wanted - ahead);
                    runner.push(x.data() + at, streamed_push, out);
                }
            },
            runner_push);
    } else {
        runner.start(signal, power,
                     job.power_input ? std::vector<complex_value>{{power_value, 0.0}} : std::vector<complex_value>{});
        ns = t.ns_per_sample(
            [&] {
                out.clear();
                runner.push(x.data(), x.size(), out);
            },
            runner_push);
    }
    runner.teardown();
    return ns;
}

model_job noise_job(const char* model, int kind) {
    return model_job{model, model, {{"NSAMP", block}, {"SNR", 10.0}, {"SEED", 1.0}}, kind};
}

model_job power_job(const char* model, int kind) {
    model_job job{model, model, {{"SNR", 10.0}}, kind};
    job.per_sample = true;
    job.power_input = true;
    return job;
}

// The power model with its power streamed, one power sample per `every` signal samples.
model_job streamed_power_job(const char* model, int kind, int every) {
    model_job job = power_job(model, kind);
    job.label = std::string(model) + " streamed" + (every > 1 ? " 1:" + std::to_string(every) : "");
    job.power_every = every;
    return job;
}

model_job mrfch_job(int paths) {
    model_job job{"mrfch L=" + std::to_string(paths), "mrfch", {{"L", paths}, {"VM", doppler * 1.2}}};
    for (int p = 0; p < paths; ++p) {
        job.parameters.emplace_back("D", fading_spacing * p);
        job.parameters.emplace_back("P", -0.5 * p);
    }
    job.carrier = 900e6;  // VM km/h at 900 MHz is a Doppler of VM / 1.2 Hz
    return job;
}

model_job mrfc_job(int paths) {
    model_job job{"mrfc " + std::to_string(paths) + (paths == 1 ? " path" : " paths"), "mrfc", {{"FD", doppler}}};
    for (int p = 0; p < 12; ++p) {
        job.parameters.emplace_back("T", fading_spacing * p * sample_interval);
        job.parameters.emplace_back("RP", p < paths ? -0.5 * p : -std::numeric_limits<double>::infinity());
    }
    job.carrier = 2e9;
    return job;
}

model_job mnch_job() {
    model_job job{"mnch L=12", "mnch", {{"L", fixed_taps}}};
    for (int k = 0; k < fixed_taps; ++k) {
        job.parameters.emplace_back("D", k);
        job.parameters.emplace_back("GAIN", 1.0 / (1 + k));
        job.parameters.emplace_back("PHASE", 0.3 * k);
    }
    job.per_sample = true;
    return job;
}

model_job indoorch_job() {
    model_job job{"indoorch", "indoorch", {{"DELAY_SPREAD", 5e-6}}};
    job.per_sample = true;
    return job;
}

// Forward, then inverse and the exact scaling by 1/2048, so the values stay finite run after run
// (arithmetic on infinities and NaNs is not what a run measures); FFTW's row does the same.
double transform_time(const timing& t) {
    std::vector<complex_value> x = test_signal(transform_length);
    int direction = +1;
    return t.us_per_call([&] {
        ormel::dravik::complex_fft(x, direction);
        if (direction < 0)
            for (complex_value& v : x)
                v = complex_value{v.re * (1.0 / transform_length), v.im * (1.0 / transform_length)};
        direction = -direction;
    });
}

// --- the floors -----------------------------------------------------------------------------------
// What no exact implementation behind this interface can avoid, measured on this machine in the
// same run: the generator's cost per Gaussian, the calls the interface requires per sample (a model
// reads each input sample twice, asking its kind each time, and writes one output: the five calls
// awgn, cawgn and mnch make) and, for mnch, the chain of dependent additions in path order each
// part of an output sample is.

double gaussian_time(const timing& t) {
    ormel::dravik::random_source generator(1);
    double sink = 0.0;
    const double ns = t.ns_per_sample(
        [&] {
            for (int i = 0; i < block; ++i) sink += generator.next_gaussian();
        },
        block);
    if (sink == 12345.678) std::printf(" ");
    return ns;
}

// The calls reach the callbacks through pointers the compiler cannot see through, as the library's do.
template <class Fn>
Fn opaque(Fn fn) {
    Fn volatile held = fn;
    return held;
}

double calls_time(const timing& t, bool complex) {
    const auto kind = opaque(&lean_kind);
    const auto read_real = opaque(&lean_read_real);
    const auto read_complex = opaque(&lean_read_complex);
    const auto write_real = opaque(&lean_write_real);
    const auto write_complex = opaque(&lean_write_complex);
    lean.input[0] = test_signal(block);
    lean.output.assign(block, complex_value{0.0, 0.0});
    lean.offset = 0;
    const int port = 0;
    return t.ns_per_sample(
        [&] {
            lean.written = 0;
            for (int i = 0; i < block; ++i) {
                if (complex) {
                    (void)kind(&port);
                    const complex_value a = read_complex(&port, &i);
                    (void)kind(&port);
                    const complex_value b = read_complex(&port, &i);
                    const double re = a.re + b.re, im = a.im + b.im;
                    write_complex(&port, &re, &im);
                } else {
                    (void)kind(&port);
                    const double a = read_real(&port, &i);
                    (void)kind(&port);
                    const double v = a + read_real(&port, &i);
                    write_real(&port, &v);
                }
            }
        },
        block);
}

// Each part of an output sample is fixed_taps products added in path order, and one evaluation per
// sample with the calls between leaves no room to overlap one sample's additions with the next's:
// the floor is fixed_taps dependent additions per sample (the two parts side by side).
double chain_time(const timing& t) {
    std::vector<double> re(block * fixed_taps), im(block * fixed_taps);
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = std::sin(0.01 * static_cast<double>(i));
        im[i] = std::cos(0.013 * static_cast<double>(i));
    }
    double sr = 0.0, si = 0.0;
    const double ns = t.ns_per_sample(
        [&] {
            for (std::size_t i = 0; i < re.size(); ++i) {
                sr += re[i];
                si += im[i];
            }
        },
        block);
    if (sr == si) std::printf(" ");
    return ns;
}

// --- the records -----------------------------------------------------------------------------------

int usage() {
    std::fprintf(stderr, "usage: side_by_side [--runs N] [--seconds S] [--profile JOB] [--texts]\n");
    return 2;
}

// The jobs by name, for --profile: one job through one host, alone, for a profiler to watch.
std::vector<std::pair<std::string, model_job>> named_jobs() {
    return {{"awgn", noise_job("awgn", ORMEL_SIGNAL_REAL)},
            {"cawgn", noise_job("cawgn", ORMEL_SIGNAL_COMPLEX)},
            {"awgnip", power_job("awgnip", ORMEL_SIGNAL_REAL)},
            {"cawgnip", power_job("cawgnip", ORMEL_SIGNAL_COMPLEX)},
            {"awgnip_streamed", streamed_power_job("awgnip", ORMEL_SIGNAL_REAL, 1)},
            {"awgnip_streamed8", streamed_power_job("awgnip", ORMEL_SIGNAL_REAL, 8)},
            {"cawgnip_streamed", streamed_power_job("cawgnip", ORMEL_SIGNAL_COMPLEX, 1)},
            {"cawgnip_streamed8", streamed_power_job("cawgnip", ORMEL_SIGNAL_COMPLEX, 8)},
            {"mrfch1", mrfch_job(1)},
            {"mrfch12", mrfch_job(fading_paths)},
            {"mrfc1", mrfc_job(1)},
            {"mrfc12", mrfc_job(fading_paths)},
            {"mnch", mnch_job()},
            {"indoorch", indoorch_job()}};
}

// Each named job as the front ends take it, one line each: name, element text, input kind (real or
// complex), sample interval, carrier frequency, power value (0: no power input) and signal samples per power
// sample (0: the power port held), tab-separated, so that a driver runs through ormel-host and Python exactly
// the jobs measured here.
void print_texts() {
    for (const auto& [name, job] : named_jobs()) {
        std::string text = job.model;
        std::vector<std::string> names;
        for (const auto& parameter : job.parameters)
            if (std::find(names.begin(), names.end(), parameter.first) == names.end()) names.push_back(parameter.first);
        for (const std::string& n : names) {
            text += " " + n + "=";
            bool first = true;
            for (const auto& [pn, value] : job.parameters) {
                if (pn != n) continue;
                char v[40];
                std::snprintf(v, sizeof v, "%.17g", value);
                text += (first ? "" : ",") + std::string(v);
                first = false;
            }
        }
        std::printf("%s\t%s\t%s\t%.17g\t%.17g\t%.17g\t%d\n", name.c_str(), text.c_str(),
                    job.input_kind == ORMEL_SIGNAL_REAL ? "real" : "complex", sample_interval, job.carrier,
                    job.power_input ? power_value : 0.0, job.power_every);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    timing t;
    std::string profile;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            t.runs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            t.run_seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--profile") && i + 1 < argc) {
            profile = argv[++i];
        } else if (!std::strcmp(argv[i], "--texts")) {
            print_texts();
            return 0;
        } else {
            return usage();
        }
    }
    if (t.runs < 1 || !(t.run_seconds > 0)) return usage();

    const lean_library lean_lib(ORMEL_LIBRARY_PATH);
    const auto reference_lib = ormel::host::plugin_library::load(ORMEL_LIBRARY_PATH);
    if (!profile.empty()) {
        // "NAME" runs the lean host, "NAME@reference" the reference host, "NAME@runner" the host
        // library's runner, for `runs` runs; "NAME@all" the three in turn, `runs` rounds, with the
        // least of each.
        const std::size_t at = profile.find('@');
        const std::string name = profile.substr(0, at);
        for (const auto& [job_name, job] : named_jobs()) {
            if (job_name != name) continue;
            const std::string host = at == std::string::npos ? "" : profile.substr(at + 1);
            if (host == "all") {
                const timing once{1, t.run_seconds};
                double lean = 1e300, reference = 1e300, runner = 1e300;
                for (int r = 0; r < t.runs; ++r) {
                    lean = std::min(lean, run_lean(lean_lib, job, once));
                    reference = std::min(reference, run_reference(reference_lib, job, once));
                    runner = std::min(runner, run_runner(reference_lib, job, once));
                }
                std::printf("%s: lean %.2f, reference %.2f (%.3f), runner %.2f (%.3f) ns per sample\n", name.c_str(),
                            lean, reference, reference / lean, runner, runner / lean);
                return 0;
            }
            if (!host.empty() && host != "reference" && host != "runner") return usage();
            const double ns = host.empty()          ? run_lean(lean_lib, job, t)
                              : host == "reference" ? run_reference(reference_lib, job, t)
                                                    : run_runner(reference_lib, job, t);
            std::printf("%s: %.2f ns per sample\n", profile.c_str(), ns);
            return 0;
        }
        return usage();
    }
    // One record a line, tab-separated, for bench/compare to gather over its rounds: "lean" or
    // "reference" with the job and ns per sample; "floor" with what it is and ns; "transform" with
    // µs per transform; "peer" with the job group, the peer, its figure, whether it is ranked and
    // where it does less than the library.
    for (const auto& [name, job] : named_jobs()) {
        std::printf("lean\t%s\t%.4g\n", name.c_str(), run_lean(lean_lib, job, t));
        std::printf("reference\t%s\t%.4g\n", name.c_str(), run_reference(reference_lib, job, t));
    }
    std::printf("floor\tgaussian\t%.4g\n", gaussian_time(t));
    std::printf("floor\tcalls_real\t%.4g\n", calls_time(t, false));
    std::printf("floor\tcalls_complex\t%.4g\n", calls_time(t, true));
    std::printf("floor\tchain\t%.4g\n", chain_time(t));
    std::printf("transform\tcomplex_fft\t%.4g\n", transform_time(t));

    peer_results peers;
    measure_itpp(t, peers);
    measure_liquid(t, peers);
    measure_gnuradio(t, peers);
    measure_fftw(t, peers);
    const std::pair<const char*, const std::vector<measurement>*> groups[] = {
        {"awgn", &peers.awgn},
        {"cawgn", &peers.cawgn},
        {"flat", &peers.flat},
        {"twelve_path", &peers.twelve_path},
        {"fixed_multipath", &peers.fixed_multipath},
        {"transform", &peers.transform}};
    for (const auto& [group, list] : groups)
        for (const measurement& m : *list)
            std::printf("peer\t%s\t%s\t%.4g\t%d\t%s\n", group, m.who.c_str(), m.value, m.ranked ? 1 : 0,
                        m.note.c_str());
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "side_by_side: %s\n", error.what());
    return 1;
}
