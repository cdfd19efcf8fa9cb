// Once a run is going, an evaluation allocates nothing: a host calls evaluate millions of times,
// often on a real-time path. This program replaces the global allocation functions, and the plug-in
// it loads resolves operator new to them, so every allocation the library makes is seen here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "model_runs.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace ormel::testing;

// Long enough for the fading models to go through several blocks of every path (a block of fading
// samples lasts at most about 2048 output samples at these settings).
constexpr int evaluations_counted = 12;

long allocations_while_evaluating(ormel::host::element& e) {
    long total = 0;
    for (int i = 0; i < evaluations_counted; ++i) {
        // The host keeps its output storage, so the samples it records allocate nothing either.
        e.clear_outputs();
        counting = true;
        const long before = allocations.load();
        const int answer = e.evaluate();
        total += allocations.load() - before;
        counting = false;
        EXPECT_EQ(answer, 0);
    }
    return total;
}

TEST(Allocations, CountingSeesTheLibrarysAllocations) {
    // Creating an element allocates inside the plug-in only: proves the replacement reaches it.
    const auto& exports = plugin()->exports();
    const auto names = plugin()->model_names();
    if (names.empty()) GTEST_SKIP() << "no models";
    counting = true;
    const long before = allocations.load();
    void* element = exports.get_element_handle(names.front().c_str(), false, 0, 0);
    const long seen = allocations.load() - before;
    counting = false;
    exports.destroy_element(element);
    EXPECT_GT(seen, 0);
}

TEST(Allocations, EvaluateAllocatesNothingOnceARunIsGoing) {
    for (const auto& model : plugin()->model_names()) {
        auto e = start_run(model);
        ASSERT_EQ(e->prepare(), 0) << model;
        // The first evaluation after prepare may size buffers that depend on the host's signals.
        ASSERT_EQ(e->evaluate(), 0) << model;
        EXPECT_EQ(allocations_while_evaluating(*e), 0) << model;
        // A second run after teardown is a run like the first.
        e->teardown();
        ASSERT_EQ(e->prepare(), 0) << model;
        ASSERT_EQ(e->evaluate(), 0) << model;
        EXPECT_EQ(allocations_while_evaluating(*e), 0) << model << " after a new prepare";
    }
}

// The second plug-in, its paths interpolated and whole, a direct component turning, at a rate whose
// fading needs a new block every few evaluations.
TEST(Allocations, SecondPluginEvaluatesWithoutAllocating) {
    auto library = ormel::host::plugin_library::load(ORMEL_TDL_LIBRARY_PATH);
    ormel::host::element e(library, "tdl");
    e.set_parameter("FD", 300);
    e.set_parameter("K", 6);
    e.set_parameter("THETA", 30);
    e.append_vector_parameter("T", {0, 0.35e-3, 2e-3});
    e.append_vector_parameter("P", {0, -3, -6});
    e.append_vector_parameter("DOPPLER", {0, 2, 3});
    feed(e, 0, test_signal(1024, 1.0, 0.0, 9), ORMEL_SIGNAL_COMPLEX);
    e.input(0).sample_interval = 1e-4;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(e.prepare(), 0);
        ASSERT_EQ(e.evaluate(), 0);
        EXPECT_EQ(allocations_while_evaluating(e), 0) << "run " << run;
        e.teardown();
    }
}

}  // namespace
