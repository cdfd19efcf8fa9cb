/*
 * Runs a stream of samples through a chain of channel elements and lets their settings change on
 * the way. The constructor splits the chain's text, derives the seeds and starts one runner per
 * stage, each prepared for the output attributes of the one before. process and finish push
 * samples through the stages in order. set_parameter and set_text touch no runner: they check a
 * candidate, store it under mutex_ and raise pending_, and the next process or finish call
 * replaces the runner in apply_changes. Notes and warnings collect in messages_ until
 * take_messages fetches them.
 */
#include "chain_engine.hpp"

#include <gnuradio/ormel/api.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>

#include "analysis_records.hpp"
#include "errors.hpp"
#include "host_parameters.hpp"
#include "library_location.hpp"
#include "model_catalog.hpp"
#include "profiles.hpp"

namespace gr::ormel::detail {

namespace host = ::ormel::host;

// The public headers cannot see the host library, so their default is tied to the
// host library's here.
static_assert(default_carrier_freq == host::default_carrier_frequency,
              "the blocks' default carrier is the command line's");

namespace {

// Text made up of blanks alone gives an empty string, which split_chain then refuses.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Returns at least one part, since even an empty text yields one, and refuses empty parts. So
// "awgn SNR=10;" fails on the part after the semicolon. Other methods rely on this when they take
// the front stage or size() - 1.
std::vector<std::string> split_chain(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type at = 0;
    for (;;) {
        const auto end = text.find(';', at);
        parts.push_back(trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    for (const std::string& p : parts)
        if (p.empty()) throw host::usage_error("the chain has an empty element text (texts are separated by ';')");
    return parts;
}

// A setting written as the host library writes element texts (digits that read back the same
// double), to be added at the end of a text.
std::string setting_text(const std::string& model, const std::string& name, const std::vector<double>& values,
                         const std::vector<std::string>& models) {
    // The text made here starts with the model's name. Cutting off that many characters leaves the
    // bare setting, which can be appended to an existing element text.
    return host::make_model_spec(model, {{name, values}}, models).text.substr(model.size());
}

// Looks in the host library's catalog, not in the plug-in: a model without an entry there counts
// as having no such parameter, and so as unseeded.
bool has_parameter(const std::string& model, const std::string& name) {
    if (const host::model_entry* entry = host::find_model(model))
        for (const host::parameter_entry& p : entry->parameters)
            if (p.name == name) return true;
    return false;
}

// The blocks' samples as the elements take them, converted where they are stored: floats become
// doubles exactly.
inline complex_value widened(float v) { return complex_value{static_cast<double>(v), 0.0}; }
inline complex_value widened(const std::complex<float>& v) {
    return complex_value{static_cast<double>(v.real()), static_cast<double>(v.imag())};
}

// An iterator over the blocks' samples that converts each one as it is read, so a runner can fill
// its own storage straight from a float buffer with no temporary vector between. Dereferencing
// gives a value, not a reference, because no complex_value exists in the source. It borrows the
// buffer, which must outlive it.
template <class T>
struct widening {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = complex_value;
    using difference_type = std::ptrdiff_t;
    using pointer = const complex_value*;
    using reference = complex_value;

    const T* at;
    complex_value operator*() const { return widened(*at); }
    complex_value operator[](difference_type n) const { return widened(at[n]); }
    widening& operator++() {
        ++at;
        return *this;
    }
    widening operator++(int) { return widening{at++}; }
    widening& operator--() {
        --at;
        return *this;
    }
    widening& operator+=(difference_type n) {
        at += n;
        return *this;
    }
    widening operator+(difference_type n) const { return widening{at + n}; }
    difference_type operator-(const widening& other) const { return at - other.at; }
    bool operator==(const widening& other) const { return at == other.at; }
    bool operator!=(const widening& other) const { return at != other.at; }
    bool operator<(const widening& other) const { return at < other.at; }
};

// Every failure of the host library, as the one exception pybind11 shows Python as ValueError.
template <class F>
auto checked(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so without its own clause the last one would turn
        // running out of memory into an invalid argument.
        throw;
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        throw std::invalid_argument(e.what());
    }
}

}  // namespace

// Finds and loads the plug-in library, sharing one copy among its users. An empty path means the
// default library, a path with a slash is taken as given, and a bare name is looked for beside
// this library and then two levels up. A bare name found in neither place goes to the loader
// unchanged.
std::shared_ptr<host::plugin_library> load_library(const std::string& path) {
    static std::mutex mutex;
    // The map holds weak pointers, so a library is released with its last user and loaded again on
    // the next request. The map itself is never deleted and stays usable while static objects are
    // being destroyed.
    static auto* loaded = new std::map<std::string, std::weak_ptr<host::plugin_library>>;
    // Its address lies inside this shared library, which is how directory_of_address can tell
    // where the library was loaded from.
    static const int anchor = 0;
    // The blocks' library sits beside the plug-in library when installed; in the build tree it is
    // two levels below it.
    const std::string own = host::directory_of_address(&anchor);
    std::string wanted = path;
    if (path.empty()) {
        wanted =
            host::default_library_path(own, {host::library_file_name, std::string("../../") + host::library_file_name});
    } else if (path.find('/') == std::string::npos) {
        // A bare file name is a plug-in installed or built beside the first one.
        for (const std::string& candidate : {own + "/" + path, own + "/../../" + path})
            if (std::filesystem::exists(candidate)) {
                wanted = candidate;
                break;
            }
    }
    // Held during the load as well, so two threads asking for the same library cannot both load
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    // lock() gives null both for a library that has been released and for the entry operator[] has
    // just created; either way it is loaded below. If loading throws, the empty entry stays and
    // the next call tries again.
    if (auto library = (*loaded)[wanted].lock()) return library;
    auto library = checked([&] { return host::load_plugins(wanted); });
    (*loaded)[wanted] = library;
    return library;
}

// Works in two passes. The first parses the element texts and settles their seeds; the second
// starts the runners in order, since each needs the output attributes of the one before it.
chain_engine::chain_engine(const engine_settings& settings) {
    checked([&] {
        // Written as a negated comparison so that NaN is refused too.
        if (!(settings.samp_rate > 0.0) || !std::isfinite(settings.samp_rate))
            throw host::usage_error("samp_rate must be a positive number of samples per second");
        if (!(settings.power_samp_rate >= 0.0) || !std::isfinite(settings.power_samp_rate))
            throw host::usage_error("power_samp_rate must be a positive number of samples per second (0: samp_rate)");
        library_ = load_library(settings.library);
        dt_ = 1.0 / settings.samp_rate;
        power_dt_ = settings.power_samp_rate > 0.0 ? 1.0 / settings.power_samp_rate : dt_;
        fc_ = settings.carrier_freq;
        const std::vector<std::string> models = library_->model_names();
        // Counts the stages that have a SEED, not all stages: if the first and third of three
        // elements have one, they get realisations 0 and 1 of the block's seed.
        std::size_t seeded = 0;
        for (const std::string& text : split_chain(settings.text)) {
            stage s;
            s.text = text;
            const host::model_spec spec = host::parse_model_spec(text, models);
            s.seeded = has_parameter(spec.model, host::seed_parameter);
            if (s.seeded && settings.seed >= 0) {
                if (spec.find(host::seed_parameter))
                    throw host::usage_error("model '" + spec.model +
                                            "': SEED is given both in the element text and as the block's seed");
                host::model_spec base = spec;
                // The seed is first set on a copy of the spec, and the realisation is derived from
                // that copy. The stage's text stays as the user wrote it; run_text adds the value
                // later.
                base.set(host::seed_parameter, {host::library_seed(static_cast<std::uint64_t>(settings.seed))});
                s.base_seed = true;
                s.base_seed_value = host::realisation_spec(base, seeded).find(host::seed_parameter)->front();
            }
            if (s.seeded) ++seeded;
            stages_.push_back(std::move(s));
        }
        // Describes the signal entering the next stage. The kind is filled in from the first
        // element, and after each start the whole record is replaced by what that runner gives
        // out.
        host::port_attributes attributes;
        attributes.sample_interval = dt_;
        attributes.carrier_frequency = fc_;
        for (std::size_t k = 0; k < stages_.size(); ++k) {
            const host::model_spec spec = host::parse_model_spec(stages_[k].text, models);
            const host::model_entry* entry = host::find_model(spec.model);
            if (entry && entry->power_input) {
                // A power model has to stand alone, so the other methods can find the power input
                // at the front stage.
                if (stages_.size() > 1)
                    throw host::usage_error("model '" + spec.model +
                                            "' takes its power on a second input: give it a block of its own");
                power_ = true;
            }
            // A temporary element, made to learn the input kind: the attributes must carry it
            // before the real runner can be started.
            host::element probe(library_, spec.model);
            const int kind = probe.input_type(0);
            if (k == 0) {
                attributes.kind = kind;
                complex_ = kind == ORMEL_SIGNAL_COMPLEX;
            } else if (kind != attributes.kind) {
                throw host::usage_error("element " + std::to_string(k + 1) + " (" + spec.model + ") takes " +
                                        (kind == ORMEL_SIGNAL_COMPLEX ? "complex" : "real") + " samples after " +
                                        (attributes.kind == ORMEL_SIGNAL_COMPLEX ? "complex" : "real") +
                                        " ones: give real and complex elements blocks of their own");
            }
            // Kept for later: apply_changes restarts the stage with these same attributes, and the
            // setters check their candidates against them.
            attributes_.push_back(attributes);
            stages_[k].runner = start(stages_[k], k, attributes, messages_);
            attributes = stages_[k].runner->output_attributes();
        }
        // After the loop, attributes describes the chain's final output, which must match the kind
        // the first element takes.
        if ((attributes.kind == ORMEL_SIGNAL_COMPLEX) != complex_)
            throw host::usage_error(
                "the chain's output is not of the kind of its input: give real and complex "
                "elements blocks of their own");
    });
}

chain_engine::~chain_engine() {
    for (stage& s : stages_) {
        if (!s.runner) continue;
        // The try is inside the loop so that a failing teardown does not keep the later stages
        // from theirs. An exception leaving a destructor would end the program.
        try {
            s.runner->teardown();
        } catch (...) {
            // The element is released either way; a destructor has no one to tell.
        }
    }
}

// Builds the text a stage runs with: its own text, then the live changes, then a SEED where one
// has to be forced. Settings are appended, not edited in place, which counts on the parser letting
// a later setting win. For example, awgn SNR=10 with SNR changed to 12 becomes awgn SNR=10 SNR=12,
// followed by the derived SEED.
std::string chain_engine::run_text(const stage& s) const {
    const std::vector<std::string> models = library_->model_names();
    const std::string model = host::parse_model_spec(s.text, models).model;
    std::string text = s.text;
    for (const auto& [name, values] : s.changes) text += setting_text(model, name, values, models);
    // A stage with no block seed that has not been restarted keeps the SEED of its text, or the
    // model's default, so nothing is added.
    if (!s.seeded || (!s.base_seed && s.restarts == 0)) return text;
    const host::model_spec spec = host::parse_model_spec(
        s.base_seed ? text + setting_text(model, host::seed_parameter, {s.base_seed_value}, models) : text, models);
    // Realisation 0 is the SEED as set; a later one is derived from it (or from the documented default).
    const double seed = host::realisation_spec(spec, s.restarts).find(host::seed_parameter)->front();
    // Appended to text, not to the string parsed above, so the base seed itself does not appear in
    // the result.
    return text + setting_text(model, host::seed_parameter, {seed}, models);
}

// Prepares a runner from the stage's current text without changing the stage, so the caller
// decides when to put it in place. The flag in each message is true for a warning and false for a
// note.
std::unique_ptr<host::element_runner> chain_engine::start(const stage& s, std::size_t index,
                                                          const host::port_attributes& attributes,
                                                          std::vector<std::pair<bool, std::string>>& messages) const {
    const host::model_spec spec = host::parse_model_spec(run_text(s), library_->model_names());
    // The profile is expanded with the attributes of this stage's input, which may differ from
    // those at the head of the chain.
    host::profile_expansion expansion =
        host::expand_profile(spec, attributes.sample_interval, attributes.carrier_frequency);
    for (std::string& note : expansion.notes) messages.emplace_back(false, std::move(note));
    for (std::string& warning : expansion.warnings) messages.emplace_back(true, std::move(warning));
    host::run_options options;
    options.signal = attributes;
    options.power_interval = power_dt_;
    // The power comes in pieces through feed_power, so it is not complete when the element starts.
    options.power_streamed = true;
    return host::start_element(library_, expansion.spec,
                               "element " + std::to_string(index + 1) + " (" + spec.model + ")", attributes, options);
}

// An accepted change shows here at once, even before apply_changes has restarted the element.
std::vector<std::string> chain_engine::element_texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const stage& s : stages_) texts.push_back(run_text(s));
    return texts;
}

