#!/usr/bin/env bash
# install-packages.sh WHO PACKAGE...: installs the Debian packages of the list that are missing.
# As root it runs apt-get; otherwise it prints the one command that would, and fails. WHO names
# the caller in what it prints.
set -euo pipefail

who=$1
shift
# One look-up for the whole list: the names dpkg knows as installed (a name it does not know is
# reported on standard error and counts as missing).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }' || true) "
missing=()
for p in "$@"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "$who: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
else
    echo "$who: missing packages; run:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
fi
