// The module's documentation, numpy style, kept apart from the binding code it describes.
#ifndef ORMEL_PYTHON_DOCSTRINGS_HPP
#define ORMEL_PYTHON_DOCSTRINGS_HPP

namespace {

// Holds the Python-facing help of the module as one raw string per function, class or method, with
// no logic of its own. Each literal starts right after its opening parenthesis, so the summary is
// its first line, and it ends at the first closing parenthesis followed by a double quote, a pair
// the text must not contain. A name between at signs, such as @dt@, is plain characters to the
// compiler and reaches the reader as written unless substituted before display. The texts lean on
// one another, with run defining conversions, seeding and padding for the rest. The unnamed
// namespace gives each including source file its own pointers.
const char* const module_doc = R"(The ormel channel models on numpy arrays.

The models run in the plug-in library through its binary interface, driven by the same host
library as the ``ormel-host`` command line, so a chain run here gives the samples
``ormel-host run`` writes, bit for bit.

The plug-in library is found as the command line finds it: ``ORMEL_LIBRARY`` when set, else
beside this module, one directory up (the build tree), or where ``cmake --install`` put it;
``use_library(path)`` names another.

Examples
--------
>>> import numpy as np, ormel_channels as oc
>>> x = np.exp(1j * np.pi / 4 * (2 * np.arange(8192) % 8 + 1))
>>> y = oc.run(x, ["mrfch L=2 D=0,3 P=0,-3 VM=120", "cawgnip SNR=15"], power=1.0)
>>> y.dtype, y.shape
(dtype('complex128'), (8192,))
)";

// Because the type derives from ValueError, a caller can catch a refused value with a plain except
// ValueError, but that does not catch the TypeError which run, process and the Element constructor
// document for input of the wrong shape or type. Keep that split when adding a check: a wrong kind
// of object is a TypeError, a value the host library refuses is this error. The message wording is
// part of the promise too, since it is tied to the line the command line prints.
const char* const error_doc = R"(A value the host library refuses or a run that fails.

A subclass of ``ValueError``. The message is the host library's one line for the mistake (an
unknown model or parameter, a value outside the library's range, a malformed vector, a model that
refuses to prepare or evaluate, a plug-in library that cannot be loaded): the line ``ormel-host``
prints, except that where the command line names one of its flags the message names the value
("the carrier frequency", "allow out-of-range values").
)";

// The order is by library first, not one sorted list, so tdl stands last in the example because it
// comes from the ormel_tdl plug-in and not because of its letter. The example prints the complete
// list, so it holds only for an installation with exactly these models; another plug-in found
// beside the first library adds its names. Update the list here when a model is added.
const char* const models_doc =
    R"(The models the plug-in libraries offer: the first library's, then those of the plug-ins
found beside it (``describe(name)["plugin"]`` names the one a model comes from).

Returns
-------
list of str
    Model names in the libraries' order.

Examples
--------
>>> import ormel_channels as oc
>>> oc.models()
['awgn', 'awgnip', 'cawgn', 'cawgnip', 'indoorch', 'mnch', 'mrfc', 'mrfch', 'tdl']
>>> oc.describe("tdl")["plugin"]
'ormel_tdl'
)";

// The dict keys named here are an interface that scripts index by, so renaming one breaks callers
// as well as the text. Range and default are texts, not numbers: a caller who wants to compute
// with a default has to parse it. Kind tells how a value is passed, with a scalar such as VM
// taking one number and a vector such as D taking a sequence. The parameter names in the example
// come back in the model's own order, which is not alphabetical.
const char* const describe_doc = R"(One model in full, as ``ormel-host models NAME`` shows it.

Parameters
----------
name : str
    A model name (any case).

