// ormel-host ber: a bit error rate sweep against Eb/N0, with theory.
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "analysis_records.hpp"
#include "ber.hpp"
#include "ber_partial.hpp"
#include "ber_sweep.hpp"
#include "cluster.hpp"
#include "commands.hpp"
#include "input_hazards.hpp"
#include "plots.hpp"
#include "profiles.hpp"
#include "signal_io.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

// The numbers of the standard errors and verdicts are the host library's own.
const std::string footer = R"(
The noise is set against the transmitted mean power (unit) by default: cawgnip (or awgnip) with
that power on its power port, so over fading the SNR is the average SNR Rayleigh theory assumes,
at any sample rate and Doppler frequency. cawgn and awgn measure the power of each NSAMP block
of what reaches them: after fading whose Doppler period a block does not span many times ()" +
                           g(measured_noise_periods) + R"(),
the noise follows the fades and the SNR holds per block (a warning says so before the run).
Eb/N0 to the noise model's SNR (per-sample signal power over noise power; symbols at unit mean
power, k bits per symbol, S samples per symbol):
  cawgnip, cawgn (complex noise, N0 per complex sample):  SNR_dB = EbN0_dB + 10 log10(k / S)
  awgnip, awgn (real noise, N0/2 per real sample, BPSK only):  SNR_dB = EbN0_dB + 10 log10(2 k / S)
k is 1 for bpsk, 2 for qpsk, 4 for 16qam. The receiver averages each symbol's S samples; with
--fading it knows the channel exactly (a second fading element with the same parameters and SEED,
fed with ones) and equalises with it. Theory: AWGN in Q-function form; flat Rayleigh in closed
form; flat Rician (tdl with a K-factor) as the AWGN error averaged over the Rice law by Simpson's
rule (shown when every fading path lies at delay 0). The verdict: the BER within )" +
                           g(verdict_standard_errors) + R"( standard
errors (s.e.) of theory or not. The s.e. is the binomial one at the theory's rate; with --fading,
whose errors come in bursts a fade long, the larger of that and the spread between batches of )" +
                           g(batch_doppler_periods) + R"(
Doppler periods, or whole units where a unit is shorter (none below )" +
                           std::to_string(fewest_batches) + R"( batches: a point goes on
past --errors until it has them, up to --bits). With --fading the 95 % interval and the plotted
error bars are the BER +- )" +
                           g(interval_z, 3) + R"( of that s.e.; without, Wilson's binomial interval.
Work is done in units (a block-measuring noise model's NSAMP; )" +
                           std::to_string(default_unit_samples) + R"( samples, with fading slower
than )" + g(batch_doppler_periods) +
                           R"( Doppler periods per unit )" + std::to_string(default_slow_faded_unit_samples) +
                           R"(, fewer where --bits would not hold )" + std::to_string(fewest_batches) +
                           R"( units), each an
independent realisation with fresh elements seeded from --seed, the point's
Eb/N0 value and the unit's index (a SEED given to --fading replaces --seed for the fading, alike
for every point). A point adds its units in order and stops at --bits, or at --errors: without
fading at the bit of that error, with fading at the end of that unit, since errors come in
bursts a fade long and the interval counts bits as independent. So any --threads, any number of
MPI ranks (under mpirun or srun), merged --shard runs, and any list of points holding a given
Eb/N0 value give that point the same figures.
--shard K/N --partial FILE runs shard K of N of the units and writes their counts to FILE for
'ormel-host merge'; a shard works on a point until its own errors reach --errors (or --bits is
used up), since it cannot see the other shards' errors.

Examples:
  ormel-host ber --modulation bpsk --channel awgn --ebn0 0:2:8 --errors 200
  ormel-host ber --modulation qpsk --channel cawgn --fading "mrfch L=1 VM=120" --ebn0 0:5:25 \
      --threads 4 --csv ber.csv --plot plots)";

// The command line as typed. Numeric options go straight into options, while modulation, fading,
// ebn0 and shard stay text until run() parses them, since some need the loaded library or the
// final sample interval and carrier frequency.
struct ber_settings {
    ber_options options;
    // The modulation text starts from the default in ber_options, so the default shown in the help
    // cannot drift from the host library's own.
    std::string modulation = modulation_name(ber_options{}.mod), fading, ebn0 = "0:2:12", csv, plot_dir;
    std::string shard, partial;
    // Left empty unless the user gives --nsamp, so run() can tell a chosen unit size from none and
    // leave the default choice of size alone.
    std::optional<long long> nsamp;
    bool quiet = false;
};

