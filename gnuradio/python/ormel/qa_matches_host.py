#!/usr/bin/python3
"""Every model through a real flowgraph gives the float rounding of `ormel-host run` on the same
float input, bit for bit, whatever sizes GNU Radio's scheduler hands the block."""

import multiprocessing
import os
import subprocess
import tempfile
import unittest

import numpy as np
from gnuradio import blocks, gr, gr_unittest, ormel

HOST = os.environ.get("ORMEL_HOST", "ormel-host")
N = 5000  # not a multiple of any block length below, so every model holds a short last block

# (text, samp_rate, carrier_freq, power: None or power_samp_rate as a fraction of samp_rate)
CASES = [
    ("awgn SNR=5 NSAMP=100", 1e4, 900e6, None),
    ("awgn SNR=-3 NSAMP=1 SEED=7", 1e6, 0.0, None),
    ("awgnip SNR=10 SEED=4", 1e4, 900e6, 1.0),
    ("awgnip SNR=0", 1e4, 900e6, 0.25),
    ("awgnip SNR=20 SEED=9", 1e4, 900e6, 3.0),
    ("cawgn SNR=15 NSAMP=1024 SEED=2", 1e4, 900e6, None),
    ("cawgn SNR=0 NSAMP=333", 1e5, 900e6, None),
    ("cawgnip SNR=3 SEED=5", 1e4, 900e6, 1.0 / 3.0),
    ("mnch L=3 D=0,2,5 GAIN=1,0.5,0.25 PHASE=0,1,2", 1e4, 900e6, None),
    ("mnch PROFILE=EPA", 30.72e6, 2e9, None),
    ("mnch L=3 D=0,-2,-700 GAIN=1,0.5,0.25", 1e4, 900e6, None),  # reads samples ahead
    ("mrfc FD=100", 1e4, 900e6, None),
    ("mrfc T=0,1e-4 RP=0,-3 FD=50 SEED=11", 1e5, 900e6, None),
    ("mrfc PROFILE=EVA70 SEED=3", 30.72e6, 2e9, None),
    ("mrfch L=2 D=0,3 P=0,-3 VM=120", 1e4, 900e6, None),
    ("mrfch PROFILE=ETU300 SEED=8", 15.36e6, 2.6e9, None),
    ("mrfc PROFILE=EVA70; cawgn SNR=20 NSAMP=1024", 30.72e6, 2e9, None),
    ("indoorch DELAY_SPREAD=3e-7", 1e7, 900e6, None),
]

# Output sizes GNU Radio's own choice, and forced small and odd ones.
SIZES = [None, 1, 7, 1023]


def host_run(text, x, samp_rate, fc, power, power_rate, work, pad=False, library=None):
    xin = os.path.join(work, "x.npy")
    out = os.path.join(work, "y.npy")
    np.save(xin, x)
    cmd = [HOST, "run", "--in", xin, "--dt", repr(1.0 / samp_rate), "--fc", repr(fc), "--out", out, "--quiet"]
    if library:
        cmd += ["--library", library]
    for t in text.split(";"):
        cmd += ["--model", t.strip()]
    if power is not None:
        pin = os.path.join(work, "p.npy")
        np.save(pin, power.astype(np.float32))
        cmd += ["--power-in", pin, "--power-dt", repr(1.0 / power_rate)]
    if pad:
        cmd.append("--pad")
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
    return np.load(out)


def flowgraph_run(text, x, samp_rate, fc, power, power_rate, size, seed=None, pad=False, library=""):
    tb = gr.top_block()
    complex_ = np.iscomplexobj(x)
    src = (blocks.vector_source_c if complex_ else blocks.vector_source_f)(x.tolist())
    block = (ormel.channel_cc if complex_ else ormel.channel_ff)(
        text, samp_rate, fc, seed, library, 0.0 if power is None else power_rate, pad)
    snk = (blocks.vector_sink_c if complex_ else blocks.vector_sink_f)()
    if size is not None:
        # The source hands over odd pieces, the block writes small ones.
        src.set_max_noutput_items(size * 3 + 2)
        block.set_max_noutput_items(size)
    tb.connect(src, block, snk)
    if power is not None:
        psrc = blocks.vector_source_f(power.tolist())
        if size is not None:
            psrc.set_max_noutput_items(size + 4)
        tb.connect(psrc, (block, 1))
    tb.run()
    return np.array(snk.data(), dtype=np.complex64 if complex_ else np.float32), block


def fresh_process_run(*args):
    # indoorch draws its taps from the process's rand sequence when it is prepared, as a fresh
    # `ormel-host run` does once: the comparison needs a process whose first element it is.
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        return pool.apply(_child_run, args)


def _child_run(*args):
    return flowgraph_run(*args)[0]


def bits(a):
    a = np.ascontiguousarray(a)
    return a.view(np.uint32)