Returns
-------
dict
    ``name``, ``plugin`` (the plug-in that offers it, e.g. 'ormel_channels'), ``summary``,
    ``inputs`` and ``outputs`` (each port a dict of ``type``
    ('real' or 'complex'), ``resistance`` in ohm, ``samples_consumed`` or ``samples_produced``
    per evaluation and ``flagged``) and ``parameters`` (each a dict of ``name``, ``kind``
    ('scalar' or 'vector', the library's answer), ``unit``, ``range`` (the library's range text)
    and ``default`` (the model's documented default, as text)).

Raises
------
Error
    The library has no such model; the message names the ones it has.

Examples
--------
>>> import ormel_channels as oc
>>> d = oc.describe("mrfch")
>>> [p["name"] for p in d["parameters"]]
['L', 'VM', 'SEED', 'D', 'P', 'RIN', 'ROUT']
)";

// The two delay figures are power-weighted, which is why the powers must first sum to one. For
// delays 0 and 3 with powers 0 and -3 dB, the linear powers 1 and 0.501 become 0.666 and 0.334;
// the mean delay is then 0.334 * 3 = 1.0 and the RMS spread 3 * sqrt(0.666 * 0.334) = 1.41, in the
// unit of the delays. A name with a number can set more than the paths: EVA70 also fixes 70 Hz,
// while the 300 in TDL-C300 is a delay spread in nanoseconds.
const char* const profiles_doc =
    R"(The standard channel profiles ``PROFILE=NAME`` accepts, as ``ormel-host profiles`` lists them.

Returns
-------
list of dict
    One per profile, in the listing's order: ``name``, ``source`` (the standard it comes from),
    ``delays_ns`` (list of float, one per path, in nanoseconds), ``powers_db`` (list of float,
    relative powers in dB), ``mean_delay_ns`` and ``rms_delay_spread_ns`` (computed from the
    table with the powers normalised to a sum of one), ``doppler_note`` (how the models' fading
    spectrum compares with the standard's) and ``doppler_names`` (a dict of the names that also
    set a maximum Doppler frequency, to that frequency in Hz).

Notes
-----
``PROFILE=NAME`` goes into the element text of ``mrfc``, ``mrfch``, ``mnch`` or ``tdl`` (or the
``PROFILE=`` keyword of an ``Element``): ``mrfc`` and ``tdl`` take the delays exactly, ``mrfch``
and ``mnch`` rounded to whole samples of the run's ``dt``; ``tdl`` also takes each path's Doppler
spectrum and a Rician first path. TDL-A ... TDL-E are tabled in units of their delay spread: give
``DS=`` seconds beside the name, or name the spread in nanoseconds (``TDL-C300``). Parameters written after it replace the profile's.

Examples
--------
>>> import ormel_channels as oc
>>> eva = {p["name"]: p for p in oc.profiles()}["EVA"]
>>> eva["delays_ns"][:4], eva["powers_db"][:4]
([0.0, 30.0, 150.0, 310.0], [0.0, -1.5, -1.4, -3.6])
>>> round(eva["rms_delay_spread_ns"], 1), eva["doppler_names"]
(356.7, {'EVA5': 5.0, 'EVA70': 70.0})
)";

// The same kind, seed and length reproduce the command line's samples only if the real or complex
// choice matches too, because the command line takes that choice from the first model and this
// function cannot see the chain. A chain starting with awgn therefore needs complex=False. Asking
// for a real signal from a complex modulation such as qpsk is an error, not a silent loss of the
// imaginary part. In the example the impulse puts its single 1 at sample 0, and the mean power is
// rounded to 12 places to hide summation error.
const char* const signal_doc = R"(A test signal as ``ormel-host run --signal`` generates it.

Parameters
----------
kind : str
    ``"impulse"``, ``"tone:freq=HZ"``, ``"noise"`` (unit power), ``"bpsk"``, ``"qpsk"``,
    ``"16qam"`` (Gray mapped, unit mean symbol power) or ``"const:value=X[,im=Y]"``, in the
    command line's syntax.
samples : int
    Number of samples (zero gives an empty array).
dt : float, optional
    Sample interval in seconds (default @dt@, the command line's); only the tone depends on it.
seed : int, optional
    Seed of the host's generator for the random signals (default 1, the command line's).
complex : bool, optional
    A complex signal (default) or a real one (the real part). The command line makes the signal
    real exactly when the chain's first model takes real samples (``awgn``, ``awgnip``), so pass
    ``complex=False`` for those to get its samples.

Returns
-------
numpy.ndarray
    complex128, or float64 with ``complex=False``.

Raises
------
Error
    An unknown kind or option, a complex modulation asked for as a real signal, a sample interval
    that is not positive.

Examples
--------
>>> import ormel_channels as oc
>>> x = oc.signal("qpsk", 8192, seed=1)
>>> x.dtype, x.shape, round(float((abs(x) ** 2).mean()), 12)
(dtype('complex128'), (8192,), 1.0)
>>> oc.signal("impulse", 4, complex=False)
array([1., 0., 0., 0.])

``oc.run(oc.signal("qpsk", 8192), chain)`` gives the samples of ``ormel-host run --signal qpsk
--samples 8192`` with the same chain.
)";

// Seeds, blocks and precision are the rules to keep here. With seed left as None, elements without
// a SEED differ on every call, so reproducible output needs an int or a SEED in each random
// element. A short last block is dropped with a warning unless pad is set; the example avoids
// this, as 8192 samples are exactly 8 blocks of NSAMP=1024. Integers must convert exactly, so
// 2**53 + 1 is refused. At 120 km/h and 900 MHz the maximum Doppler is 33.3 / 3e8 * 9e8, about 100
// Hz, or 100 samples per Doppler period at dt=1e-4.
const char* const run_doc = R"(Run a chain of elements over a signal, each element fed by the one before.

