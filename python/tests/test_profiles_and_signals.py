# Standard profiles and generated signals through the module: the listing, PROFILE= in run, Element
# and ber, the profile measurement, and signal(); each against what ormel-host prints or writes.
import csv
import io
import re
import warnings

import numpy as np
import pytest

import ormel_channels as oc
from conftest import seeded


def host_notes(stderr):
    # What the command line prints as "note: ..." or "warning: ...", without the prefix.
    return [line.split(": ", 1)[1] for line in stderr.splitlines() if line.startswith(("note: ", "warning: "))]


def run_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    assert all(w.category is RuntimeWarning for w in caught)
    return result, [str(w.message) for w in caught]


def test_the_listing_is_the_one_ormel_host_prints(host):
    printed = host("profiles").stdout
    rows = oc.profiles()
    assert [p["name"] for p in rows] == ["EPA", "EVA", "ETU", "PEDA", "PEDB", "VEHA", "VEHB", "TU6", "RA6", "BU6",
                                         "HT6", "TDLA30", "TDLB100", "TDLC300", "TDL-A", "TDL-B", "TDL-C", "TDL-D",
                                         "TDL-E"]
    for p in rows:
        block = printed.split(f"\n{p['name']}: ", 1)[1].split("\n\n", 1)[0]
        assert block.startswith(p["source"] + "\n")
        assert f"  paths   {len(p['delays_ns'])}\n" in block
        assert "  delays  " + ", ".join("%g" % d for d in p["delays_ns"]) + "\n" in block
        assert "  powers  " + ", ".join("%g" % v for v in p["powers_db"]) + "\n" in block
        assert f"mean delay {p['mean_delay_ns']:.4g} ns, RMS delay spread {p['rms_delay_spread_ns']:.4g} ns" in block
        assert f"  Doppler: {p['doppler_note']}" in block
        variants = ", ".join(f"{name} ({hz:g} Hz)" for name, hz in p["doppler_names"].items())
        assert ("with a maximum Doppler frequency: " + variants in block) == bool(variants)
    etu = rows[2]
    assert etu["delays_ns"] == [0, 50, 120, 200, 230, 500, 1600, 2300, 5000]
    assert etu["powers_db"] == [-1, -1, -1, 0, 0, 0, -3, -5, -7]
    assert etu["doppler_names"] == {"ETU70": 70.0, "ETU300": 300.0}


# (chain, --dt, --fc, --signal): one text per model a profile applies to, with the rounding notes
# and the spacing warning of mrfch and mnch, and a Doppler set from the carrier.
PROFILE_RUNS = [
    (["mrfc PROFILE=EVA70 SEED=3"], 1e-8, 900e6, "qpsk"),
    (["mrfc PROFILE=ETU300 SEED=2", "cawgn SNR=20 NSAMP=1024 SEED=4"], 1e-8, 2e9, "16qam"),
    (["mrfch PROFILE=EVA70 SEED=1"], 32.552083e-9, 2.6e9, "qpsk"),
    (["mrfch PROFILE=TU6 SEED=5 VM=30"], 1e-7, 900e6, "noise"),
    (["mnch PROFILE=EPA", "cawgn SNR=20 NSAMP=1024"], 1e-8, 900e6, "16qam"),
    (["mnch PROFILE=PEDB"], 1e-6, 900e6, "impulse"),
]


@pytest.mark.parametrize("chain,dt,fc,kind", PROFILE_RUNS, ids=[" + ".join(c) for c, *_ in PROFILE_RUNS])
def test_profile_texts_run_as_on_the_command_line(host, tmp_path, chain, dt, fc, kind):
    chain = seeded(chain)
    args = ["run", "--signal", kind, "--samples", "8192", "--dt", repr(dt), "--fc", repr(fc), "--quiet",
            "--out", str(tmp_path / "y.npy")]
    for text in chain:
        args += ["--model", text]
    stderr = host(*args).stderr
    expected = np.load(tmp_path / "y.npy")
    y, messages = run_warnings(lambda: oc.run(oc.signal(kind, 8192, dt=dt), chain, dt=dt, fc=fc))
    assert y.tobytes() == expected.tobytes()
    assert messages == host_notes(stderr)


