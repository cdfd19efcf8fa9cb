"""One model through the Python module's oc.run, for bench/compare: prints the wall time of the call
and the run's own ns-per-sample figure, each the least over a few calls.

    oc_run.py MODULE_DIR TEXT KIND DT FC POWER SAMPLES CALLS
"""
import sys
import time

sys.path.insert(0, sys.argv[1])
import numpy as np  # noqa: E402
import ormel_channels as oc  # noqa: E402

text, kind = sys.argv[2], sys.argv[3]
dt, fc, power = float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
samples, calls = int(sys.argv[7]), int(sys.argv[8])

i = np.arange(samples)
x = np.sin(0.01 * i)
if kind == "complex":
    x = x + 1j * np.cos(0.013 * i)
options = {"dt": dt, "fc": fc}
if power > 0:
    options["power"] = power

wall = []
figure = []
for _ in range(calls):
    start = time.perf_counter()
    oc.run(x, text, **options)
    wall.append((time.perf_counter() - start) * 1e9 / samples)
    _, stages = oc.run(x, text, summary=True, **options)
    figure.append(stages[0]["ns_per_sample"])
print(min(wall), min(figure))
