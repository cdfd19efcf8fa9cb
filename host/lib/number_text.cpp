/*
 * Formats doubles through one printf-style helper and joins lists of strings into readable text.
 */
#include "number_text.hpp"

#include <cmath>
#include <cstdio>

namespace ormel::host {

std::string g(double v, int precision) {
    // Enough for 17 digits with sign and exponent; snprintf cuts anything longer.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

std::string csv_number(double v) {
    return std::isfinite(v) ? g(v, 12) : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : separator) + s;
    return out;
}

std::string listed(const std::vector<std::string>& items, const std::string& conjunction) {
    // Keeps end() - 1 below from being taken on an empty list.
    if (items.size() < 2) return joined(items);
    return joined(std::vector<std::string>(items.begin(), items.end() - 1)) + " " + conjunction + " " + items.back();
}

}  // namespace ormel::host
