// What the four noise models share, run through the reference host for each of them: parameter
// tables and their answers, the generator's life from prepare to teardown, the seed conversions,
// and reproducibility.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/conversions.hpp"
#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::testing::feed;
using ormel::testing::make_element;
using ormel::testing::same_bits;

// Reaches set_parameter too: a NaN SNR answers 2 because it satisfies neither bound, while M_FLAG
// on the power-input models has no range and takes it with 0.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double dbl_max = std::numeric_limits<double>::max();

// The helpers below read properties out of these spellings: a leading 'c' selects a complex
// signal, and has_power_port compares whole names. A model added here has to fit both rules.
const char* const all_models[] = {"awgn", "awgnip", "cawgn", "cawgnip"};

// Also picks the column in the tables below: the models named here know RIN1, RIN2 and M_FLAG but
// answer 1 to NSAMP and RIN.
bool has_power_port(const std::string& model) { return model == "awgnip" || model == "cawgnip"; }

// A small run: block models take a block of 8, power-input models 8 evaluations at equal sample
// intervals, each with a fresh signal sample. Every output sample, both parts, in order.
std::vector<double> run(ormel::host::element& e, const std::string& model) {
    // Callers compare several runs of one element, so samples left by an earlier run must not end
    // up in the returned list.
    e.clear_outputs();
    std::vector<ormel::host::complex_value> signal;
    // Runs from (-1, 0) at i = 0 to (2.5, 1.75) at i = 7. The steps are exact in binary, so every
    // run gets identical input bits.
    for (int i = 0; i < 8; ++i) signal.push_back({0.5 * i - 1.0, 0.25 * i});
    const int kind = model[0] == 'c' ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
    if (has_power_port(model)) {
        feed(e, 1, {{2.0, 0.0}}, ORMEL_SIGNAL_REAL);
        e.input(0).sample_interval = e.input(1).sample_interval = 1e-3;
        feed(e, 0, signal, kind);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // Only port 0 moves on. Port 1 stays at its single sample, so all eight evaluations
            // see the same power of 2.0.
            e.input(0).offset = i;
            EXPECT_EQ(e.evaluate(), 0);
        }
    } else {
        // Callers prepare the element before calling run, so the block length arrives between
        // prepare and evaluate. It must equal the signal's length for one evaluation to take all
        // eight samples.
        EXPECT_EQ(e.set_parameter("NSAMP", 8.0), 0);
        feed(e, 0, signal, kind);
        EXPECT_EQ(e.evaluate(), 0);
    }
    std::vector<double> values;
    for (const auto& s : e.output(0).samples) {
        values.push_back(s.re);
        values.push_back(s.im);
    }
    return values;
}

// The size check comes first so that both indexes stay in range. Two empty runs count as equal,
// which is why the seed test asserts separately that its output is not empty.
bool same_run(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

}  // namespace

