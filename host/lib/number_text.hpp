// Numbers and lists as every front end writes them in tables, CSV and messages.
#ifndef ORMEL_HOST_NUMBER_TEXT_HPP
#define ORMEL_HOST_NUMBER_TEXT_HPP

#include <string>
#include <vector>

namespace ormel::host {

// printf's %g at `precision` significant digits (17 read back as the same double).
std::string g(double v, int precision = 6);
constexpr int exact_digits = 17;
// 12 significant digits; nan, inf and -inf spelled out.
std::string csv_number(double v);
// "a, b, c".
std::string joined(const std::vector<std::string>& items, const std::string& separator = ", ");
// "a, b or c" with `conjunction` "or": the last item after the conjunction, the others joined.
std::string listed(const std::vector<std::string>& items, const std::string& conjunction);

}  // namespace ormel::host

#endif