def test_an_element_with_a_profile_expands_it_at_each_prepare():
    x = oc.signal("qpsk", 4096)
    e = oc.Element("mrfch", PROFILE="EVA70", SEED=3)
    assert e.profile == "EVA70" and repr(e) == "<ormel_channels.Element 'mrfch PROFILE=EVA70 SEED=3'>"
    for dt, fc in [(1e-7, 900e6), (1e-8, 2e9)]:
        expected, run_messages = run_warnings(lambda: oc.run(x, ["mrfch PROFILE=EVA70 SEED=3"], dt=dt, fc=fc))
        with pytest.warns(RuntimeWarning) as caught:
            e.prepare(dt=dt, fc=fc)
        assert [str(w.message) for w in caught] == run_messages
        assert any("delays rounded to whole samples of %g s" % dt in m for m in run_messages)
        y = np.concatenate([e.process(x[:1000]), e.process(x[1000:])])
        e.teardown()
        assert y.tobytes() == expected.tobytes()
    # In a chain the element's profile follows the run's dt and fc.
    in_chain, chain_messages = run_warnings(lambda: oc.run(x, [e], dt=1e-8, fc=2e9))
    assert in_chain.tobytes() == expected.tobytes() and chain_messages == run_messages


# Keywords in the order given, against the text written the same way; a parameter set later on
# the element counts as written after the profile.
@pytest.mark.parametrize("make,text", [
    (lambda: oc.Element("mrfc", PROFILE="EVA70", FD=10, SEED=2), "mrfc PROFILE=EVA70 FD=10 SEED=2"),
    (lambda: oc.Element("mrfc", SEED=2, PROFILE="EVA70"), "mrfc SEED=2 PROFILE=EVA70"),
    (lambda: oc.Element("mrfc", PROFILE="TU6", T=[0, 1e-7, 2e-7, 3e-7, 4e-7, 5e-7], SEED=2),
     "mrfc PROFILE=TU6 T=0,1e-7,2e-7,3e-7,4e-7,5e-7 SEED=2"),
    (lambda: oc.Element("mnch", PROFILE="RA6", GAIN=[1, 0.5, 0.25, 0.1, 0.1, 0.1]),
     "mnch PROFILE=RA6 GAIN=1,0.5,0.25,0.1,0.1,0.1"),
])
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_element_keywords_follow_the_profile_precedence_of_a_text(make, text):
    x = oc.signal("qpsk", 3000, seed=4)
    assert oc.run(x, [make()], dt=1e-7, seed=1).tobytes() == oc.run(x, [text], dt=1e-7, seed=1).tobytes()


def test_a_parameter_set_after_creation_replaces_the_profiles_value():
    x = oc.signal("qpsk", 2048)
    e = oc.Element("mrfc", PROFILE="EVA70", SEED=2)
    e.FD = 10
    assert e.parameters == {"SEED": 2.0, "FD": 10.0}
    assert oc.run(x, [e], dt=1e-8).tobytes() == oc.run(x, ["mrfc PROFILE=EVA70 SEED=2 FD=10"], dt=1e-8).tobytes()


@pytest.mark.parametrize("args", [
    ["run", "--model", "mrfc PROFILE=NOPE"],
    ["run", "--model", "mrfc T=0 PROFILE=ETU"],
    ["run", "--model", "mrfc PROFILE=ETU T=0,1e-7"],
    ["run", "--model", "cawgn PROFILE=EVA"],
    ["run", "--model", "mrfc PROFILE=EVA PROFILE=ETU"],
    ["run", "--model", "mrfch PROFILE=EVA70", "--fc", "0"],
])
def test_a_refused_profile_text_gives_the_command_lines_message(host, args):
    printed = host(*args, "--signal", "qpsk", "--samples", "64", "--quiet", check=False)
    assert printed.returncode != 0
    message = printed.stderr.strip().splitlines()[-1].removeprefix("ormel-host: ")
    text = args[2]
    fc = float(args[4]) if len(args) > 4 else 900e6
    with pytest.raises(oc.Error) as raised:
        oc.run(oc.signal("qpsk", 64), [text], fc=fc)
    assert str(raised.value) == message.replace("give --fc > 0", "give a carrier frequency > 0")


