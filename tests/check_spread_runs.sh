#!/usr/bin/env bash
# ormel-host as a cluster user runs it: under mpirun on 1, 2 and 3 ranks, as shards merged after,
# and with a rank killed mid-run. Every split must write the single process's files byte for
# byte; a lost rank must end the job non-zero with no output file.
#   check_spread_runs.sh MODE HOST LIBRARY WITH_MPI    MODE: ber, fading, shards, killed-rank
# Exits 77 (skipped) where the mode needs mpirun and there is none, or the tool has no MPI.
set -u
mode=$1 host=$2 library=$3 with_mpi=$4

if [ "$mode" != shards ]; then
    if [ "$with_mpi" != 1 ]; then echo "ormel-host built without MPI: skipped"; exit 77; fi
    if ! command -v mpirun >/dev/null; then echo "mpirun not found: skipped"; exit 77; fi
fi
# Open MPI refuses to run as root without these.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; exit 1; }
tool() { timeout 120 "$host" --library "$library" "$@"; }
on_ranks() {
    local n=$1
    shift
    timeout 120 mpirun --oversubscribe -np "$n" "$host" --library "$library" "$@"
}
same() { cmp -s "$1" "$2" || { diff "$1" "$2" | head -20; fail "$2 differs from $1"; }; }

# Points that stop inside a unit at their error count, one that runs to the bit limit, and a
# faded sweep that stops at unit ends.
plain=(ber --quiet --modulation qpsk --ebn0 0:3:9 --errors 200 --bits 300000 --seed 3)
faded=(ber --quiet --modulation 16qam --fading "mrfch L=1 VM=120" --ebn0 5,15 --errors 300 --bits 800000)

case "$mode" in
ber)
    for sweep in plain faded; do
        declare -n args=$sweep
        tool "${args[@]}" --threads 1 --csv one.csv >one.txt || fail "$sweep: single run"
        for split in "1 1" "2 1" "3 2"; do
            set -- $split
            on_ranks "$1" "${args[@]}" --threads "$2" --csv "ranks$1.csv" >"ranks$1.txt" || fail "$sweep on $1 ranks"
            same one.csv "ranks$1.csv"
            same one.txt "ranks$1.txt"
        done
    done
    ;;
fading)
    fading=(fading --quiet --model "mrfc FD=100 SEED=7" --dt 1e-4 --samples 81920 --segments 5)
    tool "${fading[@]}" --csv one.csv >one.txt || fail "single run"
    # A profile's measurement runs on rank 0 alone: one table, as without MPI.
    profile=(fading --quiet --model "mrfc PROFILE=TU6" --realisations 50)
    tool "${profile[@]}" --csv profile.csv >profile.txt || fail "profile: single run"
    for n in 1 2 3; do
        on_ranks "$n" "${fading[@]}" --csv "ranks$n.csv" >"ranks$n.txt" || fail "on $n ranks"
        same one.csv "ranks$n.csv"
        same one.txt "ranks$n.txt"
        on_ranks "$n" "${profile[@]}" --csv "profile$n.csv" >"profile$n.txt" || fail "profile on $n ranks"
        same profile.csv "profile$n.csv"
        same profile.txt "profile$n.txt"
    done
    ;;
shards)
    # The faded sweep's standard errors come from batch sums the partial files must carry.
    for sweep in plain faded; do
        declare -n args=$sweep
        tool "${args[@]}" --csv one.csv >one.txt || fail "$sweep: single run"
        for k in 1 2 3; do
            tool "${args[@]}" --shard "$k/3" --partial "part$k" >/dev/null || fail "$sweep: shard $k"
        done
        tool merge part3 part1 part2 --csv merged.csv >merged.txt || fail "$sweep: merge"
        same one.csv merged.csv
        same one.txt merged.txt
    done
    tool merge part1 part2 --csv missing.csv >/dev/null 2>err.txt
    [ $? -eq 1 ] || fail "a merge with a shard missing did not fail with status 1"
    grep -q "shard 3 of 3 of the sweep in part1 is missing" err.txt || fail "missing shard: $(cat err.txt)"
    [ ! -e missing.csv ] || fail "a refused merge wrote its CSV"
    ;;
killed-rank)
    # Rank 1 kills itself with SIGKILL once it has results to share.
    long_ber=(ber --quiet --modulation qpsk --ebn0 0:3:9 --errors 1000000 --bits 3000000)
    long_fading=(fading --quiet --model mrfc --dt 1e-4 --samples 81920 --segments 6)
    for sweep in long_ber long_fading; do
        declare -n args=$sweep
        ORMEL_HOST_TEST_KILL_RANK=1 on_ranks 3 "${args[@]}" --csv out.csv >out.txt 2>err.txt
        status=$?
        [ "$status" -ne 0 ] || fail "$sweep: a killed rank left status 0"
        ls out.csv* >/dev/null 2>&1 && fail "$sweep: a killed rank left $(ls out.csv*)"
        # The tool says why the job stopped; on a loaded machine mpirun may end the other ranks
        # before they can, and then its own notice of the killed rank is the message.
        [ "$(grep -c 'ormel-host: the MPI job was stopped' err.txt)" -eq 1 ] ||
            grep -q 'rank 1 .*exited on signal 9' err.txt || fail "$sweep: $(cat err.txt)"
    done
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "ok: $mode"