// "START:STEP:STOP" or a comma list.
std::vector<double> parse_ebn0_range(const std::string& text) {
    std::vector<double> values;
    // One colon anywhere selects the range form; otherwise the text is read as a comma list, where
    // a single number is a list of one.
    if (text.find(':') != std::string::npos) {
        std::vector<double> parts;
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ':')) parts.push_back(parse_number(item, "--ebn0"));
        // Writing the step test as a negation also turns away a NaN step, for which every
        // comparison is false. The limit of 1000 steps keeps a tiny STEP from producing an
        // enormous sweep: at most 1001 points come out.
        if (parts.size() != 3 || !(parts[1] > 0.0) || parts[2] < parts[0] || (parts[2] - parts[0]) / parts[1] > 1000.0)
            throw usage_error("--ebn0 " + text + ": expected START:STEP:STOP with STEP > 0 and STOP >= START");
        for (int i = 0;; ++i) {
            // Each value is computed from the start rather than by repeated addition, so rounding
            // errors do not build up along the range.
            const double v = parts[0] + i * parts[1];
            // The small tolerance keeps STOP itself in the list. For 0:0.1:0.3 the last value
            // comes out as 0.30000000000000004, which a plain comparison with 0.3 would drop. For
            // 0:5:25 the loop yields 0, 5, 10, 15, 20 and 25.
            if (v > parts[2] + 1e-9 * parts[1]) break;
            values.push_back(v);
        }
    } else {
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) values.push_back(parse_number(item, "--ebn0"));
    }
    // Reached when the text is empty, since getline then yields no item at all. Callers can rely
    // on at least one point.
    if (values.empty()) throw usage_error("--ebn0 " + text + ": no points");
    return values;
}

// "K/N" with 1 <= K <= N.
ber_shard parse_shard(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto whole = [&](const std::string& part) {
        // Only digits are let through because std::stoull would accept signs, leading spaces and
        // trailing text. Nine digits at most keeps the value far from overflow. In "1/2/3" the
        // second part is "2/3", so it fails here too.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9)
            throw usage_error("--shard " + text + ": expected K/N with 1 <= K <= N");
        return std::stoull(part);
    };
    if (slash == std::string::npos) throw usage_error("--shard " + text + ": expected K/N with 1 <= K <= N");
    const ber_shard shard{whole(text.substr(0, slash)), whole(text.substr(slash + 1))};
    // Shard numbers start at 1, so "0/4" and "5/4" are both refused. N = 0 needs no test of its
    // own, because no K of at least 1 fits under it.
    if (shard.number < 1 || shard.number > shard.count)
        throw usage_error("--shard " + text + ": expected K/N with 1 <= K <= N");
    return shard;
}

// One shard of a sweep run as its own job: its units' counts into a partial result for merge.
void run_shard(const std::shared_ptr<plugin_library>& library, const ber_settings& c, const ber_options& o) {
    // run() comes here when either --shard or --partial is given, so each is checked for the
    // other, and a lone one ends in a usage error before any unit is computed.
    if (c.shard.empty()) throw usage_error("--partial holds the result of a --shard run: give --shard K/N");
    const ber_shard shard = parse_shard(c.shard);
    if (c.partial.empty()) throw usage_error("--shard writes a partial result: name its file with --partial");
    if (!c.csv.empty() || !c.plot_dir.empty())
        throw usage_error("--csv and --plot belong to the merge of the shards, not to --shard");
    process_group& group = this_process().group();
    progress_bar bar("ber", c.quiet || group.rank() != 0);
    // Every rank has to make this call, since the group shares the work. That is why the ranks
    // other than 0 leave only after it and not at the top of the function.
    std::vector<ber_point_units> units = run_ber_shard(library, o, shard, progress_of(bar), group);
    bar.done();
    if (group.rank() != 0) return;
    std::size_t count = 0;
    // The units are counted before the next statement moves them into the partial result;
    // afterwards the vector could no longer be relied on.
    for (const ber_point_units& point : units) count += point.size();
    write_file_atomically(
        c.partial, encode_ber_partial(make_ber_partial(o, this_process().command_line(), shard, std::move(units))));
    std::printf("shard %llu of %llu: %zu units of %zu points in %s (merge all %llu shards for the table)\n",
                static_cast<unsigned long long>(shard.number), static_cast<unsigned long long>(shard.count), count,
                o.ebn0_db.size(), c.partial.c_str(), static_cast<unsigned long long>(shard.count));
}

