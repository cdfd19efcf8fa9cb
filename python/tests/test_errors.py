# Every way a caller can get it wrong ends in an exception with a clear message: the host
# library's refusals as ormel_channels.Error (a ValueError) with the command line's own line, in
# which the value is named where the command line names its flag; wrong array shapes and dtypes
# as TypeError; hostile values and misuse never crash.
import threading
import warnings

import numpy as np
import pytest

import ormel_channels as oc
from conftest import qpsk

OUT_OF_RANGE = ("allow out-of-range values", "use --allow-out-of-range")

# (chain, run keywords, the command-line arguments for the same keywords, and where the message
# names a value: its words in the module's message and the flag the command line puts there)
REFUSED = [
    (["nosuch"], {}, [], None),
    (["cawgn XX=1"], {}, [], None),
    (["cawgn SNR=abc"], {}, [], None),
    (["cawgn SNR"], {}, [], None),
    (["cawgn SNR=1,2"], {}, [], None),
    (["mrfch L=2 D=0,,3"], {}, [], None),
    (["cawgn SNR=1e9"], {}, [], OUT_OF_RANGE),
    (["cawgn", "mrfch VM=-5"], {}, [], OUT_OF_RANGE),
    (["mrfch VM=120"], {"fc": 0.0}, ["--fc", "0"], ("a carrier frequency", "--fc")),
    (["mrfc FD=10 T=1"], {}, [], None),
    (["cawgnip SNR=3"], {}, [], ("a power value or power samples", "--power VALUE or --power-in FILE")),
    (["mnch L=-1"], {"allow_out_of_range": True}, ["--allow-out-of-range"], None),
    (["cawgn NSAMP=3e9"], {"allow_out_of_range": True}, ["--allow-out-of-range"], None),
]


@pytest.mark.parametrize("chain,kwargs,cli,named", REFUSED, ids=[" + ".join(c) + str(k) for c, k, _, _ in REFUSED])
def test_refusals_carry_the_command_line_message(host, tmp_path, chain, kwargs, cli, named):
    x = qpsk(2048)
    with pytest.raises(oc.Error) as raised:
        oc.run(x, chain, **kwargs)
    assert isinstance(raised.value, ValueError)
    message = str(raised.value)
    assert message and "\n" not in message
    expected = message
    if named:
        value, flag = named
        assert value in message
        expected = message.replace(value, flag)
    np.save(tmp_path / "x.npy", x)
    args = ["run", "--in", str(tmp_path / "x.npy"), "--quiet"] + cli
    for text in chain:
        args += ["--model", text]
    result = host(*args, check=False)
    assert result.returncode != 0
    assert result.stderr.strip() == "ormel-host: " + expected


# What the command line's option parser refuses in its own words, the module refuses with the host
# library's.
@pytest.mark.parametrize("kwargs,message", [
    ({"dt": -1.0}, "model 'cawgn': the sample interval must be a positive number of seconds"),
    ({"fc": -1.0}, "the carrier frequency must be 0 or more hertz"),
    ({"fc": float("nan")}, "the carrier frequency must be 0 or more hertz"),
    ({"power": 1.0, "power_dt": -1.0}, "the power input's sample interval must be a positive number of seconds"),
    ({"power": 1.0, "power_dt": float("inf")}, "the power input's sample interval must be"),
    ({"power": np.zeros(0)}, "power: no power samples"),
])
def test_run_attributes_the_command_line_parser_refuses_are_refused_by_value(kwargs, message):
    model = "cawgnip" if "power" in kwargs else "cawgn"
    with pytest.raises(oc.Error) as raised:
        oc.run(np.ones(1024, complex), [model], **kwargs)
    assert str(raised.value).startswith(message)
    with pytest.raises(oc.Error) as raised:
        oc.Element(model).prepare(**{k: v for k, v in kwargs.items() if k != "pad"})
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("x", [
    np.ones((2, 3, 4)), np.float64(1.0), np.ones(4, dtype=bool), np.array(["a", "b"]), np.array([1, None], dtype=object),
    np.ones(4, dtype=np.longdouble), np.ones(4, dtype=np.clongdouble), np.array([2**53 + 1, 0], dtype=np.int64),
    np.array([2**64 - 1], dtype=np.uint64), np.array(["2020-01-01"], dtype="datetime64[D]"), "text", None,
], ids=lambda a: str(getattr(a, "dtype", type(a).__name__)))
def test_arrays_that_cannot_be_samples_are_type_errors(x):
    with pytest.raises(TypeError):
        oc.run(x, ["cawgn"])
    with oc.Element("cawgn").prepare() as e, pytest.raises(TypeError):
        e.process(x)


