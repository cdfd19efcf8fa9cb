#!/usr/bin/python3
"""Bit error rate curves of BPSK, QPSK and 16-QAM over complex noise (cawgn), against theory.

    /usr/bin/python3 examples/awgn_ber_curve.py [OUTPUT_DIR]

Writes awgn_ber_curve.png into OUTPUT_DIR (default: the current directory) and prints each
point with its 95 % interval.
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

fig, ax = plt.subplots(figsize=(6, 4.5))
for modulation, colour in [("bpsk", "tab:blue"), ("qpsk", "tab:green"), ("16qam", "tab:red")]:
    # A point stops at 200 errors or 10**6 bits, whichever comes first.
    r = oc.ber(np.arange(0, 11, 2), modulation=modulation, channel="cawgn", errors=200, bits=1_000_000, threads=2)
    for e, b, lo, hi, t in zip(r["ebn0_db"], r["ber"], r["low"], r["high"], r["theory"]):
        print(f"{modulation:6s} {e:4.1f} dB  BER {b:.3e}  [{lo:.3e}, {hi:.3e}]  theory {t:.3e}")
    seen = r["errors"] > 0  # a log scale cannot show points without errors
    ax.errorbar(r["ebn0_db"][seen], r["ber"][seen],
                yerr=[r["ber"][seen] - r["low"][seen], r["high"][seen] - r["ber"][seen]],
                fmt="o", color=colour, label=f"{modulation} (95 % interval)")
    ax.plot(r["ebn0_db"], r["theory"], "-", color=colour, label=f"{modulation}, theory")
ax.set_yscale("log")
ax.set_xlabel("Eb/N0 [dB]")
ax.set_ylabel("bit error rate")
ax.grid(True, which="both", alpha=0.3)
ax.legend(loc="lower left", fontsize=8)
fig.tight_layout()
fig.savefig(out / "awgn_ber_curve.png", dpi=120)
print(out / "awgn_ber_curve.png")
