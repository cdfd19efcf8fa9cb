# Batches of realisations (a 2-D x), the seed of a chain, the gains of a flat channel and output
# element types.
import numpy as np
import pytest

import ormel_channels as oc
from conftest import qpsk, seeded

CHAIN = ["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1024"]


def test_row_k_of_a_batch_is_the_run_of_row_k_through_realisation_k():
    x = np.stack([qpsk(4096, seed=s) for s in range(7)])
    y = oc.run(x, CHAIN, seed=42, threads=3)
    assert y.shape == x.shape and y.dtype == np.complex128
    for k in range(len(x)):
        alone = oc.run(x[k], oc.realisation(CHAIN, k, seed=42))
        assert alone.tobytes() == y[k].tobytes(), f"row {k}"
    assert len({row.tobytes() for row in oc.run(np.tile(x[0], (7, 1)), CHAIN, seed=42)}) == 7


def test_a_batch_gives_the_same_rows_on_any_number_of_threads():
    x = np.tile(qpsk(8192), (9, 1))
    rows = {threads: oc.run(x, CHAIN, seed=3, threads=threads).tobytes() for threads in (1, 2, 4, 9)}
    assert len(set(rows.values())) == 1


def test_row_zero_is_the_chain_as_seeded_and_seed_sets_only_elements_without_one():
    chain = ["mrfch L=1 VM=120 SEED=7", "cawgn SNR=15 NSAMP=1024"]
    assert oc.realisation(chain, 0) == chain
    seeded = oc.realisation(chain, 0, seed=5)
    assert seeded[0] == chain[0] and seeded[1].startswith(chain[1] + " SEED=")
    x = qpsk(4096)
    assert oc.run(x, chain, seed=5).tobytes() == oc.run(x, seeded).tobytes()
    assert oc.run(x, chain, seed=5).tobytes() != oc.run(x, chain, seed=6).tobytes()
    assert oc.run(np.stack([x, x]), chain, seed=5)[0].tobytes() == oc.run(x, chain, seed=5).tobytes()
    # Two elements of one model in one chain get different streams.
    twice = oc.realisation(["cawgn SNR=15", "cawgn SNR=15"], 0, seed=5)
    assert twice[0] != twice[1]


def test_models_without_a_seed_run_alike_in_every_row():
    x = np.tile(qpsk(3000), (3, 1))
    assert oc.realisation(["mnch L=2 D=0,2 GAIN=1,0.5"], 2, seed=9) == ["mnch L=2 D=0,2 GAIN=1,0.5"]
    y = oc.run(x, ["mnch L=2 D=0,2 GAIN=1,0.5"], seed=9)
    assert y[0].tobytes() == y[1].tobytes() == y[2].tobytes()


def test_the_noise_of_different_rows_is_uncorrelated():
    # 16 rows of unit-power noise on a constant: each pair's sample correlation over n samples has
    # standard error 1/sqrt(n); every one of the 120 pairs stays within 5 of them.
    n = 1 << 14
    y = oc.run(np.ones((16, n), complex), ["cawgn SNR=0 NSAMP=1024"], seed=11) - 1.0
    c = (y @ y.conj().T) / n
    off_diagonal = np.abs(c[~np.eye(16, dtype=bool)])
    assert off_diagonal.max() < 5 / np.sqrt(n)
    assert np.allclose(np.diag(c).real, 1.0, atol=5 * np.sqrt(2 / n))


def test_a_batch_carries_power_and_real_rows_and_the_short_block_warning():
    y = oc.run(np.ones((2, 4000)), ["awgnip SNR=10"], power=1.0, power_dt=4e-4, seed=1)
    assert y.shape == (2, 4000) and y.dtype == np.float64 and y[0].tobytes() != y[1].tobytes()
    with pytest.warns(RuntimeWarning, match="fell short of a block"):
        y = oc.run(np.ones((3, 2500), complex), ["cawgn NSAMP=1024"], seed=1)
    assert y.shape == (3, 2048)


