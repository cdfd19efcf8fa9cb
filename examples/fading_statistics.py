#!/usr/bin/python3
"""A Rayleigh fading path (mrfc) measured against theory: the envelope's distribution, its level
crossing rate and fade duration, and the gains' autocorrelation against J0.

    /usr/bin/python3 examples/fading_statistics.py [OUTPUT_DIR]

Writes fading_statistics.png into OUTPUT_DIR (default: the current directory) and prints the
crossing table.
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

# 2**18 gains at 10 kHz, FD = 100 Hz: about 2600 Doppler periods over 8 independent segments.
s = oc.fading_stats("mrfc FD=100 SEED=7", dt=1e-4, samples=1 << 18, segments=8)
print(f"mean power {s['mean_power']:.4f} (theory 1), KS distance to Rayleigh {s['ks_distance']:.4f}")
print(f"RMS Doppler {s['rms_doppler']:.2f} Hz (theory {s['rms_doppler_theory']:.2f} Hz)")
c = s["crossings"]
print(" level dB   LCR /s  theory   AFD ms  theory")
for row in zip(c["threshold_db"], c["lcr"], c["lcr_theory"], c["afd"], c["afd_theory"]):
    level, rate, rate_theory, duration, duration_theory = (float(v) for v in row)
    print(f"{level:8.1f} {rate:8.2f} {rate_theory:7.2f} {duration * 1e3:8.3f} {duration_theory * 1e3:7.3f}")

fig, (cdf, lcr, acf) = plt.subplots(1, 3, figsize=(12, 3.8))
cdf.plot(s["envelope_grid"], s["envelope_cdf"], label="measured")
cdf.plot(s["envelope_grid"], s["envelope_cdf_theory"], "--", label="Rayleigh")
cdf.set_xlabel("envelope / RMS")
cdf.set_ylabel("CDF")
cdf.legend()
lcr.semilogy(c["threshold_db"], c["lcr"], "o", label="measured")
lcr.semilogy(c["threshold_db"], c["lcr_theory"], "-", label="theory")
lcr.set_xlabel("level [dB re RMS]")
lcr.set_ylabel("level crossings per second")
lcr.legend()
acf.plot(s["lags"], s["autocorrelation"], label="measured")
acf.plot(s["lags"], s["autocorrelation_theory"], "--", label="J0(2 pi FD tau)")
acf.set_xlabel("lag [s]")
acf.set_ylabel("autocorrelation")
acf.legend()
for ax in (cdf, lcr, acf):
    ax.grid(True, alpha=0.3)
fig.tight_layout()
fig.savefig(out / "fading_statistics.png", dpi=120)
print(out / "fading_statistics.png")
