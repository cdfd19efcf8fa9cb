/*
 * Collects an analysis's figures into tables of columns and turns them into CSV text, and decides
 * whether a measured figure agrees with its expected value. A record hands out tables, and each
 * table takes its columns through add, directly or by way of set and set_checked. csv_text then
 * formats the columns that carry a CSV name, value by value, through csv_field.
 */
#include "result_record.hpp"

#include <cmath>
#include <utility>

#include "number_text.hpp"

namespace ormel::host {

bool within_standard_errors(double value, double expected, double standard_error, double standard_errors) {
    return std::fabs(value - expected) <= standard_errors * standard_error;
}

double worst_of_standard_errors(std::size_t count) {
    if (count <= 1) return verdict_standard_errors;
    // One figure's two-sided chance beyond the bound, shared out over the count; the bound that
    // gives each figure that chance, by bisection on the normal tail.
    const double tail = std::erfc(verdict_standard_errors / std::sqrt(2.0)) / static_cast<double>(count);
    // The tail chance falls as the bound grows, so low stays on the side where it is still too
    // large and high where it is small enough. For a count of 101 the chance 0.0027 becomes about
    // 0.0000267, and the bound rises from 3 to about 4.2.
    double low = verdict_standard_errors, high = 40.0;
    for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
        const double mid = 0.5 * (low + high);
        (std::erfc(mid / std::sqrt(2.0)) > tail ? low : high) = mid;
    }
    return high;
}

bool checked_figure::has_verdict() const {
    return std::isfinite(value) && std::isfinite(expected) && std::isfinite(standard_error) && standard_error > 0.0;
}

// Missing verdicts are sorted out first, because within() answers false for them too and they
// would read as 0, outside.
double verdict_value(const checked_figure& f) {
    if (!f.has_verdict()) return std::nan("");
    return f.within() ? 1.0 : 0.0;
}

std::string csv_field(field_kind kind, double value) {
    switch (kind) {
        // The cast drops any fraction and has no defined result for NaN, so a count must be
        // finite.
        case field_kind::count: return std::to_string(static_cast<long long>(value));
        case field_kind::flag: return value != 0.0 ? "1" : "0";
        case field_kind::verdict: return std::isnan(value) ? "nan" : (value != 0.0 ? "1" : "0");
        case field_kind::real:
        case field_kind::optional: break;
    }
    return csv_number(value);
}

// The reference points into a vector: fill the column before adding another, which may move it.
result_column& result_table::add(std::string name, std::string unit, std::string csv, field_kind kind) {
    columns.push_back({std::move(name), std::move(unit), std::move(csv), kind, {}});
    return columns.back();
}

void result_table::set(std::string name, std::string unit, double value, field_kind kind) {
    // The empty CSV name keeps these fields out of csv_text.
    add(std::move(name), std::move(unit), {}, kind).values.push_back(value);
}

void result_table::set_checked(const std::string& name, const std::string& unit, const checked_figure& figure) {
    set(name, unit, figure.value);
    set(name + "_expected", unit, figure.expected);
    set(name + "_standard_error", unit, figure.standard_error);
    set(name + "_within", "", verdict_value(figure), field_kind::verdict);
    set(name + "_bound", "", figure.bound);
}

std::string result_table::csv_text() const {
    std::vector<const result_column*> shown;
    std::vector<std::string> header;
    for (const result_column& c : columns)
        if (!c.csv.empty()) {
            shown.push_back(&c);
            header.push_back(c.csv);
        }
    std::string out = joined(header, ",") + "\n";
    // The first shown column sets the row count, so the others must be as long.
    const std::size_t rows = shown.empty() ? 0 : shown.front()->values.size();
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t k = 0; k < shown.size(); ++k)
            out += (k ? "," : "") + csv_field(shown[k]->kind, shown[k]->values[i]);
        out += "\n";
    }
    return out;
}

const result_column* result_table::find(const std::string& name) const {
    for (const result_column& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

result_table& result_record::table(std::string name, bool single) {
    tables.push_back({std::move(name), single, {}});
    return tables.back();
}

}  // namespace ormel::host
