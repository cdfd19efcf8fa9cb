// The whole BER jobs `ormel-host ber` runs, written with a peer library, for bench/whole-jobs to time
// as whole processes beside ours: QPSK over complex AWGN, over flat Rayleigh fading and over a
// 12-path Rayleigh profile, the receiver knowing the channel's gain and dividing by it.
//
//   whole_jobs itpp|gnuradio awgn|flat|twelve_path BITS EBN0_DB SEED
//
// prints "bits errors". IT++ works in blocks of 8192 symbols (QPSK, TDL_Channel with FIR Jakes
// fading, AWGN_Channel, BERC); GNU Radio runs one flow graph of its own blocks (chunks_to_symbols,
// fading_model or selective_fading_model, noise_source, add, divide by the gain a second channel of
// the same seed gives for ones, constellation_decoder), in single precision as GNU Radio does.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef ORMEL_HAVE_ITPP
#include <itpp/itcomm.h>
#endif
#ifdef ORMEL_HAVE_GNURADIO_JOBS
#include <gnuradio/analog/noise_source.h>
#include <gnuradio/analog/sig_source.h>
#include <gnuradio/blocks/add_blk.h>
#include <gnuradio/blocks/divide.h>
#include <gnuradio/blocks/vector_sink.h>
#include <gnuradio/blocks/vector_source.h>
#include <gnuradio/blocks/xor_blk.h>
#include <gnuradio/channels/fading_model.h>
#include <gnuradio/channels/selective_fading_model.h>
#include <gnuradio/digital/chunks_to_symbols.h>
#include <gnuradio/digital/constellation.h>
#include <gnuradio/digital/constellation_decoder_cb.h>
#include <gnuradio/top_block.h>
#endif

