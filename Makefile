# The front door: `make run` starts KORVELLA on demo data, `make test` runs
# every test. Both install missing Debian packages first.
BUILD      ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
DEB_BUILD  ?= build-deb
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DEMO       := $(BUILD)/demo

.PHONY: all run demo-reset test deps build bench install deb clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVA_TESTS=OFF -DKVA_BENCH=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# KORVELLA in a demo folder under the build tree: a sample name file made
# from samples/names.csv, a sample letter and the owner's manual; the
# printer goes to a file there. The folder is made at the first run and
# kept after that; demo-reset makes it afresh (what was stored there is
# lost). Nothing is written into the source tree.
run: build
	@scripts/run-demo $(BUILD) $(DEMO)

demo-reset: build
	@scripts/run-demo --reset $(BUILD) $(DEMO)

test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKVA_SANITIZE=ON -DKVA_WERROR=ON -DKVA_FUZZ_TESTS=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) -- --no-print-directory
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 300

# Benchmarks run on an optimised build of their own.
bench: deps
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKVA_TESTS=OFF -DKVA_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) -- --no-print-directory
	@for b in $(BENCH_BUILD)/bench_*; do echo "== $$b"; $$b; done

# korvella, kvatool, the owner's manual and the manual pages under PREFIX
# (staged under DESTDIR when it is set). The program is built for PREFIX,
# so that it finds its manual there.
install: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVA_TESTS=OFF -DKVA_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package, built with dpkg-buildpackage and debhelper into
# $(DEB_BUILD), then checked with lintian and unpacked to try its programs.
deb:
	@scripts/install-deps deb
	@scripts/build-deb --check $(DEB_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(DEB_BUILD)
