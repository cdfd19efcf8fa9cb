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
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup: missing packages; run:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
fi
