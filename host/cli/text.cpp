/*
 * Turns verdicts, messages of the host library and seeds into the command line's own wording. A
 * usage_error carries a message, the words in it that name a value, and an id for that value;
 * command_line_message swaps those words for the option that sets it. The two verdict functions
 * ask has_verdict first and read the other figures only when it holds.
 */
#include "text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace ormel::host {

namespace {

// This tool's name for a value the host library's messages name; null where it keeps their words.
const char* command_line_name(error_subject subject) {
    // Without a default label, a compiler can warn when a new subject is not handled here.
    switch (subject) {
        case error_subject::noise_model: return "--channel";
        case error_subject::fading_model: return "--fading";
        case error_subject::samples_per_symbol: return "--sps";
        case error_subject::error_and_bit_limits: return "--errors and --bits";
        case error_subject::thread_count: return "--threads";
        case error_subject::out_of_range: return "use --allow-out-of-range";
        case error_subject::power: return "--power VALUE or --power-in FILE";
        case error_subject::sample_interval: return "the sample interval (--dt)";
        case error_subject::carrier_frequency:
        case error_subject::a_carrier_frequency: return "--fc";
        case error_subject::power_interval: return "--power-dt";
        case error_subject::samples: return "--samples";
        case error_subject::segments: return "--segments";
        case error_subject::signal: return "--signal";
        case error_subject::realisations:
        case error_subject::shard:
        case error_subject::nsamp:
        case error_subject::thresholds:
        case error_subject::file_name:
        case error_subject::model:
        case error_subject::none: break;
    }
    return nullptr;
}

}  // namespace

std::string verdict_text(const checked_figure& f) {
    if (!f.has_verdict()) return "no verdict";
    return (f.within() ? "within " : "OUTSIDE ") + g(f.bound, 2) + " s.e., " + g(f.z(), 2) + " s.e.";
}

std::string short_verdict_text(const checked_figure& f) {
    if (!f.has_verdict()) return "-";
    return (f.within() ? "ok " : "OUT ") + g(f.z(), 2);
}

std::string command_line_message(const usage_error& e) {
    std::string message = e.what();
    const char* option = command_line_name(e.subject_id());
    const std::string words = e.subject();
    // An empty subject is ruled out because find would match it at position 0 and put the option
    // in front of the message. Only the first occurrence is replaced.
    const auto at = words.empty() || !option ? std::string::npos : message.find(words);
    if (at != std::string::npos) message.replace(at, words.size(), option);
    return message;
}

void print_notes(const std::vector<run_note>& notes) {
    for (const run_note& n : notes) std::fprintf(stderr, "%s: %s\n", n.warning ? "warning" : "note", n.text.c_str());
}

std::function<void(double)> progress_of(progress_bar& bar) {
    // The bar is captured by reference, so it must outlive the returned function.
    return [&bar](double f) { bar.update(f); };
}

CLI::Validator seed_text() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::string most = "18446744073709551615";
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            // Leading zeros are dropped so that length can stand for size: "007" becomes "7", and
            // the min keeps one digit of "000", where no other digit is found.
            const std::string plain = digits ? text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)) : "";
            // At equal length, comparing digits as text orders them as numbers, so nothing is
            // converted that could overflow.
            if (!digits || plain.size() > most.size() || (plain.size() == most.size() && plain > most))
                return "a seed is a whole number 0 to " + most + ", not '" + text + "'";
            return "";
        },
        "SEED");
}

}  // namespace ormel::host