std::vector<std::pair<bool, std::string>> chain_engine::take_messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<bool, std::string>> taken;
    // Swapping with an empty vector hands the messages over and clears the list in one step, so a
    // message is fetched once.
    taken.swap(messages_);
    return taken;
}

// Builds a candidate stage, checks it as a restart would prepare it, and stores it only then. A
// refused value throws before stages_ is written, so the running element and its texts stay as
// they were.
void chain_engine::set_parameter(std::size_t element, const std::string& name, std::vector<double> values) {
    checked([&] {
        if (name == "PROFILE")
            throw host::usage_error("a PROFILE is a name: change it with the element's text (set_text)");
        std::lock_guard<std::mutex> lock(mutex_);
        if (element >= stages_.size())
            throw host::usage_error("the chain has " + std::to_string(stages_.size()) + " element(s); element " +
                                    std::to_string(element) + " (counted from 0) does not exist");
        // Copied field by field because a stage owns its runner and cannot be copied whole.
        stage candidate;
        candidate.text = stages_[element].text;
        candidate.changes = stages_[element].changes;
        candidate.seeded = stages_[element].seeded;
        candidate.base_seed = stages_[element].base_seed;
        candidate.base_seed_value = stages_[element].base_seed_value;
        // The restart moves on to the next realisation, so the element does not repeat the
        // sequence it has already played.
        candidate.restarts = stages_[element].restarts + 1;
        // A SEED set by hand replaces the block's seed and is used as given, which is realisation
        // 0.
        if (name == host::seed_parameter) {
            candidate.base_seed = false;
            candidate.restarts = 0;
        }
        bool replaced = false;
        // A name changed before is overwritten where it stands, so moving a slider does not
        // lengthen the list with each step.
        for (auto& [n, v] : candidate.changes)
            if (n == name) {
                v = values;
                replaced = true;
            }
        if (!replaced) candidate.changes.emplace_back(name, std::move(values));
        // Checked as the element would be prepared, without disturbing the running one.
        const host::model_spec spec = host::parse_model_spec(run_text(candidate), library_->model_names());
        const host::port_attributes& a = attributes_[element];
        // The expansion's notes are dropped here; start reports them when the element is really
        // restarted.
        const host::model_spec expanded = host::expand_profile(spec, a.sample_interval, a.carrier_frequency).spec;
        host::check_host_contract(expanded, a);
        host::check_chain(library_, {expanded}, false);
        stage& s = stages_[element];
        s.changes = std::move(candidate.changes);
        s.base_seed = candidate.base_seed;
        s.restarts = candidate.restarts;
        // Changes made before the next process call share one restart, though each has raised the
        // count: two of them lead to realisation 2 directly.
        s.dirty = true;
        pending_ = true;
    });
}

