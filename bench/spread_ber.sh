#!/usr/bin/env bash
# One BER point of fixed work (--bits counted to the end: the error limit is out of reach) on 1, 2,
# 4 and 8 MPI ranks of one thread each, and the speed-up over one rank. Wall times are the best
# of REPEATS runs; the tables must be identical.
#   bench/spread_ber.sh [BUILD_DIR] [BITS] [REPEATS]
set -eu
build=${1:-build}
bits=${2:-200000000}
repeats=${3:-3}
host="$build/ormel-host"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sweep=(ber --quiet --modulation qpsk --ebn0 4 --errors 1000000000000 --bits "$bits" --threads 1)

echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %10s %9s %11s\n' ranks seconds speed-up "per rank"
base=""
for n in 1 2 4 8; do
    best=""
    for _ in $(seq "$repeats"); do
        start=$(date +%s.%N)
        mpirun --oversubscribe --bind-to none -np "$n" "$host" "${sweep[@]}" --csv "$work/ranks$n.csv" >/dev/null
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    done
    [ -z "$base" ] && base=$best
    cmp -s "$work/ranks1.csv" "$work/ranks$n.csv" || { echo "the table on $n ranks differs"; exit 1; }
    awk -v n="$n" -v t="$best" -v b="$base" 'BEGIN { printf "%6d %10.2f %9.2f %11.2f\n", n, t, b / t, b / t / n }'
done