@pytest.mark.parametrize("call,error,match", [
    (lambda: oc.Element("mrfc", PROFILE="NOPE"), oc.Error, "known: EPA, EVA"),
    (lambda: oc.Element("mrfc", T=[0, 1e-7], PROFILE="ETU"), oc.Error, "T is written before the profile"),
    (lambda: oc.Element("mrfc", PROFILE="ETU", RP=[0, -3]), oc.Error, "ambiguous"),
    (lambda: oc.Element("awgn", PROFILE="EPA"), oc.Error, "profiles apply to mnch, mrfc, mrfch and tdl"),
    (lambda: oc.Element("mrfc", PROFILE=70), TypeError, "profile name"),
    (lambda: oc.Element("mrfc", PROFILE=""), oc.Error, "PROFILE has no name"),
    (lambda: oc.ber([0], fading="mrfc PROFILE=NOPE"), oc.Error, "unknown profile 'NOPE'"),
    (lambda: oc.fading_stats("mrfc PROFILE=EVA70"), oc.Error, "validate_profile"),
    (lambda: oc.validate_profile("mrfc FD=10"), oc.Error, "no PROFILE="),
    (lambda: oc.validate_profile("mnch PROFILE=EPA"), oc.Error, ""),
    (lambda: oc.validate_profile("mrfc PROFILE=EPA", realisations=0), oc.Error, ""),
])
def test_profile_mistakes_are_refused(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_a_refused_setting_leaves_the_element_and_its_profile_as_they_were():
    e = oc.Element("mrfc", PROFILE="ETU", SEED=1)
    with pytest.raises(oc.Error, match="ambiguous"):
        e.T = [0, 1e-7]
    with pytest.raises(oc.Error, match="PROFILE is given when the element is created"):
        e["PROFILE"] = "EVA"
    assert e.parameters == {"SEED": 1.0} and e["PROFILE"] == "ETU"
    assert oc.Element("mrfc")["PROFILE"] is None


def test_ber_over_a_profile_counts_as_the_command_line_and_warns_of_the_floor(host, tmp_path):
    printed = host("ber", "--fading", "mrfc PROFILE=EPA5", "--dt", "1e-8", "--ebn0", "0,10", "--errors", "30",
                   "--bits", "20000", "--quiet", "--csv", str(tmp_path / "b.csv")).stdout
    rows = list(csv.DictReader(io.StringIO((tmp_path / "b.csv").read_text())))
    with pytest.warns(RuntimeWarning) as caught:
        r = oc.ber([0, 10], fading="mrfc PROFILE=EPA5", dt=1e-8, errors=30, bits=20000)
    assert [(int(row["bits"]), int(row["errors"])) for row in rows] == list(zip(r["bits"], r["errors"]))
    assert np.isnan(r["theory"]).all() and r["theory_name"] is None
    assert "note: " + str(caught[0].message) in printed


def test_the_profile_measurement_is_the_one_the_fading_command_prints(host, tmp_path):
    printed = host("fading", "--model", "mrfc PROFILE=TU6 SEED=3", "--realisations", "300", "--quiet",
                   "--csv", str(tmp_path / "p.csv")).stdout
    v = oc.validate_profile(oc.Element("mrfc", PROFILE="TU6", SEED=3), realisations=300)
    assert (v["profile"], v["sample_interval"], v["realisations"]) == ("TU6", 2e-7, 300)
    paths = v["paths"]
    assert paths["sample"].tolist() == [0, 1, 3, 8, 12, 25]
    for k in range(6):
        row = re.search(rf"^\s+{k + 1}\s+\S+\s+{paths['sample'][k]}\s+(\S+)\s+(\S+)\s+\S+\s+(\S+) (within|OUTSIDE)",
                        printed, re.M)
        assert row.groups() == ("%.5g" % paths["measured"][k], "%.5g" % paths["table"][k],
                                "%.3g" % paths["standard_error"][k], "within" if paths["within"][k] else "OUTSIDE")
    spread = v["rms_delay_spread"]
    assert re.search(rf"RMS delay spread ns\s+{spread['measured'] * 1e9:.5g}\s+{spread['table'] * 1e9:.5g}", printed)
    assert v["table_profile"].size == v["delay_profile"].size == v["delay_profile_standard_error"].size
    assert np.isclose(v["table_profile"].sum(), 1.0) and v["all_within"] == ("every value within" in printed)
    rows = list(csv.DictReader(io.StringIO((tmp_path / "p.csv").read_text())))
    keys = {"delay_s": "delay_profile_delay", "measured": "delay_profile", "standard_error":
            "delay_profile_standard_error", "table": "table_profile"}
    assert len(rows) == v["delay_profile"].size
    for j, row in enumerate(rows):
        assert all(row[column] == "%.12g" % v[key][j] for column, key in keys.items()), j


def test_the_profile_measurement_agrees_with_the_table_within_five_standard_errors():
    # 2000 realisations of EVA70 through mrfch at its own grid; every path's mean power and the
    # RMS delay spread within 5 standard errors of the table.
    v = oc.validate_profile("mrfch PROFILE=EVA70 SEED=11", realisations=2000)
    p = v["paths"]
    assert (np.abs(p["measured"] - p["table"]) <= 5 * p["standard_error"]).all()
    s = v["rms_delay_spread"]
    assert abs(s["measured"] - s["table"]) <= 5 * s["standard_error"]


# (kind, samples, keywords, the command line's options, chain): every kind, the command line's
# seed and dt defaults, and a real signal for a model with a real input.
SIGNALS = [
    ("qpsk", 8192, {}, [], ["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgn SNR=15 NSAMP=1024"]),
    ("16qam", 4096, {"seed": 7}, ["--seed", "7"], ["cawgn SNR=20 NSAMP=1024"]),
    ("bpsk", 2048, {"complex": False}, [], ["awgn SNR=5 NSAMP=512"]),
    ("noise", 2048, {"seed": 3}, ["--seed", "3"], ["mnch L=1"]),
    ("noise", 2048, {"complex": False, "seed": 3}, ["--seed", "3"], ["awgn SNR=30 NSAMP=512"]),
    ("tone:freq=37.5", 1000, {"dt": 1e-3}, ["--dt", "0.001"], ["mnch L=1"]),
    ("impulse", 100, {}, [], ["mnch L=2 D=0,5 GAIN=1,0.5"]),
    ("const:value=0.5,im=-2", 300, {}, [], ["mnch L=1"]),
]


@pytest.mark.parametrize("kind,n,kwargs,options,chain", SIGNALS, ids=[f"{s[0]}-{s[2]}" for s in SIGNALS])
def test_a_generated_signal_gives_the_command_lines_samples(host, tmp_path, kind, n, kwargs, options, chain):
    chain = seeded(chain)
    args = ["run", "--signal", kind, "--samples", str(n), *options, "--quiet", "--out", str(tmp_path / "y.npy")]
    for text in chain:
        args += ["--model", text]
    host(*args)
    expected = np.load(tmp_path / "y.npy")
    x = oc.signal(kind, n, **kwargs)
    assert x.dtype == (np.complex128 if kwargs.get("complex", True) else np.float64) and x.shape == (n,)
    y = oc.run(x, chain, dt=kwargs.get("dt", 1e-4))
    assert y.dtype == expected.dtype and y.tobytes() == expected.tobytes()


def test_signals_follow_their_seed_and_are_empty_at_zero_length():
    assert oc.signal("noise", 16, seed=5).tobytes() == oc.signal("noise", 16, seed=5).tobytes()
    assert oc.signal("noise", 16, seed=5).tobytes() != oc.signal("noise", 16, seed=6).tobytes()
    assert oc.signal("qpsk", 0).shape == (0,)
    np.testing.assert_array_equal(oc.signal("impulse", 3, complex=False), [1.0, 0.0, 0.0])


@pytest.mark.parametrize("call,error,match", [
    (lambda: oc.signal("8psk", 16), oc.Error, "unknown signal '8psk'"),
    (lambda: oc.signal("tone:hz=5", 16), oc.Error, "no option 'hz'"),
    (lambda: oc.signal("tone:freq=x", 16), oc.Error, "not a number"),
    (lambda: oc.signal("qpsk", 16, complex=False), oc.Error, "is complex"),
    (lambda: oc.signal("tone", 16, dt=0.0), oc.Error, "sample interval > 0"),
    (lambda: oc.signal("tone", 16, dt=float("nan")), oc.Error, "sample interval > 0"),
    (lambda: oc.signal("noise", -1), TypeError, ""),
    (lambda: oc.signal("noise", 16, seed=-1), TypeError, ""),
])
def test_signal_refuses_what_it_cannot_make(call, error, match):
    with pytest.raises(error, match=match):
        call()
