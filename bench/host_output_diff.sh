#!/bin/bash
# host_output_diff.sh REFERENCE_HOST NEW_HOST [WORK_DIR]: runs a fixed set of ormel-host commands
# (help texts, listings, usage errors, runs with their output files, BER sweeps and their CSVs,
# fading statistics, a sharded sweep and its merge) through both binaries, each in a fresh
# directory, and diffs standard output, standard error, exit status and every file written. The
# ns/sample column of a run summary is a timing and is masked; both binaries run under the name
# ormel-host, so the command line a partial result records is the same. Prints each difference
# and exits non-zero when there is one: a refactor that must leave the tool's output alone is
# checked against a build of the commit before it.
set -u
ref=$(realpath "$1")
new=$(realpath "$2")
work=${3:-$(mktemp -d)}
fails=0
n=0
run_both() {  # NAME COMMAND...
    local name=$1
    shift
    for side in ref new; do
        local bin=$ref d=$work/$side/$name
        [ $side = new ] && bin=$new
        rm -rf "$d" && mkdir -p "$d"
        (cd "$d" && eval "(exec -a ormel-host \"$bin\" $*)" >stdout 2>stderr; echo $? >status)
        sed -i -E 's/^(element [0-9]+ .{40,}[0-9]) +[0-9.]+( .*)?$/\1 TIME\2/' "$d/stdout"
    done
}
compare() {  # NAME LABEL
    if ! diff -r "$work/ref/$1" "$work/new/$1" >"$work/diff.$1" 2>&1; then
        echo "DIFF $1: $2"
        head -20 "$work/diff.$1"
        fails=$((fails + 1))
    fi
}
while IFS= read -r line; do
    [ -z "$line" ] && continue
    n=$((n + 1))
    run_both "$n" "$line"
    compare "$n" "$line"
