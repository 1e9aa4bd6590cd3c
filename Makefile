# Front door of the build: `make run` starts the engine, `make test` runs
# every test. The real build is CMake with Ninja; these targets only drive it.
BUILD ?= build
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# ON in continuous integration (.ci/run): compiler warnings fail the build.
WERROR ?= OFF

.PHONY: all deps configure build run run-server test test-sanitize test-tsan fuzz-build fuzz-smoke bench bench-server bench-cluster windows32 windows64 test-windows clean python-wheel

# Installs whatever Debian packages are missing (nothing when all are there).
deps:
	@./scripts/install-deps

all: build

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMOR_WERROR=$(WERROR) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# A chat in the terminal with the bundled demo brain, or with BRAIN=file.vlf.
# Builds only what the chat needs: the program and its library, not the
# tests (the demo's database is in examples/demo/lorewell/).
run: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target velmor_cli
	$(BUILD)/velmor chat $(BRAIN)

# The demo brain served over HTTP with its chat page (PORT=8080 by
# default; sessions are kept in $(BUILD)/demo-sessions across restarts).
# Builds only what the server needs: the program with its library.
PORT ?= 8080
run-server: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target velmor_cli
	$(BUILD)/velmor serve --port $(PORT) --sessions $(BUILD)/demo-sessions \
	  examples/demo/demo.vlf

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Python wheel with the library inside, tagged for this platform:
# `pip install $(BUILD)/python/velmor-*.whl` installs it offline.
python-wheel: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target velmor_python_wheel