Parameters
----------
x : array_like, 1-D, or 2-D (realisations x samples)
    The input samples. float64 (or float16/float32, or integers whose every value is exactly a
    float64) gives a real signal, complex128 (or complex64) a complex one. Any strides. A 2-D
    array is a batch: row k runs through realisation k of the chain (see ``realisation``), each
    row with its own fresh elements.
chain : list of (str or Element), or one of them
    Element texts in the command line's syntax, ``"NAME PARAM=VALUE VECTOR=v1,v2,..."``, or
    ``Element`` objects (their parameters are used; each run creates fresh elements). A text may
    name a standard profile, ``"mrfc PROFILE=EVA70 SEED=3"`` (see ``profiles``), expanded for
    this run's ``dt`` and ``fc``.
dt : float, optional
    Sample interval of the input in seconds (default @dt@).
fc : float, optional
    Carrier frequency of the input in hertz (default @fc@).
power : float or array_like, optional
    For ``awgnip`` and ``cawgnip``: one power value held for the run, or real power samples,
    one per ``power_dt`` seconds (the last one is held when they run out).
power_dt : float, optional
    Sample interval of the power samples (default ``dt``).
pad : bool, optional
    Fill a last block that falls short with zeros and process it. Without it those samples are
    left unprocessed and a ``RuntimeWarning`` says how many.
allow_out_of_range : bool, optional
    Run with values the library reports outside their range.
summary : bool, optional
    Also return the figures ``ormel-host run --summary`` prints, one dict per element:
    ``label``, ``model``, ``samples_in``, ``samples_out``, ``evaluations``, ``ns_per_sample``,
    ``input_power``, ``output_power``, ``measured_snr_db`` and ``set_snr_db`` (noise models,
    else None), ``left_over``, ``padded``, ``power_exhausted``. A 1-D ``x`` only.
seed : int or numpy.random.Generator, optional
    Seeds the chain as numpy takes a seed: an element that takes a ``SEED`` and names none runs
    with one derived from ``seed`` and its position in the chain. An int gives the same seeds on
    every call; a Generator one draw of it per call; None (the default) fresh entropy, so every
    call is an independent realisation, as a Monte Carlo loop wants. An element's own ``SEED`` is
    always kept: to get what ``ormel-host run`` writes for the same texts, name every noise and
    fading element's ``SEED`` (the command line runs the model's documented ``SEED`` 0).
threads : int, optional
    Threads a batch's rows run on, 1 to 256 (default: one per processor, at most one per row).
    The output is the same for any number.
dtype : numpy dtype, optional
    The output's element type: float32, float64, complex64 or complex128. The chain runs in
    float64 whatever the input; each output sample is rounded once to ``dtype`` at the end, so
    ``dtype=x.dtype`` keeps a complex64 or float32 signal in its own precision. Default: float64
    or complex128, every sample as the chain produced it.

Returns
-------
numpy.ndarray or (numpy.ndarray, list of dict)
    The last element's output, of the shape of ``x`` (less the samples of a short last block,
    see ``pad``): float64 when it writes real samples, complex128 when complex, unless ``dtype``
    says otherwise. With ``summary=True`` a tuple of the output and the per-element figures.

Raises
------
Error
    Anything the host library refuses: an unknown model or parameter, a value outside the
    library's range, a malformed vector, a model that refuses to prepare or evaluate.
    A complex output asked for as float32 or float64, or a value beyond float32's range asked
    for in float32 or complex64.
TypeError
    ``x`` is neither 1-D nor 2-D, or its dtype cannot be converted without loss (bool, object,
    str, longdouble, int64 values beyond 2**53, ...); ``dtype`` is not one of the four.

Warns
-----
RuntimeWarning
    What the command line notes: samples left unprocessed at the end (see ``pad``), a last block
    filled with zeros, power samples that ran out (the last one held), and about a profile: how far rounding to whole samples moved its delays, the Doppler parameter
    set from the carrier, a sample interval too long to keep its paths apart.

Notes
-----
The GIL is released while the chain runs, so runs on several threads proceed together. The same
parameters, ``SEED`` and input give the same output in every run and on every thread. Row ``k``
of a batch is bit for bit ``run(x[k], realisation(chain, k, seed=seed))``.

A 1-D ``x`` streams through the chain a block at a time into the output, so a run takes memory for
its output and a few blocks, not for copies of the signal; ``x`` is read as the run goes, and
another thread must not write to it meanwhile. A fault found part way (a sample that is not
finite) raises as one found at the start would: no output, and none of the end-of-run warnings.

Examples
--------
QPSK through two-path Rayleigh fading at 120 km/h, then complex noise at 15 dB:

