#!/usr/bin/python3
"""A QPSK link over the EVA70 profile: OFDM with a cyclic prefix longer than the profile's delay
spread, 200 independent realisations of the multipath fading channel (mrfc with the profile's
exact delays, one per row of a batch), noise at a fixed average SNR (cawgnip fed with the mean
signal power), and the subcarriers equalised with the channel known.

    /usr/bin/python3 examples/faded_qpsk_eva70.py [OUTPUT_DIR]

Each subcarrier then sees flat Rayleigh fading, so the bit error rate follows QPSK's flat
Rayleigh theory. Writes faded_qpsk_eva70.png into OUTPUT_DIR (default: the current directory).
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

dt = 1 / 7.68e6  # 512 subcarriers 15 kHz apart
n_fft, n_cp = 512, 64  # an 8.3 us prefix holds EVA's 2.51 us of delays
# 200 independent realisations of the channel (one per row of a batch), 16 OFDM symbols each.
realisations, n_symbols = 200, 16
rng = np.random.default_rng(1)
bits = rng.integers(0, 2, size=(realisations, n_symbols, n_fft, 2))
sent = ((1 - 2 * bits[..., 0]) + 1j * (1 - 2 * bits[..., 1])) / np.sqrt(2)
time_domain = np.fft.ifft(sent, axis=-1) * np.sqrt(n_fft)  # unit mean power
tx = np.concatenate([time_domain[..., -n_cp:], time_domain], axis=-1).reshape(realisations, -1)

faded = oc.run(tx, ["mrfc PROFILE=EVA70"], dt=dt, fc=2.6e9, seed=3)


def subcarriers(samples):
    blocks = samples.reshape(realisations, n_symbols, n_cp + n_fft)[..., n_cp:]
    return np.fft.fft(blocks, axis=-1) / np.sqrt(n_fft)


channel = subcarriers(faded) / sent  # the channel on each subcarrier of each symbol
ebn0_db = np.arange(0, 31, 5)
ber = []
for e in ebn0_db:
    snr_db = e + 10 * np.log10(2)  # two bits per QPSK symbol
    # Noise against the mean signal power 1, not each faded block's: the SNR is the average one.
    rx = oc.run(faded, [f"cawgnip SNR={snr_db}"], dt=dt, power=1.0, seed=4)
    z = subcarriers(rx) / channel
    ber.append(np.mean(np.stack([z.real < 0, z.imag < 0], axis=-1) != bits.astype(bool)))
    if e == 20:
        at_20 = z
g = 10 ** (ebn0_db / 10)
theory = 0.5 * (1 - np.sqrt(g / (1 + g)))
for e, b, t in zip(ebn0_db, ber, theory):
    print(f"Eb/N0 {e:4.1f} dB  BER {b:.3e}  flat Rayleigh theory {t:.3e}")

fig, (curve, constellation) = plt.subplots(1, 2, figsize=(10, 4.2))
curve.semilogy(ebn0_db, ber, "o", label="EVA70 OFDM link, channel known")
curve.semilogy(ebn0_db, theory, "-", label="QPSK, flat Rayleigh theory")
curve.set_xlabel("Eb/N0 [dB]")
curve.set_ylabel("bit error rate")
curve.grid(True, which="both", alpha=0.3)
curve.legend(fontsize=8)
constellation.plot(at_20.real.ravel()[:20000], at_20.imag.ravel()[:20000], ".", ms=1, alpha=0.4)
constellation.set_xlim(-2, 2)
constellation.set_ylim(-2, 2)
constellation.set_aspect("equal")
constellation.set_title("equalised subcarriers at 20 dB")
fig.tight_layout()
fig.savefig(out / "faded_qpsk_eva70.png", dpi=120)
print(out / "faded_qpsk_eva70.png")