# The whole suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer; any finding fails the run.
SAN_BUILD ?= build-sanitize
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_WERROR=$(WERROR) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The tests of conversations on many threads at once (one shared model read
# by all of them, the handles' locks, the volition timers) under
# ThreadSanitizer; any report fails the run. Only the tests that start
# threads are built and run: the rest of the suite is single-threaded.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= SharedModel|ModelApi|ModelRecords|Volition|VolitionRace|BrainApi
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TSAN=ON -DVELMOR_WERROR=$(WERROR) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velmor_tests velmor_api_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# Fuzzing with libFuzzer: every target for FUZZ_SECONDS on a scratch copy
# of its seed corpus (the committed corpus only grows by hand).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = script_reader_fuzz expand_fuzz conversation_fuzz round_trip_fuzz snapshot_fuzz index_differential_fuzz lint_differential_fuzz lsp_reader_fuzz shared_model_fuzz record_fuzz
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMOR_FUZZ=ON -DVELMOR_BUILD_TESTS=OFF -DVELMOR_WERROR=$(WERROR) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  work=$$(mktemp -d); cp -r fuzz/corpus/$${t%_fuzz}/. $$work/; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  mkdir -p $(CURDIR)/fuzz-artifacts; \
	  (cd $$work && $(CURDIR)/$(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -artifact_prefix=$(CURDIR)/fuzz-artifacts/$$t- \
	    -rss_limit_mb=2048 -print_final_stats=1 $$work >$$work/log.txt 2>&1) \
	    || { tail -n 60 $$work/log.txt; rm -rf $$work; exit 1; }; \
	  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov:' $$work/log.txt | tail -n 3; \
	  rm -rf $$work; \
	done

# The reply benchmarks, three runs, their table written into the README's
# performance section (bench/readme_table.py); every other benchmark is
# run by calling build-release/bench/velmor_bench itself.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmor_bench
	/usr/bin/python3 bench/readme_table.py ./$(BENCH_BUILD)/bench/velmor_bench README.md

# The server's load test, in release mode (a benchmark, not part of make
# test): the demo brain in memory, with durable turns, and with 1,000 slow
# clients attached; a brain of 10,000 patterns with 2,000 sessions; one of
# 100,000 patterns (its first answer, 10,000 live sessions); the server's own cost per
# turn (one client, against the same replies timed in-process); then
# memory without glibc's per-thread caches. Every run is bounded in time.
LOAD = ./$(BENCH_BUILD)/bench/server_load/velmor_server_load --velmor $(BENCH_BUILD)/velmor
DEMO_LOAD = $(LOAD) --brain examples/demo/demo.vlf --db $(BENCH_BUILD)/examples/demo/lorewell
# Each client has an address of its own; session creation and the
# per-session rate are what the load is made of, so they are not limited.
LOAD_SERVER = --create-rate 0 --rate 0
# Every client waits for its answer before it sends again, so C clients
# drive at most C / latency turns a second (64 at a durable turn's ~1.3 ms:
# under 50,000): the demo's throughput runs use 192 (more only queue for
# the 64 workers), and the in-memory run shows what this client can drive.
DEMO_RUN = --clients 192 --turns 40
bench-server: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmor_cli velmor_demo_lorewell velmor_server_load
	@rm -rf $(BENCH_BUILD)/load-sessions; mkdir -p $(BENCH_BUILD)/load-sessions
	@echo "== the demo, sessions in memory"
	$(DEMO_LOAD) $(DEMO_RUN) -- $(LOAD_SERVER)
	@echo "== the demo, durable turns (--sessions: every turn flushed to disk before its reply)"
	$(DEMO_LOAD) $(DEMO_RUN) -- $(LOAD_SERVER) --sessions $(BENCH_BUILD)/load-sessions/a
	@echo "== the demo, durable turns, 1,000 slowloris connections attached"
	$(DEMO_LOAD) $(DEMO_RUN) --slow 1000 -- $(LOAD_SERVER) --sessions $(BENCH_BUILD)/load-sessions/b
	@echo "== the server's own cost: one client, the same replies timed in-process"
	$(DEMO_LOAD) --clients 1 --sessions 200 --engine 2000 -- $(LOAD_SERVER)
	@echo "== a brain of 10,000 patterns, 2,000 sessions conversing over its one model (compare the demo's turns/s)"
	./$(BENCH_BUILD)/bench/server_load/velmor_server_load --keyword-brain 10000 $(BENCH_BUILD)/load-sessions/keywords10k.vlf
	$(LOAD) --brain $(BENCH_BUILD)/load-sessions/keywords10k.vlf --inputs keywords:10000 --sessions 2000 --clients 192 --turns 20 -- $(LOAD_SERVER) --max-live 2000
	@echo "== a brain of 100,000 patterns: its first answer, and 10,000 sessions live at once"
	./$(BENCH_BUILD)/bench/server_load/velmor_server_load --keyword-brain 100000 $(BENCH_BUILD)/load-sessions/keywords.vlf
	$(LOAD) --brain $(BENCH_BUILD)/load-sessions/keywords.vlf --inputs keywords --sessions 10000 --turns 4 -- $(LOAD_SERVER) --max-live 10000
	$(LOAD) --brain $(BENCH_BUILD)/load-sessions/keywords.vlf --inputs keywords --sessions 20 --turns 20 --clients 1 --engine 400 -- $(LOAD_SERVER)
	@echo "== the demo again without glibc's per-thread malloc caches (what the memory left after deletes is):"
	GLIBC_TUNABLES=glibc.malloc.tcache_count=0 $(DEMO_LOAD) -- $(LOAD_SERVER)
	@rm -rf $(BENCH_BUILD)/load-sessions

# Several replicas over one Redis behind HAProxy, in release mode: turns/s
# and latency with 1, 2 and 4 replicas against one process, then failover
# after a SIGKILL (a benchmark, not part of make test; QUICK=1 for one short run).
bench-cluster: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmor_cli velmor_demo_lorewell velmor_server_load
	/usr/bin/python3 bench/cluster_load/cluster_bench.py --velmor $(BENCH_BUILD)/velmor \
	  --load $(BENCH_BUILD)/bench/server_load/velmor_server_load --db $(BENCH_BUILD)/examples/demo/lorewell $(if $(QUICK),--quick)

# The Windows DLLs and programs, cross-built with mingw-w64: velmor.dll (with
# its import library libvelmor.dll.a) and velmor.exe in build-win32 (the
# 32-bit __stdcall DLL of the classic hosts) and build-win64.
# `make test-windows` runs their tests under wine, headless.
# WIN_BUILD_TYPE=Release gives optimised DLLs; the tests build as `make test` does.
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64
WIN_BUILD_TYPE ?= Debug
WIN_TOOLCHAIN = cmake/windows/mingw-w64.cmake
windows32: deps
	cmake -S . -B $(WIN32_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(WIN_BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DVELMOR_WINDOWS_ARCH=i686 -DVELMOR_WERROR=$(WERROR)
	cmake --build $(WIN32_BUILD) -j $(JOBS)

windows64: deps
	cmake -S . -B $(WIN64_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(WIN_BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DVELMOR_WINDOWS_ARCH=x86_64 -DVELMOR_WERROR=$(WERROR)
	cmake --build $(WIN64_BUILD) -j $(JOBS)

test-windows: windows32 windows64
	cd $(WIN32_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(WIN64_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-ci $(BENCH_BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WIN32_BUILD) $(WIN64_BUILD)
