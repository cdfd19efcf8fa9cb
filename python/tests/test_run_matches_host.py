# A chain run through the module gives exactly the samples ormel-host writes for the same input,
# parameters and seeds; step-by-step elements give the same samples as a whole run.
import warnings

import numpy as np
import pytest

import ormel_channels as oc
from conftest import qpsk, real_noise, seeded

# (chain, input, run keywords); the chains of the README and one of each model family. indoorch
# is left out: its taps come from the library's process-wide generator, so two processes differ.
CHAINS = [
    (["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1024"], qpsk(8192), {}),
    # The README's Python example as written.
    (["mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=1", "cawgnip SNR=15 SEED=2"],
     np.exp(2j * np.pi * np.random.default_rng(1).integers(0, 4, 8192) / 4), {"dt": 1e-4, "fc": 900e6, "power": 1.0}),
    (["mrfch L=1 VM=120 SEED=4"], qpsk(4096), {"dt": 1e-5, "fc": 2.4e9}),
    (["mrfc FD=100 SEED=7"], qpsk(4096), {}),
    (["mrfch L=2 D=0,3 P=0,-3 VM=30", "cawgn SNR=25 NSAMP=1024"], qpsk(65536, seed=5), {}),
    (["mnch L=2 D=0,2 GAIN=1,0.5 PHASE=0,1"], qpsk(3000), {}),
    (["awgn SNR=3 NSAMP=512 SEED=9"], real_noise(5120), {}),
    (["awgnip SNR=10"], np.ones(4000), {"power": 1.0, "power_dt": 4e-4}),
    (["cawgnip SNR=5 SEED=2"], qpsk(2000), {"power": np.array([1.0, 0.5, 2.0])}),
    (["cawgn SNR=7 NSAMP=1024"], qpsk(2500), {"pad": True}),
]


def host_arguments(chain, kwargs, tmp_path):
    args = []
    for text in chain:
        args += ["--model", text]
    args += ["--dt", repr(kwargs.get("dt", 1e-4)), "--fc", repr(kwargs.get("fc", 900e6))]
    power = kwargs.get("power")
    if isinstance(power, float):
        args += ["--power", repr(power)]
    elif power is not None:
        np.save(tmp_path / "power.npy", power)
        args += ["--power-in", str(tmp_path / "power.npy")]
    if "power_dt" in kwargs:
        args += ["--power-dt", repr(kwargs["power_dt"])]
    if kwargs.get("pad"):
        args.append("--pad")
    return args


@pytest.mark.parametrize("chain,x,kwargs", CHAINS, ids=[" + ".join(c) for c, _, _ in CHAINS])
def test_module_and_command_line_write_identical_samples_and_notes(host, tmp_path, chain, x, kwargs):
    chain = seeded(chain)
    np.save(tmp_path / "x.npy", x)
    printed = host("run", "--in", str(tmp_path / "x.npy"), "--out", str(tmp_path / "y.npy"), "--quiet",
                   *host_arguments(chain, kwargs, tmp_path)).stderr
    expected = np.load(tmp_path / "y.npy")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        y = oc.run(x, chain, **kwargs)
    assert y.dtype == expected.dtype
    assert y.tobytes() == expected.tobytes()
    # The notes (samples left over, a padded block, power samples that ran out) as warnings, in
    # the front ends' own words for padding.
    notes = [line.split(": ", 1)[1] for line in printed.splitlines() if line.startswith(("note: ", "warning: "))]
    assert [str(w.message).replace("pad=True", "--pad") for w in caught if w.category is RuntimeWarning] == notes


def test_summary_figures_are_the_ones_the_command_line_prints(host, tmp_path):
    x = qpsk(8192)
    chain = seeded(["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1024"])
    np.save(tmp_path / "x.npy", x)
    printed = host("run", "--in", str(tmp_path / "x.npy"), "--summary", "--quiet",
                   *host_arguments(chain, {}, tmp_path)).stdout
    _, stages = oc.run(x, chain, summary=True)
    assert [s["label"] for s in stages] == ["element 1 (mrfch)", "element 2 (cawgn)"]
    noise = stages[1]
    assert (noise["samples_in"], noise["samples_out"], noise["evaluations"]) == (8192, 8192, 8)
    assert f"SNR {noise['measured_snr_db']:.4g} dB (set 15 dB)" in printed
    assert stages[0]["measured_snr_db"] is None
    assert f"output: 8192 complex samples, power {stages[-1]['output_power']:.6g}" in printed


# A 1-D x streams through the chain a block at a time, straight into the result, where each row of
# a 2-D x runs over its whole signal at once: row 0 of a batch is the streamed run's reference. The
# inputs span several blocks and end off every boundary; outputs come out shorter than the input
# (samples left over), longer (padding, a block that writes more than it consumes), and read from
# views and element types that are converted on the way.
STREAMED = [
    (["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1000"], qpsk(3 * 8192 + 777), {}),
    (["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1000"], qpsk(3 * 8192 + 777), {"pad": True}),
    (["mnch L=3 D=0,1,40 GAIN=1,0.5,0.25"], qpsk(20001)[::-1], {}),
    (["awgn SNR=3 NSAMP=999"], real_noise(30000).astype(np.float32)[::2], {"dtype": np.float32}),
    (["cawgn SNR=10 NSAMP=1.5", "mnch L=1"], qpsk(20000).astype(np.complex64),
     {"allow_out_of_range": True, "dtype": np.complex64}),
    (["cawgnip SNR=5"], qpsk(20000).astype(">c16"), {"power": np.linspace(0.5, 2.0, 30)}),
]


