// The model-facing framework through the binary interface: registry, hook table, base-class
// defaults, propagation, callback table, parameter rules and hook adapters. The models here are
// defined and registered by this test program, which links the framework in-process.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <thread>
#include <type_traits>

#include "framework/deferred_run.hpp"
#include "framework/parameter_values.hpp"
#include "host_fixture.hpp"
#include "library/model_registry.hpp"

namespace ormel::dravik {
namespace {

// Overrides nothing: every hook answers the base class's default.
class bare final : public system_model_base {};

// Two inputs, numbered resistances, ranged and unranged parameters, a vector parameter. evaluate
// echoes input 0 sample 0 to output 0, the vector to output 1 and its scalars to output 2.
class probe final : public system_model_base {
public:
    // Keys RIN1, RIN2 and ROUT must exist here, because the resistance hooks look ports up in this
    // store. It is separate from the member rin1, so setting the parameter RIN1 leaves the answer
    // for port 0 at DBL_MAX.
    probe() {
        resistances["RIN1"] = DBL_MAX;
        resistances["RIN2"] = DBL_MAX;
        resistances["ROUT"] = 0.0;
    }
    static const ormel::parameter_table& parameter_table();

    int num_inputs() override { return 2; }
    // Ports count from 0 and keys from 1: port 0 reads RIN1 and port 1 reads RIN2. Port 2 has no
    // key, and the tests expect 0.0 for it.
    double get_input_resistance(const int* port) override { return input_resistance(resistances, port, true); }
    double get_output_resistance(const int*) override { return output_resistance(resistances); }
    // The match is exact, and the pointer leads to the element's own vector, so the vector hooks
    // change v in place. Null for another name means there is no such vector and leaves everything
    // as it was.
    std::vector<double>* find_vector_parameter(const std::string& name) override { return name == "V" ? &v : nullptr; }
    std::vector<std::string>* find_text_vector_parameter(const std::string& name) override {
        return name == "TV" ? &tv : nullptr;
    }
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override {
        return describe_parameter_range(parameter_table(), name);
    }
    int get_parameter_kind(const std::string& name) override { return name == "V" ? 32 : 16; }
    // The opaque hooks record which operation they reached and the words it was given.
    void action_8(const opaque_words& w) override { record(8, w); }
    // The comma operator records the call first and then answers the hook's own number, so a test
    // can check both the answer and the operation reached.
    int query_9(const opaque_words& w) override { return record(9, w), 9; }
    int query_11(const opaque_words& w) override { return record(11, w), 11; }
    int query_10(const opaque_words& w) override { return record(10, w), 10; }
    double query_12(const opaque_words& w) override { return record(12, w), 12.5; }
    bool query_16(const opaque_words& w) override { return record(16, w), true; }
    bool query_15(const opaque_words& w) override { return record(15, w), true; }
    int query_32(const opaque_words& w) override { return record(32, w), 32; }
    // The reference to an array of 13 makes the length part of the type, so copying up to words +
    // 13 stays inside it.
    void action_18(const std::string& name, const std::uintptr_t (&words)[13]) override {
        reached = 18;
        reached_name = name;
        reached_words.assign(words, words + 13);
    }
    // The vector is scaled before the answer is known, so a negative x gives changed values
    // together with false. That lets a test show that the caller's array is left alone on false.
    bool rewrite_values(std::vector<double>& values, double x) override {
        rewritten_size = values.size();
        for (double& value : values) value *= x;
        return x >= 0.0;
    }
    // A nonzero FAIL makes this throw, which is how a test drives an exception through a hook and
    // then switches it off again.
    int prepare() override {
        if (fail != 0.0) throw std::bad_alloc();
        return 0;
    }
    // The tests index output 2 by position: 0 is snr, 1 is count, 2 is free_value and 3 is
    // rewritten_size. Adding or moving a value here shifts those indices.
    int evaluate() override {
        callbacks.write_complex_output(0, callbacks.read_input(0, 0).as_complex());
        for (double value : v) callbacks.write_real_output(1, value);
        for (double value : {snr, double(count), free_value, double(rewritten_size)})
            callbacks.write_real_output(2, value);
        return 0;
    }

