// One implementation for the real and the complex block: GNU Radio's scheduler offers any number
// of samples, the engine evaluates whenever an element has what it needs, and what the output
// buffer cannot take now waits for the next call.
#ifndef GR_ORMEL_CHANNEL_IMPL_HPP
#define GR_ORMEL_CHANNEL_IMPL_HPP

#include <gnuradio/block_detail.h>
#include <gnuradio/buffer_reader.h>
#include <gnuradio/io_signature.h>
#include <pmt/pmt.h>

#include <algorithm>
#include <complex>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "chain_engine.hpp"

namespace gr::ormel::detail {

// Input floats become doubles exactly (the engine converts them as it takes them); an output
// double is rounded to float once.
template <class T>
inline T narrowed(const complex_value& v) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v.re);
    else
        return gr_complex(static_cast<float>(v.re), static_cast<float>(v.im));
}

// Samples given to the engine at a time.
constexpr std::size_t piece = 1024;

// Power samples taken ahead of the model's use, at most: enough to keep the power stream
// flowing, little enough that a fast power stream is not swallowed whole.
constexpr std::size_t power_store = 8192;

// An engine checked before the block's ports are fixed: the chain's sample kind and power port
// decide them.
inline std::unique_ptr<chain_engine> checked_engine(const engine_settings& s, bool complex_block) {
    auto engine = std::make_unique<chain_engine>(s);
    if (engine->complex_samples() != complex_block)
        throw std::invalid_argument(std::string("the chain takes ") +
                                    (engine->complex_samples() ? "complex samples: use ormel.channel (channel_cc)"
                                                               : "real samples: use ormel.channel_ff"));
    return engine;
}

template <class Interface, class T>
class channel_impl : public Interface {
public:
    channel_impl(std::unique_ptr<chain_engine> engine, bool pad)
        : gr::block("ormel_channel",
                    engine->has_power_input() ? gr::io_signature::make2(2, 2, sizeof(T), sizeof(float))
                                              : gr::io_signature::make(1, 1, sizeof(T)),
                    gr::io_signature::make(1, 1, sizeof(T))),
          engine_(std::move(engine)),
          pad_(pad),
          ends_(!engine_->has_power_input()) {
        this->set_tag_propagation_policy(gr::block::TPP_CUSTOM);
        const pmt::pmt_t port = pmt::mp("params");
        this->message_port_register_in(port);
        this->set_msg_handler(port, [this](const pmt::pmt_t& msg) { handle_message(msg); });
        log_messages();
    }

    std::vector<std::string> element_texts() const override { return engine_->element_texts(); }
    std::size_t elements() const override { return engine_->size(); }
    void set_parameter(std::size_t element, const std::string& name, const std::vector<double>& values) override {
        engine_->set_parameter(element, name, values);
    }
    void set_text(std::size_t element, const std::string& text) override { engine_->set_text(element, text); }
    std::size_t held() const override {
        std::lock_guard<std::mutex> lock(work_mutex_);
        return engine_->held();
    }

    void forecast(int, gr_vector_int& required) override {
        // Whatever arrives is taken; with output waiting, or samples waiting for power, none is
        // needed to be called.
        required[0] = pending_.size() > pending_at_ || (engine_->has_power_input() && engine_->held() > 0) ? 0 : 1;
        // The end of the stream is seen here: once the input is done, a call with none is asked
        // for, to run what waited for samples ahead and fill the short last blocks.
        if (required[0] == 1 && ends_ && !flushed_ && input_done(0, nullptr)) required[0] = 0;
        if (required.size() > 1) {
            required[1] = engine_->needs_power() ? 1 : 0;
            // So is the end of the power stream, for its last value to hold from there on.
            if (required[1] == 1 && !power_ended_ && input_done(1, nullptr)) required[1] = 0;
        }
    }

