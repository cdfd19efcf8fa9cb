#!/usr/bin/env python3
"""Writes the seed corpora: for fuzz_hooks one ordinary run per model, in the script format that
fuzz_hooks.cpp reads, from which the fuzzer mutates towards the hostile ones; for fuzz_readers a
small well-formed file of each format the host tool reads (every .npy element type in both byte
orders) and a few .npy files it refuses by their dtype or shape.

Run from the repository root: python3 fuzz/make_seeds.py
"""
import os
import struct

MODELS = ["awgn", "awgnip", "cawgn", "cawgnip", "indoorch", "mnch", "mrfc", "mrfch"]
NAMES = ["SNR", "NSAMP", "SEED", "RIN", "ROUT", "RIN1", "RIN2", "M_FLAG", "M_TIME_POS", "M_VARIANCE",
         "DELAY_SPREAD", "M_KMAX", "L", "D", "GAIN", "PHASE", "CHANNEL_LENGTH", "NUM_PATH", "FD", "T",
         "RP", "NPTS", "FILTER_LENGTH", "SIGMA", "VM", "P", "NUMPATH"]
VECTORS = ["D", "GAIN", "PHASE", "T", "RP", "P"]

CREATE, DESTROY, FILL, CONFIGURE, INSTALL, EXPORTS, HOOK = 0, 1, 2, 3, 4, 5, 6


def value(x):
    return bytes([255]) + struct.pack("<d", x)


def integer(n):
    return bytes([250]) + struct.pack("<i", n)


def create(model):
    return bytes([CREATE, MODELS.index(model), 0]) + integer(0) + integer(0)


def hook(number, *args):
    return bytes([HOOK, number]) + integer(0) + b"".join(args)


def set_parameter(name, x):
    return hook(28, bytes([0, NAMES.index(name)]), value(x))


def set_vector(name, values):
    # Alternate hook 28 appends with hook 25 appends at an index past the end.
    out = b""
    for i, x in enumerate(values):
        if i % 2 == 0:
            out += set_parameter(name, x)
        else:
            out += hook(25, value(x), bytes([VECTORS.index(name)]), integer(-1))
    return out


def configure(port, what, *args):
    return bytes([CONFIGURE, port, what]) + b"".join(args)


def kind(port, k):
    return configure(port, 0, integer(k))


def interval(port, t):
    return configure(port, 3, value(t))


def carrier(port, f):
    return configure(port, 4, value(f))


def count(port, n):
    return configure(port, 5, integer(n))


def fill_noise(port, n, seed=12345, amplitude=1.0, hostile_density=0):
    return bytes([FILL, port]) + struct.pack("<H", n) + bytes([2]) + struct.pack("<I", seed) + \
        value(amplitude) + bytes([hostile_density])


def run(repeats=4):
    return hook(13) + hook(14) + hook(19) + hook(17, bytes([repeats - 1])) + hook(20) + hook(19) + \
        hook(17, bytes([0])) + hook(22) + hook(23)


def describe_all():
    return b"".join(hook(30, bytes([0, i])) + hook(31, bytes([0, i])) for i in range(len(NAMES)))


SEEDS = {
    "awgn": create("awgn") + set_parameter("SNR", 0) + set_parameter("NSAMP", 64) + set_parameter("SEED", 1)
    + kind(0, 0) + fill_noise(0, 64) + run(),
    "awgn_fixed_point": create("awgn") + set_parameter("NSAMP", 16) + kind(0, 2)
    + configure(0, 1, integer(8), integer(2)) + configure(0, 2, integer(0), integer(1), integer(0))
    + fill_noise(0, 16, amplitude=100.0) + run(2),
    "awgnip": create("awgnip") + set_parameter("SNR", 0) + kind(0, 0) + kind(1, 0) + interval(0, 0.25)
    + interval(1, 1.0) + fill_noise(0, 1) + fill_noise(1, 1, amplitude=4.0) + run(8),
    "cawgn": create("cawgn") + set_parameter("NSAMP", 32) + fill_noise(0, 32) + run(),
    "cawgnip": create("cawgnip") + kind(1, 0) + interval(0, 1.0) + interval(1, 0.5) + fill_noise(0, 1)
    + fill_noise(1, 1) + run(6),
    "indoorch": create("indoorch") + set_parameter("DELAY_SPREAD", 5e-8) + interval(0, 1e-8)
    + fill_noise(0, 1) + run(8),
    "mnch": create("mnch") + set_parameter("L", 2) + set_vector("D", [0, 2]) + set_vector("GAIN", [1, 0.5])
    + set_vector("PHASE", [0, 0.3]) + fill_noise(0, 3) + run(6),
    "mrfc": create("mrfc") + set_parameter("FD", 100) + set_vector("T", [i * 1e-6 for i in range(12)])
    + set_vector("RP", [-3.0 * i for i in range(12)]) + interval(0, 1e-6) + count(0, 1024)
    + fill_noise(0, 1024) + run(3),
    "mrfch": create("mrfch") + set_parameter("L", 2) + set_parameter("VM", 120) + set_vector("D", [0, 3])
    + set_vector("P", [0, -3]) + interval(0, 1e-5) + carrier(0, 9e8) + fill_noise(0, 1024) + run(2),
    "describe_every_model": b"".join(create(m) + describe_all() + bytes([DESTROY]) for m in MODELS)
    + bytes([EXPORTS, 0]) + integer(0) + struct.pack("<I", 40),
    "every_hook": create("mnch") + b"".join(hook(n, bytes(40)) for n in range(33)) + bytes([INSTALL, 0, 3])
    + bytes([INSTALL, 1, 0]),
}



