// Every analysis result as the record its front ends show (result_record.hpp): a BER sweep, the
// fading figures, a profile measured against its table and a chain stage's summary, with the
// texts a user reads about them.
#ifndef ORMEL_HOST_ANALYSIS_RECORDS_HPP
#define ORMEL_HOST_ANALYSIS_RECORDS_HPP

#include <string>
#include <vector>

#include "ber.hpp"
#include "chain_analysis.hpp"
#include "fading_stats.hpp"
#include "profile_validation.hpp"
#include "result_record.hpp"
#include "scheduler.hpp"

namespace ormel::host {

// The closed form a sweep's BER is judged against: "AWGN" without fading, with it "flat Rayleigh",
// or "flat Rice" for a model with a direct component. Over a frequency-selective channel none
// applies (receiver_undoes_channel, ber.hpp).
std::string ber_theory_name(const ber_options& options);
// Its table column's head: "theory AWGN", "theory Rayl." or "theory Rice".
std::string ber_theory_heading(const ber_options& options);

// What a user should know of a sweep before it runs: over a frequency-selective channel, that it
// has no theory.
std::vector<std::string> ber_notes(const ber_options& options);

// One row per point (the CSV's columns), the theory's name (none over a frequency-selective
// channel) and ber_notes.
result_record ber_record(const ber_options& options, const std::vector<ber_point>& points);

// The figures against theory as one row, the level crossings (the CSV's columns) as a table
// named "crossings", and the envelope distribution, autocorrelation and spectrum as columns.
result_record fading_record(const fading_report& report);

// The grid, Doppler and verdict as one row, the paths as a table named "paths", the power-delay
// profile (the CSV's columns) as columns, and the total power and delay moments as one-row tables
// of their own.
result_record profile_record(const profile_validation& validation);

// A chain stage's figures as one row.
result_record stage_record(const stage_summary& summary, const stage_report& stage);

// What a user should know of a stage's run: samples left over at the end (`pad_switch` names
// the front end's way to pad them), a padded last block, and power samples that ran out (only
// when the power came as samples, not as one value held throughout).
std::vector<std::string> stage_notes(const stage_report& stage, bool power_from_samples, const std::string& pad_switch);

}  // namespace ormel::host

#endif
