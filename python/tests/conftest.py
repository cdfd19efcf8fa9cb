# Shared fixtures: the command-line host the module is compared with, and test signals.
import os
import pathlib
import subprocess

import numpy as np
import pytest

BUILD_DIR = pathlib.Path(os.environ.get("ORMEL_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))


@pytest.fixture(scope="session")
def host():
    path = pathlib.Path(os.environ.get("ORMEL_HOST", BUILD_DIR / "ormel-host"))
    assert path.is_file(), f"ormel-host not found at {path} (set ORMEL_HOST)"

    def run(*args, check=True):
        result = subprocess.run([str(path), *args], capture_output=True, text=True, timeout=300)
        if check:
            assert result.returncode == 0, result.stderr
        return result

    return run


def qpsk(n, seed=1):
    rng = np.random.default_rng(seed)
    bits = rng.integers(0, 2, size=(n, 2))
    return ((1 - 2 * bits[:, 0]) + 1j * (1 - 2 * bits[:, 1])) / np.sqrt(2)


def real_noise(n, seed=2):
    return np.random.default_rng(seed).standard_normal(n)


# Models with a SEED; the command line runs them at the documented SEED 0 unless the text gives one.
SEEDED_MODELS = ("awgn", "awgnip", "cawgn", "cawgnip", "mrfc", "mrfch")


def seeded(chain):
    """The chain with SEED=0 written into every text of a model with a SEED that gives none: what
    ormel-host runs for the texts as given, where oc.run would draw fresh seeds."""
    return [t + " SEED=0" if t.split()[0].lower() in SEEDED_MODELS and "SEED=" not in t else t for t in chain]