    double snr = 10.0;
    // Written by the parameter RIN1 only; no resistance hook reads it.
    double rin1 = DBL_MAX;
    double long_range = 1.0;
    std::int32_t count = 7;
    double free_value = 0.0;
    double fail = 0.0;
    std::vector<double> v;
    std::vector<std::string> tv;
    // Starts at 99 so that a later 0 proves rewrite_values ran with an empty vector, rather than
    // not having run at all.
    std::size_t rewritten_size = 99;
    port_resistances resistances;
    // No hook has the number -1, so this value means that none of the recording operations has
    // been reached.
    int reached = -1;
    std::string reached_name;
    std::vector<std::uintptr_t> reached_words;

private:
    void record(int hook, const opaque_words& w) {
        reached = hook;
        reached_words.assign(w.word, w.word + 5);
    }
};

// Binds each scalar name to its member through a member pointer. V and TV are left out, so setting
// V as a scalar answers 1, the same answer an unknown name gets.
const scalar_parameter<probe> probe_parameters[] = {
    integer_parameter<&probe::count>("COUNT"),  real_parameter<&probe::fail>("FAIL"),
    real_parameter<&probe::free_value>("FREE"), real_parameter<&probe::long_range>("LONG"),
    real_parameter<&probe::rin1>("RIN1"),       real_parameter<&probe::snr>("SNR"),
};

// The table is a function-local static, so it is built on first use and C++ guarantees one
// initialisation even when several threads arrive together. The concurrent registry test depends
// on this when it asks for the range of SNR.
const ormel::parameter_table& probe::parameter_table() {
    static const ormel::parameter_table table = [] {
        ormel::parameter_table t;
        // FREE and FAIL get no entry: they accept any value, NaN included, and their range text is
        // empty.
        t["SNR"] = ormel::make_bounds('[', -200, ']', 200);
        t["RIN1"] = ormel::make_bounds('[', 0, ']', DBL_MAX);
        // The round bracket excludes 0.1 itself, and it appears again as the first character of
        // the range text.
        t["LONG"] = ormel::make_bounds('(', 0.1, ']', DBL_MAX);
        t["COUNT"] = ormel::make_bounds('[', 1, ']', 2147483647);
        return t;
    }();
    return table;
}

// Answers 0 for a value in range, 2 for one out of range that is stored all the same, and 1 for a
// name missing from probe_parameters.
int probe::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, probe_parameters, parameter_table(), name, value);
}

// Construction cannot succeed, so asking the registry for this model exercises the path where
// building an element runs out of memory.
class exploding final : public system_model_base {
public:
    exploding() { throw std::bad_alloc(); }
};

// These objects register the models during static initialisation, before any test runs. The
// mixed-case name is deliberate input for the registry test, which expects it back as bare_model.
const model_registration<bare> bare_registration{"Bare_Model"};
const model_registration<probe> probe_registration{"probe"};
const model_registration<exploding> exploding_registration{"exploding"};

// --- the run set up at the first evaluation -------------------------------------------------------