def npy(descr, values, shape=None, fortran=False):
    """A version 1.0 .npy file; values are packed as descr says (complex ones as re, im pairs)."""
    shape = "(%d,)" % len(values) if shape is None else shape
    header = "{'descr': %s, 'fortran_order': %s, 'shape': %s, }" % (
        descr if descr.startswith("[") else "'%s'" % descr, fortran, shape)
    header += " " * ((64 - (10 + len(header) + 1) % 64) % 64) + "\n"
    order = ">" if descr.startswith(">") else "<"
    part = {"f4": "f", "c8": "f", "f8": "d", "c16": "d"}.get(descr.lstrip("<>=|"), "d")
    body = b"".join(struct.pack(order + part, v) for v in values)
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + body


READER_SEEDS = {
    "csv_real": b"re\n1.5\n-2\n1e-300\nnan\n",
    "csv_complex": b"re,im\n1,0\n0.5,-0.5\ninf,-inf\n",
    "npy_real": npy("<f8", [1.0, -2.0, 0.5]),
    "npy_complex": npy("<c16", [1.0, 0.0, 0.25, -0.25]).replace(b"(4,)", b"(2,)"),
    "npy_float32": npy("<f4", [1.0, -2.0, 0.5]),
    "npy_float32_big_endian": npy(">f4", [1.0, -2.0, 0.5], fortran=True),
    "npy_float64_big_endian": npy(">f8", [1.0, -2.0, 0.5]),
    "npy_complex64": npy("<c8", [1.0, 0.0, 0.25, -0.25], shape="(2,)"),
    "npy_complex64_big_endian": npy(">c8", [1.0, 0.0, 0.25, -0.25], shape="(2,)"),
    "npy_complex128_big_endian": npy(">c16", [1.0, 0.0, 0.25, -0.25], shape="(2,)", fortran=True),
    "npy_integers": npy("<i4", [], shape="(2,)") + struct.pack("<2i", 1, -1),
    "npy_structured": npy("[('re', '<f8'), ('im', '<f8')]", [1.0, 0.0], shape="(1,)"),
    "npy_two_dimensions": npy("<c8", [1.0, 0.0, 0.25, -0.25], shape="(1, 2)"),
    "raw_doubles": struct.pack("<4d", 1.0, 2.0, -3.0, 0.5),
    "raw_floats": struct.pack("<4f", 1.0, 2.0, -3.0, 0.5),
}


def write(directory, prefix, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, prefix + name), "wb") as f:
            f.write(data)

# fuzz_tdl_hooks: one model, and the second plug-in's names after the shared ones.

def tdl_seeds():
    global NAMES, VECTORS
    shared_names, shared_vectors = NAMES, VECTORS
    # The fuzzer's lists in full: the shared names, its look-alikes and strangers, then the new ones.
    NAMES = shared_names + ["snr", "d", "SNR ", "", "X", "RIN3", "ROUT1", "K", "THETA", "NORMALIZE", "DOPPLER"]
    VECTORS = ["D", "GAIN", "PHASE", "T", "RP", "P", "L", "SNR", "t", "DOPPLER"]
    tdl = bytes([CREATE, 0, 0]) + integer(0) + integer(0)
    seeds = {
        "tdl_fractional": tdl + set_parameter("FD", 100) + set_vector("T", [0, 0.4e-6, 2.3e-6])
        + set_vector("P", [0, -3, -9]) + set_vector("DOPPLER", [0, 2, 3]) + interval(0, 1e-6)
        + count(0, 1024) + fill_noise(0, 1024) + run(3),
        "tdl_line_of_sight": tdl + set_parameter("FD", 5) + set_parameter("K", 13.3) + set_parameter("THETA", 0)
        + set_vector("T", [0, 3e-3]) + set_vector("P", [0, -6]) + interval(0, 1e-3) + fill_noise(0, 512) + run(2),
        "tdl_describe": tdl + describe_all(),
    }
    NAMES, VECTORS = shared_names, shared_vectors
    return seeds


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    write(os.path.join(here, "hooks"), "seed_", SEEDS)
    write(os.path.join(here, "tdl_hooks"), "seed_", tdl_seeds())
    write(os.path.join(here, "readers"), "seed_", READER_SEEDS)
