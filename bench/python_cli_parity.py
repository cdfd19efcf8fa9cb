#!/usr/bin/python3
"""The Python module against the command line on the same jobs: each job as an oc call in a fresh
Python process (timed around the call alone, so the allocator starts as a user's script finds it)
and as an ormel-host process (which also pays its start-up and library load), on one pinned core,
in interleaved rounds whose order alternates. Each side is timed by the processor time it takes
(user and system; a shared machine's other work does not count). Prints each side's least and
median time over the rounds and the ratios Python / command line.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_cli_parity.py [--host build/ormel-host]
        [--core 2] [--rounds 7] [--quick]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

import ormel_channels as oc

parser = argparse.ArgumentParser()
parser.add_argument("--host", default=os.path.join(os.path.dirname(__file__), "..", "build", "ormel-host"))
parser.add_argument("--core", type=int, default=2)
parser.add_argument("--rounds", type=int, default=7)
parser.add_argument("--quick", action="store_true", help="small jobs, to check that the script runs")
parser.add_argument("--child", help=argparse.SUPPRESS)  # runs one job's call and prints its times
args = parser.parse_args()
# Both sides run in child processes, which inherit the pinning.
os.sched_setaffinity(0, {args.core})
scale = 16 if args.quick else 1

RUN_CHAIN = ["mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=7", "cawgn SNR=15 NSAMP=1024 SEED=3"]
RUN_SAMPLES = (1 << 21) // scale
BER_BITS = 4_000_000 // scale
FADING_SAMPLES = (1 << 21) // scale
jobs = [
    ("ber qpsk cawgn 0:2:8",
     lambda: oc.ber(np.arange(0, 9, 2), modulation="qpsk", errors=10**9, bits=BER_BITS, threads=1),
     ["ber", "--modulation", "qpsk", "--ebn0", "0:2:8", "--errors", "1000000000", "--bits", str(BER_BITS),
      "--threads", "1", "--quiet"]),
    ("ber qpsk mrfch+cawgn 0:10:30",
     lambda: oc.ber(np.arange(0, 31, 10), modulation="qpsk", fading="mrfch L=1 VM=120", errors=10**9,
                    bits=BER_BITS // 2, threads=1),
     ["ber", "--modulation", "qpsk", "--fading", "mrfch L=1 VM=120", "--ebn0", "0:10:30", "--errors", "1000000000",
      "--bits", str(BER_BITS // 2), "--threads", "1", "--quiet"]),
    ("fading mrfc FD=100, 4 segments",
     lambda: oc.fading_stats("mrfc FD=100 SEED=7", dt=1e-4, samples=FADING_SAMPLES, segments=4),
     ["fading", "--model", "mrfc FD=100 SEED=7", "--dt", "1e-4", "--samples", str(FADING_SAMPLES),
      "--segments", "4", "--quiet"]),
    # The command line generates the signal and writes the output; Python does the same in memory.
    ("run qpsk mrfch+cawgn",
     lambda: oc.run(oc.signal("qpsk", RUN_SAMPLES), RUN_CHAIN),
     ["run", "--signal", "qpsk", "--samples", str(RUN_SAMPLES), *[a for t in RUN_CHAIN for a in ("--model", t)],
      "--out", "/dev/null", "--out-format", "npy", "--quiet"]),
]


def cpu(who):
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


if args.child is not None:
    call = {name: call for name, call, _ in jobs}[args.child]
    start, wall = cpu(resource.RUSAGE_SELF), time.perf_counter()
    call()
    print(cpu(resource.RUSAGE_SELF) - start, time.perf_counter() - wall)
    sys.exit(0)


def python_seconds(name):
    command = [sys.executable, __file__, "--core", str(args.core), "--child", name] + (["--quick"] if args.quick else [])
    answer = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
    return float(answer[0]), float(answer[1])


def host_seconds(arguments):
    start, wall = cpu(resource.RUSAGE_CHILDREN), time.perf_counter()
    subprocess.run([args.host, *arguments], check=True, stdout=subprocess.DEVNULL)
    return cpu(resource.RUSAGE_CHILDREN) - start, time.perf_counter() - wall


for name, _, arguments in jobs:  # warm the file cache once
    python_seconds(name)
    host_seconds(arguments)
times = {name: ([], []) for name, _, _ in jobs}
startup = []
for r in range(args.rounds):
    # What a command-line process costs before any job: loading, the MPI session, the library.
    startup.append(host_seconds(["models"])[0])
    for name, _, arguments in jobs:
        py, cli = times[name]
        if r % 2 == 0:
            py.append(python_seconds(name))
            cli.append(host_seconds(arguments))
        else:
            cli.append(host_seconds(arguments))
            py.append(python_seconds(name))

# Another process on the core only ever adds time, so the least of the rounds is each side's own
# cost; the median shows how much the machine's load moved them.
start = min(startup)
print(f"core {args.core}, {args.rounds} interleaved rounds, seconds of processor time; a command-line "
      f"process's start-up ('ormel-host models') takes {start:.3f} s")
print(f"{'job':32s} {'Python':>8s} {'CLI':>8s} {'ratio':>6s} {'less start-up':>13s}   "
      f"{'median Python':>13s} {'CLI':>7s} {'ratio':>6s}")
for name, (py, cli) in times.items():
    pc, cc = min(t[0] for t in py), min(t[0] for t in cli)
    pm, cm = statistics.median(t[0] for t in py), statistics.median(t[0] for t in cli)
    print(f"{name:32s} {pc:8.3f} {cc:8.3f} {pc / cc:6.3f} {pc / (cc - start):13.3f}   "
          f"{pm:13.3f} {cm:7.3f} {pm / cm:6.3f}")
