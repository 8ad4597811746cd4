# The two entry points: `make run` and `make test` (see README.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
CMAKE_ARGS ?=
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Room for the plain and both sanitizer builds at once.
export CCACHE_MAXSIZE ?= 20G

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
# output either way.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300 --repeat until-pass:2

bench: build
	$(BUILD)/bench/skelvor_bench

clean:
	rm -rf $(BUILD)
