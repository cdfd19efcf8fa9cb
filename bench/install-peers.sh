#!/usr/bin/env bash
# Installs the libraries bench/compare measures the library against, from Debian's packages. Only
# the side-by-side benchmark needs them: the build and the tests never do.
set -euo pipefail

packages=(libitpp-dev libliquid-dev gnuradio-dev libfftw3-dev)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "install-peers: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "install-peers: run:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
fi
