/*
 * Turns range descriptions into bound objects that can test a value, and back into text. A table
 * is built by running each ranged descriptor entry through the bracket-to-class choice, and a
 * printed range joins the two sides' own texts with a comma.
 */
#include "parameter_bounds.hpp"

#include <boost/lexical_cast.hpp>

namespace ormel {

// The text is precise enough to read back as the same double, so 0.1 comes out as
// 0.10000000000000001.
std::string number_text(double x) { return boost::lexical_cast<std::string>(x); }

std::string lower_bound_greater_than::to_string() const { return "(" + number_text(limit); }
std::string lower_bound_greater_than_equal_to::to_string() const { return "[" + number_text(limit); }
std::string upper_bound_less_than::to_string() const { return number_text(limit) + ")"; }
std::string upper_bound_less_than_equal_to::to_string() const { return number_text(limit) + "]"; }

bound_pair make_bounds(char open, double lower, char close, double upper) {
    bound_pair pair;
    if (open == '(')
        pair.lower = std::make_shared<lower_bound_greater_than>(lower);
    else if (open == '[')
        pair.lower = std::make_shared<lower_bound_greater_than_equal_to>(lower);
    if (close == ')')
        pair.upper = std::make_shared<upper_bound_less_than>(upper);
    else if (close == ']')
        pair.upper = std::make_shared<upper_bound_less_than_equal_to>(upper);
    // One unknown bracket discards the good side too, so a half-open pair never leaves here.
    if (!pair.lower || !pair.upper) return bound_pair{};
    return pair;
}

parameter_table make_parameter_table(const model_descriptor& model) {
    parameter_table table;
    // A ranged parameter with an unknown bracket still gets an entry, with an empty pair, and
    // check_parameter_range then answers 2 for every value.
    for (const parameter_descriptor& p : model)
        if (p.has_range()) table[p.name] = make_bounds(p.range.open, p.range.lower, p.range.close, p.range.upper);
    return table;
}

std::string range_text(const bound_pair& pair) {
    if (!pair.lower || !pair.upper) return std::string();
    return pair.lower->to_string() + "," + pair.upper->to_string();
}

}  // namespace ormel
