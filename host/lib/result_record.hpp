// What an analysis hands its front ends: its figures as named fields (name, unit, value; for a
// figure measured against theory or a table also the value expected, its standard error and the
// verdict), from which the command line writes its CSV and the Python binding its dicts, so each
// figure is named, and judged, in one place.
#ifndef ORMEL_HOST_RESULT_RECORD_HPP
#define ORMEL_HOST_RESULT_RECORD_HPP

#include <cmath>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ormel::host {

// A measured figure agrees with what is expected of it when it lies within this many standard
// errors of it.
constexpr double verdict_standard_errors = 3.0;

// Standard errors by batch means over a fading process: batches of this many Doppler periods are
// long against its memory, so their totals are close to independent; fewer batches give none.
constexpr double batch_doppler_periods = 20.0;
constexpr std::size_t fewest_batches = 20;

// |value - expected| <= standard_errors * standard_error.
bool within_standard_errors(double value, double expected, double standard_error,
                            double standard_errors = verdict_standard_errors);

// A figure against the value theory expects of the measurement, with its standard error (NaN
// when the run cannot give one). A verdict needs all three finite and a positive standard error.
struct checked_figure {
    double value = 0.0, expected = 0.0, standard_error = std::nan("");
    // The verdict's bound in standard errors: verdict_standard_errors for a figure of its own, more
    // for the worst of many alike (worst_of_standard_errors).
    double bound = verdict_standard_errors;
    double z() const { return (value - expected) / standard_error; }
    bool has_verdict() const;
    bool within() const { return has_verdict() && within_standard_errors(value, expected, standard_error, bound); }
};

// The bound for a figure picked as the worst of `count` alike (the largest deviation over a grid of
// levels or over lags): the worst lies beyond it no more often than a figure of its own lies beyond
// verdict_standard_errors, whatever the figures' correlation (Bonferroni's inequality). Judged at
// verdict_standard_errors, the worst of a right process's 101 envelope points lay outside in 5
// runs of 160.
double worst_of_standard_errors(std::size_t count);

enum class field_kind {
    real,      // NaN where the figure has no value
    count,     // a whole number, exact as a double up to 2^53
    flag,      // 1 or 0
    verdict,   // 1 within, 0 outside, NaN without a verdict
    optional,  // a real that some results lack (NaN): None in Python
};

// One field over the rows of a table.
struct result_column {
    std::string name;  // the key in a Python dict
    std::string unit;  // empty for ratios, probabilities and counts
    std::string csv;   // the CSV column, empty for a field the CSV leaves out
    field_kind kind = field_kind::real;
    std::vector<double> values;
};

// Fields of equal length. A table named "" gives its fields as the result's own keys, a named one
// as a dict under its name; a single table has one row, whose fields are numbers, not arrays.
struct result_table {
    std::string name;
    bool single = false;
    std::vector<result_column> columns;

    result_column& add(std::string name, std::string unit = {}, std::string csv = {},
                       field_kind kind = field_kind::real);
    // One-row tables: a field and its value.
    void set(std::string name, std::string unit, double value, field_kind kind = field_kind::real);
    // A checked figure as NAME, NAME_expected, NAME_standard_error, NAME_within and NAME_bound.
    void set_checked(const std::string& name, const std::string& unit, const checked_figure& figure);
    // The columns with a CSV name, a header line and one line per row.
    std::string csv_text() const;
    const result_column* find(const std::string& name) const;
};

struct result_text {
    std::string name;
    std::optional<std::string> text;  // None in Python when absent
};

struct result_record {
    std::vector<result_text> texts;
    std::deque<result_table> tables;  // a table stays where it is as others are added
    // What the user should know of the run: the command line prints them, Python warns.
    std::vector<std::string> notes;
    result_table& table(std::string name = {}, bool single = false);
};

double verdict_value(const checked_figure& f);  // 1, 0 or NaN

// A value of the field as the CSV writes it: counts and flags as integers, verdicts 1, 0 or nan.
std::string csv_field(field_kind kind, double value);

}  // namespace ormel::host

#endif
