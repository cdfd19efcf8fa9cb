"""ormel channel models as GNU Radio blocks.

    from gnuradio import ormel
    ch = ormel.channel("mrfc PROFILE=EVA70; cawgn SNR=15 NSAMP=1024", samp_rate=30.72e6, seed=1)

Every block runs the models through the ormel host library, exactly as ``ormel-host run`` does:
input floats become doubles exactly, each output double is rounded to float once. Output sample
n answers input sample n; a model that evaluates in blocks gives them once a whole block has
arrived, and a short last block stays in the block (pad=True: filled with zeros and evaluated
when the stream ends). Stream tags move with their sample.
"""

from .ormel_python import (channel_cc, channel_ff, complex_model, default_carrier_freq, describe,
                           model_names, power_model, profile_names)

__all__ = ["channel", "channel_cc", "channel_ff", "model", "describe", "model_names",
           "profile_names", "complex_model", "power_model", "awgn", "awgnip", "cawgn", "cawgnip",
           "indoorch", "mnch", "mrfc", "mrfch", "tdl"]


def _text(chain):
    return chain if isinstance(chain, str) else "; ".join(chain)


def channel(text, samp_rate, carrier_freq=default_carrier_freq, seed=None, library="", power_samp_rate=0.0,
            pad=False):
    """Element texts (one, or a chain as a list or separated by ';') on a complex stream.

    samp_rate [Hz] gives the sample interval 1/samp_rate; carrier_freq [Hz] the carrier;
    seed (None: the texts' own SEEDs) sets SEED in every element that has one, element k of
    those getting realisation k of it. cawgnip takes its power on input 1, a float stream of
    power_samp_rate samples per second (0: samp_rate); when that stream ends, its last value
    holds for the rest of the signal, as ormel-host run holds a power file's. A short last block
    at the end of the stream stays in the block, or with pad=True is filled with zeros and
    evaluated.
    """
    return channel_cc(_text(text), samp_rate, carrier_freq, seed, library, power_samp_rate, pad)


def _number_text(value):
    # repr gives the digits that read back the same double.
    return repr(float(value))


def _default(text):
    try:
        return float(text)
    except ValueError:
        return None


def model_text(name, profile=None, library="", **params):
    """The element text of one model: PROFILE first, then every parameter that is not at its
    documented default (a default written out would override the profile's value)."""
    defaults = {p.name: p for p in describe(name, library)}
    words = [name]
    if profile:
        words.append("PROFILE=" + str(profile))
    for key, value in params.items():
        if value is None:
            continue
        if isinstance(value, (list, tuple)) or hasattr(value, "__len__"):
            values = [float(v) for v in value]
            if not values:
                continue
            words.append(key + "=" + ",".join(_number_text(v) for v in values))
        else:
            known = defaults.get(key)
            if known is not None and known.kind == "scalar" and float(value) == _default(known.default):
                continue
            words.append(key + "=" + _number_text(value))
    return " ".join(words)


def model(name, samp_rate, carrier_freq=default_carrier_freq, seed=None, profile=None, library="",
          power_samp_rate=0.0, pad=False, **params):
    """One model as a block, its parameters as keywords (ormel.model("mrfch", 1e6, VM=120)).

    Real models (awgn, awgnip) give a float block, the others a complex one; awgnip and
    cawgnip take their power on input 1.
    """
    text = model_text(name, profile, library, **params)
    block = channel_cc if complex_model(name, library) else channel_ff
    return block(text, samp_rate, carrier_freq, seed, library, power_samp_rate, pad)


def _model_factory(name, plugin=""):
    def make(samp_rate, carrier_freq=default_carrier_freq, seed=None, profile=None, library=plugin,
             power_samp_rate=0.0, pad=False, **params):
        return model(name, samp_rate, carrier_freq, seed, profile, library, power_samp_rate,
                     pad, **params)
    make.__name__ = name
    make.__doc__ = ("The %s model as a block; its parameters as keywords (see "
                    "ormel.describe('%s')).") % (name, name)
    return make


awgn = _model_factory("awgn")
awgnip = _model_factory("awgnip")
cawgn = _model_factory("cawgn")
cawgnip = _model_factory("cawgnip")
indoorch = _model_factory("indoorch")
mnch = _model_factory("mnch")
mrfc = _model_factory("mrfc")
mrfch = _model_factory("mrfch")
# The tapped-delay-line model is the second plug-in's, found beside the first.
tdl = _model_factory("tdl", "libormel_tdl.so")