// Replaces the whole text of a stage, possibly with another model, using the same check-then-store
// order as set_parameter.
void chain_engine::set_text(std::size_t element, const std::string& text) {
    checked([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (element >= stages_.size())
            throw host::usage_error("the chain has " + std::to_string(stages_.size()) + " element(s); element " +
                                    std::to_string(element) + " (counted from 0) does not exist");
        const std::vector<std::string> models = library_->model_names();
        const std::string old_model = host::parse_model_spec(stages_[element].text, models).model;
        const host::model_spec spec = host::parse_model_spec(trimmed(text), models);
        host::element o(library_, old_model), n(library_, spec.model);
        // The neighbouring stages and the block's ports were fixed at construction, so the new
        // model must match the old one in sample kinds and number of inputs.
        if (o.input_type(0) != n.input_type(0) || o.output_type(0) != n.output_type(0) ||
            o.num_inputs() != n.num_inputs())
            throw host::usage_error("model '" + spec.model + "' does not take and give the samples '" + old_model +
                                    "' does: make a new block for it");
        stage candidate;
        candidate.text = trimmed(text);
        candidate.seeded = has_parameter(spec.model, host::seed_parameter);
        // The block's seed carries over only if the new model has a SEED and the new text does not
        // name one. A SEED in the text is used as written, with the restart count back at 0.
        candidate.base_seed = candidate.seeded && stages_[element].base_seed && !spec.find(host::seed_parameter);
        candidate.base_seed_value = stages_[element].base_seed_value;
        candidate.restarts = spec.find(host::seed_parameter) ? 0 : stages_[element].restarts + 1;
        const host::model_spec run_spec = host::parse_model_spec(run_text(candidate), models);
        const host::port_attributes& a = attributes_[element];
        const host::model_spec expanded = host::expand_profile(run_spec, a.sample_interval, a.carrier_frequency).spec;
        host::check_host_contract(expanded, a);
        host::check_chain(library_, {expanded}, false);
        stage& s = stages_[element];
        s.text = candidate.text;
        // Earlier live changes belonged to the old text; kept, they would be appended to the new
        // one and override it.
        s.changes.clear();
        s.seeded = candidate.seeded;
        s.base_seed = candidate.base_seed;
        s.restarts = candidate.restarts;
        s.dirty = true;
        pending_ = true;
    });
}

