# The BER and fading analyses return, as numpy data, the figures the command line's subcommands
# print for the same options.
import csv
import io

import numpy as np
import pytest

import ormel_channels as oc


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def g12(v):
    return "%.12g" % v


@pytest.mark.parametrize("fading,threads", [(None, 1), ("mrfch L=1 VM=120", 3)])
def test_ber_points_are_those_of_the_command_line(host, tmp_path, fading, threads):
    options = dict(modulation="qpsk", channel="cawgn", errors=100, bits=100000, seed=5)
    args = ["ber", "--modulation", "qpsk", "--channel", "cawgn", "--ebn0", "0:4:8", "--errors", "100",
            "--bits", "100000", "--seed", "5", "--threads", str(threads), "--quiet", "--csv", str(tmp_path / "b.csv")]
    if fading:
        args += ["--fading", fading]
    host(*args)
    rows = csv_rows((tmp_path / "b.csv").read_text())
    r = oc.ber("0:4:8", fading=fading, threads=threads, **options)
    assert r["theory_name"] == ("flat Rayleigh" if fading else "AWGN")
    assert r["bits"].dtype == np.int64 and r["ber"].dtype == np.float64
    for i, row in enumerate(rows):
        assert int(row["bits"]) == r["bits"][i] and int(row["errors"]) == r["errors"][i]
        for key, column in [("ebn0_db", "ebn0_db"), ("ber", "ber"), ("low", "ci_low"), ("high", "ci_high"),
                            ("theory", "theory")]:
            assert row[column] == g12(r[key][i]), (key, i)


def test_ber_points_may_be_given_as_numbers():
    a = oc.ber([0.0, 6.0], modulation="bpsk", channel="awgn", errors=50, bits=20000)
    b = oc.ber("0,6", modulation="bpsk", channel="awgn", errors=50, bits=20000)
    assert a["errors"].tolist() == b["errors"].tolist()


def test_fading_figures_are_those_of_the_command_line(host, tmp_path):
    printed = host("fading", "--model", "mrfc FD=100 SEED=7", "--dt", "1e-4", "--samples", "65536", "--quiet",
                   "--csv", str(tmp_path / "f.csv")).stdout
    s = oc.fading_stats(oc.Element("mrfc", FD=100, SEED=7), dt=1e-4, samples=65536)
    assert s["gains"].dtype == np.complex128 and s["gains"].shape == (65536,)
    assert s["doppler"] == 100.0
    assert "KS distance %.4g" % s["ks_distance"] in printed
    assert np.isclose(np.mean(np.abs(s["gains"]) ** 2), s["mean_power"], rtol=1e-12)
    rows = csv_rows((tmp_path / "f.csv").read_text())
    for i, row in enumerate(rows):
        for key in ["threshold_db", "lcr", "lcr_theory", "afd", "afd_theory"]:
            assert row[key] == g12(s["crossings"][key][i]), (key, i)


@pytest.mark.parametrize("call,error", [
    (lambda: oc.ber("0:2:4", modulation="8psk"), oc.Error),
    (lambda: oc.ber("0:x:4"), oc.Error),
    (lambda: oc.ber("0:2:4", channel="mrfc"), oc.Error),
    (lambda: oc.ber("0:2:4", threads=0), oc.Error),
    (lambda: oc.ber("0:2:4", fading="nosuch"), oc.Error),
    (lambda: oc.ber([[0, 1]]), TypeError),
    (lambda: oc.fading_stats("cawgn"), oc.Error),
    (lambda: oc.fading_stats("mrfch VM=120", fc=0.0), oc.Error),
    (lambda: oc.fading_stats(3), TypeError),
])
def test_analyses_refuse_what_the_command_line_refuses(call, error):
    with pytest.raises(error):
        call()
