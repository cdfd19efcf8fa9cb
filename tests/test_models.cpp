// What every model answers the same way through the hooks, one table row per model: its ports, and
// evaluation before prepare and after teardown, over the shared model runs of model_runs.hpp.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "model_runs.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::plugin;
using ormel::testing::same_samples;
using ormel::testing::start_run;

constexpr int real = ORMEL_SIGNAL_REAL;
constexpr int complex = ORMEL_SIGNAL_COMPLEX;

// Holds the answers a freshly made element must give before any prepare. The last count is for a
// host flag set on port 0, which the test turns on only after checking the plain counts.
struct port_answers {
    const char* model;
    std::vector<int> input_types;  // one per input
    int output_type;
    int consumed;         // samples port 0 gives up per evaluation, defaults set
    int consumed_single;  // the same while the host marks port 0 as delivering single samples
    int produced;
    bool query_15;
};

// Rows are looked up by model name, so their order is free. The mrfc row, for example, expects
// 1024 samples per evaluation, falling to 1 once port 0 delivers single samples, while the awgn
// row stays at 100 either way.
const port_answers port_table[] = {
    {"awgn", {real}, real, 100, 100, 100, false},        {"awgnip", {real, real}, real, 1, 1, 1, true},
    {"cawgn", {complex}, complex, 100, 100, 100, false}, {"cawgnip", {complex, real}, complex, 1, 1, 1, true},
    {"indoorch", {complex}, complex, 1, 1, 1, false},    {"mnch", {complex}, complex, 1, 1, 1, false},
    {"mrfc", {complex}, complex, 1024, 1, 1024, false},  {"mrfch", {complex}, complex, 1024, 1, 1024, false},
};

TEST(Models, PortCountsTypesResistancesAndBlockSizes) {
    // Only the number of models is compared here: a model registered without a row, or a row left
    // behind after a removal, stops the test before the loop.
    ASSERT_EQ(plugin()->model_names().size(), std::size(port_table));
    for (const port_answers& row : port_table) {
        SCOPED_TRACE(row.model);
        auto e = make_element(row.model);
        const int inputs = static_cast<int>(row.input_types.size());
        EXPECT_EQ(e->num_inputs(), inputs);
        EXPECT_EQ(e->num_outputs(), 1);
        for (int port = 0; port < inputs; ++port) {
            EXPECT_EQ(e->input_type(port), row.input_types[static_cast<std::size_t>(port)]) << port;
            EXPECT_EQ(e->input_resistance(port), DBL_MAX) << port;
            EXPECT_FALSE(e->is_input_flagged(port)) << port;
        }
        EXPECT_EQ(e->output_type(0), row.output_type);
        EXPECT_EQ(e->output_resistance(0), 0.0);
        EXPECT_FALSE(e->is_output_flagged(0));
        EXPECT_EQ(e->samples_consumed(0), row.consumed);
        EXPECT_EQ(e->samples_produced(0), row.produced);
        // The flag goes on after the plain counts were checked and on the same element, so the
        // hook has to read it at the time of the call and not keep an earlier answer.
        e->input(0).single_sample = true;
        EXPECT_EQ(e->samples_consumed(0), row.consumed_single);
        const auto query_15 = e->library().hook_as<ormel_hook_words_bool_fn>(ORMEL_HOOK_QUERY_15);
        EXPECT_EQ(query_15(e->handle(), 0, 0, 0, 0, 0), row.query_15);
    }
}

// The port table only checks port 0 of these two models. Port 1 moves from 0 to 1 sample at
// prepare, while port 0 takes 1 sample both before and after.
TEST(Models, PowerPortOfThePowerInputModelsIsConsumedOnlyAfterPrepare) {
    for (const char* model : {"awgnip", "cawgnip"}) {
        SCOPED_TRACE(model);
        auto e = make_element(model);
        EXPECT_EQ(e->samples_consumed(1), 0);  // M_FLAG holds its unprepared value
        ASSERT_EQ(e->prepare(), 0);
        EXPECT_EQ(e->samples_consumed(1), 1);
        EXPECT_EQ(e->samples_consumed(0), 1);
    }
}

// --- evaluation needs a run -------------------------------------------------------------------------

struct run_answers {
    const char* model;
    bool runs_after_teardown;    // indoorch and mnch keep their taps and delay line through teardown
    bool repeats_after_prepare;  // false for indoorch: each prepare draws new taps
};

const run_answers run_table[] = {
    {"awgn", false, true},     {"awgnip", false, true}, {"cawgn", false, true}, {"cawgnip", false, true},
    {"indoorch", true, false}, {"mnch", true, true},    {"mrfc", false, true},  {"mrfch", false, true},
};

// Clearing first makes the returned vector hold this evaluation alone. It is returned by value, so
// the caller's samples outlive a later clear or evaluation of the same element.
std::vector<complex_value> one_evaluation(ormel::host::element& e) {
    e.clear_outputs();
    EXPECT_EQ(e.evaluate(), 0);
    return e.output(0).samples;
}

// Two elements are used per row: `fresh` goes straight through prepare and one evaluation to give
// the expected samples, while `e` is also evaluated at the points where no run is prepared.
TEST(Models, EvaluationBeforePrepareOrAfterTeardownAnswersOneAndWritesNothing) {
    ASSERT_EQ(plugin()->model_names().size(), std::size(run_table));
    for (const run_answers& row : run_table) {
        SCOPED_TRACE(row.model);
        auto fresh = start_run(row.model);
        ASSERT_EQ(fresh->prepare(), 0);
        const std::vector<complex_value> expected = one_evaluation(*fresh);
        // An empty result here would let the later size and sample comparisons pass without
        // showing anything.
        ASSERT_FALSE(expected.empty());

        auto e = start_run(row.model);
        // Both write callbacks are summed, so one check serves models with real and with complex
        // output.
        const auto writes = [&] {
            return e->callback_calls[ORMEL_CALLBACK_WRITE_REAL_OUTPUT] +
                   e->callback_calls[ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT];
        };
        EXPECT_EQ(e->evaluate(), 1) << "before any prepare";
        EXPECT_EQ(writes(), 0);
        ASSERT_EQ(e->prepare(), 0);
        const std::vector<complex_value> first = one_evaluation(*e);
        EXPECT_EQ(first.size(), expected.size());
        ASSERT_EQ(e->teardown(), 0);
        // The count is taken just before the evaluation that may be refused, so the writes of the
        // good run do not hide a new one.
        const int written = writes();
        EXPECT_EQ(e->evaluate(), row.runs_after_teardown ? 0 : 1) << "after teardown";
        if (!row.runs_after_teardown) {
            EXPECT_EQ(writes(), written);
        }

        // Still usable: a later prepare runs as a fresh element does.
        ASSERT_EQ(e->prepare(), 0);
        // The clear inside the helper also drops what indoorch and mnch wrote after teardown;
        // otherwise the sizes could not match. For indoorch only the size is compared, since its
        // samples differ after each prepare.
        const std::vector<complex_value> again = one_evaluation(*e);
        EXPECT_EQ(again.size(), expected.size());
        if (row.repeats_after_prepare) {
            EXPECT_TRUE(same_samples(again, expected));
        }
    }
}

}  // namespace
