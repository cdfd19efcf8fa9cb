// One model through the GNU Radio block, for bench/compare: what a user pays for the block beyond
// the library.
//
//     gnuradio_block TEXT KIND DT FC POWER SAMPLES [REPEATS [POWER_EVERY]]
//
// (POWER_EVERY: signal samples per power sample of a power model's power stream, 1 by default)
// prints three figures in ns per sample, each the least over REPEATS interleaved passes of
// SAMPLES samples:
//   work  the block's general_work called directly on buffers prepared as GNU Radio's scheduler
//         prepares them (its block_detail, buffers and readers), 4096 samples a call, the size of
//         a default buffer of complex samples. This is the block's own cost, the library's included
//         and nothing of the scheduler's, so it is the figure set against the lean host: the cost
//         any block pays for its thread and buffers is not the block's to remove.
//   graph vector source -> head -> the block -> null sink (a power model's power from a second
//         source), run by GNU Radio's scheduler as a user runs it, every thread on this one core.
//   copy  the same graph with GNU Radio's copy block in place of ours (the power stream, if any,
//         into a null sink of its own): the scheduler's cost of such a graph, so that graph - copy
//         is what the block adds to a user's flow graph.
// The two graph figures each include starting and stopping the graph's threads, which over 2^20
// samples is far below their spread.
#include <gnuradio/block_detail.h>
#include <gnuradio/blocks/copy.h>
#include <gnuradio/blocks/head.h>
#include <gnuradio/blocks/null_sink.h>
#include <gnuradio/blocks/vector_source.h>
#include <gnuradio/buffer.h>
#include <gnuradio/buffer_reader.h>
#include <gnuradio/ormel/channel_cc.h>
#include <gnuradio/ormel/channel_ff.h>
#include <gnuradio/top_block.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int call_size = 4096;
constexpr int source_length = 4096;

struct job {
    std::string text;
    bool complex = true;
    double samp_rate = 1e6;
    double carrier = 0.0;
    double power = 0.0;   // > 0: a power model, fed this power
    int power_every = 1;  // signal samples per power sample
    long samples = 1 << 20;
    long power_samples() const { return samples / power_every + 1; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The input bench/side_by_side drives its models with.
template <class T>
std::vector<T> test_signal(std::size_t n) {
    std::vector<T> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, float>)
            x[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        else
            x[i] = T(static_cast<float>(std::sin(0.01 * static_cast<double>(i))),
                     static_cast<float>(std::cos(0.013 * static_cast<double>(i))));
    }
    return x;
}

gr::block_sptr make_block(const job& j) {
    const double power_rate = j.samp_rate / j.power_every;
    if (j.complex) return gr::ormel::channel_cc::make(j.text, j.samp_rate, j.carrier, -1, "", power_rate);
    return gr::ormel::channel_ff::make(j.text, j.samp_rate, j.carrier, -1, "", power_rate);
}

// The block on buffers of its own, called as the scheduler calls it: input written into the
// buffers, general_work, what it wrote taken from its output buffer at once.
template <class T>
class direct_run {
public:
    explicit direct_run(const job& j) : job_(j), block_(make_block(j)), signal_(test_signal<T>(source_length)) {
        const unsigned inputs = j.power > 0 ? 2 : 1;
        detail_ = gr::make_block_detail(inputs, 1);
        for (unsigned i = 0; i < inputs; ++i) {
            const std::size_t item = i == 0 ? sizeof(T) : sizeof(float);
            in_.push_back(gr::make_buffer(2 * call_size, item, 1, 1));
            detail_->set_input(i, gr::buffer_add_reader(in_.back(), 0, block_));
        }
        out_ = gr::make_buffer(2 * call_size, sizeof(T), 1, 1);
        out_reader_ = gr::buffer_add_reader(out_, 0, gr::block_sptr());
        detail_->set_output(0, out_);
        block_->set_detail(detail_);
        block_->start();
    }
    ~direct_run() { block_->stop(); }

