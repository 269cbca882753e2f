# The project's user commands. Each one installs what is missing, configures and builds first.
BUILD ?= build
JOBS ?= $(shell nproc)
GAME_DIR ?= $(BUILD)/game

.PHONY: all deps configure build run test test-sanitize demo bench bench-smoke fuzz clean web web-serve test-web

# Seconds each fuzz target runs for in 'make fuzz'.
SECONDS ?= 60

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Plays the game in a window, from a working folder holding its texture files.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the game window on; try 'make demo' for a headless scripted run."; \
	  exit 1; \
	fi
	@mkdir -p $(GAME_DIR)
	@if [ -x $(BUILD)/qmd-tool ] && [ ! -f $(GAME_DIR)/t.qmd ]; then $(BUILD)/qmd-tool make-assets $(GAME_DIR) >/dev/null; fi
	@cd $(GAME_DIR) && $(abspath $(BUILD))/quorvane

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Replays the bundled script headless and writes captured frames, the trace and a contact sheet into demo/.
demo: build
	@tools/replay/demo.sh $(BUILD) demo

# Benchmarks: every area's own, then ours beside the peers a user would pick instead, as one table and
# $(BUILD)/bench/results.json. The peers (stb, libsquish, OSMesa) are installed for this alone.
bench:
	@scripts/install-deps --bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/bench $(BUILD)

# The same benchmarks once each at a tiny size: they keep building and running (CI never judges times).
bench-smoke:
	@scripts/install-deps --bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/bench --smoke $(BUILD)

# Every fuzz target (libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer) for SECONDS seconds.
fuzz:
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_SANITIZE=ON \
	  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target qv_fuzz_all qmd-tool
	@scripts/run-fuzz $(BUILD)-fuzz $(SECONDS)

# The browser build: build-web/quorvane.html with its .js, .wasm and .data, and quorvane-replay for node.
WEB_BUILD ?= build-web
WEB_LIBS ?= build-web-libs
WEB_PORT ?= 18180
export NODE_PATH ?= /usr/share/nodejs
# The page loads simd/ (the same game built for WebAssembly SIMD) where the browser has it.
web:
	@scripts/install-deps --web
	@JOBS=$(JOBS) scripts/build-web-libs $(WEB_LIBS)
	@emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DQV_WEB_LIBS=$(abspath $(WEB_LIBS)) >/dev/null
	@cmake --build $(WEB_BUILD) -j $(JOBS) -- --no-print-directory
	@emcmake cmake -S . -B $(WEB_BUILD)-simd -DCMAKE_BUILD_TYPE=Release -DQV_WEB_LIBS=$(abspath $(WEB_LIBS)) \
	  -DQV_WEB_SIMD=ON >/dev/null
	@cmake --build $(WEB_BUILD)-simd -j $(JOBS) --target quorvane quorvane-replay qv_web_bench_frame -- --no-print-directory
	@mkdir -p $(WEB_BUILD)/simd
	@cp $(WEB_BUILD)-simd/quorvane.js $(WEB_BUILD)-simd/quorvane.wasm $(WEB_BUILD)-simd/quorvane.data $(WEB_BUILD)/simd/
	@echo "make web: $(WEB_BUILD)/quorvane.html (serve it with 'make web-serve')"

# Serves the page on this machine only: http://127.0.0.1:$(WEB_PORT)/quorvane.html
web-serve: web
	@echo "Quorvane at http://127.0.0.1:$(WEB_PORT)/quorvane.html (Ctrl+C stops)"
	@cd $(WEB_BUILD) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The web build's checks: the WebAssembly replay's traces against the native ones, then the page in
# headless Chromium.
test-web: build web
	@tests/web/replay_trace_equal.sh $(BUILD) $(WEB_BUILD)
	@tests/web/replay_trace_equal.sh $(BUILD) $(WEB_BUILD)-simd
	@/usr/bin/python3 tests/web/page_test.py --build $(WEB_BUILD) --native $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(WEB_BUILD) $(WEB_BUILD)-simd
