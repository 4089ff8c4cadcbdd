# The front door: `make run` starts KORVELLA on demo data, `make test` runs
# every test. Both install missing Debian packages first. Each step shows
# one progress line; what the compiler and apt-get print goes to a log in
# the build folder and is shown whole when the step fails (VERBOSE=1 shows
# it as it comes).
BUILD      ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
DEB_BUILD  ?= build-deb
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DEMO       := $(BUILD)/demo
ifeq ($(VERBOSE),1)
STEP = @echo "$(1)" && $(2)
else
STEP = @scripts/step "$(1)" $(3) $(2)
endif

.PHONY: all run demo-reset test deps build bench install deb clean

all: build

deps:
	$(call STEP,Dependencies (Debian packages),scripts/install-deps,$(BUILD)/logs/deps.log)

build: deps
	$(call STEP,Building KORVELLA and kvatool in $(BUILD),scripts/cmake-build $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVA_TESTS=OFF -DKVA_BENCH=OFF -- -j $(JOBS),$(BUILD)/logs/build.log)

# KORVELLA in a demo folder under the build tree: a sample name file made
# from samples/names.csv, a sample letter and the owner's manual; the
# printer goes to a file there. The folder is made at the first run and
# kept after that; demo-reset makes it afresh (what was stored there is
# lost). Nothing is written into the source tree.
run: build
	@scripts/run-demo $(BUILD) $(DEMO)

demo-reset: build
	@scripts/run-demo --reset $(BUILD) $(DEMO)

test:
	$(call STEP,Dependencies (Debian packages),scripts/install-deps,$(TEST_BUILD)/logs/deps.log)
	$(call STEP,Building the tests in $(TEST_BUILD) (sanitizers; warnings are errors),scripts/cmake-build $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKVA_SANITIZE=ON -DKVA_WERROR=ON -DKVA_FUZZ_TESTS=ON -- -j $(JOBS),$(TEST_BUILD)/logs/build.log)
	@echo "Running every test in $(TEST_BUILD):"
	@cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 300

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
	@JOBS=$(JOBS) scripts/build-deb --check --install $(DEB_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(DEB_BUILD)