    // Runs `samples` samples through; answers the seconds taken.
    double pass(long samples) {
        const auto start = std::chrono::steady_clock::now();
        gr_vector_int available(in_.size());
        gr_vector_const_void_star inputs(in_.size());
        gr_vector_void_star outputs(1);
        long fed = 0;
        long power_fed = 0;
        while (fed < samples) {
            const int n = static_cast<int>(std::min<long>(call_size, samples - fed));
            write(0, n, [&](int i) { return signal_[static_cast<std::size_t>((fed + i) % source_length)]; });
            fed += n;
            if (in_.size() > 1) {
                // The power stream a step ahead of the signal, at its own rate.
                const int m = static_cast<int>(fed / job_.power_every + 1 - power_fed);
                write(1, m, [&](int) { return static_cast<float>(job_.power); });
                power_fed += m;
            }
            // As the scheduler does: called while the block takes input or gives output.
            for (;;) {
                for (std::size_t i = 0; i < in_.size(); ++i) {
                    const gr::buffer_reader_sptr r = detail_->input(static_cast<unsigned>(i));
                    available[i] = r->items_available();
                    inputs[i] = r->read_pointer();
                }
                const int room = out_->space_available();
                outputs[0] = out_->write_pointer();
                const auto before = detail_->input(0)->nitems_read();
                const int made = block_->general_work(room, available, inputs, outputs);
                if (made < 0) throw std::runtime_error("the block ended its stream");
                detail_->produce_each(made);
                out_reader_->update_read_pointer(out_reader_->items_available());
                if (made == 0 && detail_->input(0)->nitems_read() == before) break;
            }
        }
        return seconds_since(start);
    }

private:
    template <class F>
    void write(std::size_t port, int n, F value) {
        const gr::buffer_sptr& b = in_[port];
        if (b->space_available() < n) throw std::runtime_error("the block left its input unread");
        using V = decltype(value(0));
        V* to = static_cast<V*>(b->write_pointer());
        for (int i = 0; i < n; ++i) to[i] = value(i);
        b->update_write_pointer(n);
    }

    job job_;
    gr::block_sptr block_;
    std::vector<T> signal_;
    gr::block_detail_sptr detail_;
    std::vector<gr::buffer_sptr> in_;
    gr::buffer_sptr out_;
    gr::buffer_reader_sptr out_reader_;
};

// Seconds of a flow graph run over `samples` samples, the block's or GNU Radio's copy.
template <class T>
double graph_seconds(const job& j, bool ours) {
    auto top = gr::make_top_block("bench");
    const auto source = gr::blocks::vector_source<T>::make(test_signal<T>(source_length), true);
    const auto head = gr::blocks::head::make(sizeof(T), static_cast<std::uint64_t>(j.samples));
    const auto sink = gr::blocks::null_sink::make(sizeof(T));
    gr::basic_block_sptr middle =
        ours ? static_cast<gr::basic_block_sptr>(make_block(j)) : gr::blocks::copy::make(sizeof(T));
    top->connect(source, 0, head, 0);
    top->connect(head, 0, middle, 0);
    top->connect(middle, 0, sink, 0);
    if (j.power > 0) {
        const auto power =
            gr::blocks::vector_source_f::make(std::vector<float>(source_length, static_cast<float>(j.power)), true);
        const auto power_head = gr::blocks::head::make(sizeof(float), static_cast<std::uint64_t>(j.power_samples()));
        top->connect(power, 0, power_head, 0);
        if (ours) {
            top->connect(power_head, 0, middle, 1);
        } else {
            top->connect(power_head, 0, gr::blocks::null_sink::make(sizeof(float)), 0);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    top->run();
    return seconds_since(start);
}

template <class T>
void measure(const job& j, int repeats) {
    direct_run<T> direct(j);
    direct.pass(j.samples);  // warm-up
    double work = 1e300, graph = 1e300, copy = 1e300;
    for (int r = 0; r < repeats; ++r) {
        work = std::min(work, direct.pass(j.samples));
        graph = std::min(graph, graph_seconds<T>(j, true));
        copy = std::min(copy, graph_seconds<T>(j, false));
    }
    const double scale = 1e9 / static_cast<double>(j.samples);
    std::printf("%.4g %.4g %.4g\n", work * scale, graph * scale, copy * scale);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 7 || argc > 9) {
        std::fprintf(stderr, "usage: gnuradio_block TEXT KIND DT FC POWER SAMPLES [REPEATS [POWER_EVERY]]\n");
        return 2;
    }
    job j;
    j.text = argv[1];
    j.complex = std::strcmp(argv[2], "complex") == 0;
    j.samp_rate = 1.0 / std::atof(argv[3]);
    j.carrier = std::atof(argv[4]);
    j.power = std::atof(argv[5]);
    j.samples = std::atol(argv[6]);
    const int repeats = argc > 7 ? std::atoi(argv[7]) : 1;
    j.power_every = argc > 8 ? std::atoi(argv[8]) : 1;
    if (j.samples < call_size || repeats < 1 || j.power_every < 1 || !(j.samp_rate > 0)) {
        std::fprintf(stderr, "gnuradio_block: SAMPLES at least %d, REPEATS and POWER_EVERY at least 1, DT positive\n",
                     call_size);
        return 2;
    }
    if (j.complex)
        measure<gr_complex>(j, repeats);
    else
        measure<float>(j, repeats);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "gnuradio_block: %s\n", e.what());
    return 1;
}