TEST(DeferredRun, SetsUpOnceAfterArmingAndARefusalLastsUntilTheNextArming) {
    // Counts set-ups over the whole test. Both lambdas raise it before they answer, so a refused
    // set-up counts too.
    int set_ups = 0;
    const auto accept = [&] { return ++set_ups, true; };
    const auto refuse = [&] { return ++set_ups, false; };
    deferred_run run;
    EXPECT_FALSE(run.can_evaluate());
    EXPECT_FALSE(run.start_once(accept));  // never prepared
    EXPECT_EQ(set_ups, 0);

    run.arm();
    EXPECT_TRUE(run.can_evaluate());
    EXPECT_TRUE(run.start_once(accept));
    // The second start answers true from the remembered result without calling accept, which is
    // why the count stays at 1.
    EXPECT_TRUE(run.start_once(accept));
    EXPECT_EQ(set_ups, 1);

    // Arming again discards the earlier success, so the next start has to run a set-up once more.
    run.arm();
    EXPECT_FALSE(run.start_once(refuse));
    EXPECT_FALSE(run.can_evaluate());
    EXPECT_FALSE(run.start_once(accept));  // refused: no second set-up
    EXPECT_EQ(set_ups, 2);

    run.arm();
    // This lambda throws without touching the counter. The count of 2 checked below therefore
    // shows that the later start did not call accept.
    EXPECT_THROW(run.start_once([]() -> bool { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_FALSE(run.can_evaluate());  // a set-up cut short leaves the run refused
    EXPECT_FALSE(run.start_once(accept));
    EXPECT_EQ(set_ups, 2);

    run.arm();
    EXPECT_TRUE(run.start_once(accept));
    // Stopping ends a run that had been set up successfully; after that a start answers false and
    // the count stays at 3 until another arming.
    run.stop();
    EXPECT_FALSE(run.can_evaluate());
    EXPECT_FALSE(run.start_once(accept));
    EXPECT_EQ(set_ups, 3);
}

}  // namespace
}  // namespace ormel::dravik

namespace {

using ormel::host::element;
using ormel::host::library_exports;
using ormel::host::plugin_library;
using ormel::testing::complex_value;

// Wraps the exported functions linked into this program as if they came from a loaded library. The
// static is initialised once, so all elements made here share one plugin_library.
std::shared_ptr<plugin_library> in_process() {
    static const auto library = [] {
        library_exports e;
        e.num_models_supported = num_models_supported;
        e.model_name = model_name;
        e.get_element_handle = get_element_handle;
        e.destroy_element = destroy_element;
        e.get_model_hook_server = get_model_hook_server;
        e.get_version = get_version;
        e.get_build_type = get_build_type;
        e.get_compiler_name = get_compiler_name;
        return plugin_library::in_process(e);
    }();
    return library;
}

std::unique_ptr<element> make(const std::string& name) {
    return std::make_unique<element>(in_process(), name, true, true);
}

std::vector<double> real_parts(const ormel::host::output_port& out) {
    std::vector<double> values;
    for (const complex_value& s : out.samples) values.push_back(s.re);
    return values;
}

}  // namespace

TEST(Registry, NamesInByteOrderOfLowerCaseKeys) {
    // The models register as bare, probe, exploding, so the expected order shows that the list is
    // sorted by key and does not follow registration. Another registration in this program would
    // change the count and possibly the indices.
    ASSERT_EQ(num_models_supported(), 3);
    EXPECT_STREQ(model_name(0), "bare_model");
    EXPECT_STREQ(model_name(1), "exploding");
    EXPECT_STREQ(model_name(2), "probe");
}

TEST(Registry, IndexOutsideTheModelsHasNoName) {
    EXPECT_EQ(model_name(3), nullptr);
    EXPECT_EQ(model_name(-1), nullptr);
    EXPECT_EQ(model_name(2147483647), nullptr);
}

TEST(Registry, LookupFoldsAsciiCaseOnly) {
    for (const char* name : {"probe", "PROBE", "PrObE", "bare_MODEL"}) {
        void* handle = get_element_handle(name, false, 0, 0);
        EXPECT_NE(handle, nullptr) << name;
        destroy_element(handle);
    }
    // A name must match as a whole: spaces are not trimmed, a prefix such as prob does not count,
    // and the two bytes after probe are a non-ASCII letter in UTF-8 that makes it a different
    // name.
    for (const char* name : {"probe ", "", " probe", "prob", "probe\xC3\x89", "unknown"}) {
        EXPECT_EQ(get_element_handle(name, false, 0, 0), nullptr) << name;
        EXPECT_EQ(get_element_handle(name, true, 1, 2), nullptr) << name;
    }
}

TEST(Registry, AllocationFailureWhileBuildingGivesNoElement) {
    EXPECT_EQ(get_element_handle("exploding", false, 0, 0), nullptr);
    // Destroying null has to be harmless, since a caller may pass on the null it got from a failed
    // creation.
    destroy_element(nullptr);
}

TEST(Registry, ConcurrentLookupsAndFirstTableUse) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // A thread that sees a wrong result returns before raising good, so a total of 16 means that
    // all threads finished their 200 rounds.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (num_models_supported() != 3 || std::strcmp(model_name(2), "probe") != 0) return;
                void* handle = get_element_handle("Probe", false, 0, 0);
                auto describe = reinterpret_cast<ormel_hook_text_fn>(get_model_hook_server(30));
                // The null check comes first so that describe is not called without an element,
                // and the text is compared before the element that answered it is destroyed.
                const bool ok = handle && std::strcmp(describe(handle, "SNR"), "[-200,200]") == 0;
                destroy_element(handle);
                if (!ok) return;
            }
            ++good;
        });
    // Joining first makes the final count complete, and the threads refer to locals of this test
    // by reference, so they must end before it returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 16);
}

