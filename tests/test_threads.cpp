// Many elements on many threads at once, as a host that runs its circuit in parallel does: the
// library's shared state (registry, parameter tables, the platform generator indoorch draws from)
// must survive it, and each element's results must not depend on what runs beside it.
//
// Built on its own under ThreadSanitizer (make test-tsan), where any data race fails the run. Every
// test runs in a fresh process, so "first use" below really is the first use of each table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ormel_channels/model_descriptors.hpp>
#include <string>
#include <thread>
#include <vector>

#include "model_runs.hpp"

namespace {

using namespace ormel::testing;

constexpr int thread_count = 16;
constexpr int evaluations = 6;

// Releases all threads at once, so that first uses really overlap.
class start_line {
public:
    explicit start_line(int parties) : waiting_(parties) {}
    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            released_.notify_all();
            return;
        }
        released_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int waiting_;
};

void on_threads(const std::function<void(int)>& body) {
    start_line line(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            line.arrive_and_wait();
            body(t);
        });
    for (auto& thread : threads) thread.join();
}

std::vector<std::string> models() { return plugin()->model_names(); }

// Every parameter name some model knows, and one none does.
const std::vector<std::string> parameter_names = [] {
    std::vector<std::string> names;
    for (const char* name : ormel::models::every_parameter_name()) names.push_back(name);
    names.push_back("UNKNOWN");
    return names;
}();

// The bits of everything an element wrote in a run, for comparing runs.
std::vector<double> run_and_collect(const std::string& model) {
    auto e = start_run(model);
    std::vector<double> bits;
    e->propagate_sample_interval();
    e->propagate_carrier_frequency();
    bits.push_back(e->prepare());
    for (int i = 0; i < evaluations; ++i) bits.push_back(e->evaluate());
    bits.push_back(e->teardown());
    for (const auto& out : e->outputs)
        for (const auto& x : out.samples) {
            bits.push_back(x.re);
            bits.push_back(x.im);
        }
    return bits;
}

bool same_run(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return same_bits(x, y); });
}

TEST(Threads, ElementsOfEveryModelRunAtOnceAndAgreeWithARunAlone) {
    // indoorch draws its taps from the platform generator, shared by all elements, so its results
    // depend on the interleaving; it runs here for the races, not for the comparison.
    std::vector<std::vector<double>> alone;
    for (const auto& m : models()) alone.push_back(run_and_collect(m));

    std::vector<int> mismatches(thread_count, 0);
    on_threads([&](int t) {
        const auto names = models();
        for (std::size_t k = 0; k < names.size(); ++k) {
            // Each thread starts at another model, so different models also overlap.
            const std::size_t i = (k + static_cast<std::size_t>(t)) % names.size();
            const auto together = run_and_collect(names[i]);
            if (names[i] != "indoorch" && !same_run(together, alone[i])) ++mismatches[t];
        }
    });
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Threads, FirstUseOfEveryParameterTableAnswersAlikeOnAllThreads) {
    // One row per thread: every answer of hooks 28, 30 and 31 for every model and name.
    std::vector<std::vector<std::string>> answers(thread_count);
    on_threads([&](int t) {
        for (const auto& m : models()) {
            auto e = make_element(m);
            // Half the threads describe first, half set first: both paths build the tables.
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& name : parameter_names) {
                    if ((pass == 0) == (t % 2 == 0))
                        answers[t].push_back(m + " " + name + " " + e->describe_parameter(name));
                    else
                        answers[t].push_back(m + " " + name + " " + std::to_string(e->set_parameter(name, 1.0)) + " " +
                                             std::to_string(e->parameter_kind(name)));
                }
        }
    });
    // Rows of threads with the same parity made the same calls in the same order.
    for (int t = 2; t < thread_count; ++t) EXPECT_EQ(answers[t], answers[t % 2]) << "thread " << t;
}

TEST(Threads, RegistryExportsAnswerAlikeOnAllThreads) {
    const auto& exports = plugin()->exports();
    const int count = exports.num_models_supported();
    const auto names = models();
    std::vector<int> wrong(thread_count, 0);
    on_threads([&](int t) {
        for (int round = 0; round < 50; ++round) {
            if (exports.num_models_supported() != count) ++wrong[t];
            for (int i = 0; i < count; ++i) {
                const char* name = exports.model_name(i);
                if (name == nullptr || names[static_cast<std::size_t>(i)] != name) {
                    ++wrong[t];
                    continue;
                }
                std::string upper = name;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                void* element = exports.get_element_handle((round + t) % 2 ? upper.c_str() : name, false, 0, 0);
                if (element == nullptr) ++wrong[t];
                exports.destroy_element(element);
            }
            if (exports.get_element_handle("no such model", true, 1, 2) != nullptr) ++wrong[t];
        }
    });
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(Threads, IndoorchElementsPrepareAtOnce) {
    const auto names = models();
    if (std::find(names.begin(), names.end(), "indoorch") == names.end()) GTEST_SKIP() << "no indoorch";
    // Every tap is (w, w) times a positive envelope with w in [0, 1): finite, equal parts, and the
    // output of an impulse is the taps, whatever order the elements drew in.
    std::vector<int> bad(thread_count, 0);
    on_threads([&](int t) {
        for (int round = 0; round < 4; ++round) {
            auto e = make_element("indoorch");
            e->set_parameter("DELAY_SPREAD", 5e-8);
            std::vector<complex_value> impulse(1, complex_value{1.0, 0.0});
            feed(*e, 0, impulse, ORMEL_SIGNAL_COMPLEX);
            e->input(0).sample_interval = 1e-8;
            if (e->prepare() != 0) ++bad[t];
            if (e->evaluate() != 0) ++bad[t];
            const auto& out = e->output(0).samples;
            if (out.size() != 1 || !std::isfinite(out[0].re) || !same_bits(out[0].re, out[0].im) || out[0].re < 0.0)
                ++bad[t];
        }
    });
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
