# The two commands of the README, and a few more.
BUILD ?= build
JOBS ?= $(shell nproc)
# Where make install puts the program; DESTDIR, when set, is put in front of it.
PREFIX ?= /usr/local

# An up-to-date build says nothing: no "Entering directory" from the nested makes
# that CMake runs, and no "Built target" line per target (CMAKE_TARGET_MESSAGES).
# What is compiled, and every warning and error, still shows.
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-run deps-deb configure configure-run build programs test test-asan fuzz run \
	bench install deb clean

all: build

# Each group of scripts/install-deps, installed when something of it is missing:
# what the programs need, what make deb adds, and everything (tests among it).
deps-run:
	@scripts/install-deps --check run || scripts/install-deps run
deps-deb:
	@scripts/install-deps --check deb || scripts/install-deps deb
deps:
	@scripts/install-deps --check || scripts/install-deps

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF
# The programs alone configure the tests only when their libraries are there.
configure-run: deps-run
	@$(CONFIGURE) >/dev/null
configure: deps
	@$(CONFIGURE) -DVEMTIX_TESTS=ON >/dev/null

# Everything: the programs, the tests and the benchmarks.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# What is installed, and nothing of the tests, benchmarks and fuzz targets.
programs: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target vemtix_programs

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again, on a build under AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder; the first report fails the test. Programs that the tests start
# (ta-sim, vemtix) are built the same way and inherit the options. No
# strict_string_checks: under X11, libxkbcommon-x11 hands strndup a keymap name
# without its NUL, which that check reports although strndup stops at its bound.
ASAN_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF \
		-DVEMTIX_TESTS=ON -DVEMTIX_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built with clang in their own folder, each run
# for a bounded number of inputs on a copy of its seed corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 1000000
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEMTIX_TESTS=ON -DVEMTIX_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@$(SANITIZER_ENV) scripts/fuzz $(FUZZ_BUILD) $(FUZZ_RUNS)

run: programs
	@scripts/run $(BUILD)

bench: build
	@scripts/bench $(BUILD)

install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian packages, in $(BUILD); check them with lintian (see the README).
deb: deps-deb programs
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
