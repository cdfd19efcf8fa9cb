# The module against values it must refuse, paths that would block or be cut, streams fed in
# pieces and interpreter shutdown: the twins of tests/test_front_end_faults.cpp, each asserting the
# exception and its message.
import concurrent.futures
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import ormel_channels as oc

REFUSED = [
    ("an integer past float's range", lambda: oc.Element("cawgn", SNR=10**400), OverflowError, "SNR"),
    ("a power past float's range", lambda: oc.run(np.ones(8), ["awgnip SNR=10"], power=10**400), OverflowError,
     "power"),
    ("a generated signal past its bound", lambda: oc.signal("qpsk", 2**62), oc.Error, "at most 268435456 samples"),
    ("mrfch D=nan", lambda: oc.run(np.ones(8, complex), [oc.Element("mrfch", D=[math.nan])]), oc.Error,
     "D=nan is not a number"),
    ("mrfc T=-1e308", lambda: oc.run(np.ones(8, complex), ["mrfc T=-1e308"]), oc.Error, "is earlier than 1024"),
    ("mrfc RP=inf", lambda: oc.run(np.ones(8, complex), ["mrfc RP=inf"]), oc.Error, "no path power"),
    ("ber fc=-1 as run fc=-1", lambda: oc.ber([0], fc=-1), oc.Error, "the carrier frequency must be 0 or more"),
    ("run fc=-1", lambda: oc.run(np.ones(8, complex), ["cawgn NSAMP=8"], fc=-1), oc.Error,
     "the carrier frequency must be 0 or more"),
    ("ber nsamp=0", lambda: oc.ber([0], nsamp=0), oc.Error, "NSAMP must be 1 to"),
    ("ber nsamp=-1", lambda: oc.ber([0], nsamp=-1), oc.Error, "NSAMP must be 1 to"),
    ("fading samples=2**62", lambda: oc.fading_stats("mrfc FD=100", samples=2**62), oc.Error,
     "the number of samples must be 4096 to"),
    ("1000 fading thresholds", lambda: oc.fading_stats("mrfc FD=100", thresholds_db=np.linspace(-50, 0, 1000)),
     oc.Error, "at most 256 thresholds"),
    ("a read-ahead past what is held back", lambda: oc.run(np.ones(8, complex), ["mnch L=1 D=-2000000"]), oc.Error,
     "a host holds back"),
    ("a NUL in a library path", lambda: oc.use_library("/tmp/lib\0.so"), oc.Error, "cannot hold a NUL byte"),
]


@pytest.mark.parametrize("what, call, error, message", REFUSED, ids=[r[0] for r in REFUSED])
def test_values_that_would_run_falsely_are_refused_by_name(what, call, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace("*", r"\*")):
        call()


def test_a_fifo_library_is_refused_at_once_and_the_library_stays(tmp_path):
    fifo = tmp_path / "lib.so"
    os.mkfifo(fifo)
    before = oc.library_path()
    with pytest.raises(oc.Error, match="not a regular file"):
        oc.use_library(str(fifo))
    assert oc.library_path() == before


@pytest.mark.parametrize("piece", [1, 2, 3, 5, 4097])
def test_a_stream_fed_in_pieces_gives_the_whole_runs_output(piece):
    x = np.exp(1j * 0.01 * np.arange(10000))
    whole = oc.run(x, ["mnch L=2 D=-3,1 GAIN=1,0.5"])
    e = oc.Element("mnch", L=2, D=[-3, 1], GAIN=[1, 0.5])
    e.prepare()
    parts = [e.process(x[i:i + piece]) for i in range(0, len(x), piece)] + [e.finish()]
    assert np.array_equal(np.concatenate(parts), whole)
    assert np.array_equal(oc.run(np.arange(1.0, 11.0), ["mnch L=1 D=-2"]).real, [3, 4, 5, 6, 7, 8, 9, 10, 0, 0])


def run_script(script, timeout=120):
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ))


def test_an_interrupt_stops_a_long_process_call():
    script = """
import os, signal, threading, numpy as np, ormel_channels as oc
e = oc.Element("cawgn", SNR=10, NSAMP=1024)
e.prepare()
x = np.ones(1 << 26, complex)
threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    e.process(x)
except KeyboardInterrupt:
    print("interrupted")
"""
    result = run_script(script)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"


# A daemon thread inside a long call when the interpreter exits: the process ends with status 0,
# every time (the thread is ended by the interpreter as it takes the GIL back).
SHUTDOWN_CALLS = {
    "ber": "oc.ber([0, 1, 2, 3], errors=10**9, bits=10**11, threads=3)",
    "fading_stats": "oc.fading_stats('mrfc FD=100', samples=1 << 26, segments=8)",
    "validate_profile": "oc.validate_profile('EPA5')",
    "run": "oc.run(np.ones(1 << 24, complex), ['cawgn SNR=10 NSAMP=1024'])",
    "Element.process": "[oc.Element('cawgn', SNR=10, NSAMP=1024).prepare().process(np.ones(1 << 22, complex)) "
                       "for _ in range(1000)]",
}


@pytest.mark.parametrize("name", list(SHUTDOWN_CALLS))
def test_interpreter_shutdown_with_a_call_running_ends_with_status_0(name):
    script = f"""
import threading, time, numpy as np, ormel_channels as oc
threading.Thread(target=lambda: {SHUTDOWN_CALLS[name]}, daemon=True).start()
time.sleep(0.3)
"""
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: run_script(script, timeout=60), range(20)))
    failed = [(r.returncode, r.stderr[-300:]) for r in results if r.returncode != 0]
    assert not failed, failed