>>> import numpy as np, ormel_channels as oc
>>> rng = np.random.default_rng(1)
>>> bits = rng.integers(0, 2, size=(8192, 2))
>>> x = ((1 - 2 * bits[:, 0]) + 1j * (1 - 2 * bits[:, 1])) / np.sqrt(2)
>>> y, stages = oc.run(x, ["mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=7",
...                        "cawgn SNR=15 NSAMP=1024 SEED=3"],
...                    dt=1e-4, fc=900e6, summary=True)
>>> y.shape, y.dtype
((8192,), dtype('complex128'))
>>> [s["label"] for s in stages]
['element 1 (mrfch)', 'element 2 (cawgn)']

The same samples as the command line writes with ``ormel-host run --in x.npy --model ... --out
y.npy``.

A batch of 100 independent realisations of the same chain, one per row:

>>> y = oc.run(np.tile(x, (100, 1)), ["mrfch L=1 VM=120", "cawgn SNR=15 NSAMP=1024"], seed=42)
>>> y.shape
(100, 8192)
)";

// Seeds are derived in two steps: first seed and position fill in a SEED that the text does not
// name, then k greater than 0 derives a new one from that result. Even a SEED written in the text
// therefore changes from row to row, while row 0 keeps it. None means something else here than in
// run: it keeps the models' defaults instead of drawing fresh entropy, so repeating a batch row
// needs the same int seed in both calls. In the last example a bare string is a chain of one,
// hence the [0], and 1000 values of k give 1000 different texts.
const char* const realisation_doc = R"(The element texts row ``k`` of a batch runs.

Parameters
----------
chain : list of (str or Element), or one of them
    As ``run`` takes it.
k : int
    The realisation (the row of a batch).
seed : int, optional
    As ``run`` takes an int; None keeps the SEEDs as written (or the models' defaults).

Returns
-------
list of str
    One text per element. An element that takes a ``SEED`` runs with: the ``SEED`` it names, or
    with ``seed`` given and none named, one derived from ``seed`` and its position; for ``k`` > 0
    one derived from that ``SEED`` (or the model's default) and ``k``, the rule by which the
    segments of ``fading_stats`` and the realisations of ``validate_profile`` get theirs.
    Realisation 0 is the chain as ``run`` runs a 1-D input; the texts name the derived seeds.

Examples
--------
>>> import ormel_channels as oc
>>> oc.realisation(["mrfch L=1 VM=120 SEED=7", "cawgn SNR=15"], 0)
['mrfch L=1 VM=120 SEED=7', 'cawgn SNR=15']
>>> len(set(oc.realisation("cawgn SNR=15", k)[0] for k in range(1000)))
1000
)";

// An input of ones works because a flat channel only multiplies, so the output is the gain itself.
// With paths at several delays each output sample would mix several inputs and no single factor
// per sample would exist, which is why such a model is refused. The equality with run holds for
// whole blocks and up to the last bits, so compare with a tolerance and not with ==. The example
// rounds the mean power to one decimal because a finite stretch of fading averages only close to
// 1; 1 << 16 is 65536 gains.
const char* const gains_doc = R"(The complex gain a flat fading channel applies to each sample.

What the channel multiplies each sample by: its output for an input of ones. For a channel whose
paths lie at one delay (``mrfc`` and ``mrfch`` with one path, or every path at delay 0).

Parameters
----------
model : str or Element
    ``"mrfch L=1 VM=120 SEED=7"``, ``"mrfc FD=100"``; a profile only when its paths share a delay.
samples : int
    Number of gains.
dt, fc : float, optional
    Sample interval (s) and carrier frequency (Hz), as for ``run``.
allow_out_of_range : bool, optional
dtype : numpy dtype, optional
    complex64 or complex128 (default), as for ``run``.

Returns
-------
numpy.ndarray
    ``samples`` complex gains: ``run(x, [model])`` is ``gains(model, len(x)) * x`` for a
    complex ``x`` of whole blocks, to the rounding of the last bits (the model may apply a path's
    power and its fading in another order).

Raises
------
Error
    A model that is not a fading model, or whose paths lie at more than one delay (its gain
    differs across frequency: an impulse through it gives its impulse response).

Examples
--------
>>> import numpy as np, ormel_channels as oc
>>> g = oc.gains("mrfch L=1 VM=120 SEED=7", 1 << 16)
>>> g.dtype, g.shape, round(float(np.mean(abs(g) ** 2)), 1)
(dtype('complex128'), (65536,), 1.0)
)";

// A point ends at whichever limit comes first. In the example theory for QPSK is Q(sqrt(2 Eb/N0)):
// about 0.079 at 0 dB, so 200 errors arrive after some 2500 bits, but 1.9e-4 at 8 dB, where 200000
// bits hold only about 38 errors and the bit limit decides. With fading, errors come in bursts, so
// errors=200 also asks for at least 100 batches that hold errors. The verdict column is float
// because an array of True and False has no room for NaN, which means no verdict. The range
// arange(0, 9, 4) ends at 9 since arange leaves out its stop value.
const char* const ber_doc = R"(Monte Carlo bit error rate against Eb/N0, with theory, as ``ormel-host ber`` measures it.

