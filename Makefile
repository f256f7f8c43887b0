# Thin wrapper around the CMake build.  `make demo`, `make check`,
# `make bench` and `make fuzz` first install what a fresh Debian machine
# lacks for that target alone (scripts/install-deps PURPOSE); a plain `make`
# installs nothing, and `make deps` installs everything.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
OCTAVE := octave-cli --no-history --no-init-file --no-window-system

.PHONY: all build build-tests deps demo check check-all bench fuzz dist clean

all: build

deps:
	@scripts/install-deps all

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# The tests need the unit tests built, whatever the first configuration;
# check-all also their sanitized copies.
SANITIZED_UNIT_TESTS ?= OFF
build-tests: $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR) -DBUILD_TESTING=ON \
	  -DSANITIZED_UNIT_TESTS=$(SANITIZED_UNIT_TESTS) > /dev/null
	@$(MAKE) --no-print-directory build

demo:
	@scripts/install-deps demo
	@$(MAKE) --no-print-directory build
	PATH="$(CURDIR)/$(BUILD_DIR)/tools:$$PATH" DEMO_OUTPUT=$(BUILD_DIR) \
	  $(OCTAVE) --path $(BUILD_DIR)/modules examples/demo.m

# The everyday loop: one build, the unit and module tests and the quick
# suites.
check:
	@scripts/install-deps check
	@$(MAKE) --no-print-directory build-tests
	tests/run $(BUILD_DIR)

# Everything: the sanitized unit tests and modules, the installed package,
# the fuzz targets, Ctrl-C, running out of memory, then the same on the
# Debian releases named here (an empty list runs this machine's alone).
DEBIAN_RELEASES ?= trixie sid
check-all:
	@scripts/install-deps check
	@$(MAKE) --no-print-directory build-tests SANITIZED_UNIT_TESTS=ON
	DEBIAN_RELEASES="$(DEBIAN_RELEASES)" scripts/check-all $(BUILD_DIR)

bench:
	@scripts/install-deps bench
	@$(MAKE) --no-print-directory build
	bench/run $(BUILD_DIR)

FUZZ_SECONDS ?= 300
# The fuzz targets are built by tests/fuzz/run (tests/fuzz/Makefile) with
# clang, apart from the build: those of the modules compile their sources
# into a program that runs an Octave interpreter of its own.
fuzz:
	@scripts/install-deps fuzz
	tests/fuzz/run $(BUILD_DIR) $(FUZZ_SECONDS)

dist:
	scripts/make-dist dist

clean:
	rm -rf $(BUILD_DIR) dist