// Replaces the runner of each stage marked dirty and hands the old one's unread input to the new
// one, so the stream loses no samples and keeps its numbering.
void chain_engine::apply_changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        stage& s = stages_[k];
        if (!s.dirty) continue;
        s.dirty = false;
        host::element& old = s.runner->get();
        // Samples before offset have been used already: with 10 stored and an offset of 4, the
        // last 6 move over. They are copied because the old element goes away below.
        const host::input_port& in = old.input(0);
        const std::vector<complex_value> held(in.samples.begin() + static_cast<std::ptrdiff_t>(in.offset),
                                              in.samples.end());
        std::vector<complex_value> power;
        if (power_) {
            const host::input_port& p = old.input(1);
            if (!p.samples.empty())
                power.assign(p.samples.begin() + static_cast<std::ptrdiff_t>(p.offset), p.samples.end());
        }
        // The new runner is started before the old one is torn down, so if starting throws, the
        // old one is still in place.
        auto fresh = start(s, k, attributes_[k], messages_);
        s.runner->teardown();
        s.runner = std::move(fresh);
        // Power and its end mark go in before the held samples, because the push below may
        // evaluate at once and needs them.
        if (!power.empty()) s.runner->append_power(power.data(), power.size());
        if (power_ended_) s.runner->end_power();
        // The held samples go to the next evaluation of the new element; what that gives joins
        // the stage's output before the next samples.
        s.runner->push(held.data(), held.size(), s.out);
    }
}