def test_an_element_takes_1d_blocks_only():
    # run takes a 2-D x as a batch of realisations; one element's block is one signal.
    with oc.Element("cawgn").prepare() as e, pytest.raises(TypeError, match="1-D"):
        e.process(np.ones((2, 3)))


@pytest.mark.parametrize("chain", [[1], [None], [b"cawgn"], 3])
def test_chain_items_other_than_texts_and_elements_are_type_errors(chain):
    with pytest.raises(TypeError):
        oc.run(np.ones(8, complex), chain)


def test_an_empty_chain_is_refused():
    with pytest.raises(oc.Error, match="empty"):
        oc.run(np.ones(8, complex), [])


@pytest.mark.parametrize("power", [np.ones(3, complex), "1", np.ones((2, 2))])
def test_power_that_is_not_real_numbers_is_a_type_error(power):
    with pytest.raises(TypeError):
        oc.run(np.ones(1024, complex), ["cawgnip"], power=power)


@pytest.mark.parametrize("model,params,error", [
    ("nosuch", {}, oc.Error),
    ("cawgn", {"XX": 1}, oc.Error),
    ("cawgn", {"SNR": 1e9}, oc.Error),
    ("cawgn", {"SNR": [1, 2]}, oc.Error),
    ("cawgn", {"SNR": "15"}, TypeError),
    ("cawgn", {"SNR": True}, TypeError),
    ("mrfch", {"D": [[0, 1]]}, TypeError),
    ("mrfch", {"D": [0j]}, TypeError),
])
def test_elements_refuse_what_the_command_line_refuses(model, params, error):
    with pytest.raises(error):
        oc.Element(model, **params)


def test_out_of_range_values_run_when_allowed():
    e = oc.Element("cawgn", SNR=250, NSAMP=16, allow_out_of_range=True)
    with e:
        assert e.process(np.ones(16, complex)).shape == (16,)


def test_an_element_outside_a_run_is_refused_with_its_name():
    e = oc.Element("cawgn", NSAMP=16)
    for attempt in range(2):
        with pytest.raises(oc.Error, match=r"element \(cawgn\) is not prepared"):
            e.process(np.ones(16, complex))
        e.prepare()
        e.teardown()
        e.teardown()  # a second teardown does nothing


def test_parameter_access_by_name_refuses_unknown_names_and_keeps_the_old_value():
    e = oc.Element("cawgn", SNR=15)
    with pytest.raises(oc.Error, match="has no parameter 'XX'"):
        e["XX"] = 1
    with pytest.raises(oc.Error, match="has no parameter 'XX'"):
        e["XX"]
    with pytest.raises(AttributeError):
        e.XX
    with pytest.raises(AttributeError):
        e.not_a_parameter = 1
    with pytest.raises(oc.Error, match="outside its range"):
        e.SNR = 1e9
    assert e.SNR == 15.0
    assert e.NSAMP == 100.0  # the documented default when unset
    assert oc.Element("mrfch", D=[0, 3]).D.tolist() == [0.0, 3.0]
    assert oc.Element("mrfch").D.shape == (0,)