Parameters
----------
ebn0_db : float or sequence of float
    Eb/N0 points in dB (``numpy.arange(0, 9, 4)`` for the command line's ``0:4:8``). Each point's
    seeds follow from its value, so a point gives the same counts in any list.
modulation : {'bpsk', 'qpsk', '16qam'}, optional
channel : {'cawgnip', 'awgnip', 'cawgn', 'awgn'}, optional
    The noise model. ``cawgnip`` (the default) and ``awgnip`` set the noise against the
    transmitted mean power, so over fading the SNR is the average SNR Rayleigh theory assumes;
    ``cawgn`` and ``awgn`` measure each NSAMP block's power, which after slow fading makes the noise
    follow the fades (a ``RuntimeWarning`` says so). ``awgn`` and ``awgnip`` are real, BPSK only.
fading : str or Element, optional
    A fading element before the noise, e.g. ``"mrfch L=1 VM=120"``; the receiver knows the
    channel exactly. A standard profile (``"mrfc PROFILE=EPA5"``) is expanded at ``dt`` and
    ``fc``; with paths at more than one delay the receiver cannot undo the channel: the BER has an
    error floor, ``theory`` is NaN and ``theory_name`` None, and a ``RuntimeWarning`` says so.
sps : int, optional
    Samples per symbol.
errors, bits : int, optional
    A point stops at this many bit errors (with fading only once it has @fewest_batches@ batches and
    max(@fewest_error_batches@, errors / 2) of them holding errors, for a standard error from independent fades) or
    at this many bits.
threads : int, optional
    Worker threads; the results are the same for any number.
seed : int, optional
    Base seed; each point derives its own.
dt, fc : float, optional
    Sample interval (s) and carrier frequency (Hz).
nsamp : int, optional
    NSAMP of the noise model.
allow_out_of_range : bool, optional

Every option left as None keeps the host library's default, which is also the command line's
(@ber_defaults@).

Returns
-------
dict
    Every column of the command line's table and CSV, as numpy arrays: ``ebn0_db``, ``snr_db``,
    ``bits``, ``errors``, ``ber``, ``low`` and ``high`` (the 95 % interval: Wilson's without fading, with fading BER +- @z@
    standard errors, NaN without one), ``theory``
    (NaN where no closed form applies), ``standard_error`` (of the BER against theory; with
    fading from batches of Doppler periods, NaN with too few) and ``within`` (the verdict: 1.0
    within @verdict@ standard errors of theory, 0.0 outside, NaN without one); and ``theory_name``
    ('AWGN', 'flat Rayleigh', 'flat Rice' for a fading model with a direct component, or None
    for a frequency-selective channel).

Raises
------
Error
    An unknown modulation or model, a combination the host refuses, a failed run.

Examples
--------
>>> import ormel_channels as oc
>>> r = oc.ber([0, 4, 8], modulation="qpsk", errors=200, bits=200000)
>>> r["ebn0_db"].tolist()
[0.0, 4.0, 8.0]
>>> bool((abs(r["ber"] - r["theory"]) < 5 * (r["high"] - r["low"])).all())
True
)";

// The sample rate fs is 1 / dt, and the comparison of fs / 2048 with FD / 10 selects the mode.
// With FD = 100 Hz the limit is 10 Hz: at dt=1e-4 the spacing fs / 2048 is 4.9 Hz and the process
// runs at the signal's rate, while at dt=1e-6 it is 488 Hz and the process has to run slower than
// the signal. A lcr_ratio of 1.05 means 5 % more crossings than Clarke's, and so fades about 1 /
// 1.05 = 0.95 times as long. Test departs before showing line, which is empty otherwise.
const char* const doppler_figures_doc =
    R"(What the fading models' Doppler design realises at a Doppler frequency and sample interval.

The fading generator filters noise with a response sampled every d hertz (d just under FD / 10
when fs / 2048 > FD / 10, the process then running npts times slower than the signal), block by
block with a step at each block seam. These are the figures of that process, from the library's
own design code, against Clarke's; ``run``, ``ber``, ``fading_stats`` and ``Element.prepare``
warn with ``line`` when the level-crossing rate departs by more than 5 %.

Parameters
----------
fd : float
    Maximum Doppler frequency in Hz.
dt : float
    Sample interval in seconds.

Returns
-------
dict
    ``npts``, ``filter_length``, ``bin_spacing`` (Hz), ``rms_spread`` and ``rms_spread_clarke``
    (Hz), ``levels_db`` and ``lcr_ratio`` (realised level-crossing rate over Clarke's at each
    level; fade durations are its inverse), ``first_zero`` and ``first_zero_clarke`` (s, of the
    autocorrelation), ``departs`` (bool) and ``line`` (the warning, empty when it does not depart).

