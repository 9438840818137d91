# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD        ?= build
TEST_BUILD   ?= build-test
TSAN_BUILD   ?= build-tsan
FUZZ_BUILD   ?= build-fuzz
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60

CMAKE_COMMON = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-only tsan fuzz bench clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_COMMON)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./tools/run.sh $(BUILD)

test: deps
	cmake -S . -B $(TEST_BUILD) $(CMAKE_COMMON) -DQM_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) tsan
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# ThreadSanitizer build of the targets that cmake/facilities declares for it (no Qt inside).
tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_COMMON) -DQM_TSAN=ON -DCMAKE_CXX_COMPILER=g++
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --no-tests=ignore

# libFuzzer targets, built with clang, each run for a bounded time.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_COMMON) -DQM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	./tools/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
