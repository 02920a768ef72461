# The two commands: 'make test' and 'make demo'. Both install what is missing first.
# 'make bench' runs the benchmarks, 'make stress' the long reliability campaign and 'make fuzz'
# a native fuzzing run of the DV file reader with the frame locator and of the DV frame pack
# reader (FUZZ_SECONDS each, default 120); none of them is part of 'make test'.
BUILD ?= build
JOBS  ?= $(shell nproc)
CTEST_FLAGS ?=
FUZZ_SECONDS ?= 120

.PHONY: all deps configure build test demo bench stress fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_FLAGS)

stress: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L stress $(CTEST_FLAGS)

bench: build
	cmake --build $(BUILD) --target run_benchmarks

fuzz:
	sh scripts/fuzz.sh $(BUILD) $(FUZZ_SECONDS)

demo: build
	sh scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