Raises
------
Error
    A setting the design serves not at all.
)";

// Judge a figure by its NAME_expected value and not by the ideal theory, since a sampled record
// misses short crossings; unseen gives that share. For scale, at FD=100 Hz Rayleigh theory gives
// at 0 dB a crossing rate of sqrt(2 pi) * 100 * exp(-1) = 92 per second and a mean fade of 6.9 ms.
// The worst point of a grid is picked after looking at many, so it needs a wider bound than a
// single figure. A Doppler period in the example is 100 samples, so the 2000 first gains span 20
// periods, and that shape depends on @first_gains_periods@. A scalar verdict can be None, but one
// inside crossings is NaN.
const char* const fading_stats_doc = R"(Statistics of a fading model's gains against theory, as ``ormel-host fading``.

The model runs with one path at delay 0, fed with ones, so its output is the path's gain.

Parameters
----------
model : str or Element
    ``mrfc`` or ``mrfch`` with its parameters, e.g. ``"mrfc FD=100 SEED=7"``. A standard profile
    is measured by ``validate_profile`` instead.
dt, fc : float, optional
    Sample interval (s) and carrier frequency (Hz).
samples : int, optional
    Gains to measure, over all segments (default: enough for every figure's standard errors, at
    least @least_fading_samples@; a warning before the run says which figures get none).
segments : int, optional
    Independent realisations the samples are divided into (segment 0 with the model's SEED,
    the others with seeds derived from it); the figures are over all of them.
thresholds_db : sequence of float, optional
    Crossing levels in dB relative to the RMS level.
allow_out_of_range : bool, optional

Options left as None keep the host library's defaults.

Returns
-------
dict
    Every figure ``ormel-host fading`` prints. ``doppler`` (Hz), ``duration`` (s),
    ``samples``, ``batches`` and ``batch_samples`` (the batches of the standard errors),
    ``first_gains`` (complex128: the start of segment 0, up to @first_gains_periods@ Doppler periods),
    ``ks_distance`` (envelope against Rayleigh), ``cdf_worst_envelope`` (where the envelope's
    CDF lies furthest from Rayleigh's, relative to the RMS level),
    ``autocorrelation_max_deviation`` and ``autocorrelation_worst_lag`` (s),
    ``rms_doppler_theory`` (Hz). Each figure judged against theory, ``mean_power``,
    ``cdf_at_worst_envelope``, ``autocorrelation_at_worst_lag``, ``in_band_power`` and
    ``rms_doppler`` (Hz), comes with ``NAME_expected`` (what theory expects of this
    measurement), ``NAME_standard_error`` (NaN with too few batches), ``NAME_within`` (the
    verdict, within ``NAME_bound`` standard errors: True, False or None without one) and
    ``NAME_bound`` (@verdict@; for the worst of the envelope grid's points or of the lags the
    Bonferroni bound for their number, so that the worst lies beyond it no more often than a
    figure of its own beyond @verdict@). ``crossings``: a dict
    of arrays, one entry per threshold, the command line's CSV columns ``threshold_db``,
    ``lcr``, ``lcr_theory``, ``afd``, ``afd_theory``, ``unseen`` (the share of the theory's
    crossings that fall between samples), ``lcr_expected``, ``lcr_standard_error``,
    ``afd_expected``, ``afd_standard_error``, and the verdicts ``lcr_within`` and
    ``afd_within`` (1.0, 0.0 or NaN). Arrays ``envelope_grid``/``envelope_cdf``/
    ``envelope_cdf_theory``, ``lags``/``autocorrelation``/``autocorrelation_theory`` (J0),
    ``frequencies``/``spectrum``/``spectrum_theory`` (the classical Doppler spectrum).

Raises
------
Error
    A model that is not a fading model, a text with ``PROFILE=``, or values the host refuses.

Examples
--------
>>> import ormel_channels as oc
>>> s = oc.fading_stats("mrfc FD=100 SEED=7", dt=1e-4, samples=1 << 16)
>>> s["doppler"], s["samples"], s["first_gains"].shape
(100.0, 65536, (2000,))
)";

// The grid is chosen from the profile, so there is no dt argument and rounding cannot be mistaken
// for a model error. In the example 2e-07 s puts the six paths on samples 0, 1, 3, 8, 12 and 25,
// the last at 25 * 0.2 = 5 microseconds; a longer interval would miss sample 1. Each realisation
// adds one independent power value per path, so the standard error falls with the square root of
// their number: 500 realisations give about twice the error of the default 2000. The paths arrays
// have one entry per path, the delay_profile arrays one per grid sample, so do not index one with
// the other's position.
const char* const validate_profile_doc = R"(A standard profile through a fading model, measured against its table.