TEST(Exports, VersionAndBuildTextsAreFixed) {
    EXPECT_EQ(get_version(), 262144);
    EXPECT_STREQ(get_build_type(), "Release");
    EXPECT_STREQ(get_compiler_name(), "msvc");
}

TEST(HookTable, ThirtyThreeDistinctHooksAndNoneBeyond) {
    std::set<void*> distinct;
    // The set alone would accept one null among the 33 entries, so null is checked separately for
    // each number.
    for (unsigned n = 0; n < 33; ++n) {
        EXPECT_NE(get_model_hook_server(n), nullptr) << n;
        distinct.insert(get_model_hook_server(n));
    }
    EXPECT_EQ(distinct.size(), 33u) << "two hook numbers share a function";
    for (unsigned n : {33u, 34u, 1000u, 4294967295u}) EXPECT_EQ(get_model_hook_server(n), nullptr) << n;
}

// Calls hook n as an opaque-words hook of type Fn with the words n .. n + 4.
template <class Fn>
double call_with_words(const ormel::host::plugin_library& library, void* element, unsigned n) {
    // The caller has to pick the Fn that matches hook n, because the table holds untyped pointers
    // and nothing here checks the signature.
    const Fn hook = library.hook_as<Fn>(n);
    // A void result cannot be cast to double, so the void signature needs its own branch,
    // discarded at compile time for the others. It returns -1.0 as a mark for no answer.
    if constexpr (std::is_same_v<Fn, ormel_hook_words_void_fn>) {
        hook(element, n, n + 1, n + 2, n + 3, n + 4);
        return -1.0;
    } else {
        return static_cast<double>(hook(element, n, n + 1, n + 2, n + 3, n + 4));
    }
}