    int general_work(int noutput_items, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                     gr_vector_void_star& output_items) override {
        // A failure of an element (it refused to evaluate, or memory ran out) ends this block's
        // stream with its message; nothing is thrown into GNU Radio's scheduler.
        try {
            return work_on(noutput_items, ninput_items, input_items, output_items);
        } catch (const std::exception& e) {
            this->d_logger->error("{}", e.what());
        } catch (...) {
            this->d_logger->error("an element failed");
        }
        return gr::block::WORK_DONE;
    }

private:
    int work_on(int noutput_items, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                gr_vector_void_star& output_items) {
        std::lock_guard<std::mutex> lock(work_mutex_);
        // The last call of a stream: its writer is done and every sample it wrote is offered.
        int written = 0;
        const bool last = ends_ && input_done(0, &written) && written == ninput_items[0];
        T* out = static_cast<T*>(output_items[0]);
        const std::size_t room = static_cast<std::size_t>(noutput_items);
        std::size_t produced = deliver(out, room);
        if (produced == room) return finish(produced);

        if (engine_->has_power_input()) {
            const std::size_t ahead = engine_->power_ahead();
            const std::size_t take =
                std::min(static_cast<std::size_t>(ninput_items[1]), ahead >= power_store ? 0 : power_store - ahead);
            engine_->feed_power(static_cast<const float*>(input_items[1]), take);
            this->consume(1, static_cast<int>(take));
            // Once every sample the power stream's writer wrote is taken, its last value holds for
            // the rest of the signal, as `ormel-host run` holds a power file's: the samples that
            // wait for a power sample that cannot come are evaluated rather than lost.
            int offered = 0;
            if (!power_ended_ && take == static_cast<std::size_t>(ninput_items[1]) && input_done(1, &offered) &&
                offered == ninput_items[1]) {
                power_ended_ = true;
                // With no power sample ever, nothing can be evaluated: the block ends.
                if (!engine_->end_power()) return produced > 0 ? finish(produced) : gr::block::WORK_DONE;
            }
        }

        const T* in = static_cast<const T*>(input_items[0]);
        const std::size_t available = std::min(static_cast<std::size_t>(ninput_items[0]), room - produced);
        const std::uint64_t first = this->nitems_read(0);
        std::vector<gr::tag_t> tags;
        this->get_tags_in_window(tags, 0, 0, available);
        // A power model may write nothing for a sample (a power stream faster than the signal) or
        // wait for power in the middle of the samples: a tag's output sample is known once the
        // samples before it are evaluated, so the samples go in up to each tag, and no further
        // while some wait.
        std::size_t taken = 0;
        std::size_t next_tag = 0;
        while (taken < available) {
            if (next_tag < tags.size() && tags[next_tag].offset - first == taken) {
                if (!one_to_one() && engine_->held() > 0) break;
                place_tags(tags, next_tag, first + taken);
                continue;
            }
            const std::size_t end =
                next_tag < tags.size() ? static_cast<std::size_t>(tags[next_tag].offset - first) : available;
            // In pieces whose samples, output and the elements' copies stay in the nearest cache.
            bool waiting = false;
            while (taken < end && !waiting) {
                const std::size_t n = std::min(end - taken, piece);
                engine_->process(in + taken, n, result_);
                taken += n;
                produced += accept(out + produced, room - produced);
                waiting = !one_to_one() && engine_->held() > 0;
            }
            if (waiting) break;
        }
        if (taken == 0 && available == 0 && engine_->has_power_input()) {
            // Power that arrived may let held samples through.
            result_.clear();
            engine_->process(static_cast<const complex_value*>(nullptr), 0, result_);
            produced += accept(out + produced, room - produced);
        }
        if (taken > 0) flushed_ = false;
        if (last && !flushed_ && taken == static_cast<std::size_t>(ninput_items[0])) {
            result_.clear();
            engine_->finish(pad_, result_);
            produced += accept(out + produced, room - produced);
            flushed_ = true;
        }
        this->consume(0, static_cast<int>(taken));
        in_total_ += taken;
        log_messages();
        return finish(produced);
    }

    // Whether the writer of an input has finished, and (when asked) how many samples it offers now;
    // read together under the buffer's lock, as GNU Radio's scheduler reads them.
    bool input_done(unsigned port, int* available) {
        const gr::block_detail_sptr d = this->detail();
        if (!d) return false;
        const gr::buffer_reader_sptr reader = d->input(port);
        gr::thread::scoped_lock guard(*reader->mutex());
        if (available) *available = reader->items_available();
        return reader->done();
    }

    // Without a power port every sample gives one output, the numbering of the input's.
    bool one_to_one() const { return !engine_->has_power_input(); }

    // Places the tags at input sample `at`: at the output sample the chain writes for it.
    void place_tags(const std::vector<gr::tag_t>& tags, std::size_t& next, std::uint64_t at) {
        // Every sample before `at` has been evaluated when a power model's tags are placed.
        const std::uint64_t out_index = one_to_one() ? in_total_ + (at - this->nitems_read(0)) : out_total_;
        const std::uint64_t offset = this->nitems_written(0) + (out_index - delivered_total_);
        for (; next < tags.size() && tags[next].offset == at; ++next) {
            gr::tag_t t = tags[next];
            t.offset = offset;
            this->add_item_tag(0, t);
        }
    }

