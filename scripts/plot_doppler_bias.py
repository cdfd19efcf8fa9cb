#!/usr/bin/python3
"""The fading models' level-crossing rate and RMS Doppler spread against Clarke's, over fs / FD.

Writes docs/figures/doppler_bias.csv and docs/figures/doppler_bias.png from the host library's own
figures (ormel_channels.doppler_figures, the library's design code). Run from the repository with
the module built: PYTHONPATH=build/python /usr/bin/python3 scripts/plot_doppler_bias.py
"""
import pathlib

import numpy as np

import ormel_channels as oc

OUT = pathlib.Path(__file__).resolve().parents[1] / "docs" / "figures"
FD = 100.0


def main():
    ratios = np.geomspace(20.0, 2e5, 1500)
    rows = []
    for r in ratios:
        f = oc.doppler_figures(FD, 1.0 / (r * FD))
        rows.append((r, f["lcr_ratio"][3], f["rms_spread"] / f["rms_spread_clarke"], f["npts"]))
    data = np.array(rows)
    OUT.mkdir(parents=True, exist_ok=True)
    np.savetxt(OUT / "doppler_bias.csv", data, delimiter=",", header="fs_over_fd,lcr_ratio_0db,rms_ratio,npts",
               comments="", fmt=["%.6g", "%.6f", "%.6f", "%d"])
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(9, 4.5))
    ax.semilogx(data[:, 0], 100 * (data[:, 1] - 1), lw=0.8, label="level-crossing rate at 0 dB")
    ax.semilogx(data[:, 0], 100 * (data[:, 2] - 1), lw=0.8, label="RMS Doppler spread")
    ax.axhspan(-5, 5, color="0.9", label="within 5 % (no note)")
    ax.axvline(204.8, color="0.5", ls=":", lw=1)
    ax.text(204.8 * 1.05, 90, "fs / 2048 = FD / 10: slower fading above", fontsize=8, color="0.4")
    ax.set_xlabel("fs / FD")
    ax.set_ylabel("departure from Clarke's [%]")
    ax.set_title("What the fading generator realises against Clarke's process")
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(OUT / "doppler_bias.png", dpi=110)


if __name__ == "__main__":
    main()
