# The two commands: 'make test' and 'make demo'. Both install what is missing first.
# The same sources build into two trees: BUILD/x86, the 32-bit module and tools (for 32-bit
# hosts; tested in a win32 Wine prefix), and BUILD/x64, the 64-bit ones (for 64-bit hosts; tested
# in a win64 prefix, where the 32-bit module of BUILD/x86 is also registered and run beside the
# 64-bit one). 'make test' builds both and runs the whole suite in each.
# 'make demo', 'make bench' and 'make stress' use the 32-bit tree, or the 64-bit one with
# TREE=x64 ('make demo TREE=x64'). 'make bench' runs the benchmarks, 'make stress' the long
# reliability campaign and 'make fuzz' a native fuzzing run of the DV file reader with the frame
# locator and of the DV frame pack reader (FUZZ_SECONDS each, default 120); none of them is part
# of 'make test'.
BUILD ?= build
TREE  ?= x86
JOBS  ?= $(shell nproc)
CTEST_FLAGS ?=
FUZZ_SECONDS ?= 120

ifeq ($(filter $(TREE),x86 x64),)
$(error TREE is x86 (the 32-bit tree) or x64 (the 64-bit tree), not '$(TREE)')
endif

TOOLCHAIN_x86 = cmake/mingw-i686.cmake
TOOLCHAIN_x64 = cmake/mingw-x86_64.cmake
WINEARCH_x86  = win32
WINEARCH_x64  = win64
# The 64-bit tree's tests register and run the 32-bit tree's module and programs beside its own.
X86_DIR_OPTION = -DDVCLIPSOURCE_X86_BUILD_DIR=$(abspath $(BUILD)/x86)

.PHONY: all deps configure build test demo bench stress fuzz format format-check clean \
        configure-x86 configure-x64 build-x86 build-x64 suite-x86 suite-x64

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/x86/build.ninja: | deps
	cmake -S . -B $(BUILD)/x86 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_x86)

$(BUILD)/x64/build.ninja: | deps
	cmake -S . -B $(BUILD)/x64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_x64) $(X86_DIR_OPTION)

configure-x86: deps $(BUILD)/x86/build.ninja

# Also for a 64-bit tree that was configured by hand: it is told where the 32-bit tree is.
configure-x64: deps $(BUILD)/x64/build.ninja
	@grep -qx 'DVCLIPSOURCE_X86_BUILD_DIR:PATH=$(abspath $(BUILD)/x86)' $(BUILD)/x64/CMakeCache.txt || \
	    cmake -S . -B $(BUILD)/x64 $(X86_DIR_OPTION)

configure: configure-x86 configure-x64

build-x86 build-x64: build-%: configure-%
	cmake --build $(BUILD)/$* -j $(JOBS)

build: build-x86 build-x64

# The two suites run side by side, each in its own prefix with its own wineserver; each one's
# output is shown whole when it has ended.
test: format-check build
	@echo "running the suites of $(BUILD)/x86 and $(BUILD)/x64 side by side"
	@$(MAKE) --no-print-directory -j2 --output-sync=target suite-x86 suite-x64

# One tree's suite, after its build (the 64-bit one also needs the 32-bit tree built).
suite-x86 suite-x64: suite-%:
	@echo "== $(BUILD)/$*"
	cd $(BUILD)/$* && ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_FLAGS)

stress: build-$(TREE)
	cd $(BUILD)/$(TREE) && ctest --output-on-failure -j $(JOBS) -L stress $(CTEST_FLAGS)

bench: configure-$(TREE)
	cmake --build $(BUILD)/$(TREE) --target run_benchmarks

fuzz:
	sh scripts/fuzz.sh $(BUILD) $(FUZZ_SECONDS)

demo: build-$(TREE)
	sh scripts/demo.sh $(BUILD)/$(TREE) $(WINEARCH_$(TREE))

# 'make format' rewrites the sources by .clang-format; 'make format-check' only says which differ
# ('make test' runs it first: a source that is not formatted fails the suite before it builds).
format format-check: deps
	@sh scripts/format.sh $(if $(filter format,$@),fix,check)

clean:
	rm -rf $(BUILD)
