#!/usr/bin/python3
"""What a flowgraph sees of the blocks besides their samples: tags, live changes, a flowgraph
stopped and started again or torn down while running, and the errors at construction."""

import os
import resource
import subprocess
import tempfile
import time
import unittest

import numpy as np
import pmt
from gnuradio import blocks, gr, gr_unittest, ormel

HOST = os.environ.get("ORMEL_HOST", "ormel-host")


def host_run(texts, x, samp_rate, fc=900e6):
    with tempfile.TemporaryDirectory() as work:
        xin, out = os.path.join(work, "x.npy"), os.path.join(work, "y.npy")
        np.save(xin, x)
        cmd = [HOST, "run", "--in", xin, "--dt", repr(1.0 / samp_rate), "--fc", repr(fc),
               "--out", out, "--quiet"]
        for t in texts:
            cmd += ["--model", t]
        subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
        return np.load(out).astype(x.dtype)


def complex_noise(n, seed):
    rng = np.random.default_rng(seed)
    return (rng.standard_normal(n) + 1j * rng.standard_normal(n)).astype(np.complex64)


def run_piece(block, x, size=None, tags=()):
    """One run of a flowgraph over `x` through `block`, which outlives it."""
    tb = gr.top_block()
    src = (blocks.vector_source_c if np.iscomplexobj(x) else blocks.vector_source_f)(
        x.tolist(), False, 1, list(tags))
    snk = (blocks.vector_sink_c if np.iscomplexobj(x) else blocks.vector_sink_f)()
    if size:
        # A vector source with tags writes its whole vector at once; a copy cuts it up.
        chop = blocks.copy(gr.sizeof_gr_complex if np.iscomplexobj(x) else gr.sizeof_float)
        chop.set_max_noutput_items(size)
        tb.connect(src, chop)
        src = chop
    tb.connect(src, block, snk)
    tb.run()
    tb.disconnect_all()
    return np.array(snk.data(), dtype=x.dtype), snk.tags()


def tag(offset, key):
    return gr.tag_utils.python_to_tag((offset, pmt.intern(key), pmt.from_long(offset)))


