// What every subcommand prints the same way: numbers in tables and CSV, the exit statuses, and
// the host library's messages in this tool's own option names.
#ifndef ORMEL_CLI_TEXT_HPP
#define ORMEL_CLI_TEXT_HPP

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "input_hazards.hpp"
#include "number_text.hpp"
#include "progress.hpp"
#include "result_record.hpp"

namespace ormel::host {

constexpr int exit_success = 0;
constexpr int exit_run_failed = 1;
constexpr int exit_usage = 2;

// The message with the value the host library names put in this tool's terms ("the thread
// count" becomes "--threads").
std::string command_line_message(const usage_error& e);

std::function<void(double)> progress_of(progress_bar& bar);

// A figure's verdict against theory in a sentence ("within 3 s.e., -0.96 s.e."; "no verdict"), and
// in a table's cell ("ok -0.96", "OUT 3.7"; "-").
std::string verdict_text(const checked_figure& figure);
std::string short_verdict_text(const checked_figure& figure);

// The host's notes and warnings before a run, one line each on standard error.
void print_notes(const std::vector<run_note>& notes);

// A seed as written: digits only, 0 to 2^64 - 1 (a C conversion reads -1 as 2^64 - 1 and clamps
// what lies beyond, so three different seeds would all run as one).
CLI::Validator seed_text();

}  // namespace ormel::host

#endif