What ``ormel-host fading --model "mrfc PROFILE=ETU300"`` prints: independent realisations, each a
fresh element with its own seed (the first the model's ``SEED``, the others derived from it) fed
with one impulse, at the profile's own grid (the longest sample interval that puts every tabled
delay on a whole sample, so no delay is rounded). Each path's mean power is compared with the
table's powers normalised to a sum of one, and the total power, mean delay and RMS delay spread of
the measured power-delay profile with the table's.

Parameters
----------
model : str or Element
    ``mrfc`` or ``mrfch`` with ``PROFILE=``, e.g. ``"mrfc PROFILE=EVA70 SEED=3"``. ``SEED``,
    ``FD`` and ``VM`` may follow the profile; the parameters it sets may not (there would be no
    table to compare with).
fc : float, optional
    Carrier frequency (Hz), for ``mrfch``'s Doppler.
realisations : int, optional
    Independent realisations (default 2000, the command line's).
allow_out_of_range : bool, optional

Returns
-------
dict
    ``profile`` (the name as given), ``model`` (the text), ``sample_interval`` (s, the grid),
    ``doppler`` (Hz), ``realisations``, ``verdict_standard_errors`` (a value agrees within this
    many standard errors); ``paths``, a dict of arrays, one entry per path: ``delay`` (s, the
    table's), ``sample`` (its sample on the grid), ``measured`` and ``table`` (mean power),
    ``standard_error`` and ``within`` (bool); ``delay_profile``,
    ``delay_profile_standard_error`` and ``table_profile``: the measured mean power of every
    sample from 0 to a little past the last path (sample ``j`` at delay
    ``delay_profile_delay[j]``, ``j * sample_interval``), its standard error and the table's
    normalised power there, the command line's CSV;
    ``total_power`` (against 1), ``mean_delay`` and ``rms_delay_spread`` (s), each a dict of
    ``measured``, ``table``, ``standard_error`` and ``within``; ``largest_between_paths`` (the
    largest power measured at a sample without a path); ``all_within``.

Raises
------
Error
    A text without ``PROFILE=``, a model the profile does not apply to or that does not fade,
    per-path parameters replaced after the profile, values the host refuses.

Examples
--------
>>> import ormel_channels as oc
>>> v = oc.validate_profile("mrfc PROFILE=TU6 SEED=3", realisations=500)
>>> v["sample_interval"], v["paths"]["sample"].tolist()
(2e-07, [0, 1, 3, 8, 12, 25])
>>> bool(abs(v["total_power"]["measured"] - 1) < 5 * v["total_power"]["standard_error"])
True
)";

// The switch is all or nothing: a library that fails to load or lacks an entry point leaves the
// old one in use, so a caller can catch the error and go on. It affects only what is created
// afterwards. An Element keeps the library it was made with, which must therefore stay loaded as
// long as such an element lives. Two elements in one program can thus run code from different
// libraries; create them again after a switch if they should match.
const char* const use_library_doc = R"(Load the plug-in library the module uses from now on.

Parameters
----------
path : str, optional
    The shared library to load; without it the default place is searched again
    (``ORMEL_LIBRARY``, beside the module, the build tree, the installed tree).

Raises
------
Error
    The library cannot be loaded or lacks an entry point; the one in use stays.

Notes
-----
Elements created before keep the library they were made with.
)";

// Asking for the path is not a pure query: if no library is in use yet, the call first searches
// the default places and loads what it finds. A script that wants a particular library should
// therefore call use_library first, or set ORMEL_LIBRARY before the first use.
const char* const library_path_doc = R"(The path of the plug-in library in use (loading it if none is yet).

Returns
-------
str
)";

// The life of an element is create, prepare, any number of process calls, optionally finish, then
// teardown, which the with block runs on exit. In the example 1500 samples hold one evaluation of
// 1024, so y has 1024 values and 476 stay buffered; leaving the block drops them because finish
// was not called. Setting SNR to 20 there does not alter the running stream, as parameters are
// taken up by prepare. A profile is likewise expanded at each prepare, because its delays in
// samples and its Doppler depend on dt and fc.
const char* const element_doc = R"(One element of a model, for step-by-step use.

An element is created with its parameters (checked at once), prepared with the signal's
attributes, fed blocks of any length with ``process`` and torn down. Blocks are buffered until the
element has the samples one evaluation consumes, so ``process`` returns whatever the evaluations
it could run produced (possibly nothing). Parameters are read and set by name, as items
(``e["SNR"]``) or attributes (``e.SNR``); a value set while prepared takes effect at the next
``prepare``.

Each element runs on one thread at a time: calls from several threads on the same element wait
for each other; different elements run together.

