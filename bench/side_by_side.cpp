// The side-by-side benchmark: each job through a lean host, through the reference host, and through
// every peer library built in, printed as one table with the ratio to the fastest peer.
//
// The lean host drives the plug-in through its binary interface alone, with callbacks that index
// plain arrays and count nothing: what it measures is the library's own cost plus the calls the
// interface requires. The reference host is host/lib, as ormel-host runs it.
#include "side_by_side.hpp"

#include <dlfcn.h>
#include <ormel_channels/ormel_channels.h>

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
#include "reference_host.hpp"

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
    lean_element(const lean_library& library, const char* model) : library_(library) {
        handle_ = library.create(model, false, 0, 0);
        if (!handle_) throw std::runtime_error(std::string("no model ") + model);
        const auto install = library.hook<ormel_hook_set_host_callback_fn>(ORMEL_HOOK_SET_HOST_CALLBACK);
        const auto set = [&](unsigned type, auto fn) { install(handle_, type, reinterpret_cast<void (*)(void)>(fn)); };
        set(ORMEL_CALLBACK_READ_COMPLEX_INPUT, lean_read_complex);
        set(ORMEL_CALLBACK_READ_REAL_INPUT, lean_read_real);
        set(ORMEL_CALLBACK_WRITE_REAL_OUTPUT, lean_write_real);
        set(ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT, lean_write_complex);
        set(ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL, lean_interval);
        set(ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL, lean_set_interval);
        set(ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY, lean_carrier);
        set(ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY, lean_set_carrier);
        set(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT, lean_count);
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
};

std::vector<complex_value> test_signal(std::size_t n) {
    std::vector<complex_value> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = complex_value{std::sin(0.01 * i), std::cos(0.013 * i)};
    return x;
}

double run_lean(const lean_library& library, const model_job& job, const timing& t) {
    lean_element e(library, job.model);
    for (const auto& [name, value] : job.parameters) e.set(name, value);
    lean.kind[0] = job.input_kind;
    lean.carrier[0] = job.carrier;
    lean.offset = 0;
    const std::size_t evaluations = job.per_sample ? block : 1;
    lean.input[0] = job.per_sample ? test_signal(2 * block) : test_signal(block);
    lean.input[1].assign(block, complex_value{2.0, 0.0});
    lean.output.assign(block, complex_value{0.0, 0.0});
    if (e.prepare() != 0) throw std::runtime_error(job.label + ": prepare failed");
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
        power.samples.assign(1, complex_value{2.0, 0.0});
        power.sample_interval = sample_interval;
    }
    e.reserve_output(0, block);
    if (e.prepare() != 0) throw std::runtime_error(job.label + ": prepare failed");
    return t.ns_per_sample(
        [&] {
            for (std::size_t n = 0; n < evaluations; ++n) {
                if (job.per_sample) e.input(0).offset = n;
                e.evaluate();
            }
            e.clear_outputs();  // one block's output, within the capacity reserved
        },
        block);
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

// --- the table ------------------------------------------------------------------------------------

std::string number(double v) {
    if (v < 0) return "missing";
    char text[32];
    std::snprintf(text, sizeof text, v < 10 ? "%.2f" : "%.1f", v);
    return text;
}

const measurement* fastest(const std::vector<measurement>& peers) {
    const measurement* best = nullptr;
    for (const measurement& m : peers)
        if (m.ranked && m.value >= 0 && (!best || m.value < best->value)) best = &m;
    return best;
}

std::string peer_cell(const std::vector<measurement>& peers) {
    std::string cell;
    for (const measurement& m : peers) {
        if (!cell.empty()) cell += "; ";
        cell += m.who + " " + number(m.value);
        if (m.value >= 0 && (!m.note.empty() || !m.ranked))
            cell += " (" + m.note + (m.ranked ? "" : m.note.empty() ? "not ranked" : "; not ranked") + ")";
    }
    return cell.empty() ? "none" : cell;
}

struct row {
    std::string job;
    std::vector<std::pair<std::string, double>> ours_lean;  // label, value
    std::vector<double> ours_reference;
    const std::vector<measurement>* peers;
    std::string goal;
};

void print_row(const row& r) {
    std::string lean_cell, reference_cell, ratio_cell;
    const measurement* best = fastest(*r.peers);
    for (std::size_t i = 0; i < r.ours_lean.size(); ++i) {
        const std::string sep = i ? "; " : "";
        lean_cell += sep + r.ours_lean[i].first + " " + number(r.ours_lean[i].second);
        if (i < r.ours_reference.size()) reference_cell += sep + number(r.ours_reference[i]);
        ratio_cell += sep + (best ? number(r.ours_lean[i].second / best->value) : std::string("missing"));
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.job.c_str(), lean_cell.c_str(), reference_cell.c_str(),
                peer_cell(*r.peers).c_str(), best ? best->who.c_str() : "missing", ratio_cell.c_str(), r.goal.c_str());
}

int usage() {
    std::fprintf(stderr, "usage: side_by_side [--runs N] [--seconds S] [--profile JOB]\n");
    return 2;
}

