#!/usr/bin/env bash
# install-packages.sh WHO PACKAGE...: installs the Debian packages of the list that are missing.
# As root it runs apt-get; otherwise it prints the one command that would, and fails. WHO names
# the caller in what it prints.
set -euo pipefail

who=$1
shift
missing=()
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "$who: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "$who: missing packages; run:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
fi