namespace {

// The jobs' shared facts, the same as bench/whole-jobs gives ormel-host: 1 MHz sampling, a Doppler
// of 100 Hz, and the 12 paths at delays of 3 k samples with powers of -0.5 k dB.
constexpr double sample_interval = 1e-6;
constexpr double doppler = 100.0;
constexpr int paths = 12;
constexpr int spacing = 3;

struct result {
    long long bits = 0;
    long long errors = 0;
};

// Es = 1 and two bits per symbol: N0 = Eb / (Eb/N0) with Eb = 1/2.
double noise_variance(double ebn0_db) { return 0.5 / std::pow(10.0, ebn0_db / 10.0); }

#ifdef ORMEL_HAVE_ITPP
result itpp_job(const std::string& job, long long bits, double ebn0_db, int seed) {
    constexpr int symbols = 8192;
    itpp::RNG_reset(static_cast<unsigned>(seed));
    itpp::QPSK qpsk;
    itpp::AWGN_Channel awgn(noise_variance(ebn0_db));
    itpp::BERC berc;
    const int taps = job == "twelve_path" ? paths : 1;
    itpp::vec power_db(taps);
    itpp::ivec delays(taps);
    for (int p = 0; p < taps; ++p) {
        power_db(p) = -0.5 * p;
        delays(p) = spacing * p;
    }
    itpp::TDL_Channel channel(power_db, delays);
    channel.set_fading_type(itpp::Correlated);
    channel.set_correlated_method(itpp::FIR);
    channel.set_norm_doppler(doppler * sample_interval);
    itpp::cvec faded, rx;
    itpp::cmat gains;
    result r;
    while (r.bits < bits) {
        const itpp::bvec sent = itpp::randb(2 * symbols);
        const itpp::cvec tx = qpsk.modulate_bits(sent);
        if (job == "awgn") {
            rx = awgn(tx);
        } else {
            channel.filter(tx, faded, gains);
            rx = awgn(faded.left(symbols));
            // The gain a unit input sees at each sample: the sum of the paths' coefficients.
            for (int n = 0; n < symbols; ++n) rx(n) /= itpp::sum(gains.get_row(n));
        }
        berc.count(sent, qpsk.demodulate_bits(rx));
        r.bits += 2 * symbols;
    }
    r.errors = static_cast<long long>(berc.get_errors());
    return r;
}
#endif

#ifdef ORMEL_HAVE_GNURADIO_JOBS
result gnuradio_job(const std::string& job, long long bits, double ebn0_db, int seed) {
    const auto symbols = static_cast<std::size_t>(bits / 2);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::vector<std::uint8_t> sent(symbols);
    for (auto& s : sent) s = static_cast<std::uint8_t>(random() & 3u);

    const auto qpsk = gr::digital::constellation_qpsk::make();
    auto top = gr::make_top_block("ber");
    const auto source = gr::blocks::vector_source_b::make(sent);
    // GNU Radio's QPSK points lie at (±√2, ±√2); the job's symbols have unit energy. The decisions
    // are by sign, whatever the scale.
    std::vector<gr_complex> points = qpsk->points();
    for (gr_complex& p : points) p *= 0.5f;
    const auto map = gr::digital::chunks_to_symbols_bc::make(points);
    const auto noise = gr::analog::noise_source_c::make(gr::analog::GR_GAUSSIAN,
                                                        static_cast<float>(std::sqrt(noise_variance(ebn0_db))), seed);
    const auto add = gr::blocks::add_cc::make();
    const auto decide = gr::digital::constellation_decoder_cb::make(qpsk);
    const auto compare = gr::blocks::xor_bb::make();
    const auto sink = gr::blocks::vector_sink_b::make();
    top->connect(source, 0, map, 0);
    const auto fDTs = static_cast<float>(doppler * sample_interval);
    if (job == "awgn") {
        top->connect(map, 0, add, 0);
        top->connect(noise, 0, add, 1);
        top->connect(add, 0, decide, 0);
    } else {
        // The receiver's copy: the same channel and seed, fed with ones, gives the gain.
        gr::basic_block_sptr channel, copy;
        if (job == "flat") {
            channel = gr::channels::fading_model::make(8, fDTs, false, 0.0f, static_cast<std::uint32_t>(seed));
            copy = gr::channels::fading_model::make(8, fDTs, false, 0.0f, static_cast<std::uint32_t>(seed));
        } else {
            std::vector<float> delays, mags;
            for (int p = 0; p < paths; ++p) {
                delays.push_back(static_cast<float>(spacing * p));
                mags.push_back(static_cast<float>(std::pow(10.0, -0.5 * p / 20.0)));
            }
            const int ntaps = spacing * (paths - 1) + 8;
            channel = gr::channels::selective_fading_model::make(8, fDTs, false, 0.0f, seed, delays, mags, ntaps);
            copy = gr::channels::selective_fading_model::make(8, fDTs, false, 0.0f, seed, delays, mags, ntaps);
        }
        const auto ones = gr::analog::sig_source_c::make(1.0, gr::analog::GR_CONST_WAVE, 0.0, 1.0f);
        const auto divide = gr::blocks::divide_cc::make();
        top->connect(map, 0, channel, 0);
        top->connect(channel, 0, add, 0);
        top->connect(noise, 0, add, 1);
        top->connect(ones, 0, copy, 0);
        top->connect(add, 0, divide, 0);
        top->connect(copy, 0, divide, 1);
        top->connect(divide, 0, decide, 0);
    }
    top->connect(decide, 0, compare, 0);
    top->connect(source, 0, compare, 1);
    top->connect(compare, 0, sink, 0);
    top->run();
    result r;
    for (std::uint8_t d : sink->data()) r.errors += __builtin_popcount(d);
    r.bits = 2 * static_cast<long long>(sink->data().size());
    return r;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: whole_jobs itpp|gnuradio awgn|flat|twelve_path BITS EBN0_DB SEED\n");
        return 2;
    }
    const std::string peer = argv[1], job = argv[2];
    const long long bits = std::atoll(argv[3]);
    const double ebn0 = std::atof(argv[4]);
    const int seed = std::atoi(argv[5]);
    if ((job != "awgn" && job != "flat" && job != "twelve_path") || bits < 2) {
        std::fprintf(stderr, "whole_jobs: unknown job %s or too few bits\n", job.c_str());
        return 2;
    }
    result r;
    if (peer == "itpp") {
#ifdef ORMEL_HAVE_ITPP
        r = itpp_job(job, bits, ebn0, seed);
#else
        std::printf("missing\n");
        return 0;
#endif
    } else if (peer == "gnuradio") {
#ifdef ORMEL_HAVE_GNURADIO_JOBS
        r = gnuradio_job(job, bits, ebn0, seed);
#else
        std::printf("missing\n");
        return 0;
#endif
    } else {
        std::fprintf(stderr, "whole_jobs: unknown peer %s\n", peer.c_str());
        return 2;
    }
    std::printf("%lld %lld\n", r.bits, r.errors);
    return 0;
}
