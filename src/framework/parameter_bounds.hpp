// Parameter ranges: bounds, bound pairs, range texts and per-model parameter tables.
#ifndef ORMEL_FRAMEWORK_PARAMETER_BOUNDS_HPP
#define ORMEL_FRAMEWORK_PARAMETER_BOUNDS_HPP

#include <map>
#include <memory>
#include <ormel_channels/model_descriptor.hpp>
#include <string>

namespace ormel {

// One side of a range. Comparisons are plain IEEE ones, so NaN satisfies no bound and -0.0 equals 0.
class bound_base {
public:
    virtual ~bound_base() = default;
    virtual std::string to_string() const { return std::string(); }
    virtual bool test(double) const { return false; }
};

class lower_bound_greater_than final : public bound_base {
public:
    explicit lower_bound_greater_than(double limit) : limit(limit) {}
    std::string to_string() const override;  // "(" limit
    bool test(double x) const override { return x > limit; }
    const double limit;
};

class lower_bound_greater_than_equal_to final : public bound_base {
public:
    explicit lower_bound_greater_than_equal_to(double limit) : limit(limit) {}
    std::string to_string() const override;  // "[" limit
    bool test(double x) const override { return x >= limit; }
    const double limit;
};

class upper_bound_less_than final : public bound_base {
public:
    explicit upper_bound_less_than(double limit) : limit(limit) {}
    std::string to_string() const override;  // limit ")"
    bool test(double x) const override { return x < limit; }
    const double limit;
};

class upper_bound_less_than_equal_to final : public bound_base {
public:
    explicit upper_bound_less_than_equal_to(double limit) : limit(limit) {}
    std::string to_string() const override;  // limit "]"
    bool test(double x) const override { return x <= limit; }
    const double limit;
};

// A parameter's range; both sides empty when a side could not be made.
struct bound_pair {
    std::shared_ptr<const bound_base> lower;
    std::shared_ptr<const bound_base> upper;
};

// Name -> range, byte-wise ordered, exact names. Built once per model class on first use.
using parameter_table = std::map<std::string, bound_pair>;

// '(' or '[' then ')' or ']'; any other character on either side gives a pair with both sides empty.
bound_pair make_bounds(char open, double lower, char close, double upper);

// The table of every ranged parameter the descriptor lists.
parameter_table make_parameter_table(const model_descriptor& model);

// A limit as text: 17 significant digits in %g style, "nan"/"inf" with their signs.
std::string number_text(double x);

// Lower side, ",", upper side, e.g. "[-200,200]"; empty for an empty pair.
std::string range_text(const bound_pair& pair);

}  // namespace ormel

#endif
