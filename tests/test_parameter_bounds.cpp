// Bounds, range texts and the first-use construction of a parameter table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "framework/parameter_bounds.hpp"

using namespace ormel;

// Seventeen digits are enough to read any finite double back unchanged, which is why 0.1 shows its
// rounding error. Trailing zeros are dropped, so 200 stays short, and a NaN keeps its sign.
TEST(ParameterBounds, NumberTextHasSeventeenSignificantDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {200, "200"},
        {-200, "-200"},
        {2147483647, "2147483647"},
        {0, "0"},
        {0.1, "0.10000000000000001"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {1e-18, "1.0000000000000001e-18"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text);
}

TEST(ParameterBounds, RangeTextJoinsBothSides) {
    EXPECT_EQ(range_text(make_bounds('[', -200, ']', 200)), "[-200,200]");
    EXPECT_EQ(range_text(make_bounds('(', 0, ']', DBL_MAX)), "(0,1.7976931348623157e+308]");
    EXPECT_EQ(range_text(make_bounds('(', 0.1, ')', 1)), "(0.10000000000000001,1)");
}

// Each side is tested on its own, so a value is in range only when both lower and upper accept it.
TEST(ParameterBounds, TestsAreInclusiveOrStrictAsTheirBrackets) {
    const bound_pair closed = make_bounds('[', -200, ']', 200);
    EXPECT_TRUE(closed.lower->test(-200));
    EXPECT_TRUE(closed.upper->test(200));
    EXPECT_FALSE(closed.lower->test(-200.0000001));
    EXPECT_FALSE(closed.upper->test(200.0000001));
    const bound_pair open = make_bounds('(', 0, ')', 1);
    EXPECT_FALSE(open.lower->test(0));
    // -0.0 compares equal to 0, so the strict bound refuses it and the inclusive one below accepts
    // it.
    EXPECT_FALSE(open.lower->test(-0.0));
    EXPECT_FALSE(open.upper->test(1));
    const bound_pair resistance = make_bounds('[', 0, ']', DBL_MAX);
    EXPECT_TRUE(resistance.lower->test(-0.0));
    EXPECT_TRUE(resistance.upper->test(DBL_MAX));
    // An inclusive DBL_MAX therefore means any finite value.
    EXPECT_FALSE(resistance.upper->test(std::numeric_limits<double>::infinity()));
    // Every ordered comparison with NaN is false, so a test written as the negation of the
    // opposite comparison would wrongly accept it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bound_pair* p : {&closed, &open, &resistance}) {
        EXPECT_FALSE(p->lower->test(nan));
        EXPECT_FALSE(p->upper->test(nan));
    }
}

// One bad bracket empties both sides, even the valid one, so lower and upper must be checked
// before use; range_text accepts the empty pair.
TEST(ParameterBounds, UnknownBracketGivesAnEmptyPair) {
    for (const bound_pair& p : {make_bounds('<', 0, ']', 1), make_bounds('[', 0, '>', 1)}) {
        EXPECT_FALSE(p.lower);
        EXPECT_FALSE(p.upper);
        EXPECT_EQ(range_text(p), "");
    }
}

TEST(ParameterBounds, BaseBoundRejectsEverything) {
    const bound_base base;
    EXPECT_FALSE(base.test(0.0));
    EXPECT_EQ(base.to_string(), "");
}
