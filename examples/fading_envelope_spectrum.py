#!/usr/bin/python3
"""The envelope of a Rayleigh fading path (mrfc) over time and its Doppler spectrum against the
classical one.

    PYTHONPATH=build/python /usr/bin/python3 examples/fading_envelope_spectrum.py [OUTPUT_DIR]

Writes fading_envelope_spectrum.png into OUTPUT_DIR (default: the current directory).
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

dt = 1e-4
s = oc.fading_stats("mrfc FD=100 SEED=7", dt=dt, samples=1 << 18)

fig, (top, bottom) = plt.subplots(2, 1, figsize=(7, 6))
gains = s["first_gains"]  # the first 20 Doppler periods
t = np.arange(gains.size) * dt
top.plot(t, 20 * np.log10(np.abs(gains)), lw=0.8)
top.set_xlabel("time [s]")
top.set_ylabel("envelope [dB]")
top.set_title(f"mrfc, FD {s['doppler']:g} Hz: envelope")
top.grid(alpha=0.3)

bottom.semilogy(s["frequencies"], s["spectrum"], lw=0.8, label="measured")
# The classical spectrum is 0 outside +-FD, which a log scale cannot show.
theory = np.where(s["spectrum_theory"] > 0, s["spectrum_theory"], np.nan)
bottom.semilogy(s["frequencies"], theory, lw=1.5, label="classical (theory)")
bottom.set_xlim(-1.5 * s["doppler"], 1.5 * s["doppler"])
bottom.set_xlabel("frequency [Hz]")
bottom.set_ylabel("power density [1/Hz]")
bottom.set_title(f"Doppler spectrum: RMS spread {s['rms_doppler']:.1f} Hz "
                 f"(theory {s['rms_doppler_theory']:.1f} Hz)")
bottom.grid(True, which="both", alpha=0.3)
bottom.legend(fontsize=8)
fig.tight_layout()
fig.savefig(out / "fading_envelope_spectrum.png", dpi=120)
print(out / "fading_envelope_spectrum.png")