# Property-based: any value a keyword may be given either makes an element whose output for a
# finite input is finite, or is refused with an exception (never a crash, never a NaN output).
values = st.one_of(st.floats(allow_nan=True, allow_infinity=True), st.integers(min_value=-10**400, max_value=10**400))


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(model=st.sampled_from(["mrfc", "mrfch", "mnch"]),
       name=st.sampled_from(["D", "T", "P", "RP", "GAIN", "PHASE", "FD", "VM", "L"]), value=values)
def test_any_parameter_value_runs_finitely_or_is_refused(model, name, value):
    x = np.exp(1j * 0.1 * np.arange(2048))
    try:
        e = oc.Element(model, **{name: value})
        y = oc.run(x, [e])
    except (oc.Error, OverflowError, TypeError):
        return
    assert np.all(np.isfinite(y)), f"{model} {name}={value!r} ran into non-finite output"


# .npy headers as numpy reads them: whatever numpy reads, the host reads alike; whatever numpy
# refuses, the host refuses. Headers are built from the pieces a hostile or odd writer varies.
def npy_bytes(header_text, data, version=1):
    header = header_text.encode("latin1")
    pad = (64 - (len(header) + 1 + (10 if version == 1 else 12)) % 64) % 64
    header += b" " * pad + b"\n"
    length = len(header).to_bytes(2 if version == 1 else 4, "little")
    return b"\x93NUMPY" + bytes([version, 0]) + length + header + data


key_value = st.sampled_from([
    "'descr': '<f8'", "'descr': '<c16'", "'descr': '>f4'", "'descr': '<i4'", "'descr': \"<f8\"",
    "'fortran_order': False", "'fortran_order': True", "'fortran_order': 0",
    "'shape': (2,)", "'shape': (4,)", "'shape': (2L,)", "'shape': (True,)", "'shape': (2, 1)", "'shape': 2",
    "'shape': (0x2,)", "'shape': (02,)", "'shape': (-1,)", "'shape': (2,),", "'x': 1", "'shape': ()",
])
separator = st.sampled_from([", ", ",", " , ", ",\n ", ", # note\n"])


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])
@given(items=st.lists(key_value, min_size=0, max_size=5), seps=st.lists(separator, min_size=5, max_size=5),
       close=st.sampled_from(["}", ", }", "", "}}", ") }"]), version=st.sampled_from([1, 2, 3]))
def test_npy_headers_are_read_as_numpy_reads_them(host, items, seps, close, version):
    text = "{" + "".join(item + (seps[i] if i + 1 < len(items) else "") for i, item in enumerate(items)) + close
    data = np.arange(1.0, 5.0).tobytes()
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "in.npy")
        with open(path, "wb") as f:
            f.write(npy_bytes(text, data, version))
        try:
            want = np.load(path)
        except Exception:
            want = None
        out = os.path.join(d, "out.npy")
        result = host("run", "--quiet", "--in", path, "--model", "mnch L=1", "--out", out, "--out-format", "c16",
                      check=False)
        # numpy reads a shape of (-1,) as "whatever data follows", by accident of reshaping: the host
        # refuses a negative dimension rather than guess a count the header does not give.
        negative = "-1," in text and "expected one dimension" in result.stderr
        negative = negative or "does not say its byte order" in result.stderr
        if (want is None or want.ndim != 1 or want.dtype.kind not in "fc" or want.dtype.itemsize not in (4, 8, 16)
                or negative):
            assert result.returncode != 0, f"numpy refuses {text!r} (or it is no signal), the host read it"
            return
        if not np.all(np.isfinite(want)):
            # Read alike, then refused by the run, which takes only finite samples.
            assert "not a finite number" in result.stderr, result.stderr
            return
        assert result.returncode == 0, f"numpy reads {text!r}, the host refused: {result.stderr}"
        assert np.array_equal(np.load(out), want.astype(complex), equal_nan=True), text


# The .npy reader's fuzz corpus (and whatever a fuzz run has added to it) against numpy's own
# reading, file by file.
CORPUS_DIRS = [pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "readers",
               pathlib.Path(os.environ.get("ORMEL_FUZZ_CORPUS", "/nonexistent"))]
CORPUS = sorted(p for d in CORPUS_DIRS if d.is_dir() for p in d.iterdir()
                if p.is_file() and p.read_bytes()[:6] == b"\x93NUMPY")


@pytest.mark.parametrize("path", CORPUS, ids=[p.name for p in CORPUS])
def test_the_npy_fuzz_corpus_is_read_as_numpy_reads_it(host, path, tmp_path):
    try:
        want = np.load(path)
    except Exception:
        want = None
    out = tmp_path / "out.npy"
    result = host("run", "--quiet", "--in", str(path), "--in-format", "npy", "--model", "mnch L=1", "--out", str(out),
                  "--out-format", "c16", check=False)
    # Refused by choice where numpy reads: a byte order the file does not say ('=', '|'), a negative
    # dimension.
    chosen = "does not say its byte order" in result.stderr or "expected one dimension" in result.stderr
    if (want is None or want.ndim != 1 or want.dtype.kind not in "fc" or want.dtype.itemsize not in (4, 8, 16)
            or chosen):
        assert result.returncode != 0, "numpy refuses it (or it is no signal), the host read it"
        return
    if not np.all(np.isfinite(want)):
        # Read alike, then refused by the run, which takes only finite samples.
        assert "not a finite number" in result.stderr, result.stderr
        return
    assert result.returncode == 0, result.stderr
    assert np.array_equal(np.load(out), want.astype(complex), equal_nan=True)
