# Runs release the GIL and elements run on several Python threads at once with the results of a
# single thread; creating and running many elements holds no memory.
import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import ormel_channels as oc
from conftest import qpsk

CHAINS = [["mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=%d" % s, "cawgn SNR=15 NSAMP=1024 SEED=%d" % s] for s in range(6)]


def run_all(jobs):
    results = [None] * len(jobs)

    def work(i):
        results[i] = jobs[i]()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def test_runs_on_several_threads_give_the_single_thread_results():
    x = qpsk(32768)
    serial = [oc.run(x, chain, seed=3).tobytes() for chain in CHAINS]
    parallel = run_all([lambda chain=chain: oc.run(x, chain, seed=3).tobytes() for chain in CHAINS])
    assert parallel == serial


def test_elements_on_several_threads_give_the_single_thread_results():
    x = qpsk(16384)

    def stepwise(seed):
        with oc.Element("mrfc", FD=80, SEED=seed).prepare() as e:
            return b"".join(e.process(x[i:i + 1000]).tobytes() for i in range(0, x.size, 1000))

    serial = [stepwise(s) for s in range(6)]
    assert run_all([lambda s=s: stepwise(s) for s in range(6)]) == serial


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def cycle(n):
    block = np.ones(1024, complex)
    for i in range(n):
        with oc.Element("mrfch", L=3, VM=120, SEED=i).prepare() as e:
            e.process(block)
        oc.Element("cawgn", NSAMP=1024)  # created and dropped without a run
        try:
            oc.Element("cawgn", SNR=1e9)
        except oc.Error:
            pass
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            oc.run(block[:100], ["cawgn NSAMP=1024"])


def test_many_element_creations_hold_no_memory():
    # A prepared mrfch element holds some 280 KiB (measured); 2000 of them kept alive would add
    # over 500 MiB, and a leak of 8 KiB per cycle reaches the bound. The bound leaves room for the
    # allocator's own caching.
    cycle(200)
    before = resident_bytes()
    cycle(2000)
    grown = resident_bytes() - before
    assert grown < 16 * 1024 * 1024, f"resident size grew by {grown} bytes over 2000 elements"


# Ctrl-C during a long host call raises KeyboardInterrupt in the caller once the host has stopped
# its work, its worker threads included: the process neither hangs nor aborts.
@pytest.mark.parametrize("call", [
    "oc.ber([0, 1, 2, 3], errors=10**9, bits=10**11, threads=3)",
    "oc.fading_stats('mrfc FD=100', samples=1 << 26, segments=8)",
    "oc.run(np.ones((60, 4096)), ['indoorch DELAY_SPREAD=0.2'], threads=3)",
])
def test_an_interrupt_stops_a_long_call(call):
    script = f"""
import os, signal, threading, numpy as np, ormel_channels as oc
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    {call}
except KeyboardInterrupt:
    print("interrupted")
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"