// The first outputs at SEED 0 are the generator's first values (1.48439898182, 1.07486494635)
// scaled by each model's sigma: the real models take one value per sample, the complex ones two,
// the first for the imaginary part.
TEST(NoiseCommon, FirstOutputsForSeedZeroAreTheGeneratorsFirstValuesScaled) {
    // The results are compared bit for bit, so both constants must carry enough digits to give the
    // exact double; the shortened forms in the comment above would fail.
    constexpr double g0 = 1.4843989818201115;
    constexpr double g1 = 1.074864946350676;
    // This is the square root of one half, about 0.7071, not 0.5: a noise power of 1 split evenly
    // over two parts leaves 0.5 in each, and sigma is its root.
    const double half = std::sqrt(0.5);
    struct first_output_case {
        const char* model;
        std::vector<ormel::host::complex_value> signal;
        double power;  // on port 1, for the power-input models
        double snr_db;
        // May be shorter than the output: the awgn case feeds four samples and checks two. Only
        // this leading part is compared.
        std::vector<ormel::host::complex_value> expected;
    };
    // For awgnip the power on port 1 sets sigma, not the signal's own 0.25. Power 4 at 0 dB gives
    // sigma 2 and 0.5 + 2 * 1.4844 = 3.4688; power 1 at 10 dB gives sigma sqrt(0.1) = 0.3162 and
    // 0.9694; power 0 leaves the sample at 0.5.
    const first_output_case cases[] = {
        // Block power 1 at 0 dB: sigma 1, and sqrt(0.5) per part of the complex noise.
        {"awgn", {{1.0, 0.0}, {-1.0, 0.0}, {1.0, 0.0}, {-1.0, 0.0}}, 0.0, 0.0, {{1.0 + g0, 0.0}, {-1.0 + g1, 0.0}}},
        {"cawgn", {{1.0, 0.0}}, 0.0, 0.0, {{1.0 + g1 * half, g0 * half}}},
        {"awgnip", {{0.5, 0.0}}, 1.0, 0.0, {{0.5 + g0 * 1.0, 0.0}}},
        {"awgnip", {{0.5, 0.0}}, 4.0, 0.0, {{0.5 + g0 * 2.0, 0.0}}},
        {"awgnip", {{0.5, 0.0}}, 1.0, 10.0, {{0.5 + g0 * std::sqrt(1.0 / 10.0), 0.0}}},
        {"awgnip", {{0.5, 0.0}}, 0.0, 0.0, {{0.5 + g0 * 0.0, 0.0}}},
        {"cawgnip", {{1.0, 0.0}}, 1.0, 0.0, {{1.0 + g1 * half, g0 * half}}},
    };
    for (const first_output_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " power " + std::to_string(c.power) + " SNR " + std::to_string(c.snr_db));
        const std::string model = c.model;
        const int kind = model[0] == 'c' ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
        auto e = make_element(model);
        // SEED is not set in this test, so the expected values hold for the seed a new element
        // starts with.
        e->set_parameter("SNR", c.snr_db);
        feed(*e, 0, c.signal, kind);
        if (has_power_port(model)) {
            feed(*e, 1, {{c.power, 0.0}}, ORMEL_SIGNAL_REAL);
            e->input(0).sample_interval = e->input(1).sample_interval = 1e-3;
        } else {
            // One block covers exactly the listed samples, so their mean square is the block
            // power: four samples of 1 or -1 give 1.
            e->set_parameter("NSAMP", static_cast<double>(c.signal.size()));
        }
        ASSERT_EQ(e->prepare(), 0);
        ASSERT_EQ(e->evaluate(), 0);
        const std::vector<ormel::host::complex_value>& out = e->output(0).samples;
        ASSERT_GE(out.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_TRUE(same_bits(out[i].re, c.expected[i].re)) << "sample " << i;
            if (kind == ORMEL_SIGNAL_COMPLEX) {
                EXPECT_TRUE(same_bits(out[i].im, c.expected[i].im)) << "sample " << i;
            }
        }
    }
}

// An empty text has two meanings: a name the model does not know, such as "snr" in lower case, or
// a known parameter without a range, such as M_FLAG on the power-input models. The answers of
// set_parameter, tested next, tell the two apart.
TEST(NoiseCommon, RangeTextsOfBothTables) {
    struct range_case {
        const char* name;
        const char* block_text;  // awgn, cawgn
        const char* power_text;  // awgnip, cawgnip
    };
    const range_case cases[] = {
        {"SNR", "[-200,200]", "[-200,200]"},
        {"NSAMP", "[1,2147483647]", ""},
        {"SEED", "[0,2147483647]", "[0,2147483647]"},
        {"RIN", "[0,1.7976931348623157e+308]", ""},
        {"RIN1", "", "[0,1.7976931348623157e+308]"},
        {"RIN2", "", "[0,1.7976931348623157e+308]"},
        {"ROUT", "[0,1.7976931348623157e+308]", "[0,1.7976931348623157e+308]"},
        {"M_FLAG", "", ""},
        {"snr", "", ""},
    };
    for (const char* model : all_models) {
        auto e = make_element(model);
        for (const range_case& c : cases) {
            SCOPED_TRACE(std::string(model) + " " + c.name);
            EXPECT_STREQ(e->describe_parameter(c.name), has_power_port(model) ? c.power_text : c.block_text);
        }
        // Even a numeric text for a known name is refused; SNR can only be set as a number.
        EXPECT_FALSE(e->set_text_parameter("SNR", "10"));
    }
}