@pytest.mark.parametrize("call,error,message", [
    (lambda: oc.run(np.ones((2, 2, 4)), CHAIN), TypeError, "1-D array .* or a 2-D array"),
    (lambda: oc.run(np.ones((2, 1024)), CHAIN, summary=True), TypeError, "summary=True takes a 1-D x"),
    (lambda: oc.run(np.ones((0, 1024)), CHAIN), oc.Error, "no rows"),
    (lambda: oc.run(np.ones((2, 1024)), CHAIN, threads=0), oc.Error, "thread count must be 1 to 256"),
    (lambda: oc.run(np.ones(1024), CHAIN, seed=-1), TypeError, ""),
])
def test_batch_arguments_that_cannot_run_are_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize("model", ["mrfch L=1 VM=120 SEED=7", "mrfc FD=100 SEED=3", "mrfch L=2 D=0,0 P=0,-3 VM=30"])
def test_gains_are_what_a_flat_channel_multiplies_each_sample_by(model):
    x = qpsk(8192)
    g = oc.gains(model, 8192)
    assert g.dtype == np.complex128
    # The model may multiply in another order (a path's power, then the sample), so the product
    # agrees to the last bits, not to every bit.
    np.testing.assert_allclose(g * x, oc.run(x, seeded([model])), rtol=1e-14, atol=0)
    assert oc.gains(model, 5000).tobytes() == g[:5000].tobytes()


@pytest.mark.parametrize("model,message", [
    ("mrfch L=2 D=0,3", "more than one delay"),
    ("mrfc PROFILE=EVA70", "more than one delay"),
    ("cawgn SNR=3", "fading model"),
])
def test_gains_of_what_is_not_a_flat_channel_are_refused(model, message):
    with pytest.raises(oc.Error, match=message):
        oc.gains(model, 1024)


# (input, chain, dtype): the output in dtype is the float64 run rounded once.
DTYPES = [
    (qpsk(4096).astype(np.complex64), CHAIN, np.complex64),
    (qpsk(4096).astype(np.complex64), CHAIN, np.complex128),
    (np.random.default_rng(3).standard_normal(2048).astype(np.float32), ["awgn SNR=3 NSAMP=512"], np.float32),
    (np.random.default_rng(3).standard_normal(2048).astype(np.float32), ["awgn SNR=3 NSAMP=512"], np.complex64),
    (np.stack([qpsk(2048), qpsk(2048, seed=2)]).astype(np.complex64), CHAIN, np.complex64),
]


@pytest.mark.parametrize("x,chain,dtype", DTYPES, ids=[f"{x.dtype}->{np.dtype(d)}" for x, _, d in DTYPES])
def test_an_output_dtype_is_the_float64_output_rounded_once(x, chain, dtype):
    wide = oc.run(x, chain, seed=1)
    assert wide.dtype == (np.complex128 if np.iscomplexobj(wide) else np.float64)
    narrow = oc.run(x, chain, seed=1, dtype=dtype)
    assert narrow.dtype == dtype
    assert narrow.tobytes() == wide.astype(dtype).tobytes()
    assert oc.run(x, chain, seed=1, dtype=x.dtype).dtype == x.dtype or np.iscomplexobj(wide)


@pytest.mark.parametrize("call,error,message", [
    (lambda: oc.run(qpsk(2048), ["cawgn NSAMP=1024"], dtype=np.float32), oc.Error, "output is complex"),
    (lambda: oc.run(np.full(16, 1e39), ["mnch L=1"], dtype=np.complex64), oc.Error,
     "sample 0 is 1e[+]39, beyond the range of float32"),
    (lambda: oc.run(qpsk(2048), ["cawgn NSAMP=1024"], dtype=np.int16), TypeError, "float32, float64, complex64"),
    (lambda: oc.gains("mrfc FD=10", 16, dtype="float64"), oc.Error, "output is complex"),
])
def test_an_output_dtype_that_would_lose_the_signal_is_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()
