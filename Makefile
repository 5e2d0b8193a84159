# The two commands of the README, and a few more.
BUILD ?= build
JOBS ?= $(shell nproc)
# Where make install puts the program; DESTDIR, when set, is put in front of it.
PREFIX ?= /usr/local

# An up-to-date build says nothing: no "Entering directory" from the nested makes
# that CMake runs, and no "Built target" line per target (CMAKE_TARGET_MESSAGES).
# What is compiled, and every warning and error, still shows.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build test run bench install deb clean

all: build

deps:
	@scripts/install-deps --check || scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@scripts/run $(BUILD)

bench: build
	@scripts/bench $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD); check it with lintian (see the README).
deb: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
