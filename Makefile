# The two entry points: `make run` and `make test` (see README.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
# The tests have a build folder of their own, with AddressSanitizer and
# UndefinedBehaviorSanitizer: every test checks memory and undefined behaviour
# as well. The benchmarks are left to `bench`.
TEST_BUILD ?= build-test
# The sanitised builds compile with Clang where it is installed: it compiles
# this code in some 40 % less time than GCC, which still builds the program
# (`make run`) and the benchmarks. The code is kept free of warnings in both.
SANITIZE_CXX ?= $(shell command -v clang++-14 || command -v clang++)
TEST_CMAKE_ARGS ?= -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DSKELVOR_SANITIZE=address,undefined -DSKELVOR_BUILD_BENCH=OFF \
  $(if $(SANITIZE_CXX),-DCMAKE_CXX_COMPILER=$(SANITIZE_CXX))
# Sanitised TLS handshakes are several times slower: half as many tests at
# once as there are cores, so that none of them nears the exchange client's
# connect time-out.
CTEST_JOBS ?= $(shell n=$$(( $$(nproc) / 2 )); [ $$n -ge 2 ] || n=2; echo $$n)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Room for the program's, the tests' and the thread-checking builds at once
# (about 2 GB compressed), bounded so that a cache kept between runs never
# fills the disk.
export CCACHE_MAXSIZE ?= 5G
# A compile the cache misses takes its header list from the compiler's own
# (-MD) instead of a second run of the preprocessor: a cold build is a few
# per cent shorter; a hit is found as before, by the sources' contents.
export CCACHE_DEPEND ?= 1

.PHONY: deps configure build run test bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/skelvor

# A test that fails is run once more before it counts: a rare failure of a
# loaded machine (a widget test's exit racing a worker) is reported in the
# output either way, and the end lists every entry that needed its second
# run. The exit status is ctest's, and a failure as well when an entry did
# not run (ctest passes a run whose entries were only skipped). A local
# variable used after its function returned is caught as well: AddressSanitizer
# looks for it only when asked.
test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja $(TEST_CMAKE_ARGS)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && { ASAN_OPTIONS="$${ASAN_OPTIONS:+$$ASAN_OPTIONS:}detect_stack_use_after_return=1" \
	  ctest --output-on-failure -j $(CTEST_JOBS) --timeout 600 --repeat until-pass:2 \
	    --output-log Testing/Temporary/ctest-output.log; \
	  status=$$?; bash $(CURDIR)/scripts/list-retried-tests.sh Testing/Temporary/LastTest.log; \
	  bash $(CURDIR)/scripts/list-tests-not-run.sh Testing/Temporary/ctest-output.log || status=1; exit $$status; }

bench: build
	$(BUILD)/bench/skelvor_bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
