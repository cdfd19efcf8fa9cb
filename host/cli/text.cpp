#include "text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace ormel::host {

std::string command_line_message(const usage_error& e) {
    static const std::pair<const char*, const char*> options[] = {
        {"noise model", "--channel"},
        {"fading model", "--fading"},
        {"samples per symbol", "--sps"},
        {"the error and bit limits", "--errors and --bits"},
        {"the thread count", "--threads"},
        {"allow out-of-range values", "use --allow-out-of-range"},
        {"a power value or power samples", "--power VALUE or --power-in FILE"},
        {"the sample interval", "the sample interval (--dt)"},
        {"a carrier frequency", "--fc"},
        {"the carrier frequency", "--fc"},
        {"the power input's sample interval", "--power-dt"},
        {"the number of samples", "--samples"},
        {"the number of segments", "--segments"},
        {"signal", "--signal"},
    };
    std::string message = e.what();
    for (const auto& [subject, option] : options) {
        if (e.subject() != subject) continue;
        const auto at = message.find(subject);
        if (at != std::string::npos) message.replace(at, e.subject().size(), option);
    }
    return message;
}

std::function<void(double)> progress_of(progress_bar& bar) {
    return [&bar](double f) { bar.update(f); };
}

CLI::Validator seed_text() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::string most = "18446744073709551615";
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            const std::string plain = digits ? text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)) : "";
            if (!digits || plain.size() > most.size() || (plain.size() == most.size() && plain > most))
                return "a seed is a whole number 0 to " + most + ", not '" + text + "'";
            return "";
        },
        "SEED");
}

}  // namespace ormel::host