@pytest.mark.parametrize("chain,x,kwargs", STREAMED, ids=[f"{' + '.join(c)} {k}" for c, _, k in STREAMED])
def test_a_streamed_run_gives_the_samples_and_notes_of_a_whole_run(chain, x, kwargs):
    with warnings.catch_warnings(record=True) as streamed_notes:
        warnings.simplefilter("always")
        y = oc.run(x, chain, seed=3, **kwargs)
    with warnings.catch_warnings(record=True) as whole_notes:
        warnings.simplefilter("always")
        whole = oc.run(x[None, :], chain, seed=3, **kwargs)[0]
    assert y.dtype == whole.dtype and y.shape == whole.shape
    assert y.tobytes() == whole.tobytes()
    assert y.flags.owndata and y.flags.c_contiguous
    assert [str(w.message) for w in streamed_notes] == [str(w.message) for w in whole_notes]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_summary_figures_of_a_streamed_run_are_those_of_its_whole_signals():
    x = qpsk(5 * 8192 + 100)
    chain = ["mnch L=2 D=0,3 GAIN=1,0.5", "cawgn SNR=12 NSAMP=1000"]
    (y, stages), faded = oc.run(x, chain, seed=1, summary=True, pad=True), oc.run(x, chain[:1])

    def power(v):
        return np.mean(np.abs(v) ** 2)

    assert [(s["samples_in"], s["samples_out"], s["padded"]) for s in stages] == [(41060, 41060, 0),
                                                                                    (41060, 42000, 940)]
    # Rounding of two orders of summation over 4e4 terms, far below any figure's meaning.
    for figure, expected in [(stages[0]["input_power"], power(x)), (stages[0]["output_power"], power(faded)),
                             (stages[1]["output_power"], power(y))]:
        assert figure == pytest.approx(expected, rel=1e-12)
    # Padding breaks sample-for-sample alignment, so the noise stage measures no SNR; without it, it does.
    assert stages[1]["measured_snr_db"] is None
    (y, stages) = oc.run(x[:41000], chain, seed=1, summary=True)
    noise = power(y - oc.run(x[:41000], chain[:1]))
    assert stages[1]["measured_snr_db"] == pytest.approx(10 * np.log10(power(faded[:41000]) / noise), rel=1e-12)
    assert stages[1]["set_snr_db"] == 12


def test_element_objects_in_a_chain_run_as_their_texts():
    x = qpsk(4096)
    fading = oc.Element("mrfch", L=2, D=[0, 3], P=[0, -3], VM=120)
    assert oc.run(x, [fading, "cawgn SNR=15 NSAMP=1024"], seed=5).tobytes() == \
        oc.run(x, ["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1024"], seed=5).tobytes()


@pytest.mark.parametrize("text,params", [
    ("cawgn SNR=15 NSAMP=1024 SEED=3", dict(SNR=15, NSAMP=1024, SEED=3)),
    ("mrfch L=2 D=0,3 P=0,-3 VM=120", dict(L=2, D=[0, 3], P=[0, -3], VM=120)),
    ("mnch L=2 D=0,1 GAIN=1,0.5", dict(L=2, D=[0, 1], GAIN=[1, 0.5])),
])
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_blocks_of_any_length_through_an_element_give_the_run_samples(text, params):
    x = qpsk(5000)
    expected = oc.run(x, seeded([text]))
    model = text.split()[0]
    with oc.Element(model, **params).prepare(dt=1e-4, fc=900e6) as e:
        cuts = [0, 1, 7, 1024, 1030, 3000, 5000]
        y = np.concatenate([e.process(x[a:b]) for a, b in zip(cuts, cuts[1:])])
    assert y.tobytes() == expected.tobytes()


def test_a_second_prepare_repeats_the_run():
    e = oc.Element("mrfc", FD=50, SEED=3)
    x = np.ones(2048, complex)
    first = e.prepare().process(x)
    second = e.prepare().process(x)
    e.teardown()
    assert first.tobytes() == second.tobytes()


def test_a_parameter_set_on_an_element_takes_effect_at_the_next_prepare():
    x = np.ones(1024, complex)
    e = oc.Element("cawgn", SNR=10, NSAMP=1024, SEED=1)
    e.prepare()
    e.SNR = 30
    at_10 = e.process(x)
    e.prepare()
    at_30 = e.process(x)
    e.teardown()
    assert at_10.tobytes() == oc.run(x, ["cawgn SNR=10 NSAMP=1024 SEED=1"]).tobytes()
    assert at_30.tobytes() == oc.run(x, ["cawgn SNR=30 NSAMP=1024 SEED=1"]).tobytes()
    assert e["SNR"] == 30.0 and e.parameters == {"SNR": 30.0, "NSAMP": 1024.0, "SEED": 1.0}
