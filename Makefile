# Entry points: `make demo` (the main job) and `make test`. Both install what they need first.
BUILD ?= build
BUILD_SANITIZE ?= build-sanitize
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
# make fuzz: FUZZ_TIME seconds on FUZZ_JOBS processes; new inputs go to $(BUILD_FUZZ)/corpus.
FUZZ_TIME ?= 600
FUZZ_JOBS ?= 1
FUZZ_TARGET ?= fuzz_hooks
JOBS ?= $(shell nproc)

.PHONY: setup build build-sanitize build-tsan build-fuzz demo test test-release test-sanitize test-tsan test-fuzz fuzz bench clean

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
# go to standard output, plots (with their CSV data and gnuplot scripts) into $(DEMO_OUT)/: the
# flat-faded constellation before and after the receiver that knows the channel there, noise alone
# in noise_only/, and the delay profile of two fading paths in two_paths/.
demo: build
	@mkdir -p $(DEMO_OUT)
	$(HOST) models
	$(HOST) ber --modulation qpsk --channel cawgn --ebn0 0:2:10 --errors 400 --bits 2000000 \
		--threads 2 --quiet --csv $(DEMO_OUT)/ber_qpsk_cawgn_table.csv --plot $(DEMO_OUT)
	$(HOST) ber --modulation qpsk --channel cawgn --fading "mrfch L=1 VM=120" --ebn0 0:5:30 \
		--errors 400 --bits 2000000 --threads 2 --quiet --csv $(DEMO_OUT)/ber_qpsk_mrfch_cawgn_table.csv \
		--plot $(DEMO_OUT)
	$(HOST) fading --model "mrfc FD=100 SEED=7" --dt 1e-4 --samples 1048576 --quiet --plot $(DEMO_OUT)
	$(HOST) run --signal 16qam --samples 65536 --model "mrfch L=1 VM=30" \
		--model "cawgn SNR=25 NSAMP=1024" --summary --quiet --out $(DEMO_OUT)/faded_16qam.npy --plot $(DEMO_OUT)
	$(HOST) run --signal 16qam --samples 16384 --model "cawgn SNR=20 NSAMP=1024" --quiet --plot $(DEMO_OUT)/noise_only
	$(HOST) run --signal 16qam --samples 65536 --model "mrfch L=2 D=0,3 P=0,-3 VM=30" \
		--model "cawgn SNR=25 NSAMP=1024" --quiet --plot $(DEMO_OUT)/two_paths

build-tsan: setup
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMEL_SANITIZE_THREAD=ON -DORMEL_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target test_threads

# The fuzz targets need clang with libFuzzer; the release code under ASan and UBSan.
build-fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Release -DORMEL_FUZZ=ON \
		-DORMEL_BUILD_TESTS=OFF -DORMEL_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(FUZZ_TARGET)

# The whole suite in the release build, under AddressSanitizer and UBSan, the thread test under
# ThreadSanitizer, and a short fuzz run where clang offers libFuzzer.
test: test-release test-sanitize test-tsan test-fuzz

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(BUILD_SANITIZE) --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir $(BUILD_TSAN) --output-on-failure -R '^Threads\.'

# The seed corpus and every regression input replay first; then about a minute of fresh inputs for
# the binary interface, half a minute for the second plug-in's, and a little for the host tool's file
# readers.
test-fuzz:
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' | \
		clang++ -fsanitize=fuzzer -x c++ - -o /dev/null >/dev/null 2>&1; then \
		$(MAKE) --no-print-directory fuzz FUZZ_TIME=60 FUZZ_JOBS=1 && \
		$(MAKE) --no-print-directory fuzz FUZZ_TARGET=fuzz_tdl_hooks FUZZ_TIME=30 FUZZ_JOBS=1 && \
		$(MAKE) --no-print-directory fuzz FUZZ_TARGET=fuzz_readers FUZZ_TIME=20 FUZZ_JOBS=1; \
	else echo "test-fuzz: clang with libFuzzer not available, skipped"; fi

fuzz: build-fuzz
	mkdir -p $(BUILD_FUZZ)/corpus/$(FUZZ_TARGET)
	cd $(BUILD_FUZZ) && ./fuzz/$(FUZZ_TARGET) corpus/$(FUZZ_TARGET) $(CURDIR)/fuzz/corpus/$(subst fuzz_,,$(FUZZ_TARGET)) \
		-max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
		$(if $(filter-out 1,$(FUZZ_JOBS)),-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS))

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_SANITIZE) $(BUILD_TSAN) $(BUILD_FUZZ) $(DEMO_OUT)
