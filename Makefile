# Thin wrapper around the CMake build.  `make demo`, `make check`,
# `make bench` and `make fuzz` first install what a fresh Debian machine
# lacks for that target alone (scripts/install-deps PURPOSE); a plain `make`
# installs nothing, and `make deps` installs everything.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
OCTAVE := octave-cli --no-history --no-init-file --no-window-system

.PHONY: all build build-tests deps demo check bench fuzz dist clean

all: build

deps:
	@scripts/install-deps all

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# The tests need the unit tests built, whatever the first configuration.
build-tests: $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR) -DBUILD_TESTING=ON > /dev/null
	@$(MAKE) --no-print-directory build

demo:
	@scripts/install-deps demo
	@$(MAKE) --no-print-directory build
	PATH="$(CURDIR)/$(BUILD_DIR)/tools:$$PATH" DEMO_OUTPUT=$(BUILD_DIR) \
	  $(OCTAVE) --path $(BUILD_DIR)/modules examples/demo.m

check:
	@scripts/install-deps check
	@$(MAKE) --no-print-directory build-tests
	tests/run $(BUILD_DIR)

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