``PROFILE="EVA70"`` names a standard profile (see ``profiles``), as ``PROFILE=`` does in an
element text: keywords after it replace the profile's values, and it is expanded at each
``prepare`` for that ``dt`` and ``fc`` (its notes and warnings as ``RuntimeWarning``). The
parameters read back are the ones given, not the profile's.

Examples
--------
>>> import numpy as np, ormel_channels as oc
>>> with oc.Element("cawgn", SNR=15, NSAMP=1024, SEED=1).prepare(dt=1e-4) as e:
...     y = e.process(np.ones(1500, complex))
...     e.SNR = 20            # used from the next prepare on
>>> y.shape
(1024,)
)";

// Keyword order matters because PROFILE writes several parameters at once: a value given after it
// replaces the profile's. Python keeps keyword arguments in the order of the call, so the binding
// must hand them on in that order and not sort them. Checking happens here, before any signal
// attributes are known, so a wrong name or range shows up at once, while whatever depends on dt,
// fc or power can fail only in prepare.
const char* const element_init_doc = R"(Create an element and check its parameters.

Parameters
----------
model : str
    A model name (any case).
allow_out_of_range : bool, optional
    Accept values the library reports outside their range.
**params : float or sequence of float
    Parameters by name: a number for scalars, a sequence for vectors (``D=[0, 3]``), and
    ``PROFILE`` a profile's name (str); they are taken in the order given.

Raises
------
Error
    Unknown model or parameter, a value outside the library's range, a malformed vector.
TypeError
    A value that is not a number or a 1-D sequence of numbers, or a ``PROFILE`` that is not a
    name.
)";

// Returning the element itself is what lets the call be chained into a with statement; returning
// None would break the documented form. A second prepare tears the first run down, so buffered
// samples are lost and the stream starts over with the same seed, giving the same output for the
// same input. It is also the moment when parameters changed since the last prepare take effect.
const char* const prepare_doc = R"(Give the element its signal's attributes and prepare it.

Parameters
----------
dt : float, optional
    Sample interval in seconds (default @dt@).
fc : float, optional
    Carrier frequency in hertz (default @fc@).
power : float or array_like, optional
    The power input of ``awgnip`` and ``cawgnip``, as for ``run``.
power_dt : float, optional
    Sample interval of the power samples (default ``dt``).

Returns
-------
Element
    The element itself, so that ``with Element(...).prepare(...) as e:`` works.

Raises
------
Error
    The model refuses to prepare, or the attributes cannot serve it. An element already prepared
    is torn down first, so a second prepare repeats the run from its start.
)";

// The length of the result follows from complete evaluations, not from the length of the block.
// For a model that consumes 1024 samples, a first block of 1500 gives one evaluation and leaves
// 476, and a next block of 548 completes the second. An empty array is thus a normal answer, and
// callers should join the pieces instead of pairing each output with its input. A complex block is
// refused for a real input because dropping its imaginary part would lose data.
const char* const process_doc = R"(Feed samples; run every evaluation they complete.

Parameters
----------
block : array_like, 1-D
    Samples of any length (zero included), converted as ``run`` converts ``x``. A complex block
    for a model with a real input is refused.

Returns
-------
numpy.ndarray
    What the evaluations wrote: float64 for a real output, complex128 for a complex one.

Raises
------
Error
    The element is not prepared (never, or torn down), or an evaluation failed.
TypeError
    The block is not 1-D or its dtype cannot be converted without loss.
)";

// Call it after the last process and before teardown, because teardown drops whatever is still
// waiting. It handles two kinds of leftover: complete blocks held back for samples ahead of them,
// which run in any case with zeros beyond the end, and a short last block, which is evaluated only
// with pad. With 476 of 1024 samples buffered, pad adds 548 zeros. Joining the process outputs and
// this one then gives what a single run over the whole signal gives.
const char* const finish_doc = R"(End the stream: run what waits for samples that will not come.

An element that reads ahead of its block (``mnch`` with a negative delay) waits in ``process``
until the samples it reads have arrived, so that blocks of any size give what one ``run`` gives;
at the end of the stream those evaluations run here, reading zeros past the end. With ``pad`` a
last short block is filled with zeros and evaluated, as ``run(..., pad=True)`` does. The element
stays prepared; call ``teardown`` to end the run.

Returns
-------
numpy.ndarray
    What the evaluations wrote, as ``process`` returns it.

Raises
------
Error
    The element is not prepared, or an evaluation failed.
)";

// Doing nothing on an element that is not prepared makes a repeated call harmless, so code inside
// a with block may tear down early and the exit can still call it again. Output still wanted from
// buffered samples has to be fetched with finish first. The element itself survives with its
// parameters and can be prepared again, but process raises until then.
const char* const teardown_doc = R"(End the run; samples still buffered are dropped.

Calling it on an element that is not prepared does nothing. Leaving a ``with`` block calls it.

Raises
------
Error
    The model's teardown failed.
)";

}  // namespace

#endif
