# The project's user commands. Each one installs what is missing, configures and builds first.
BUILD ?= build
JOBS ?= $(shell nproc)
GAME_DIR ?= $(BUILD)/game
# No "Entering/Leaving directory" lines from cmake's own make runs; cmake's per-target "Built target" lines are
# turned off at configure time, so a build prints its progress lines and an up-to-date build prints nothing.
MAKEFLAGS += --no-print-directory
CONFIGURE_FLAGS = -DCMAKE_TARGET_MESSAGES=OFF
# Configures quietly into the given build folder; cmake's report is kept in a log that is shown on failure.
define configure_into
	@mkdir -p $(1)
	@cmake -S . -B $(1) $(CONFIGURE_FLAGS) $(2) >$(1)/configure.log 2>&1 || { cat $(1)/configure.log; exit 1; }
endef

.PHONY: all deps configure build run test test-sanitize test-tsan demo bench bench-baseline bench-smoke fuzz deb clean web web-serve test-web

# Seconds each fuzz target runs for in 'make fuzz'.
SECONDS ?= 60

all: build

deps:
	@scripts/install-deps

configure: deps
	$(call configure_into,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Plays the game in a window, from a working folder holding its texture files. Builds only what playing needs
# (the game, its translations, qmd-tool and the texture files it paints) and quorvane-replay, which the README
# uses next; the tests and benchmarks wait for 'make test'.
run: configure
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the game window on; try 'make demo' for a headless scripted run."; \
	  exit 1; \
	fi
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane quorvane-replay qmd-tool qv_game_files
	@mkdir -p $(GAME_DIR)
	@if [ -x $(BUILD)/qmd-tool ] && [ ! -f $(GAME_DIR)/t.qmd ]; then $(BUILD)/qmd-tool make-assets $(GAME_DIR) >/dev/null; fi
	@cd $(GAME_DIR) && $(abspath $(BUILD))/quorvane

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	$(call configure_into,$(BUILD)-sanitize,-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF)
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The software device's tests (worker threads, flush points, every thread count) under ThreadSanitizer.
DEVICE_TESTS = Counts/ThreadsTest.*:Counts/WorkerThreads.*:VectorPaths/*:CoarseDepth/*:RenderTest.*:Objects*
test-tsan:
	@scripts/install-deps --tsan
	@cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target qv_tests_platform
	@cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ./tests/qv_tests_platform --gtest_filter='$(DEVICE_TESTS)' --gtest_brief=1

# Replays the bundled script headless and writes captured frames, the trace and a contact sheet into demo/.
demo: build
	@tools/replay/demo.sh $(BUILD) demo

# Benchmarks: every area's own, then ours beside the peers a user would pick instead, as one table and
# $(BUILD)/bench/results.json, ending with the rows that moved the wrong way against bench/baseline.json by more
# than the run's own spread. The peers (stb, libsquish, OSMesa) are installed for this alone.
bench:
	@scripts/install-deps --bench
	$(call configure_into,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/bench $(BUILD)

# The same run as 'make bench', whose figures then become the committed baseline bench/baseline.json: only this
# target rewrites it, so a figure that got worse stays named by every 'make bench' until someone accepts it here.
bench-baseline:
	@scripts/install-deps --bench
	$(call configure_into,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/bench --write-baseline $(BUILD)

# The same benchmarks once each at a tiny size: they keep building and running (CI never judges times).
bench-smoke:
	@scripts/install-deps --bench
	$(call configure_into,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/bench --smoke $(BUILD)

# Every fuzz target (libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer) for SECONDS seconds.
fuzz:
	@scripts/install-deps --fuzz
	@mkdir -p $(BUILD)-fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(CONFIGURE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
	  -DQV_SANITIZE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >$(BUILD)-fuzz/configure.log 2>&1 \
	  || { cat $(BUILD)-fuzz/configure.log; exit 1; }
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target qv_fuzz_all qmd-tool
	@JOBS=$(JOBS) scripts/run-fuzz $(BUILD)-fuzz $(SECONDS)

# Debian packages in the games layout: quorvane (launcher in /usr/games, files in /usr/share/games/quorvane)
# and quorvane-tools (qmd-tool and quorvane-replay in /usr/bin), built with Debian's hardening flags in their
# own folder, then checked with lintian and appstreamcli.
DEB_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
  -DCMAKE_INSTALL_DATADIR=share/games -DQV_TOOLS_BINDIR=bin -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
DEB_MAINTAINER = $(if $(DEBEMAIL),-DQV_PACKAGE_MAINTAINER="$(or $(DEBFULLNAME),Quorvane developers) <$(DEBEMAIL)>")
deb:
	@scripts/install-deps --deb
	@mkdir -p $(BUILD)-deb
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(BUILD)-deb $(CONFIGURE_FLAGS) $(DEB_FLAGS) $(DEB_MAINTAINER) >$(BUILD)-deb/configure.log 2>&1 \
	  || { cat $(BUILD)-deb/configure.log; exit 1; }
	@cmake --build $(BUILD)-deb -j $(JOBS)
	@rm -f $(BUILD)-deb/quorvane_*.deb $(BUILD)-deb/quorvane-tools_*.deb
	@cd $(BUILD)-deb && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@scripts/check-deb $(BUILD)-deb/quorvane_*.deb $(BUILD)-deb/quorvane-tools_*.deb


# The browser build: three builds of the page's game (WebAssembly baseline in build-web/, SIMD in build-web-simd/,
# SIMD and threads in build-web-threads/), quorvane-replay for node in each, and the folder to publish,
# build-web/site/: only the files the page loads, each also gzip- (and Brotli-) compressed.
WEB_BUILD ?= build-web
WEB_LIBS ?= build-web-libs
WEB_PORT ?= 18180
WEB_TARGETS = quorvane quorvane-replay qv_web_bench_frame
export NODE_PATH ?= /usr/share/nodejs
define web_build
	@emcmake cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release -DQV_WEB_LIBS=$(abspath $(WEB_LIBS)) $(2) >/dev/null
	@cmake --build $(1) -j $(JOBS) $(3) -- --no-print-directory
endef
web:
	@scripts/install-deps --web
	@JOBS=$(JOBS) scripts/build-web-libs $(WEB_LIBS)
	$(call web_build,$(WEB_BUILD),,)
	$(call web_build,$(WEB_BUILD)-simd,-DQV_WEB_SIMD=ON,--target $(WEB_TARGETS))
	$(call web_build,$(WEB_BUILD)-threads,-DQV_WEB_SIMD=ON -DQV_WEB_THREADS=ON,--target $(WEB_TARGETS))
	@scripts/web-site $(WEB_BUILD) $(WEB_BUILD)-simd $(WEB_BUILD)-threads $(WEB_BUILD)/site
	@echo "make web: $(WEB_BUILD)/site/ (serve it with 'make web-serve')"

# Serves the site on this machine only, with its compressed files and the headers that let it use threads:
# http://127.0.0.1:$(WEB_PORT)/
web-serve: web
	@scripts/web-serve --port $(WEB_PORT) $(WEB_BUILD)/site

# The web build's checks: each build's WebAssembly replay (the threaded one at several thread counts) against the
# native traces and pictures, then the page in headless Chromium.
test-web: build web
	@tests/web/replay_trace_equal.sh $(BUILD) $(WEB_BUILD)
	@tests/web/replay_trace_equal.sh $(BUILD) $(WEB_BUILD)-simd
	@tests/web/replay_trace_equal.sh $(BUILD) $(WEB_BUILD)-threads
	@/usr/bin/python3 tests/web/page_test.py --site $(WEB_BUILD)/site --native $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-tsan $(BUILD)-deb $(WEB_BUILD) $(WEB_BUILD)-simd \
	  $(WEB_BUILD)-threads
