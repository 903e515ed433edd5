# The two commands of the README: `make demo` and `make test`. Everything else is a helper;
# `make` alone (make build) builds the programs, as `make && sudo make install` expects.
# Each target that builds first runs scripts/deps with what it needs, which installs the
# missing Debian packages as root and otherwise prints the apt-get line and stops: only the
# targets that build tests need the tests' packages.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
FUZZ_SECONDS ?= 60

# The sub-makes of CMake's build say nothing of the directories they enter.
MAKEFLAGS += --no-print-directory

# The programs alone: build, demo, install and bench build these targets and no test.
PROGRAM_TARGETS = kavinstall arcx mkarc screendemo
DEMO_TARGETS    = kavinstall mkarc
INSTALL_TARGETS = kavinstall arcx
BENCH_TARGETS   = arcx mkarc decoders_bench kav-extract-entry kav-bench-data kav-bench-archive \
                  kav-install-extract kav-limits

# Configures $(BUILD) for the programs: a new tree without the tests (no test framework needed);
# a tree configured before keeps its options, so that `make demo` after `make test` rebuilds
# nothing of the tests.
configure_programs = if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CMAKE_ARGS); \
	else cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TESTS=OFF $(CMAKE_ARGS); fi

# The engine's tests, which make tsan runs: the buffered input and output, the decoders and the
# walk, many walks on threads among them.
TSAN_TARGETS = arc_format_test arc_io_test rle_test squeeze_test crunch_test dynamic_lzw_test \
               corpus_damage_test decode_hardening_test decode_memory_test \
               method_round_trip_test archive_walk_test corpus_test salvage_test walk_threads_test \
               arcx_namer_test

.PHONY: all build test-build test sanitize tsan demo bench fuzz fuzz-replay install uninstall \
	format format-check clean

all: build

# The programs with the build packages alone; a tree that make test configured keeps its tests
# but only the programs are built here.
build:
	@scripts/deps build
	@$(configure_programs)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

# The same tree with the tests switched on, and everything in it built.
test-build:
	@scripts/deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-build
	@scripts/run-tests $(BUILD) -j $(JOBS)

sanitize:
	@scripts/deps test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKAV_SANITIZE=ON -DKAV_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		scripts/run-tests $(ASAN_BUILD) -j $(JOBS)

# ThreadSanitizer over the engine's tests alone; the other test binaries are not built, and
# CTest's placeholders for them (NAME_NOT_BUILT) are left out, as are the fuzz targets' replays.
tsan:
	@scripts/deps test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TSAN=ON -DKAV_BENCH=OFF \
		$(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@TSAN_OPTIONS=halt_on_error=1 scripts/run-tests $(TSAN_BUILD) -j $(JOBS) \
		-E '_NOT_BUILT$$' -LE fuzz-replay

# The libFuzzer targets need clang; the tests stay in the normal builds, which replay the saved
# inputs (fuzz-replay).
fuzz:
	@scripts/deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_FUZZ=ON \
		-DKAV_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-replay: test-build
	@scripts/run-tests $(BUILD) -j $(JOBS) -L fuzz-replay

# The demo checks the packages of the tests too, so that make test needs nothing more after it;
# it builds only its two programs. The build's output goes to a log, shown only on a failure.
demo:
	@scripts/deps test
	@mkdir -p $(BUILD)
	@echo "Building kavinstall and mkarc in $(BUILD) (output in $(BUILD)/demo-build.log)..."
	@{ $(configure_programs) && cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS); } \
		> $(BUILD)/demo-build.log 2>&1 || { tail -n 40 $(BUILD)/demo-build.log; exit 1; }
	@bash demo/run-demo $(BUILD)

bench:
	@scripts/deps bench
	@$(configure_programs)
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	bash bench/run-bench $(BUILD)

# Stripped programs, their manual pages and the bash completions; DESTDIR=... works as usual.
install:
	@scripts/deps build
	@$(configure_programs)
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALL_TARGETS)
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes every file the last make install of $(BUILD) put, as its install_manifest.txt lists
# them, under the same DESTDIR; the directories stay, as they may hold others' files.
uninstall:
	@cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P scripts/uninstall.cmake

format:
	@scripts/deps format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@scripts/deps format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
