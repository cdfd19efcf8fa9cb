"""The package as a user gets it: a wheel built with the system's tools, installed into a fresh
virtual environment and imported from outside the source tree, runs a chain to the samples
ormel-host writes, carries every plug-in the project builds and its types.

Usage: wheel_test.py SOURCE_DIR WORK_DIR ORMEL_HOST VERSION PLUGIN_FILE...
"""

import os
import subprocess
import sys
import venv
import zipfile
from pathlib import Path

source, work, host, version = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
plugins = sorted(sys.argv[5:])

CHAIN = ["mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=7", "cawgn SNR=15 NSAMP=1024 SEED=3"]
SAMPLES = 8192


def run(*args, **kwargs):
    print("+", " ".join(str(a) for a in args), flush=True)
    subprocess.run([str(a) for a in args], check=True, **kwargs)


def clean_environment():
    # Nothing may point the installed package at the build tree or at another plug-in library.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ORMEL_LIBRARY", "PYTHONHOME")}
    # The wheel's build compiles only what changed since the last one, on a share of the machine.
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    return env


env = clean_environment()
dist = work / "dist"
for old in dist.glob("*.whl") if dist.is_dir() else []:
    old.unlink()
run(sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, source, env=env)
wheels = list(dist.glob("*.whl"))
assert len(wheels) == 1, wheels
wheel = wheels[0]
assert wheel.name.startswith(f"ormel_channels-{version}-"), f"{wheel.name} does not carry version {version}"

names = zipfile.ZipFile(wheel).namelist()
carried = sorted(Path(n).name for n in names if n.startswith("ormel_channels/lib/"))
assert carried == plugins, f"the wheel carries plug-ins {carried}, the project builds {plugins}"
for needed in ("ormel_channels/__init__.pyi", "ormel_channels/py.typed"):
    assert needed in names, f"the wheel lacks {needed}"

environment = work / "venv"
venv.EnvBuilder(system_site_packages=True, clear=True, with_pip=False).create(environment)
python = environment / "bin" / "python"
# --no-index: every dependency (numpy) is the system's, and no package index is asked.
run(python, "-m", "pip", "install", "--no-index", "--quiet", wheel, env=env)

outside = work / "outside"
outside.mkdir(exist_ok=True)
expected = outside / "expected.npy"
models = [a for text in CHAIN for a in ("--model", text)]
run(host, "run", "--signal", "qpsk", "--samples", SAMPLES, *models, "--out", expected, "--quiet", env=env)

check = f"""
import importlib.metadata, pathlib, sys
import numpy as np
import ormel_channels as oc
package = pathlib.Path(oc.__file__).resolve().parent
assert pathlib.Path(sys.prefix).resolve() in package.parents, package
assert pathlib.Path(oc.library_path()).resolve().parent == package / "lib", oc.library_path()
assert importlib.metadata.version("ormel-channels") == {version!r}
y = oc.run(oc.signal("qpsk", {SAMPLES}), {CHAIN!r})
expected = np.load({str(expected)!r})
assert y.dtype == expected.dtype and y.tobytes() == expected.tobytes(), "the wheel's samples differ from ormel-host's"
"""
# -P: the working directory is not put first on the path, so only the installed package imports.
run(python, "-P", "-c", check, cwd=outside, env=env)
# The installed stub describes the installed module.
run(python, "-m", "mypy.stubtest", "ormel_channels", "--allowlist", source / "python" / "stubtest-allowlist.txt",
    cwd=outside, env=env)
print("wheel", wheel.name, "installed and matched ormel-host")