    std::size_t deliver(T* out, std::size_t room) {
        const std::size_t n = std::min(room, pending_.size() - pending_at_);
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_ + n), out);
        pending_at_ += n;
        if (pending_at_ == pending_.size()) {
            pending_.clear();
            pending_at_ = 0;
        }
        return n;
    }

    // The engine's output into the buffer as far as it goes, the rest kept for later calls.
    std::size_t accept(T* out, std::size_t room) {
        const std::size_t n = std::min(room, result_.size());
        for (std::size_t i = 0; i < n; ++i) out[i] = narrowed<T>(result_[i]);
        for (std::size_t i = n; i < result_.size(); ++i) pending_.push_back(narrowed<T>(result_[i]));
        out_total_ += result_.size();
        result_.clear();
        return n;
    }

    int finish(std::size_t produced) {
        delivered_total_ += produced;
        return static_cast<int>(produced);
    }

    void log_messages() {
        for (const auto& [warning, m] : engine_->take_messages()) {
            if (warning)
                this->d_logger->warn("{}", m);
            else
                this->d_logger->info("{}", m);
        }
    }

    // {"SNR": 12.0}, {"D": (0, 3)}, {"text": "mrfc PROFILE=ETU300"}, with "element" (from 0) for
    // an element of a chain other than the first; a pair (NAME . VALUE) as one entry.
    void handle_message(const pmt::pmt_t& msg) {
        try {
            pmt::pmt_t entries = msg;
            if (pmt::is_pair(msg) && !pmt::is_dict(msg))
                entries = pmt::dict_add(pmt::make_dict(), pmt::car(msg), pmt::cdr(msg));
            if (!pmt::is_dict(entries)) throw std::invalid_argument("a dictionary of parameter values");
            std::size_t element = 0;
            const pmt::pmt_t which = pmt::dict_ref(entries, pmt::mp("element"), pmt::PMT_NIL);
            if (which != pmt::PMT_NIL) element = static_cast<std::size_t>(pmt::to_long(which));
            for (pmt::pmt_t items = pmt::dict_items(entries); !pmt::is_null(items); items = pmt::cdr(items)) {
                const std::string name = pmt::symbol_to_string(pmt::car(pmt::car(items)));
                const pmt::pmt_t value = pmt::cdr(pmt::car(items));
                if (name == "element") continue;
                if (name == "text") {
                    engine_->set_text(element, pmt::symbol_to_string(value));
                } else {
                    engine_->set_parameter(element, name, values_of(value));
                }
            }
        } catch (const std::exception& e) {
            this->d_logger->error("params message refused: {}", e.what());
        }
    }

    static std::vector<double> values_of(const pmt::pmt_t& v) {
        if (pmt::is_number(v) && !pmt::is_complex(v)) return {pmt::to_double(v)};
        if (pmt::is_f64vector(v)) return pmt::f64vector_elements(v);
        if (pmt::is_f32vector(v)) {
            const auto f = pmt::f32vector_elements(v);
            return std::vector<double>(f.begin(), f.end());
        }
        std::vector<double> out;
        if (pmt::is_tuple(v)) {
            for (std::size_t i = 0; i < pmt::length(v); ++i) out.push_back(pmt::to_double(pmt::tuple_ref(v, i)));
            return out;
        }
        if (pmt::is_vector(v)) {
            for (std::size_t i = 0; i < pmt::length(v); ++i) out.push_back(pmt::to_double(pmt::vector_ref(v, i)));
            return out;
        }
        throw std::invalid_argument("a parameter value is a number or a vector of numbers");
    }

    std::unique_ptr<chain_engine> engine_;
    const bool pad_;
    // The end of a stream is acted on (a power model's ends with its power stream's instead).
    const bool ends_;
    bool flushed_ = false;      // the stream so far has been finished
    bool power_ended_ = false;  // the power stream's writer is done and all it wrote is taken
    mutable std::mutex work_mutex_;
    std::vector<complex_value> result_;
    std::vector<T> pending_;
    std::size_t pending_at_ = 0;
    std::uint64_t in_total_ = 0;         // input samples taken since the block was made
    std::uint64_t out_total_ = 0;        // output samples the chain gave
    std::uint64_t delivered_total_ = 0;  // of those, written to the output buffer
};

}  // namespace gr::ormel::detail

#endif
