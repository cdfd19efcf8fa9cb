# The BER and fading analyses return, as numpy data, the figures the command line's subcommands
# print for the same options.
import csv
import io
import re

import numpy as np
import pytest

import ormel_channels as oc


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def g12(v):
    return "%.12g" % v


# The CSV's columns by their Python keys, where the two differ.
BER_KEYS = {"ci_low": "low", "ci_high": "high", "se": "standard_error"}
CROSSING_KEYS = {"lcr_se": "lcr_standard_error", "afd_se": "afd_standard_error"}


def assert_columns_match(rows, arrays, keys):
    # Every column of the command line's CSV, standard errors and verdicts included, is the
    # Python array of that name to the CSV's 12 digits.
    assert rows and all(arrays[keys.get(column, column)].size == len(rows) for column in rows[0])
    for i, row in enumerate(rows):
        for column, text in row.items():
            assert text == g12(arrays[keys.get(column, column)][i]), (column, i)


@pytest.mark.parametrize("fading,threads", [(None, 1), ("mrfch L=1 VM=120", 3)])
def test_ber_points_are_those_of_the_command_line(host, tmp_path, fading, threads):
    options = dict(modulation="qpsk", channel="cawgn", errors=100, bits=100000, seed=5)
    args = ["ber", "--modulation", "qpsk", "--channel", "cawgn", "--ebn0", "0:4:8", "--errors", "100",
            "--bits", "100000", "--seed", "5", "--threads", str(threads), "--quiet", "--csv", str(tmp_path / "b.csv")]
    if fading:
        args += ["--fading", fading]
    host(*args)
    rows = csv_rows((tmp_path / "b.csv").read_text())
    r = oc.ber([0, 4, 8], fading=fading, threads=threads, **options)
    assert r["theory_name"] == ("flat Rayleigh" if fading else "AWGN")
    assert r["bits"].dtype == np.int64 and r["ber"].dtype == np.float64
    assert_columns_match(rows, r, BER_KEYS)
    assert set(r["within"]) <= {0.0, 1.0} and np.isfinite(r["standard_error"]).all()


def test_ber_defaults_are_the_command_line_defaults(host, tmp_path):
    # Nothing but the points and limits given: the noise model, modulation and seed both front
    # ends leave to the host library's options give the same counts.
    host("ber", "--ebn0", "2,6", "--errors", "50", "--bits", "20000", "--quiet", "--csv", str(tmp_path / "b.csv"))
    rows = csv_rows((tmp_path / "b.csv").read_text())
    r = oc.ber(np.array([2.0, 6.0]), errors=50, bits=20000)
    assert [(int(row["bits"]), int(row["errors"])) for row in rows] == list(zip(r["bits"], r["errors"]))


def test_a_ber_point_gives_the_same_counts_alone_and_in_a_sweep():
    options = dict(modulation="qpsk", errors=40, bits=50000, seed=3)
    sweep = oc.ber([0.0, 3.0, 6.0], **options)
    alone = oc.ber(3.0, **options)
    assert (alone["bits"][0], alone["errors"][0]) == (sweep["bits"][1], sweep["errors"][1])


@pytest.mark.parametrize("segments", [1, 4])
def test_fading_figures_are_those_of_the_command_line(host, tmp_path, segments):
    printed = host("fading", "--model", "mrfc FD=100 SEED=7", "--dt", "1e-4", "--samples", "65536",
                   "--segments", str(segments), "--quiet", "--csv", str(tmp_path / "f.csv")).stdout
    s = oc.fading_stats(oc.Element("mrfc", FD=100, SEED=7), dt=1e-4, samples=65536, segments=segments)
    assert s["doppler"] == 100.0 and s["samples"] == 65536
    assert "KS distance %.4g" % s["ks_distance"] in printed
    assert_columns_match(csv_rows((tmp_path / "f.csv").read_text()), s["crossings"], CROSSING_KEYS)
    # The figures the command line judges against theory, each with its standard error and
    # verdict as printed.
    for name, shown in [("mean_power", "mean power of the path"), ("cdf_at_worst_envelope", "largest CDF deviation"),
                        ("autocorrelation_at_worst_lag", "autocorrelation vs J0"),
                        ("in_band_power", "power within +-FD"), ("rms_doppler", "RMS Doppler spread")]:
        z = (s[name] - s[name + "_expected"]) / s[name + "_standard_error"]
        if s[name + "_within"] is None:
            assert not np.isfinite(z)
            verdict = "no verdict"
        else:
            # The worst of many points is judged against a wider bound than a figure of its own.
            bound = s[name + "_bound"]
            assert (bound > 4) == name.endswith(("_worst_envelope", "_worst_lag"))
            assert s[name + "_within"] == (abs(z) <= bound)
            verdict = "%s %.2g s.e., %.2g s.e." % ("within" if s[name + "_within"] else "OUTSIDE", bound, z)
        assert re.search(re.escape(shown) + r"[^\n]*" + re.escape(verdict), printed), (name, verdict)
    crossings = s["crossings"]
    for i, threshold in enumerate(crossings["threshold_db"]):
        z = (crossings["lcr"][i] - crossings["lcr_expected"][i]) / crossings["lcr_standard_error"][i]
        assert crossings["lcr_within"][i] == (abs(z) <= 3)
        verdict = ("ok " if crossings["lcr_within"][i] else "OUT ") + "%.2g" % z
        assert re.search(r"^\s+%s\s[^\n]*\s%s\s" % (re.escape("%.3g" % threshold), re.escape(verdict)), printed, re.M)


def test_the_first_gains_are_the_model_fed_with_ones():
    s = oc.fading_stats("mrfc FD=100 SEED=7", dt=1e-4, samples=1 << 16)
    gains = s["first_gains"]
    assert gains.dtype == np.complex128 and gains.size == 2000  # 20 Doppler periods
    y = oc.run(np.ones(4096, complex), ["mrfc FD=100 SEED=7"], dt=1e-4)
    assert y[:gains.size].tobytes() == gains.tobytes()


@pytest.mark.parametrize("call,error", [
    (lambda: oc.ber([0, 2, 4], modulation="8psk"), oc.Error),
    (lambda: oc.ber([0, 2, 4], channel="mrfc"), oc.Error),
    (lambda: oc.ber([0, 2, 4], threads=0), oc.Error),
    (lambda: oc.ber([0, 2, 4], fading="nosuch"), oc.Error),
    (lambda: oc.ber([[0, 1]]), TypeError),
    (lambda: oc.ber("0:2:4"), TypeError),
    (lambda: oc.fading_stats("cawgn"), oc.Error),
    (lambda: oc.fading_stats("mrfch VM=120", fc=0.0), oc.Error),
    (lambda: oc.fading_stats("mrfc FD=100", segments=0), oc.Error),
    (lambda: oc.fading_stats("mrfc FD=100", samples=8192, segments=4), oc.Error),
    (lambda: oc.fading_stats(3), TypeError),
])
def test_analyses_refuse_what_the_command_line_refuses(call, error):
    with pytest.raises(error):
        call()