def test_a_complex_block_for_a_real_model_is_a_type_error():
    with oc.Element("awgn", NSAMP=4).prepare() as e:
        with pytest.raises(TypeError):
            e.process(np.ones(4, complex))
        assert e.process(np.ones(4)).dtype == np.float64


def test_a_library_that_cannot_be_loaded_is_an_error_and_the_old_one_stays(tmp_path):
    before = oc.library_path()
    with pytest.raises(oc.Error, match="nosuch.so"):
        oc.use_library(str(tmp_path / "nosuch.so"))
    (tmp_path / "empty.so").write_bytes(b"")
    with pytest.raises(oc.Error):
        oc.use_library(str(tmp_path / "empty.so"))
    assert oc.library_path() == before
    assert oc.models()[0] == "awgn"


def test_model_descriptions_refuse_unknown_models():
    with pytest.raises(oc.Error, match=r"unknown model 'nosuch' \(known: awgn, "):
        oc.describe("nosuch")


# A run streams its input, so these faults are found once blocks before them have run: the
# caller still gets the exception alone, naming the sample by its index in the whole input or output,
# and none of the notes of a run that did not end.
@pytest.mark.parametrize("x,chain,kwargs,message", [
    (np.r_[qpsk(30000), np.nan, qpsk(10000)], ["cawgn NSAMP=1000"], {},
     r"^input sample 30000 is not a finite number \(nan, 0\)"),
    (np.r_[np.ones(20000), 1e39, np.ones(50)], ["mnch L=1"], {"dtype": np.complex64},
     r"^sample 20000 is 1e\+39, beyond the range of float32 that dtype c8 holds"),
])
def test_a_fault_deep_in_a_long_run_raises_alone_naming_its_sample(x, chain, kwargs, message):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(oc.Error, match=message):
            oc.run(x, chain, **kwargs)
    assert not caught


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("model", ["awgn", "cawgn", "mrfc", "mrfch", "mnch", "indoorch", "awgnip", "cawgnip"])
def test_zero_length_samples_run_and_samples_that_are_not_finite_are_refused_naming_the_first(model):
    kwargs = {"power": 1.0} if model.endswith("ip") else {}
    complex_input = oc.describe(model)["inputs"][0]["type"] == "complex"
    dtype = complex if complex_input else float
    empty = np.zeros(0, dtype)
    assert oc.run(empty, [model], **kwargs).size == 0
    bad = np.array([1.0, 2.0, np.nan, np.inf] * 512, dtype)
    message = r"input sample 2 is not a finite number \(nan, 0\)"
    with pytest.raises(oc.Error, match=message):
        oc.run(bad, [model], **kwargs)
    with oc.Element(model).prepare(**kwargs) as e:
        assert e.process(empty).size == 0
        with pytest.raises(oc.Error, match=message):
            e.process(bad)


def test_a_block_size_beyond_any_input_leaves_the_samples_buffered():
    with pytest.warns(RuntimeWarning, match="2048 sample"):
        y = oc.run(np.ones(2048, complex), ["cawgn NSAMP=2147483647"])
    assert y.size == 0


def test_a_warning_turned_error_surfaces_as_an_exception():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            oc.run(np.ones(100, complex), ["cawgn NSAMP=64"])


def test_one_element_from_several_threads_runs_one_call_at_a_time():
    # Fed ones, each 256-sample evaluation's output depends only on its place in the noise
    # sequence, so whichever thread runs it, the blocks are those of a single-threaded run.
    serial = oc.run(np.ones(256 * 64, complex), ["cawgn NSAMP=256 SEED=5"]).reshape(64, 256)
    e = oc.Element("cawgn", NSAMP=256, SEED=5).prepare()
    blocks, failures = [], []

    def work():
        try:
            for _ in range(16):
                blocks.append(e.process(np.ones(256, complex)))
        except Exception as error:  # pragma: no cover - reported below
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    e.teardown()
    assert not failures
    assert sorted(b.tobytes() for b in blocks) == sorted(row.tobytes() for row in serial)