class qa_stream(gr_unittest.TestCase):
    def test_tags_stay_on_their_sample(self):
        # Through a block model (1024 samples per evaluation) and a sample-at-a-time one.
        x = complex_noise(5000, 1)
        offsets = [0, 1, 1023, 1024, 2047, 3000, 4095]
        for text in ("mrfch L=2 D=0,3 P=0,-3 VM=120", "mnch L=2 D=0,4 GAIN=1,0.5"):
            with self.subTest(text=text):
                block = ormel.channel(text, 1e4, seed=1)
                y, tags = run_piece(block, x, size=37, tags=[tag(o, "at") for o in offsets])
                self.assertEqual(sorted(t.offset for t in tags), [o for o in offsets if o < len(y)])
                for t in tags:
                    self.assertEqual(pmt.to_long(t.value), t.offset)

    def test_tags_follow_a_power_model_that_skips_samples(self):
        # A power stream twice the signal's rate: awgnip writes nothing for every other sample.
        # With zero power the output is the input itself, so each output names its input sample.
        n = 4000
        x = np.arange(n, dtype=np.float32)
        block = ormel.channel_ff("awgnip SNR=10", 1e4, power_samp_rate=2e4)
        tb = gr.top_block()
        offsets = [0, 1, 2, 3, 101, 2000, 3999]
        src = blocks.vector_source_f(x.tolist(), False, 1, [tag(o, "at") for o in offsets])
        chop = blocks.copy(gr.sizeof_float)
        chop.set_max_noutput_items(13)
        power = blocks.vector_source_f([0.0] * (2 * n + 8))
        snk = blocks.vector_sink_f()
        tb.connect(src, chop, block, snk)
        tb.connect(power, (block, 1))
        tb.run()
        y = np.array(snk.data())
        self.assertLess(len(y), n)
        for t in snk.tags():
            # The tag of input sample k sits on the first output written for k or after it.
            k = pmt.to_long(t.value)
            self.assertEqual(t.offset, int(np.searchsorted(y, k)))
        self.assertEqual(len(snk.tags()), sum(1 for o in offsets if o <= y[-1]))

    def test_stopped_and_started_again_loses_nothing(self):
        x = complex_noise(6000, 2)
        whole = host_run(["mrfc FD=50 SEED=4", "cawgn SNR=10 NSAMP=1000 SEED=5"], x, 1e4)
        block = ormel.channel("mrfc FD=50 SEED=4; cawgn SNR=10 NSAMP=1000 SEED=5", 1e4)
        pieces = [run_piece(block, x[a:b], size=size)[0]
                  for a, b, size in ((0, 1500, 7), (1500, 1501, None), (1501, 6000, 333))]
        self.assertEqual(block.held(), 6000 - len(whole))
        np.testing.assert_array_equal(np.concatenate(pieces).view(np.uint32), whole.view(np.uint32))

    def test_a_change_takes_effect_at_the_next_evaluation(self):
        # NSAMP 1000: after 2500 samples two evaluations ran and 500 samples wait; the change
        # prepares the element again, and those 500 open its first evaluation.
        x = complex_noise(5000, 3)
        block = ormel.channel("cawgn SNR=30 NSAMP=1000 SEED=6", 1e4)
        before = block.element_texts()
        first, _ = run_piece(block, x[:2500])
        block.set_parameter(0, "SNR", 0.0)
        after = block.element_texts()
        self.assertIn("SNR=0", after[0])
        self.assertNotEqual(before[0].split("SEED=")[-1], after[0].split("SEED=")[-1])
        second, _ = run_piece(block, x[2500:])
        expected = np.concatenate([host_run(before, x[:2000], 1e4), host_run(after, x[2000:], 1e4)])
        np.testing.assert_array_equal(np.concatenate([first, second]).view(np.uint32),
                                      expected.view(np.uint32))

    def test_messages_and_text_changes_reach_the_element(self):
        block = ormel.channel("mrfc FD=10; cawgn SNR=20 NSAMP=100", 1e4, seed=3)
        port = pmt.intern("params")
        d = pmt.dict_add(pmt.make_dict(), pmt.intern("element"), pmt.from_long(1))
        d = pmt.dict_add(d, pmt.intern("SNR"), pmt.from_double(7.5))
        block.to_basic_block()._post(port, d)
        block.to_basic_block()._post(port, pmt.cons(pmt.intern("FD"), pmt.from_double(40.0)))
        block.set_text(0, "mrfc PROFILE=EPA5")
        x = complex_noise(3000, 4)
        y, _ = run_piece(block, x)  # messages are handled by the running flowgraph
        texts = block.element_texts()
        self.assertIn("SNR=7.5", texts[1])
        self.assertTrue(texts[0].startswith("mrfc PROFILE=EPA5"))
        self.assertEqual(len(y), 2000)  # two fading blocks, then twenty noise blocks

    def test_a_refused_change_leaves_the_element_running(self):
        block = ormel.channel("cawgn SNR=10 NSAMP=100 SEED=1", 1e4)
        for name, value in (("SNR", 900.0), ("NOPE", 1.0), ("NSAMP", 0.0), ("PROFILE", 1.0)):
            with self.subTest(name=name):
                with self.assertRaises(ValueError):
                    block.set_parameter(0, name, value)
        self.assertEqual(block.element_texts(), ["cawgn SNR=10 NSAMP=100 SEED=1"])
        with self.assertRaisesRegex(ValueError, "does not exist"):
            block.set_parameter(3, "SNR", 1.0)
        with self.assertRaisesRegex(ValueError, "make a new block"):
            block.set_text(0, "awgn SNR=3")

    def test_bad_construction_raises_a_clear_error(self):
        cases = [
            (lambda: ormel.channel("nosuch X=1", 1e4), "unknown model 'nosuch'"),
            (lambda: ormel.channel("mrfch VM=-1", 1e4), "VM"),
            (lambda: ormel.channel("mrfc FD=abc", 1e4), "abc"),
            (lambda: ormel.channel("mrfc PROFILE=NOPE", 1e4), "NOPE"),
            (lambda: ormel.channel("mrfc FD=1;", 1e4), "empty element text"),
            (lambda: ormel.channel("cawgn SNR=1", 0.0), "samp_rate"),
            (lambda: ormel.channel("cawgn SNR=1", 1e4, library="/nonexistent/lib.so"), "/nonexistent/lib.so"),
            (lambda: ormel.channel("awgn SNR=1", 1e4), "channel_ff"),
            (lambda: ormel.channel_ff("cawgn SNR=1", 1e4), "ormel.channel"),
            (lambda: ormel.channel("cawgnip SNR=1; cawgn", 1e4), "block of its own"),
            (lambda: ormel.channel("mrfc SEED=3", 1e4, seed=4), "SEED is given both"),
            (lambda: ormel.channel("cawgnip", 1e4, power_samp_rate=-1.0), "power_samp_rate"),
            (lambda: ormel.mrfch(1e4, VM=1e400), "VM"),
        ]
        for make, words in cases:
            with self.subTest(words=words):
                with self.assertRaisesRegex(ValueError, words):
                    make()

    def test_destroyed_while_running_releases_everything(self):
        x = complex_noise(4096, 5).tolist()

        def one_run():
            tb = gr.top_block()
            src = blocks.vector_source_c(x, True)
            block = ormel.channel("mrfch L=3 VM=120; cawgn SNR=5 NSAMP=1024", 1e4, seed=1)
            tb.connect(src, block, blocks.null_sink(gr.sizeof_gr_complex))
            tb.start()
            time.sleep(0.01)
            block.set_parameter(1, "SNR", 9.0)
            time.sleep(0.01)
            tb.stop()
            tb.wait()

        for _ in range(5):
            one_run()
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        for _ in range(40):
            one_run()
        grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
        # A leaked element holds its fading blocks and buffers, some hundreds of KiB each.
        self.assertLess(grown_kib, 8 * 1024)

    def test_model_blocks_take_the_catalog_parameters(self):
        # A PROFILE with the parameters left at their defaults: the profile's values stand.
        block = ormel.mrfch(30.72e6, carrier_freq=2e9, profile="EVA70", L=3.0, VM=12.0, SEED=2.0, D=[], P=[])
        self.assertEqual(block.element_texts(), ["mrfch PROFILE=EVA70 SEED=2.0"])
        self.assertIsInstance(ormel.awgn(1e4, SNR=3.0), ormel.channel_ff)
        self.assertEqual([p.name for p in ormel.describe("cawgn")][:2], ["SNR", "NSAMP"])
        self.assertIn("EVA70", ormel.profile_names())


if __name__ == "__main__":
    gr_unittest.run(qa_stream)