// Settles every option first, then either runs one shard or the whole sweep. Both paths receive
// the same finished options, so a shard sees the modulation, points and expanded fading that a
// full run would.
void run(const std::shared_ptr<plugin_library>& library, const ber_settings& c) {
    // A copy, because the settings belong to the command object and the parsed values are filled
    // in only for this run.
    ber_options o = c.options;
    // Output paths are checked before the simulation, so that a mistyped directory does not cost
    // the results of a long sweep.
    check_output_file(c.csv);
    check_output_file(c.partial);
    check_output_directory(c.plot_dir);
    if (c.nsamp) set_unit_samples(o, *c.nsamp);
    o.mod = parse_modulation(c.modulation);
    o.ebn0_db = parse_ebn0_range(c.ebn0);
    process_group& group = this_process().group();
    // Every rank expands a profile alike; rank 0 alone prints its notes.
    if (!c.fading.empty())
        o.fading = group.rank() == 0
                       ? parse_model_text(c.fading, library->model_names(), o.sample_interval, o.carrier_frequency)
                       : expand_profile(parse_model_spec(c.fading, library->model_names()), o.sample_interval,
                                        o.carrier_frequency)
                             .spec;
    // The plan is worked out ahead of the run so that its notes appear before the progress bar
    // starts. This comes after the fading is parsed, as the notes are drawn from the complete
    // options.
    if (group.rank() == 0) print_notes(ber_notes(o, plan_ber(library, o)));
    if (!c.shard.empty() || !c.partial.empty()) return run_shard(library, c, o);
    progress_bar bar("ber", c.quiet || group.rank() != 0);
    // All ranks take part in the run, and only rank 0 then prints and writes, so the output files
    // have a single writer.
    const std::vector<ber_point> points = run_ber(library, o, progress_of(bar), group);
    bar.done();
    if (group.rank() == 0) write_ber_outputs(o, points, c.csv, c.plot_dir);
}

}  // namespace

// Prints the table and writes the CSV and plot files from finished points alone; nothing is
// simulated here. points must not be empty, because the first one is read below to decide on the
// verdict line.
void write_ber_outputs(const ber_options& o, const std::vector<ber_point>& points, const std::string& csv_path,
                       const std::string& plot_dir) {
    // The notes printed here and the CSV written further down come from this one record, so the
    // two describe the same result.
    const result_record record = ber_record(o, points);
    std::printf("%s over %s%s%s, %d sample(s) per symbol, seed %llu\n", modulation_name(o.mod),
                o.fading ? (o.fading->text + " then ").c_str() : "", o.noise_model.c_str(), "", o.samples_per_symbol,
                static_cast<unsigned long long>(o.seed));
    for (const std::string& note : record.notes) std::printf("note: %s\n", note.c_str());
    std::printf("%8s %9s %12s %9s %12s %25s %12s %10s %13s\n", "Eb/N0 dB", "SNR dB", "bits", "errors", "BER",
                "95% interval", ber_theory_heading(o).c_str(), "s.e.", "verdict");
    for (const ber_point& p : points) {
        // A bound that is NaN means there is no interval to show, and the column gets a dash
        // instead of "[nan, nan]".
        const std::string interval =
            std::isnan(p.low) || std::isnan(p.high) ? "-" : "[" + g(p.low, 4) + ", " + g(p.high, 4) + "]";
        const std::string verdict = short_verdict_text(p.check());
        std::printf("%8s %9s %12lld %9lld %12s %25s %12s %10s %13s\n", g(p.ebn0_db, 4).c_str(), g(p.snr_db, 5).c_str(),
                    p.bits, p.errors, g(p.ber, 5).c_str(), interval.c_str(),
                    std::isnan(p.theory) ? "-" : g(p.theory, 5).c_str(),
                    std::isfinite(p.standard_error) ? g(p.standard_error, 2).c_str() : "-", verdict.c_str());
    }
    // The explanation of the verdict is printed only when there is a theory to compare with. The
    // first point is taken to speak for the whole table.
    if (std::isfinite(points.front().theory))
        std::printf(
            "(verdict: the BER within %s standard errors (s.e.) of theory, and by how many s.e. it lies off%s)\n",
            g(verdict_standard_errors).c_str(),
            o.fading ? ("; with fading the s.e. and the interval come from batches of " + g(batch_doppler_periods) +
                        " Doppler periods or whole units, as errors come in bursts")
                           .c_str()
                     : "");
    if (!csv_path.empty()) write_file_atomically(csv_path, record.tables.front().csv_text());
    if (!plot_dir.empty()) {
        plot_writer plots(plot_dir);
        // The plotted file leaves out points without errors, which a log scale cannot show.
        std::string plotted = "ebn0_db,ber,ci_low,ci_high,theory\n";
        // Points without errors get nan as their BER, which gnuplot treats as missing and skips,
        // while their theory value stays in the row and the theory line remains unbroken.
        for (const ber_point& p : points)
            plotted += csv_number(p.ebn0_db) + "," + (p.errors > 0 ? csv_number(p.ber) : "nan") + "," +
                       csv_number(p.low) + "," + csv_number(p.high) + "," + csv_number(p.theory) + "\n";
        // The name carries modulation, fading model and noise model, so sweeps of different
        // channels can share a plot directory. With qpsk, mrfch and cawgn it reads
        // ber_qpsk_mrfch_cawgn; without fading that middle part drops out. Two sweeps differing
        // only in parameters get the same name.
        const std::string name = std::string("ber_") + modulation_name(o.mod) +
                                 (o.fading ? "_" + o.fading->model : "") + "_" + o.noise_model;
        // The column numbers in the script follow the header of the plotted text: Eb/N0, BER,
        // lower and upper bound feed the error bars, and column 5 is the theory. Changing the
        // columns means changing both.
        plots.add(name,
                  std::string(modulation_name(o.mod)) + " bit error rate, " + (o.fading ? o.fading->text + " + " : "") +
                      o.noise_model,
                  plotted,
                  "set logscale y\nset format y '%.0e'\nset xlabel 'Eb/N0 [dB]'\nset ylabel 'bit error rate'\n"
                  "set key bottom left\nset offsets graph 0.03, graph 0.03, 0, 0\n"
                  "plot data using 1:2:3:4 with yerrorbars pt 7 title 'simulated (95% interval)', \\\n"
                  "     data using 1:5 with lines lw 2 title 'theory (" +
                      ber_theory_name(o) + ")'\n");
        for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
    }
}