done <<'COMMANDS'
--help
--version
models
models awgn
models awgnip
models cawgn
models cawgnip
models indoorch
models mnch
models mrfc
models mrfch
models tdl
models nosuch
profiles
profiles --help
run --help
ber --help
fading --help
merge --help
run --signal qpsk --samples 2048 --model "cawgn SNR=10 NSAMP=512" --summary --quiet --out o.csv
run --signal 16qam --samples 4096 --model "mrfch L=2 D=0,3 P=0,-3 VM=30" --model "cawgn SNR=25 NSAMP=1024" --summary --quiet --out o.npy --plot p
run --signal qpsk --samples 3000 --model "mrfc FD=100 SEED=7" --summary --quiet --out o.c64
run --signal qpsk --samples 3000 --model "mrfc FD=100" --pad --summary --quiet --out o.c64
run --signal const:value=1 --samples 4000 --model "awgnip SNR=10" --power 1 --power-dt 4e-4 --out noisy.csv --quiet --summary
run --signal qpsk --samples 2000 --model "cawgnip SNR=15" --power 1 --out - --out-format csv --quiet
run --signal bpsk --samples 1000 --model "awgn SNR=3 NSAMP=100" --out o.f64 --quiet --summary
run --signal impulse --samples 100 --model "mnch L=3 D=0,2,5 GAIN=1,0.5,0.25" --out - --out-format csv --quiet
run --signal tone:freq=100 --samples 5000 --model "indoorch DELAY_SPREAD=1e-3" --out o.npy --quiet --summary
run --signal qpsk --samples 4096 --model "mrfch PROFILE=TU6 VM=60" --dt 1e-6 --summary --quiet
run --signal qpsk --samples 4096 --model "mrfc PROFILE=TU6" --dt 1e-6 --summary --quiet
run --signal qpsk --samples 4096 --model "mnch PROFILE=TU6" --dt 1e-6 --summary --quiet
run --signal qpsk --samples 4096 --model "tdl PROFILE=TU6 FD=50" --dt 1e-6 --summary --quiet
run --signal qpsk --samples 4096 --model "mrfch PROFILE=NOPE" --quiet
run --signal qpsk --samples 4096 --model "cawgn PROFILE=TU6" --quiet
run --signal qpsk --samples 100 --model "cawgn SNR=1000" --quiet
run --signal qpsk --samples 100 --model "cawgn SNR=1000" --allow-out-of-range --quiet --summary
run --signal qpsk --samples 100 --model "cawgn SNR=abc" --quiet
run --signal qpsk --samples 100 --model "cawgn FOO=1" --quiet
run --signal qpsk --samples 100 --model "nosuch" --quiet
run --signal qpsk --samples 100 --model "mrfc T=1" --quiet
run --signal qpsk --samples 100 --model "mrfch D=-1" --quiet
run --signal qpsk --samples 100 --model "mrfch VM=10" --fc 0 --quiet
run --signal qpsk --samples 100 --model "mrfch L=13" --quiet
run --in missing.csv --model cawgn --quiet
run --signal qpsk --samples 2048 --model "cawgn SNR=10 NSAMP=1000" --summary --quiet
ber --modulation qpsk --channel cawgn --ebn0 0:2:6 --errors 100 --bits 200000 --quiet --csv b.csv --plot p
ber --modulation bpsk --channel awgn --ebn0 0,4 --errors 50 --bits 100000 --quiet --csv b.csv
ber --modulation bpsk --channel awgnip --ebn0 2 --errors 50 --bits 100000 --quiet
ber --modulation 16qam --channel cawgnip --ebn0 4,8 --errors 50 --bits 100000 --threads 2 --quiet --csv b.csv
ber --modulation qpsk --channel cawgn --fading "mrfch L=1 VM=120" --ebn0 0:10:20 --errors 100 --bits 400000 --quiet --csv b.csv
ber --modulation qpsk --channel cawgnip --fading "mrfc FD=50" --ebn0 10 --errors 100 --bits 400000 --quiet --csv b.csv
ber --modulation qpsk --channel cawgnip --fading "tdl K=6" --ebn0 10 --errors 100 --bits 400000 --quiet --csv b.csv
ber --modulation qpsk --channel cawgnip --fading "mrfch PROFILE=TU6" --dt 1e-6 --ebn0 10 --errors 100 --bits 200000 --quiet --csv b.csv
ber --modulation qpsk --channel awgn --ebn0 2 --quiet
ber --modulation qpsk --channel mrfc --ebn0 2 --quiet
ber --modulation qpsk --channel cawgn --fading "cawgn" --ebn0 2 --quiet
ber --modulation bpsk --channel awgn --ebn0 2 --errors 20 --bits 40000 --nsamp 3000 --quiet
ber --modulation qpsk --channel cawgnip --ebn0 2,4 --errors 50 --bits 100000 --shard 1/2 --partial s1.part --quiet
ber --modulation qpsk --channel cawgnip --ebn0 2 --nsamp 0 --quiet
ber --modulation qpsk --channel cawgnip --ebn0 2 --shard 3/2 --partial x --quiet
fading --model "mrfc FD=100 SEED=7" --dt 1e-4 --samples 262144 --quiet --csv f.csv --plot p
fading --model "mrfch VM=120" --samples 131072 --segments 2 --quiet --csv f.csv
fading --model "tdl FD=80" --samples 131072 --quiet
fading --model "mrfch PROFILE=TU6" --dt 1e-6 --realisations 200 --quiet --csv f.csv --plot p
fading --model "mrfc PROFILE=RA6" --dt 1e-6 --realisations 100 --quiet
fading --model "mnch PROFILE=TU6" --dt 1e-6 --realisations 100 --quiet
fading --model "cawgn" --quiet
fading --model "mrfc FD=1" --samples 4096 --quiet
merge --help
merge nosuch.part
run --signal qpsk --samples 5000 --model "tdl T=0,0.37e-4,2e-4 P=0,-3,-6 DOPPLER=0,1,2 K=3 THETA=45 PHASE=10 FD=30 SEED=5" --out t.c64 --quiet
run --signal qpsk --samples 5000 --model "tdl T=0,1e-4,3e-4 P=0,-2,-9 DOPPLER=3,0,1 K=inf FD=20" --out t.c64 --quiet
run --signal qpsk --samples 3000 --model "tdl T=0,0.5e-4 P=3,1 NORMALIZE=0 FD=200" --out t.c64 --quiet
run --signal qpsk --samples 3000 --model "tdl PROFILE=EVA70" --dt 1e-7 --out t.c64 --quiet
run --signal qpsk --samples 3000 --model "mrfch L=3 D=0,2,7 P=0,-3,-8 VM=90 SEED=3" --model "mnch L=2 D=0,1 GAIN=1,0.3 PHASE=0,1" --model "cawgn SNR=12 NSAMP=500" --out t.c64 --quiet
run --signal qpsk --samples 100 --model "mrfc T=-1" --quiet
run --signal qpsk --samples 100 --model "mrfc T=-0.05 RP=0" --quiet
run --signal qpsk --samples 100 --model "mrfch P=inf" --quiet
run --signal qpsk --samples 100 --model "mrfch L=2 P=400,400" --quiet
run --signal qpsk --samples 100 --model "mnch L=1 D=-2000000" --quiet
run --signal qpsk --samples 100 --model "mnch L=1 GAIN=inf" --quiet
run --signal qpsk --samples 3000 --model "mnch L=2 D=0,-3 GAIN=1,0.5" --out - --out-format csv --quiet
run --signal const:value=1e300 --samples 10 --model "mnch L=1" --out x.cf32 --quiet
run --signal qpsk --samples 100 --model "mrfch SEED=nan" --quiet
run --signal qpsk --samples 100 --model "tdl T=0,1e-6 P=0,-3 DOPPLER=5" --dt 1e-7 --quiet
run --signal qpsk --samples 100 --model "tdl T=-1" --quiet
run --signal qpsk --samples 1000 --model "cawgn NSAMP=100.5" --quiet
run --signal qpsk --samples 1000 --model "cawgn NSAMP=100.5" --allow-out-of-range --quiet --out o.csv
run --signal qpsk --samples 1000 --model "mrfch L=1 D=1e9" --quiet
run --signal qpsk --samples 1000 --model "mrfch L=1 VM=300" --model "cawgn NSAMP=64" --quiet --out o.csv
run --samples 3000 --model "mnch L=1" --out n.c64 --quiet
run --signal noise --samples 3000 --model "awgn NSAMP=100" --out n.f64 --quiet --seed 9
COMMANDS
for side in ref new; do
    bin=$ref
    [ $side = new ] && bin=$new
    d=$work/$side/merge
    rm -rf "$d" && mkdir -p "$d"
    (
        cd "$d" || exit
        for k in 1 2; do
            (exec -a ormel-host "$bin" ber --modulation qpsk --channel cawgnip --ebn0 2,4 --errors 50 --bits 100000 \
                --shard $k/2 --partial s$k.part --quiet) >/dev/null 2>&1
        done
        (exec -a ormel-host "$bin" merge s1.part s2.part --csv m.csv) >stdout 2>stderr
        echo $? >status
    )
done
compare merge "ber --shard 1/2 and 2/2, then merge"
echo "$n commands and a merge through both; $fails differ"
[ $fails -eq 0 ]
