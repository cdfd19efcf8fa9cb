#!/usr/bin/python3
"""The example flowgraph compiles with grcc from the generated block files and runs headless,
its SNR slider reaching the running noise element."""

import importlib.util
import os
import subprocess
import tempfile
import time
import unittest

from gnuradio import gr_unittest

EXAMPLE = os.path.join(os.environ.get("ORMEL_EXAMPLES", "examples"), "gnuradio_qpsk_eva70.grc")


class qa_grc_example(gr_unittest.TestCase):
    def test_example_compiles_and_runs_headless(self):
        env = dict(os.environ, GRC_BLOCKS_PATH=os.environ["ORMEL_GRC_BLOCKS"])
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["grcc", "-o", out, EXAMPLE], check=True, env=env,
                           stdout=subprocess.DEVNULL)
            spec = importlib.util.spec_from_file_location(
                "gnuradio_qpsk_eva70", os.path.join(out, "gnuradio_qpsk_eva70.py"))
            flowgraph = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(flowgraph)
            # A value outside the library's range is refused when the flowgraph is compiled.
            bad = os.path.join(out, "bad.grc")
            with open(EXAMPLE) as f, open(bad, "w") as g:
                g.write(f.read().replace("p_SNR: snr", "p_SNR: '300'"))
            refused = subprocess.run(["grcc", "-o", out, bad], env=env, capture_output=True)
            self.assertNotEqual(refused.returncode, 0)
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        from PyQt5 import Qt
        app = Qt.QApplication.instance() or Qt.QApplication([])
        tb = flowgraph.gnuradio_qpsk_eva70()
        self.assertEqual(tb.noise.element_texts(), ["cawgn SNR=20.0 NSAMP=1024.0 SEED=2.0"])
        tb.start()
        deadline = time.time() + 0.5
        while time.time() < deadline:
            app.processEvents()
            time.sleep(0.02)
        tb.set_snr(5)
        self.assertIn("SNR=5", tb.noise.element_texts()[0])
        time.sleep(0.2)
        tb.stop()
        tb.wait()
        # The fading ran the profile: EVA's nine paths at 70 Hz.
        self.assertIn("PROFILE=EVA70", tb.fading.element_texts()[0])
        tb.close()
        app.processEvents()


if __name__ == "__main__":
    gr_unittest.run(qa_grc_example)
