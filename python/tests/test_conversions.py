# Inputs are taken in any dtype that converts to float64 or complex128 without loss, and with any
# strides; the samples the models see are those of the converted array.
import numpy as np
import pytest

import ormel_channels as oc

REAL_CHAIN = ["awgn SNR=5 NSAMP=256 SEED=4"]
COMPLEX_CHAIN = ["mrfch L=2 D=0,1 VM=60 SEED=2", "cawgn SNR=5 NSAMP=256 SEED=4"]
VALUES = np.array([0, 1, -2, 3, 100, -100, 7, 5] * 128)


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.int8, np.int16, np.int32, np.int64, np.uint8,
                                   np.uint16, np.uint32, np.uint64])
def test_real_dtypes_run_as_their_float64_values(dtype):
    x = np.abs(VALUES).astype(dtype) if np.dtype(dtype).kind == "u" else VALUES.astype(dtype)
    y = oc.run(x, REAL_CHAIN)
    assert y.dtype == np.float64
    assert y.tobytes() == oc.run(x.astype(np.float64), REAL_CHAIN).tobytes()


def test_integers_up_to_two_to_the_53_are_exact():
    x = np.array([2**53, -2**53, 1, 0] * 64, dtype=np.int64)
    assert oc.run(x, REAL_CHAIN).tobytes() == oc.run(x.astype(np.float64), REAL_CHAIN).tobytes()


def test_complex64_runs_as_its_complex128_values():
    x = (VALUES + 1j * VALUES[::-1]).astype(np.complex64)
    y = oc.run(x, COMPLEX_CHAIN)
    assert y.dtype == np.complex128
    assert y.tobytes() == oc.run(x.astype(np.complex128), COMPLEX_CHAIN).tobytes()


@pytest.mark.parametrize("view", [
    lambda a: a[::2], lambda a: a[::-1], lambda a: a[1::3], lambda a: np.tile(a, (3, 1)).T[:, 1],
    lambda a: a.real.copy()[::2], lambda a: a.imag, list, lambda a: np.broadcast_to(a[5], (1024,)),
    lambda a: a.astype(">c16"), lambda a: np.frombuffer(b"\0" + a.tobytes(), np.complex128, offset=1),
    lambda a: np.frombuffer(b"\0" + a.real.astype(np.float32).tobytes(), np.float32, offset=1),
], ids=["step 2", "reversed", "offset step 3", "column", "real of a copy", "imaginary view", "list", "stride 0",
        "big-endian", "unaligned complex128", "unaligned float32"])
def test_strided_views_and_sequences_run_as_contiguous_copies(view):
    base = np.exp(1j * np.linspace(0, 40, 3072))
    x = view(base)
    contiguous = np.ascontiguousarray(np.asarray(x))
    chain = COMPLEX_CHAIN if contiguous.dtype.kind == "c" else REAL_CHAIN
    assert oc.run(x, chain, pad=True).tobytes() == oc.run(contiguous, chain, pad=True).tobytes()
    with oc.Element("cawgn", NSAMP=256, SEED=4).prepare() as a, oc.Element("cawgn", NSAMP=256, SEED=4).prepare() as b:
        assert a.process(x).tobytes() == b.process(contiguous).tobytes()


def test_real_samples_into_a_complex_model_are_complex_with_zero_imaginary_part():
    x = np.linspace(-1, 1, 1024)
    assert oc.run(x, ["cawgn SNR=5 NSAMP=256 SEED=1"]).tobytes() == \
        oc.run(x + 0j, ["cawgn SNR=5 NSAMP=256 SEED=1"]).tobytes()


def test_outputs_own_their_memory():
    y = oc.run(np.ones(512, complex), ["cawgn NSAMP=256"])
    assert y.flags.c_contiguous and y.flags.owndata and y.flags.writeable
