#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages. As root it installs
# whatever is missing; otherwise it prints the one command that would, and fails.
set -euo pipefail

packages=(
    cmake make gcc g++ binutils pkg-config git
    libboost-dev libgtest-dev libbenchmark-dev libcli11-dev libfftw3-dev
    libhwy-dev
    gnuplot-nox
    libopenmpi-dev openmpi-bin
    clang libclang-rt-14-dev
    python3 python3-dev python3-numpy python3-pytest python3-matplotlib pybind11-dev
    python3-pybind11 python3-skbuild python3-setuptools python3-build python3-wheel python3-venv python3-pip mypy ninja-build
    gnuradio-dev
)

exec bash "$(dirname "$0")/install-packages.sh" setup "${packages[@]}"