// Answer 0 means known and in range, 1 an unknown name, 2 a known name with a value outside its
// range. NSAMP 0.999 thus gives 2 on the block models and 1 on the power-input ones.
TEST(NoiseCommon, SetParameterAnswers) {
    struct answer_case {
        const char* name;
        double value;
        int block_answer;
        int power_answer;
    };
    const answer_case cases[] = {
        {"SNR", 20.0, 0, 0},
        {"SNR", -200.0, 0, 0},
        {"SNR", 200.0, 0, 0},
        {"SNR", 300.0, 2, 2},
        {"SNR", -200.0000001, 2, 2},
        {"SNR", not_a_number, 2, 2},
        {"snr", 20.0, 1, 1},
        {"NSAMP", 1.0, 0, 1},
        {"NSAMP", 0.999, 2, 1},
        {"NSAMP", 2147483647.0, 0, 1},
        {"NSAMP", 2147483648.0, 2, 1},
        {"SEED", -1.0, 2, 2},
        {"SEED", 2147483647.0, 0, 0},
        {"RIN", -0.0, 0, 1},
        {"RIN", dbl_max, 0, 1},
        {"RIN", inf, 2, 1},
        {"RIN1", 50.0, 1, 0},
        {"RIN2", inf, 1, 2},
        {"ROUT", -1.0, 2, 2},
        {"M_FLAG", not_a_number, 1, 0},
        {"M_TIME_POS", -inf, 1, 0},
        {"M_VARIANCE", 1e300, 1, 0},
        {"", 0.0, 1, 1},
    };
    for (const char* model : all_models) {
        // One element takes all the rows in turn, so no answer may depend on the values set before
        // it.
        auto e = make_element(model);
        for (const answer_case& c : cases) {
            SCOPED_TRACE(std::string(model) + " " + c.name + " " + std::to_string(c.value));
            EXPECT_EQ(e->set_parameter(c.name, c.value), has_power_port(model) ? c.power_answer : c.block_answer);
        }
    }
}

TEST(NoiseCommon, OutOfRangeValueIsStoredAndUsed) {
    // SNR 300 dB answers 2 but is kept: the noise all but vanishes.
    auto e = make_element("awgn");
    EXPECT_EQ(e->set_parameter("SNR", 300.0), 2);
    EXPECT_EQ(e->set_parameter("NSAMP", 1.0), 0);
    ormel::testing::feed_real(*e, 0, {3.0});
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    // The block power is 9 and 300 dB divides it by 1e30, so sigma is 3e-15 and the noise about
    // 4.45e-15, some ten steps of a double near 3. Clamping SNR to 200 would give sigma 3e-10 and
    // fail the exact comparison.
    EXPECT_EQ(e->output(0).samples.at(0).re, 3.0 + 1.4843989818201115 * std::sqrt(9.0 / 1.0 / std::pow(10.0, 30.0)));
}

TEST(NoiseCommon, ResistancesComeFromConstructionDefaults) {
    for (const char* model : all_models) {
        SCOPED_TRACE(model);
        auto e = make_element(model);
        EXPECT_EQ(e->set_parameter(has_power_port(model) ? "RIN1" : "RIN", 50.0), 0);
        EXPECT_EQ(e->set_parameter("ROUT", 75.0), 0);
        // The 50 and 75 set above were accepted with 0, yet the reported resistances stay at their
        // starting values.
        EXPECT_EQ(e->input_resistance(0), dbl_max);
        EXPECT_EQ(e->output_resistance(0), 0.0);
        if (has_power_port(model)) {
            EXPECT_EQ(e->input_resistance(1), dbl_max);
            // Index 2 lies past the two ports these models are fed on, and the answer there is 0
            // rather than dbl_max.
            EXPECT_EQ(e->input_resistance(2), 0.0);
        }
    }
}

