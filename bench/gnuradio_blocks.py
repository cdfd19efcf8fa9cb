#!/usr/bin/python3
"""Samples per second through real GNU Radio flowgraphs: the ormel blocks against GNU Radio's own
channel blocks on the jobs they share, and against `ormel-host run` on the same input, all on one
pinned core, interleaved, in one run.

    PYTHONPATH=build/gnuradio/python /usr/bin/python3 bench/gnuradio_blocks.py \
        --host build/ormel-host [--samples 2097152] [--repeats 5] [--cpu N]

Each flowgraph is vector source (repeating a float32 input) -> head -> block -> null sink, so the
source, the head and the sink are shared costs. `ormel-host run` reads the same input from a
.npy file and writes no output; its time includes starting the process, reading the file and
its summary, so its own table's evaluation time (the models' work alone) is shown beside it.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np
from gnuradio import blocks, channels, gr, ormel

SAMP_RATE = 1e6
CARRIER = 900e6
DOPPLER = 100.0  # Hz: 120 km/h at 900 MHz, as mrfch computes it
VM = DOPPLER * (300000000.0 / CARRIER) * 3.6
FDTS = DOPPLER / SAMP_RATE
DELAYS = [0, 2, 5]
POWERS_DB = [0.0, -3.0, -6.0]
SNR_DB = 10.0

JOBS = [
    ("flat Rayleigh", "mrfch L=1 VM=%r SEED=1" % VM,
     lambda: channels.fading_model(8, FDTS, False, 0.0, 1)),
    ("3 paths at 0, 2, 5 samples", "mrfch L=3 D=0,2,5 P=0,-3,-6 VM=%r SEED=1" % VM,
     lambda: channels.selective_fading_model(
         8, FDTS, False, 0.0, 1, [float(d) for d in DELAYS],
         [10 ** (p / 20.0) for p in POWERS_DB], 8)),
    ("AWGN", "cawgn SNR=%r NSAMP=1024 SEED=1" % SNR_DB,
     lambda: channels.channel_model(10 ** (-SNR_DB / 20.0), 0.0, 1.0, [1.0 + 0j], 1)),
]


def flowgraph_seconds(make_block, x, samples):
    tb = gr.top_block()
    src = blocks.vector_source_c(x, True)
    head = blocks.head(gr.sizeof_gr_complex, samples)
    block = make_block()
    tb.connect(src, head, block, blocks.null_sink(gr.sizeof_gr_complex))
    start = time.perf_counter()
    tb.run()
    return time.perf_counter() - start


def host_seconds(host, text, npy):
    """Wall time of the command, and the evaluation time per sample its table reports."""
    cmd = [host, "run", "--in", npy, "--dt", repr(1.0 / SAMP_RATE), "--fc", repr(CARRIER),
           "--model", text]
    start = time.perf_counter()
    done = subprocess.run(cmd, check=True, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    row = next(line for line in done.stdout.splitlines() if line.startswith("element 1 "))
    return seconds, float(row.split(")")[1].split()[3]) * 1e-9


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="ormel-host")
    parser.add_argument("--samples", type=int, default=1 << 21)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    # Threads GNU Radio starts, and ormel-host, inherit the one core.
    os.sched_setaffinity(0, {args.cpu})
    n = args.samples - args.samples % 1024
    rng = np.random.default_rng(1)
    x = np.exp(2j * np.pi * rng.integers(0, 4, n) / 4 + 0.25j * np.pi).astype(np.complex64)
    with tempfile.TemporaryDirectory() as work:
        npy = os.path.join(work, "x.npy")
        np.save(npy, x)
        source = x.tolist()
        times = {job[0]: {"ours": [], "gnuradio": [], "host": [], "evaluation": []} for job in JOBS}
        for _ in range(args.repeats):
            for name, text, peer in JOBS:
                t = times[name]
                t["ours"].append(flowgraph_seconds(
                    lambda: ormel.channel(text, SAMP_RATE, CARRIER), source, n))
                t["gnuradio"].append(flowgraph_seconds(peer, source, n))
                wall, per_sample = host_seconds(args.host, text, npy)
                t["host"].append(wall)
                t["evaluation"].append(per_sample * n)
    print("%d samples per run, median of %d interleaved runs, core %d" % (n, args.repeats, args.cpu))
    print("| job | ormel block | GNU Radio's block | ormel / GNU Radio | ormel-host run "
          "| block / ormel-host run (time) | ormel-host evaluation only | block / evaluation (time) |")
    print("|---|---|---|---|---|---|---|---|")
    for name, _, _ in JOBS:
        t = {k: statistics.median(v) for k, v in times[name].items()}
        rate = {k: n / v / 1e6 for k, v in t.items()}
        print("| %s | %.2f | %.2f | %.2f× | %.2f | %.2f× | %.2f | %.2f× |" % (
            name, rate["ours"], rate["gnuradio"], rate["ours"] / rate["gnuradio"], rate["host"],
            t["ours"] / t["host"], rate["evaluation"], t["ours"] / t["evaluation"]))
    print("(rates in Msamples/s)")


if __name__ == "__main__":
    main()
