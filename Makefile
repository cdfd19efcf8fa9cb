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

demo: build
	./$(BUILD)/ormel-host models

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
	rm -rf $(BUILD) $(BUILD_SANITIZE)
