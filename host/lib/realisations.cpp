/*
 * Turns one chain description into numbered variants that differ only in their SEEDs, runs a batch
 * of rows through them in parallel, and probes a fading model with ones to read its gains. In a
 * batch, the calling thread and a pool share one worker that claims row indices from an atomic
 * counter and writes to that row's own result or failure slot, so no lock is needed. A failing row
 * raises a shared stop flag, which the other rows notice through the progress callback of their
 * run. Failures are looked at only after the pool is joined.
 */
#include "realisations.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "errors.hpp"
#include "host_parameters.hpp"
#include "number_text.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

// A model that find_model does not know counts as taking no SEED, so realisation_chain passes its
// spec on unchanged.
bool takes_seed(const model_spec& spec) {
    const model_entry* entry = find_model(spec.model);
    if (!entry) return false;
    return std::any_of(entry->parameters.begin(), entry->parameters.end(),
                       [](const parameter_entry& p) { return p.name == seed_parameter; });
}

// Thrown into a row's run when another row has failed or the caller was interrupted.
struct row_cancelled : std::exception {};

}  // namespace

std::vector<model_spec> realisation_chain(const std::vector<model_spec>& chain, std::optional<std::uint64_t> seed,
                                          std::uint64_t k) {
    std::vector<model_spec> out;
    out.reserve(chain.size());
    for (std::size_t position = 0; position < chain.size(); ++position) {
        model_spec spec = chain[position];
        if (takes_seed(spec)) {
            // Must be read before set() below, after which every seeded spec would look as if it
            // had named its SEED.
            const bool named = spec.find(seed_parameter) != nullptr;
            // The position counts all elements, including those that take no SEED: in a chain of
            // three whose second takes none, the third derives from position 2.
            if (seed && !named) spec.set(seed_parameter, {library_seed(derived_seed(*seed, position))});
            spec = realisation_spec(spec, k);
            // With k = 0 and a SEED written out, or no chain seed given, the text stays as
            // written. For k > 0 the dereference relies on realisation_spec leaving a SEED in the
            // spec.
            if ((seed && !named) || k > 0) {
                spec.text +=
                    std::string(" ") + seed_parameter + "=" + g(spec.find(seed_parameter)->front(), exact_digits);
            }
        }
        out.push_back(std::move(spec));
    }
    return out;
}

std::vector<chain_result> run_realisations(const std::shared_ptr<plugin_library>& library,
                                           const std::vector<model_spec>& chain, const std::vector<signal>& rows,
                                           const run_options& options, std::optional<std::uint64_t> seed, int threads,
                                           const std::function<void(double)>& progress) {
    check_thread_count(threads);
    std::vector<chain_result> results(rows.size());
    std::vector<std::exception_ptr> failures(rows.size());
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    const std::thread::id caller = std::this_thread::get_id();
    const auto worker = [&] {
        const bool on_caller = std::this_thread::get_id() == caller;
        // Ignores the fraction within the row and reports finished rows, so 2 of 8 gives 0.25; the
        // caller's own row is still running here, so 1 is never reported. An exception from
        // progress that leaves run_chain is recorded as that row's failure and stops the batch.
        const std::function<void(double)> check = [&](double) {
            if (stop) throw row_cancelled();
            if (on_caller && progress) progress(static_cast<double>(done) / static_cast<double>(rows.size()));
        };
        for (std::size_t k = next++; k < rows.size(); k = next++) {
            try {
                results[k] = run_chain(library, realisation_chain(chain, seed, k), rows[k], options, check);
                // What each stage received is kept for a summary, which a batch does not make.
                for (stage_report& stage : results[k].stages) stage.input = signal{};
                ++done;
            } catch (const row_cancelled&) {
                // Leaves failures[k] empty, so a cancelled row never hides the failure that caused
                // it.
                return;
            } catch (abi::__forced_unwind&) {
                // The thread is being ended from outside (its interpreter shuts down): let it
                // end, and the others stop.
                stop = true;
                // glibc aborts the process if this exception is swallowed, hence its own handler
                // ahead of the catch-all.
                throw;
            } catch (...) {
                failures[k] = std::current_exception();
                stop = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    // The caller counts as one: 8 threads for 3 rows start 2 pool threads, and no rows start none.
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(threads), rows.size());
    try {
        for (std::size_t t = 1; t < wanted; ++t) pool.emplace_back(worker);
    } catch (...) {
        // Fewer threads than asked: the rows still run, on those that started.
    }
    try {
        worker();
    } catch (abi::__forced_unwind&) {
        // Destroying a joinable std::thread calls std::terminate, and the workers still use this
        // frame's locals by reference.
        for (std::thread& t : pool) t.join();
        throw;
    }
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return results;
}

std::vector<complex_value> channel_gains(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                         std::size_t samples, const run_options& options) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || entry->role != model_role::fading)
        throw usage_error(
            "model '" + spec.model + "': gains are those of a fading model (" +
                joined(model_names_where([](const model_entry& m) { return m.role == model_role::fading; })) + ")",
            error_subject::model);
    if (!entry->flat || !entry->flat(spec))
        throw usage_error("model '" + spec.model +
                              "': its paths lie at more than one delay, so its gain differs across frequency; "
                              "gains are those of a flat channel (an impulse through it gives its impulse response)",
                          error_subject::model);
    port_attributes attributes = options.signal;
    attributes.kind = ORMEL_SIGNAL_COMPLEX;
    const std::unique_ptr<element_runner> runner =
        start_element(library, spec, "element 1 (" + spec.model + ")", attributes, options);
    // Whole blocks of ones, so that every gain asked for is one the channel applied.
    const std::size_t block = entry->run_block_samples();
    // The largest multiple of the block within 65536 samples, or one block if that is longer: a
    // block of 1000 gives 65000, one of 100000 gives 100000.
    const std::size_t slice = std::max<std::size_t>(block, (std::size_t{1} << 16) / block * block);
    const std::vector<complex_value> ones(slice, complex_value{1.0, 0.0});
    std::vector<complex_value> out;
    out.reserve(samples + block);
    while (out.size() < samples) {
        const std::size_t before = out.size();
        const std::size_t wanted = samples - out.size();
        // Rounds what is missing up to whole blocks: 1500 samples with a block of 1000 push 2000,
        // and the surplus is cut off by the resize below. Since slice is itself a multiple of the
        // block, the smaller of the two is too.
        runner->push(ones.data(), std::min(slice, (wanted + block - 1) / block * block), out);
        // Without this check a model that returns nothing would keep the loop running forever.
        if (out.size() == before) throw run_error("model '" + spec.model + "': whole blocks of input gave no output");
    }
    runner->teardown();
    out.resize(samples);
    return out;
}

}  // namespace ormel::host
