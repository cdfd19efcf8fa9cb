# What the host refuses before any work, through the module: each hazard with its input, the
# message (the command line's, python/tests and tests/test_input_hazards.cpp), the exception, and
# nothing returned. And the seeding a Monte Carlo loop relies on.
import warnings

import numpy as np
import pytest

import ormel_channels as oc

HAZARDS = [
    (np.ones(4096, complex), ["cawgn SNR=10 NSAMP=1.5"], {},
     "model 'cawgn': NSAMP=1.5 is not a whole number: each block consumes 1 sample(s) and writes 2"),
    (np.ones(4096, complex), ["mrfch L=2 D=0,1e9 P=0,-3"], {},
     "model 'mrfch': D up to 1e+09 samples needs a history of 14.9 GiB, beyond the host's bound of 256 MiB"),
    (np.ones(4096, complex), ["mrfc FD=1e6"], {"dt": 1e-4},
     "model 'mrfc': the Doppler frequency 1000000 Hz lies beyond the Nyquist frequency 5000 Hz of dt 0.0001 s"),
    (np.ones(4096, complex) + 0.5j, ["awgn"], {},
     "model 'awgn' takes real samples and the input is complex: its imaginary parts would be dropped"),
    (np.r_[np.ones(5), np.nan, np.ones(4090)].astype(complex), ["cawgn NSAMP=1024"], {},
     "input sample 5 is not a finite number (nan, 0): a noise model would turn its whole block into NaN"),
]


@pytest.mark.parametrize("x,chain,kwargs,message", HAZARDS, ids=[h[1][0] for h in HAZARDS])
def test_each_hazard_is_refused_with_the_command_lines_message(x, chain, kwargs, message):
    with pytest.raises(oc.Error) as caught:
        oc.run(x, chain, **kwargs)
    assert str(caught.value).startswith(message)


def test_an_allowed_fractional_block_is_warned_about_and_writes_more_than_it_consumes():
    with pytest.warns(RuntimeWarning, match=r"NSAMP=1.5 runs anyway: each block consumes 1 sample\(s\) and writes 2"):
        y = oc.run(np.ones(4096, complex), ["cawgn SNR=10 NSAMP=1.5"], allow_out_of_range=True)
    assert y.size == 8192


def test_the_doppler_line_comes_before_the_run_as_a_warning():
    with pytest.warns(RuntimeWarning, match=r"FD 100 Hz at dt 1e-06 s: the fading generator realises an RMS Doppler "
                                            r"spread of 99.7 Hz, \+41 %"):
        oc.run(np.ones(4096, complex), ["mrfc FD=100 SEED=1"], dt=1e-6)


def test_the_doppler_line_follows_the_settings_on_every_run():
    def lines(text, dt):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            oc.run(np.ones(1024, complex), [text], dt=dt)
        return [str(w.message) for w in caught if "realises an RMS Doppler" in str(w.message)]

    settings = [("mrfc FD=100 SEED=1", 1e-6), ("mrfc FD=100 SEED=1", 1.5e-6), ("mrfc FD=80 SEED=1", 1e-6)]
    first = [lines(text, dt) for text, dt in settings]
    assert all(first) and len({line for found in first for line in found}) == 3
    assert [lines(text, dt) for text, dt in settings] == first


def test_runs_without_a_seed_are_independent_realisations_and_a_seed_repeats_one():
    x = np.ones(2048, complex)
    chain = ["mrfc FD=50", "cawgn SNR=10 NSAMP=1024"]
    assert oc.run(x, chain).tobytes() != oc.run(x, chain).tobytes()
    assert oc.run(x, chain, seed=3).tobytes() == oc.run(x, chain, seed=3).tobytes()
    assert oc.run(x, chain, seed=np.random.default_rng(5)).tobytes() == \
        oc.run(x, chain, seed=np.random.default_rng(5)).tobytes()
    # An element's own SEED is kept whatever the seed.
    fixed = ["mrfc FD=50 SEED=2", "cawgn SNR=10 NSAMP=1024 SEED=4"]
    assert oc.run(x, fixed).tobytes() == oc.run(x, fixed, seed=9).tobytes()
