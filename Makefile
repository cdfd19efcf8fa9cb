# Entry points: `make demo` (the main job) and `make test`. Both install what they need first.
BUILD ?= build
BUILD_SANITIZE ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: setup build build-sanitize demo test test-release test-sanitize bench clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: setup
	cmake -S . -B $(BUILD_SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DORMEL_SANITIZE=ON -DORMEL_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_SANITIZE) -j $(JOBS)

DEMO_OUT ?= demo-output
HOST = ./$(BUILD)/ormel-host

# The library at work: its models, QPSK bit error rates against theory over noise alone and
# through Rayleigh fading, the statistics of a fading channel, and a faded constellation. Tables
# go to standard output, plots (with their CSV data and gnuplot scripts) into $(DEMO_OUT)/.
demo: build
	@mkdir -p $(DEMO_OUT)
	$(HOST) models
	$(HOST) ber --modulation qpsk --channel cawgn --ebn0 0:2:10 --errors 400 --bits 2000000 \
		--threads 2 --quiet --csv $(DEMO_OUT)/ber_qpsk_cawgn_table.csv --plot $(DEMO_OUT)
	$(HOST) ber --modulation qpsk --channel cawgn --fading "mrfch L=1 VM=120" --ebn0 0:5:30 \
		--errors 400 --bits 2000000 --threads 2 --quiet --csv $(DEMO_OUT)/ber_qpsk_mrfch_cawgn_table.csv \
		--plot $(DEMO_OUT)
	$(HOST) fading --model "mrfc FD=100 SEED=7" --dt 1e-4 --samples 1048576 --quiet --plot $(DEMO_OUT)
	$(HOST) run --signal 16qam --samples 65536 --model "mrfch L=2 D=0,3 P=0,-3 VM=30" \
		--model "cawgn SNR=25 NSAMP=1024" --summary --quiet --out $(DEMO_OUT)/faded_16qam.npy --plot $(DEMO_OUT)

# The whole suite in the release build, then again under AddressSanitizer and UBSan.
test: test-release test-sanitize

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(BUILD_SANITIZE) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_SANITIZE) $(DEMO_OUT)
