"""A whole job through the Python module, for bench/whole-jobs: prints the wall time of the call in
seconds and what it counted (bits, or gains measured).

    oc_job.py MODULE_DIR ber EBN0_DB BITS THREADS DT FC [FADING]
    oc_job.py MODULE_DIR fading MODEL SAMPLES DT FC
"""
import sys
import time
import warnings

sys.path.insert(0, sys.argv[1])
# A user has numpy loaded already; the module's results need it, and its import is no part of a job.
import numpy  # noqa: E402,F401
import ormel_channels as oc  # noqa: E402

# The 12-path job's error floor is expected; its warning says nothing here.
warnings.simplefilter("ignore", RuntimeWarning)
what = sys.argv[2]
if what == "ber":
    ebn0, bits, threads, dt, fc = float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
    fading = sys.argv[8] if len(sys.argv) > 8 else None
    start = time.perf_counter()
    r = oc.ber(ebn0, modulation="qpsk", channel="cawgn", fading=fading, bits=bits, errors=2**31 - 1, threads=threads,
               dt=dt, fc=fc)
    seconds = time.perf_counter() - start
    print(seconds, int(sum(r["bits"])))
else:
    model, samples, dt, fc = sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
    start = time.perf_counter()
    oc.fading_stats(model, dt=dt, fc=fc, samples=samples)
    print(time.perf_counter() - start, samples)
