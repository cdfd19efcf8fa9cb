#!/usr/bin/python3
"""QPSK bit error rate through Rayleigh fading (mrfch) and complex noise (cawgn), against theory.

    PYTHONPATH=build/python /usr/bin/python3 examples/ber_qpsk_fading.py [OUTPUT_DIR]

Writes ber_qpsk_fading.png into OUTPUT_DIR (default: the current directory).
"""
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt
import numpy as np

import ormel_channels as oc

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

faded = oc.ber(np.arange(0, 31, 5), modulation="qpsk", fading="mrfch L=1 VM=120",
               errors=300, bits=1_000_000, threads=2)
plain = oc.ber(np.arange(0, 11, 2), modulation="qpsk", errors=300, bits=1_000_000, threads=2)

fig, ax = plt.subplots(figsize=(6, 4.5))
for r, label, colour in [(plain, "cawgn", "tab:blue"), (faded, "mrfch L=1 VM=120 + cawgn", "tab:red")]:
    seen = r["errors"] > 0  # a log scale cannot show points without errors
    ax.errorbar(r["ebn0_db"][seen], r["ber"][seen],
                yerr=[r["ber"][seen] - r["low"][seen], r["high"][seen] - r["ber"][seen]],
                fmt="o", color=colour, label=f"{label} (95 % interval)")
    ax.plot(r["ebn0_db"], r["theory"], "-", color=colour, label=f"theory, {r['theory_name']}")
ax.set_yscale("log")
ax.set_xlabel("Eb/N0 [dB]")
ax.set_ylabel("bit error rate")
ax.grid(True, which="both", alpha=0.3)
ax.legend(loc="lower left", fontsize=8)
fig.tight_layout()
fig.savefig(out / "ber_qpsk_fading.png", dpi=120)
print(out / "ber_qpsk_fading.png")