// Declares the options and returns the command with the function that runs it. Nothing is parsed
// yet: CLI11 fills the bound fields later, when the command line is read.
subcommand add_ber_command(CLI::App& app) {
    // CLI11 keeps references to these fields after this function has returned, so they must live
    // on the heap. The lambda returned below holds a copy of the pointer and keeps them alive
    // until the command has run.
    auto c = std::make_shared<ber_settings>();
    ber_options& o = c->options;
    CLI::App* cmd = app.add_subcommand("ber", "Monte Carlo bit error rate against Eb/N0, with theory");
    cmd->add_option("--modulation", c->modulation, "bpsk, qpsk or 16qam")->capture_default_str();
    cmd->add_option("--channel", o.noise_model,
                    "noise model: cawgnip or awgnip (against the transmit power; awgnip real, bpsk), cawgn or awgn "
                    "(against each block's measured power)")
        ->capture_default_str();
    cmd->add_option("--fading", c->fading, "fading model before the noise, e.g. \"mrfch L=1 VM=120\"");
    // capture_default_str() records the value the field holds at this moment, so a default has to
    // be in place before its option is added.
    cmd->add_option("--ebn0", c->ebn0, "Eb/N0 points in dB: START:STEP:STOP or a comma list")->capture_default_str();
    cmd->add_option("--sps", o.samples_per_symbol, "samples per symbol")->capture_default_str();
    cmd->add_option("--errors", o.max_errors, "stop a point at this many bit errors")->capture_default_str();
    cmd->add_option("--bits", o.max_bits, "stop a point at this many bits")->capture_default_str();
    cmd->add_option("--threads", o.threads, "worker threads, one element set per unit of work")->capture_default_str();
    cmd->add_option("--seed", o.seed, "base seed; each point and unit derives its own")
        ->check(seed_text())
        ->capture_default_str();
    add_signal_attribute_options(cmd, o.sample_interval, o.carrier_frequency);
    // There is no captured default here because the field starts empty; the help text names the
    // two possible sizes instead, built from the constants themselves.
    cmd->add_option("--nsamp", c->nsamp,
                    "samples per unit of work, and NSAMP of a block-measuring noise model (default " +
                        std::to_string(default_unit_samples) + ", with slow fading " +
                        std::to_string(default_slow_faded_unit_samples) + ")");
    add_allow_out_of_range_flag(cmd, o.allow_out_of_range);
    add_ber_table_options(cmd, c->csv, c->plot_dir);
    cmd->add_option("--shard", c->shard, "run only shard K of N of the units (K/N), for ormel-host merge");
    cmd->add_option("--partial", c->partial, "the shard's partial result file");
    cmd->add_flag("--quiet", c->quiet, "no progress bar");
    cmd->footer(footer);
    return {cmd, [c](const std::shared_ptr<plugin_library>& library) { run(library, *c); }, true, true};
}

}  // namespace ormel::host