void chain_engine::process(const complex_value* in, std::size_t count, std::vector<complex_value>& out) {
    if (pending_) apply_changes();
    run(in, count, out);
}

void chain_engine::process(const float* in, std::size_t count, std::vector<complex_value>& out) {
    process_converted(in, count, out);
}

void chain_engine::process(const std::complex<float>* in, std::size_t count, std::vector<complex_value>& out) {
    process_converted(in, count, out);
}

// Converts the samples straight into the first runner's input. The run call then adds none of its
// own; its empty push lets the runner evaluate what was appended.
template <class T>
void chain_engine::process_converted(const T* in, std::size_t count, std::vector<complex_value>& out) {
    if (pending_) apply_changes();
    stages_.front().runner->append(widening<T>{in}, widening<T>{in + count});
    run(nullptr, 0, out);
}

// Pushes the samples through the stages, each one's output being the next one's input. Inner
// stages write to their own out buffer and the last writes to the caller's. A buffer may already
// hold what a restart produced, and that goes first to keep the order.
void chain_engine::run(const complex_value* in, std::size_t count, std::vector<complex_value>& out) {
    const complex_value* data = in;
    std::size_t n = count;
    const std::size_t last = stages_.size() - 1;
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        stage& s = stages_[k];
        if (k == last) {
            // What apply_changes left in the last stage is older than anything this push will
            // give, so it goes out first.
            out.insert(out.end(), s.out.begin(), s.out.end());
            s.out.clear();
            s.runner->push(data, n, out);
        } else {
            s.runner->push(data, n, s.out);
            data = s.out.data();
            n = s.out.size();
        }
        // Cleared only after the push above, since data pointed into this buffer until then.
        if (k > 0) stages_[k - 1].out.clear();
    }
    // Tells the user once that the power stream has run out and its last value is being held; the
    // flag keeps later calls from repeating the note.
    if (power_ended_ && !power_held_noted_ && stages_.front().runner->power_exhausted()) {
        power_held_noted_ = true;
        host::stage_report held;
        held.label = stages_.front().runner->label();
        held.power_exhausted = true;
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::string& note : host::stage_notes(held, true, "")) messages_.emplace_back(false, std::move(note));
    }
}