// The jobs by name, for --profile: one job through one host, alone, for a profiler to watch.
std::vector<std::pair<std::string, model_job>> named_jobs() {
    return {{"awgn", noise_job("awgn", ORMEL_SIGNAL_REAL)},
            {"cawgn", noise_job("cawgn", ORMEL_SIGNAL_COMPLEX)},
            {"awgnip", power_job("awgnip", ORMEL_SIGNAL_REAL)},
            {"cawgnip", power_job("cawgnip", ORMEL_SIGNAL_COMPLEX)},
            {"mrfch1", mrfch_job(1)},
            {"mrfch12", mrfch_job(fading_paths)},
            {"mrfc1", mrfc_job(1)},
            {"mrfc12", mrfc_job(fading_paths)},
            {"mnch", mnch_job()},
            {"indoorch", indoorch_job()}};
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
        } else {
            return usage();
        }
    }
    if (t.runs < 1 || !(t.run_seconds > 0)) return usage();

    const lean_library lean_lib(ORMEL_LIBRARY_PATH);
    const auto reference_lib = ormel::host::plugin_library::load(ORMEL_LIBRARY_PATH);
    if (!profile.empty()) {
        // "NAME" runs the lean host, "NAME@reference" the reference host, for `runs` runs.
        const std::size_t at = profile.find('@');
        const std::string name = profile.substr(0, at);
        for (const auto& [job_name, job] : named_jobs()) {
            if (job_name != name) continue;
            const double ns =
                at == std::string::npos ? run_lean(lean_lib, job, t) : run_reference(reference_lib, job, t);
            std::printf("%s: %.2f ns per sample\n", profile.c_str(), ns);
            return 0;
        }
        return usage();
    }
    const auto both = [&](const model_job& job) {
        return std::pair<double, double>{run_lean(lean_lib, job, t), run_reference(reference_lib, job, t)};
    };

    peer_results peers;
    measure_itpp(t, peers);
    measure_liquid(t, peers);
    measure_gnuradio(t, peers);
    measure_fftw(t, peers);

    const auto awgn = both(noise_job("awgn", ORMEL_SIGNAL_REAL));
    const auto cawgn = both(noise_job("cawgn", ORMEL_SIGNAL_COMPLEX));
    const auto mrfch1 = both(mrfch_job(1));
    const auto mrfc1 = both(mrfc_job(1));
    const auto mrfch12 = both(mrfch_job(fading_paths));
    const auto mrfc12 = both(mrfc_job(fading_paths));
    const auto mnch = both(mnch_job());
    const double transform = transform_time(t);

    std::printf(
        "ns per output sample (transform: µs per 2048-point transform); blocks of %d; median of %d runs; "
        "ratio = ours through the lean host / fastest ranked peer\n\n",
        block, t.runs);
    std::printf("| job | ours, lean host | ours, reference host | peers | fastest peer | ratio | goal |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    print_row({"real AWGN 10 dB, measured block power", {{"awgn", awgn.first}}, {awgn.second}, &peers.awgn, "≤ 1.0"});
    print_row({"complex AWGN", {{"cawgn", cawgn.first}}, {cawgn.second}, &peers.cawgn, "≤ 0.75"});
    print_row({"flat Rayleigh, 1 MHz sampling, FD 100 Hz",
               {{"mrfch L=1", mrfch1.first}, {"mrfc 1 path", mrfc1.first}},
               {mrfch1.second, mrfc1.second},
               &peers.flat,
               "mrfch ≤ 1.0; mrfc ≤ 2.0"});
    print_row({"12-path Rayleigh, same rates",
               {{"mrfch L=12", mrfch12.first}, {"mrfc 12 paths", mrfc12.first}},
               {mrfch12.second, mrfc12.second},
               &peers.twelve_path,
               "mrfch ≤ 0.5; mrfc ≤ 1.0"});
    print_row({"fixed 12-tap multipath",
               {{"mnch L=12", mnch.first}},
               {mnch.second},
               &peers.fixed_multipath,
               "≤ 1.0 of GNU Radio's"});
    print_row({"2048-point complex transform (µs)", {{"complex_fft", transform}}, {}, &peers.transform, "≤ 1.5"});

    // The reference host's cost over the lean host's, model by model.
    std::printf("\n| model | lean host | reference host | reference / lean (goal ≤ 1.15) |\n|---|---|---|---|\n");
    const auto overhead = [&](const std::string& label, std::pair<double, double> m) {
        std::printf("| %s | %s | %s | %.2f |\n", label.c_str(), number(m.first).c_str(), number(m.second).c_str(),
                    m.second / m.first);
    };
    overhead("awgn", awgn);
    overhead("awgnip", both(power_job("awgnip", ORMEL_SIGNAL_REAL)));
    overhead("cawgn", cawgn);
    overhead("cawgnip", both(power_job("cawgnip", ORMEL_SIGNAL_COMPLEX)));
    overhead("indoorch", both(indoorch_job()));
    overhead("mnch L=12", mnch);
    overhead("mrfc 12 paths", mrfc12);
    overhead("mrfch L=12", mrfch12);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "side_by_side: %s\n", error.what());
    return 1;
}
