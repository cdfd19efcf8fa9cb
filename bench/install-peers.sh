#!/usr/bin/env bash
# Installs the libraries bench/compare measures the library against, from Debian's packages. Only
# the side-by-side benchmark needs them: the build and the tests never do.
set -euo pipefail

exec bash "$(dirname "$0")/../scripts/install-packages.sh" install-peers \
    libitpp-dev libliquid-dev gnuradio-dev libfftw3-dev