// Ends the stream stage by stage. What a stage still gives must reach the next one before that one
// is finished, or the tail of the signal would be lost; with two stages, the first one's last
// output is pushed into the second, which is finished after that.
void chain_engine::finish(bool pad, std::vector<complex_value>& out) {
    if (pending_) apply_changes();
    std::vector<complex_value> carry;
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        stage& s = stages_[k];
        std::vector<complex_value> produced;
        // Output left by a restart just above comes first, ahead of anything made from carry.
        produced.swap(s.out);
        if (k > 0) s.runner->push(carry.data(), carry.size(), produced);
        s.runner->finish(pad, produced);
        carry.swap(produced);
    }
    out.insert(out.end(), carry.begin(), carry.end());
}

// Ignored for a chain without a power input. The floats are widened like the signal's, with a zero
// imaginary part.
void chain_engine::feed_power(const float* power, std::size_t count) {
    if (!power_ || count == 0) return;
    stages_.front().runner->append_power(widening<float>{power}, widening<float>{power + count});
}

bool chain_engine::end_power() {
    if (!power_) return true;
    // Remembered so that apply_changes can tell a restarted runner too, and so that run knows when
    // to report the held value.
    power_ended_ = true;
    return stages_.front().runner->end_power();
}

bool chain_engine::needs_power() const { return power_ && stages_.front().runner->needs_power(); }

std::size_t chain_engine::power_ahead() const { return power_ ? stages_.front().runner->power_ahead() : 0; }

// Adds up the unread samples on each stage's first input: one that stores 1024 with an offset of
// 1000 counts 24. Power samples are not included.
std::size_t chain_engine::held() const {
    std::size_t n = 0;
    for (const stage& s : stages_) {
        const host::input_port& in = s.runner->get().inputs.front();
        n += in.samples.size() - in.offset;
    }
    return n;
}

}  // namespace gr::ormel::detail