TEST(NoiseCommon, PrepareAfterTeardownRepeatsTheRunWithoutSettingSnrAgain) {
    for (const char* model : all_models) {
        SCOPED_TRACE(model);
        auto e = make_element(model);
        EXPECT_EQ(e->set_parameter("SNR", 10.0), 0);
        EXPECT_EQ(e->set_parameter("SEED", 7.0), 0);
        ASSERT_EQ(e->prepare(), 0);
        // This run advances the generator, so a later run matches it only if prepare starts again
        // from the stored seed.
        const std::vector<double> first = run(*e, model);
        ASSERT_EQ(e->teardown(), 0);
        ASSERT_EQ(e->prepare(), 0);
        EXPECT_TRUE(same_run(run(*e, model), first));
        // A second prepare without teardown replaces the generator and repeats the run as well.
        ASSERT_EQ(e->prepare(), 0);
        EXPECT_TRUE(same_run(run(*e, model), first));

        // The first element has drawn three runs by now; a generator shared between elements would
        // continue from there and give different noise here.
        auto other = make_element(model);
        EXPECT_EQ(other->set_parameter("SNR", 10.0), 0);
        EXPECT_EQ(other->set_parameter("SEED", 7.0), 0);
        ASSERT_EQ(other->prepare(), 0);
        EXPECT_TRUE(same_run(run(*other, model), first)) << "two elements, same parameters";
    }
}

TEST(NoiseCommon, BlockModelsKeepTheSeedsLowBitsAndPowerModelsTruncateIt) {
    // awgn and cawgn keep the low 32 bits of the 64-bit truncation; awgnip and cawgnip truncate to
    // 32 bits directly, every value outside that range giving the most negative seed.
    struct seed_case {
        double seed;
        std::int32_t block_seed;
        std::int32_t power_seed;
    };
    constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
    // 4294967301 is 2^32 + 5, so its low 32 bits give 5, and -4294967295 is -2^32 + 1, giving 1.
    // 2^31 has only the top one of those bits set, which reads as int32_min, so both columns agree
    // there.
    const seed_case cases[] = {
        {0.0, 0, 0},
        {7.9, 7, 7},
        {-1.5, -1, -1},
        {2147483648.0, int32_min, int32_min},
        {4294967301.0, 5, int32_min},
        {-4294967295.0, 1, int32_min},
        {not_a_number, 0, int32_min},
        {inf, 0, int32_min},
        {-inf, 0, int32_min},
        {1e300, 0, int32_min},
    };
    for (const char* model : all_models) {
        for (const seed_case& c : cases) {
            SCOPED_TRACE(std::string(model) + " seed " + std::to_string(c.seed));
            auto e = make_element(model);
            // The answer is ignored because many of these seeds lie outside [0,2147483647] and
            // give 2, but the value is still stored and reaches prepare.
            e->set_parameter("SEED", c.seed);
            e->set_parameter("SNR", 0.0);
            ASSERT_EQ(e->prepare(), 0);
            const std::vector<double> out = run(*e, model);
            ASSERT_FALSE(out.empty());

            // The reference gets the already converted seed, which either conversion leaves
            // unchanged, so equal runs show that the raw seed was reduced to that same integer.
            auto reference = make_element(model);
            reference->set_parameter("SEED", has_power_port(model) ? c.power_seed : c.block_seed);
            reference->set_parameter("SNR", 0.0);
            ASSERT_EQ(reference->prepare(), 0);
            EXPECT_TRUE(same_run(out, run(*reference, model)));
        }
    }
}