TEST(HookTable, EachOpaqueHookReachesItsOwnOperationWithItsWordsInOrder) {
    // The base declares query_11 before query_10, so a table that followed declaration order
    // instead of hook numbers would swap them.
    auto e = make("probe");
    // Reading the handle as the probe object gives access to members that no hook exposes. This
    // works only because the library runs in this process and the element was made under the name
    // probe.
    auto& element = *static_cast<ormel::dravik::probe*>(e->handle());
    const auto& lib = e->library();
    void* h = e->handle();
    // For hook 10 this gives 10, 11, 12, 13, 14. The words differ from one another, so a swapped
    // or dropped argument shows up in the comparison.
    const auto words = [](std::uintptr_t n) { return std::vector<std::uintptr_t>{n, n + 1, n + 2, n + 3, n + 4}; };
    const struct {
        unsigned hook;
        double (*call)(const ormel::host::plugin_library&, void*, unsigned);
        double answer;  // -1 for hook 8, which answers nothing
    } cases[] = {
        {8, call_with_words<ormel_hook_words_void_fn>, -1.0},    {9, call_with_words<ormel_hook_words_int_fn>, 9.0},
        {10, call_with_words<ormel_hook_words_int_fn>, 10.0},    {11, call_with_words<ormel_hook_words_int_fn>, 11.0},
        {12, call_with_words<ormel_hook_words_double_fn>, 12.5}, {15, call_with_words<ormel_hook_words_bool_fn>, 1.0},
        {16, call_with_words<ormel_hook_words_bool_fn>, 1.0},    {32, call_with_words<ormel_hook_words_int_fn>, 32.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        // Without this reset, a hook that reached nothing could pass on the number left by an
        // earlier call.
        element.reached = -1;
        EXPECT_EQ(c.call(lib, h, c.hook), c.answer);
        EXPECT_EQ(element.reached, static_cast<int>(c.hook));
        EXPECT_EQ(element.reached_words, words(c.hook));
    }
    lib.hook_as<ormel_hook_action_18_fn>(18)(h, "NAME", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    EXPECT_EQ(element.reached, 18);
    EXPECT_EQ(element.reached_name, "NAME");
    EXPECT_EQ(element.reached_words, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(BaseDefaults, EveryHookAnswersItsDefault) {
    auto e = make("bare_model");
    EXPECT_EQ(e->num_inputs(), 1);
    EXPECT_EQ(e->num_outputs(), 1);
    EXPECT_FALSE(e->is_input_flagged(0));
    EXPECT_FALSE(e->is_output_flagged(0));
    EXPECT_EQ(e->input_type(0), 0);
    EXPECT_EQ(e->output_type(0), 0);
    EXPECT_EQ(e->input_resistance(0), DBL_MAX);
    // The base answers 0.0 for port 5 although it has a single output, so the port number is not
    // checked.
    EXPECT_EQ(e->output_resistance(5), 0.0);
    EXPECT_EQ(e->evaluate(), 0);
    EXPECT_EQ(e->prepare(), 0);
    EXPECT_EQ(e->teardown(), 0);
    EXPECT_EQ(e->samples_consumed(0), 1);
    EXPECT_EQ(e->samples_produced(0), 1);
    EXPECT_TRUE(e->set_text_parameter("X", "y"));
    // The base accepts any name with 0, unlike probe, which answers 1 for a name it does not know.
    EXPECT_EQ(e->set_parameter("ANY", 1.0), 0);
    EXPECT_STREQ(e->parameter_info("ANY"), "");
    EXPECT_STREQ(e->describe_parameter("ANY"), "");
    EXPECT_EQ(e->parameter_kind("ANY"), 16);
    // True here does not mean that a value was stored: the base has no vector V, and the hook
    // still answers true.
    EXPECT_TRUE(e->set_vector_parameter_element("V", 1.0, 0));
    EXPECT_TRUE(e->set_text_vector_parameter_element("TV", "t", 0));

    void* h = e->handle();
    const auto& lib = e->library();
    EXPECT_EQ(lib.hook_as<ormel_hook_words_int_fn>(9)(h, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(lib.hook_as<ormel_hook_words_int_fn>(10)(h, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(lib.hook_as<ormel_hook_words_int_fn>(11)(h, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(lib.hook_as<ormel_hook_words_double_fn>(12)(h, 1, 2, 3, 4, 5), 0.0);
    EXPECT_FALSE(lib.hook_as<ormel_hook_words_bool_fn>(15)(h, 1, 2, 3, 4, 5));
    EXPECT_FALSE(lib.hook_as<ormel_hook_words_bool_fn>(16)(h, 1, 2, 3, 4, 5));
    EXPECT_EQ(lib.hook_as<ormel_hook_words_int_fn>(32)(h, 1, 2, 3, 4, 5), 0);
    // Hooks 8 and 18 do nothing by default: no callback of the host is called.
    const auto calls = e->callback_calls;
    lib.hook_as<ormel_hook_words_void_fn>(8)(h, 1, 2, 3, 4, 5);
    lib.hook_as<ormel_hook_action_18_fn>(18)(h, "NAME", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    EXPECT_EQ(e->callback_calls, calls);

    double values[3] = {1.0, 2.0, 3.0};
    EXPECT_TRUE(e->rewrite_values(values, 3, 5.0));
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[2], 3.0);
}

TEST(Propagation, ZeroIntervalGivesZeroWithoutAskingValidity) {
    auto e = make("bare_model");
    e->input(0).sample_interval = 0.0;
    e->propagate_sample_interval();
    EXPECT_EQ(e->output(0).sample_interval, 0.0);
    // One recorded set shows that the zero was written to the output, and is not merely the value
    // it started with.
    EXPECT_EQ(e->output(0).sample_interval_sets, 1);
    EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID], 0);
}

// Input 0 is zero in all rows, so the search moves on to input 1. A valid 2.5e9 is passed on, an
// invalid one leaves 0.0, and NaN counts as nonzero and is passed on as well.
TEST(Propagation, FirstValidNonzeroInputReachesEveryOutput) {
    const struct {
        double second_value;
        bool second_valid;
        double expected;
    } cases[] = {
        {2.5e9, true, 2.5e9},
        {2.5e9, false, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), true, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        // A new element for each row starts the callback counts at zero, which the exact count of
        // 2 below relies on.
        auto e = make("probe");
        e->input(0).carrier_frequency = 0.0;
        e->input(1).carrier_frequency = c.second_value;
        e->input(1).attributes_valid = c.second_valid;
        e->input(0).sample_interval = 0.0;
        e->input(1).sample_interval = c.second_value;
        e->propagate_carrier_frequency();
        e->propagate_sample_interval();
        // NaN is unequal to itself and may differ in its bits, so an expected NaN is met by any
        // NaN, while other values must match bit for bit.
        EXPECT_TRUE(ormel::testing::same_bits(e->output(0).carrier_frequency, c.expected) ||
                    (std::isnan(c.expected) && std::isnan(e->output(0).carrier_frequency)));
        EXPECT_TRUE(ormel::testing::same_bits(e->output(0).sample_interval, c.expected) ||
                    (std::isnan(c.expected) && std::isnan(e->output(0).sample_interval)));
        EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID], 2);  // port 1 only, once per hook
    }
}

TEST(CallbackTable, ReadersByKindWithTypesOneAndTwoSwappedInStorage) {
    auto e = make("probe");
    e->input(0).samples = {complex_value{0.25, 0.75}};
    const struct {
        int kind;
        unsigned reader;
        complex_value expected;
    } cases[] = {
        {0, ORMEL_CALLBACK_READ_REAL_INPUT, {0.25, 0.0}},
        {1, ORMEL_CALLBACK_READ_COMPLEX_INPUT, {0.25, 0.75}},
        {2, ORMEL_CALLBACK_READ_FIXED_POINT_INPUT, {0.0, 0.0}},
        {7, ORMEL_CALLBACK_READ_FIXED_POINT_INPUT, {0.0, 0.0}},
    };
    // evaluate reads input 0 once, so exactly one call should land on the reader chosen by the
    // kind. Kind 7 goes to the same reader as kind 2, so the fixed-point reader also serves a kind
    // outside 0 to 2.
    for (const auto& c : cases) {
        e->input(0).kind = c.kind;
        e->callback_calls = {};
        e->clear_outputs();
        ASSERT_EQ(e->evaluate(), 0);
        EXPECT_EQ(e->callback_calls[c.reader], 1) << c.kind;
        // The real reader delivers 0.25 and drops the imaginary 0.75, so the two kinds of reading
        // can be told apart from the output.
        EXPECT_EQ(e->output(0).samples.at(0).re, c.expected.re);
        EXPECT_EQ(e->output(0).samples.at(0).im, c.expected.im);
    }
}

namespace {
// Answers a constant that no input sample in these tests has, so 42 at the output proves that this
// function was called.
double reader_marker(const int*, const int*) { return 42.0; }
}  // namespace

TEST(CallbackTable, TypesAboveTwentyEightAreIgnored) {
    auto e = make("probe");
    e->input(0).kind = 0;
    e->input(0).samples = {complex_value{1.5, 0.0}};
    // The first rejected number, 29, and the largest unsigned value are both tried. The output of
    // 1.5 afterwards shows that no installed reader was displaced.
    for (unsigned type : {29u, 30u, 1000u, 4294967295u})
        e->install_raw_callback(type, reinterpret_cast<void (*)(void)>(reader_marker));
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_EQ(e->output(0).samples.at(0).re, 1.5);
    // Replacing an installed callback takes effect.
    e->install_raw_callback(ORMEL_CALLBACK_READ_REAL_INPUT, reinterpret_cast<void (*)(void)>(reader_marker));
    e->clear_outputs();
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_EQ(e->output(0).samples.at(0).re, 42.0);
}

TEST(Parameters, AnswersZeroOneTwoAndStoresOutOfRangeValues) {
    auto e = make("probe");
    EXPECT_EQ(e->set_parameter("SNR", 20), 0);
    EXPECT_EQ(e->set_parameter("SNR", 300), 2);
    // Parameter names are matched exactly, with case and trailing spaces counting, whereas model
    // names are folded to lower case.
    EXPECT_EQ(e->set_parameter("snr", 5), 1);
    EXPECT_EQ(e->set_parameter("SNR ", 5), 1);
    EXPECT_EQ(e->set_parameter("FREE", std::nan("")), 0);
    EXPECT_EQ(e->set_parameter("COUNT", 2.9), 0);
    EXPECT_EQ(e->set_parameter("COUNT", 0.999), 2);  // stored truncated: 0
    // NaN lies in no range, so a bounded parameter answers 2, while FREE above takes it with 0
    // because it has no bounds.
    EXPECT_EQ(e->set_parameter("RIN1", std::nan("")), 2);
    EXPECT_EQ(e->set_parameter("RIN1", 50), 0);
    ASSERT_EQ(e->evaluate(), 0);
    const auto scalars = real_parts(e->output(2));
    // 300 was answered with 2 and is still what the model holds: the answer reports the range but
    // does not block the store.
    EXPECT_EQ(scalars.at(0), 300.0);
    EXPECT_EQ(scalars.at(1), 0.0);
    EXPECT_TRUE(std::isnan(scalars.at(2)));
    EXPECT_EQ(e->input_resistance(0), DBL_MAX);  // the store keeps its construction value
}

TEST(Parameters, IntegerMembersTruncateHostileValuesToTheMostNegative) {
    auto e = make("probe");
    // 1e300 does not fit a 32-bit integer and is stored as -2147483648, the value read back below.
    // It is answered with 2, as it lies outside the range from 1 to 2147483647.
    EXPECT_EQ(e->set_parameter("COUNT", 1e300), 2);
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_EQ(real_parts(e->output(2)).at(1), -2147483648.0);
}

TEST(Parameters, RangeTextsAndKinds) {
    auto e = make("probe");
    EXPECT_STREQ(e->describe_parameter("SNR"), "[-200,200]");
    EXPECT_STREQ(e->describe_parameter("COUNT"), "[1,2147483647]");
    EXPECT_STREQ(e->describe_parameter("FREE"), "");
    EXPECT_STREQ(e->describe_parameter("nope"), "");
    EXPECT_EQ(e->parameter_kind("V"), 32);
    EXPECT_EQ(e->parameter_kind("v"), 16);
}

TEST(Parameters, ReturnedTextOutlivesTheHookUntilTheNextTextCall) {
    auto e = make("probe");
    // The pointer is kept across two hooks that return no text. It may be read only until the next
    // hook that returns text, so code that needs it longer has to copy it.
    const char* text = e->describe_parameter("LONG");
    EXPECT_EQ(e->parameter_kind("LONG"), 16);
    EXPECT_EQ(e->set_parameter("SNR", 1), 0);
    // Bounds are printed with 17 significant digits, enough to restore a double exactly, so 0.1
    // appears as 0.10000000000000001.
    EXPECT_STREQ(text, "(0.10000000000000001,1.7976931348623157e+308]");
}

TEST(Parameters, PortResistancesByNumberedKey) {
    auto e = make("probe");
    EXPECT_EQ(e->input_resistance(0), DBL_MAX);
    EXPECT_EQ(e->input_resistance(1), DBL_MAX);
    EXPECT_EQ(e->input_resistance(2), 0.0);
    // The key number would be one more than the port, which no longer fits a 32-bit int. The
    // expected answer is still that of a missing key.
    EXPECT_EQ(e->input_resistance(2147483647), 0.0);
    EXPECT_EQ(e->output_resistance(0), 0.0);
}

TEST(VectorHooks, IndexInsideOverwritesAnythingElseAppendsOne) {
    auto e = make("probe");
    e->append_vector_parameter("V", {1, 2, 3});  // hook 28 answers 1 and appends
    // V now holds 1, 2, 3, 4: the answer is 1, as for an unknown name, but the value has been
    // appended.
    EXPECT_EQ(e->set_parameter("V", 4), 1);
    EXPECT_TRUE(e->set_vector_parameter_element("V", 20, 1));
    // Index 4 equals the current size and so is already outside: 7 is appended. Index 70 then
    // appends 8 without filling a gap, and -1 appends 9, giving 1, 20, 3, 4, 7, 8, 9.
    EXPECT_TRUE(e->set_vector_parameter_element("V", 7, 4));
    EXPECT_TRUE(e->set_vector_parameter_element("V", 8, 70));
    EXPECT_TRUE(e->set_vector_parameter_element("V", 9, -1));
    EXPECT_TRUE(e->set_vector_parameter_element("W", 5, 0));  // no such vector: nothing changes
    EXPECT_TRUE(e->set_text_vector_parameter_element("V", "x", 0));
    EXPECT_EQ(e->set_parameter("W", 5), 1);
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_EQ(real_parts(e->output(1)), (std::vector<double>{1, 20, 3, 4, 7, 8, 9}));
}

TEST(RewriteValues, CopiesBackOnlyOnTrue) {
    auto e = make("probe");
    double values[3] = {1, 2, 3};
    EXPECT_TRUE(e->rewrite_values(values, 3, 2.0));
    EXPECT_EQ(values[2], 6.0);
    // probe multiplies its vector by -1 before it answers false, yet the array still starts with
    // 2, so the hook works on a copy.
    EXPECT_FALSE(e->rewrite_values(values, 3, -1.0));
    EXPECT_EQ(values[0], 2.0);
    EXPECT_TRUE(e->rewrite_values(values, 0, 2.0));
    EXPECT_EQ(values[0], 2.0);
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_EQ(real_parts(e->output(2)).at(3), 0.0);  // the operation saw an empty vector
}

TEST(RewriteValues, NegativeCountIsRefusedWithoutTouchingTheArray) {
    auto e = make("probe");
    double values[2] = {1, 2};
    EXPECT_FALSE(e->rewrite_values(values, -1, 2.0));
    // The smallest int is written as a subtraction because 2147483648 is not an int literal that
    // could be negated.
    EXPECT_FALSE(e->rewrite_values(values, -2147483647 - 1, 2.0));
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
}

TEST(Failures, ExceptionInAHookGivesItsFailureAnswerAndKeepsTheElement) {
    auto e = make("probe");
    EXPECT_EQ(e->set_parameter("FAIL", 1), 0);
    // The bad_alloc thrown in prepare must not cross the binary interface; the caller sees a
    // nonzero answer instead. The same element then takes a new FAIL value and prepares with 0.
    EXPECT_NE(e->prepare(), 0);
    EXPECT_EQ(e->set_parameter("FAIL", 0), 0);
    EXPECT_EQ(e->prepare(), 0);
}