class qa_matches_host(gr_unittest.TestCase):
    def test_every_model_matches_the_host_bit_for_bit(self):
        rng = np.random.default_rng(20)
        with tempfile.TemporaryDirectory() as work:
            for text, samp_rate, fc, power_fraction in CASES:
                model = text.split()[0]
                real = model in ("awgn", "awgnip")
                if real:
                    x = rng.standard_normal(N).astype(np.float32)
                else:
                    x = (rng.standard_normal(N) + 1j * rng.standard_normal(N)).astype(np.complex64)
                power = power_rate = None
                if power_fraction is not None:
                    power_rate = samp_rate * power_fraction
                    power = rng.uniform(0.5, 2.0, int(N * power_fraction) + 8).astype(np.float32)
                ref = host_run(text, x, samp_rate, fc, power, power_rate, work)
                ref = ref.astype(np.float32 if real else np.complex64)
                for size in SIZES:
                    with self.subTest(text=text, size=size):
                        run_args = (text, x, samp_rate, fc, power, power_rate, size)
                        if model == "indoorch":
                            y = fresh_process_run(*run_args)
                        else:
                            y, _ = flowgraph_run(*run_args)
                        self.assertEqual(len(y), len(ref))
                        np.testing.assert_array_equal(bits(y), bits(ref))
                if power is not None or model == "indoorch":
                    continue
                # A short last block filled with zeros when the stream ends, as --pad fills it.
                ref = host_run(text, x, samp_rate, fc, None, None, work, pad=True)
                ref = ref.astype(np.float32 if real else np.complex64)
                for size in (None, 7):
                    with self.subTest(text=text, size=size, pad=True):
                        y, _ = flowgraph_run(text, x, samp_rate, fc, None, None, size, pad=True)
                        self.assertEqual(len(y), len(ref))
                        np.testing.assert_array_equal(bits(y), bits(ref))

    def test_a_power_stream_that_ends_holds_its_last_value_as_the_host_does(self):
        # Exactly a quarter of the samples at a quarter of the rate still leaves the model wanting
        # one more power sample for the last signal sample; a short stream leaves it wanting many.
        rng = np.random.default_rng(8)
        with tempfile.TemporaryDirectory() as work:
            for text, fraction, count in (("awgnip SNR=10 SEED=3", 0.25, N // 4),
                                          ("awgnip SNR=0 SEED=1", 1.0, 3000),
                                          ("cawgnip SNR=5 SEED=2", 1.0 / 3.0, 700)):
                real = text.startswith("awgnip")
                x = rng.standard_normal(N).astype(np.float32)
                if not real:
                    x = (x + 1j * rng.standard_normal(N)).astype(np.complex64)
                power = rng.uniform(0.5, 2.0, count).astype(np.float32)
                rate = 1e4 * fraction
                ref = host_run(text, x, 1e4, 900e6, power, rate, work).astype(x.dtype)
                self.assertEqual(len(ref), N)
                for size in (None, 7):
                    with self.subTest(text=text, size=size):
                        y, block = flowgraph_run(text, x, 1e4, 900e6, power, rate, size)
                        np.testing.assert_array_equal(bits(y), bits(ref))
                        self.assertEqual(block.held(), 0)
        # With no power sample at all there is nothing to hold: the block ends at once.
        nothing = np.zeros(0, np.float32)
        y, _ = flowgraph_run("awgnip SNR=10", np.ones(100, np.float32), 1e4, 900e6, nothing, 1e4, None)
        self.assertEqual(len(y), 0)

    def test_seed_gives_each_seeded_element_its_own_realisation(self):
        # The texts the block reports run in ormel-host to the same samples.
        text = "mrfch L=1 VM=120; cawgn SNR=10 NSAMP=1000"
        rng = np.random.default_rng(3)
        x = (rng.standard_normal(4096) + 1j * rng.standard_normal(4096)).astype(np.complex64)
        y, block = flowgraph_run(text, x, 1e4, 900e6, None, None, 7, seed=12)
        texts = block.element_texts()
        seeds = [t.split("SEED=")[1] for t in texts]
        self.assertEqual(seeds[0], "12")
        self.assertNotEqual(seeds[0], seeds[1])
        with tempfile.TemporaryDirectory() as work:
            ref = host_run("; ".join(texts), x, 1e4, 900e6, None, None, work).astype(np.complex64)
        np.testing.assert_array_equal(bits(y), bits(ref))

    def test_a_second_plugin_runs_by_its_file_name(self):
        # A plug-in beside the first is named by its file name alone.
        tdl = os.path.join(os.path.dirname(os.path.realpath(HOST)), "libormel_tdl.so")
        if not os.path.exists(tdl):
            self.skipTest("no second plug-in in this build")
        self.assertEqual(ormel.model_names("libormel_tdl.so"), ["tdl"])
        rng = np.random.default_rng(5)
        x = (rng.standard_normal(3000) + 1j * rng.standard_normal(3000)).astype(np.complex64)
        for text, samp_rate in (("tdl", 1e6), ("tdl PROFILE=TDLA30 SEED=4", 30.72e6)):
            with tempfile.TemporaryDirectory() as work:
                ref = host_run(text, x, samp_rate, 2e9, None, None, work, library=tdl).astype(np.complex64)
            for size in (None, 7):
                with self.subTest(text=text, size=size):
                    y, _ = flowgraph_run(text, x, samp_rate, 2e9, None, None, size, library="libormel_tdl.so")
                    self.assertEqual(len(y), len(ref))
                    np.testing.assert_array_equal(bits(y), bits(ref))
        self.assertEqual(ormel.tdl(30.72e6, profile="TDLA30", SEED=4).element_texts(),
                         ["tdl PROFILE=TDLA30 SEED=4.0"])


if __name__ == "__main__":
    gr_unittest.run(qa_matches_host)
