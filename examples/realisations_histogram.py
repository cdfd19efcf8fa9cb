#!/usr/bin/python3
"""A batch of independent realisations: 4000 rows of a Rayleigh fading path (mrfch), each run by
fresh elements with its own derived seed, and the envelope and phase of the gain at one instant
across the rows against the Rayleigh and uniform laws.

    /usr/bin/python3 examples/realisations_histogram.py [OUTPUT_DIR]

Writes realisations_histogram.png into OUTPUT_DIR (default: the current directory).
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

realisations, samples = 4000, 1024
# Ones in, so each row's output is its realisation's gain; the rows run on every processor.
gains = oc.run(np.ones((realisations, samples), complex), ["mrfch L=1 VM=120"], seed=2024)
print("row 7 ran as", oc.realisation(["mrfch L=1 VM=120"], 7, seed=2024))
at = gains[:, samples // 2]  # one instant, across the realisations
envelope = np.abs(at) / np.sqrt(np.mean(np.abs(at) ** 2))
print(f"mean power across rows {np.mean(np.abs(at) ** 2):.3f} (theory 1, standard error "
      f"{np.std(np.abs(at) ** 2) / np.sqrt(realisations):.3f})")

fig, (amplitude, phase) = plt.subplots(1, 2, figsize=(10, 4))
amplitude.hist(envelope, bins=60, density=True, alpha=0.6, label=f"{realisations} realisations")
r = np.linspace(0, envelope.max(), 200)
amplitude.plot(r, 2 * r * np.exp(-r ** 2), "k-", label="Rayleigh")
amplitude.set_xlabel("envelope / RMS")
amplitude.set_ylabel("density")
amplitude.legend()
phase.hist(np.angle(at), bins=36, density=True, alpha=0.6, label="measured")
phase.axhline(1 / (2 * np.pi), color="k", label="uniform")
phase.set_xlabel("phase [rad]")
phase.legend()
fig.tight_layout()
fig.savefig(out / "realisations_histogram.png", dpi=120)
print(out / "realisations_histogram.png")
