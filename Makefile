# Front for the two builds. `make test` and `make demo` install what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
GEN     := -G Ninja
LINUX   := $(BUILD)/linux
ASAN    := $(BUILD)/linux-asan
TSAN    := $(BUILD)/linux-tsan
WINDOWS := $(BUILD)/windows
BENCH   := $(BUILD)/bench

.PHONY: all deps linux asan tsan windows test test-linux test-asan test-tsan test-windows bench bench-windows demo soak fuzz clean

all: linux windows

deps:
	@scripts/deps.sh test

$(LINUX)/build.ninja:
	cmake -S . -B $(LINUX) $(GEN) -DQV_BENCH=ON
$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) $(GEN) -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
$(TSAN)/build.ninja:
	cmake -S . -B $(TSAN) $(GEN) -DQV_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
$(WINDOWS)/build.ninja:
	cmake -S . -B $(WINDOWS) $(GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake

# The native build also compiles every benchmark, so the benchmark build never rots.
linux: $(LINUX)/build.ninja
	cmake --build $(LINUX) -j $(JOBS)
asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
tsan: $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS)
windows: $(WINDOWS)/build.ninja
	cmake --build $(WINDOWS) -j $(JOBS)

test-linux: linux
	cd $(LINUX) && ctest -j $(JOBS) --output-on-failure
test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure
# The thread sanitizer runs the tests that exercise the libraries' locks.
test-tsan: tsan
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest -j $(JOBS) --output-on-failure -L threads
# The benchmark programs of the Windows build, under Wine.
bench-windows: windows
	scripts/wine-session.sh $(WINDOWS) sh -c '"$$QV_WINE" $(WINDOWS)/bin/bench_frame_loop.exe'
	scripts/wine-session.sh $(WINDOWS) sh -c '"$$QV_WINE" $(WINDOWS)/bin/bench_face_path.exe $(CURDIR)/sim/scenes/two_faces.json'
	scripts/wine-session.sh $(WINDOWS) sh -c '"$$QV_WINE" $(WINDOWS)/bin/bench_face_feeder.exe'
# The DLL's heap allocations per statistics frame in camsim's steady state: the DLL is
# relinked with its allocation counter for the run, and without it after.
	cmake -S . -B $(WINDOWS) -DQV_ALLOC_COUNT=ON >/dev/null && cmake --build $(WINDOWS) -j $(JOBS) --target camsim
	scripts/wine-session.sh $(WINDOWS) sh -c '"$$QV_WINE" $(WINDOWS)/bin/camsim.exe --frames 300 2>/dev/null | \
	  grep -E "OnStatisticsEvent over|heap allocations|VemorCameraPlugin64.dll\+"'
	cmake -S . -B $(WINDOWS) -DQV_ALLOC_COUNT=OFF >/dev/null
# Wine's own wineserver now and then crashes in a long run and leaves the tests it was serving
# waiting until their time-out (it restarts for the next ones): a failed test runs once more, and
# only a second failure fails the run.
test-windows: windows
	scripts/wine-session.sh $(WINDOWS) sh -c 'cd $(WINDOWS) && { ctest -j 4 --output-on-failure || \
	  { echo "test-windows: running the failed tests once more"; ctest --rerun-failed --output-on-failure; }; }'

test: deps
	$(MAKE) --no-print-directory test-linux
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory test-windows

bench:
	@scripts/deps.sh bench
	cmake -S . -B $(BENCH) $(GEN) -DQV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS)
	@while read -r b; do [ -n "$$b" ] || continue; echo "== $$b"; $(BENCH)/bin/$$b || exit 1; done < $(BENCH)/bench_list.txt

# Only camsim and what it loads: the tests are not built for the demo.
demo: deps $(WINDOWS)/build.ninja
	cmake --build $(WINDOWS) -j $(JOBS) --target camsim
	scripts/wine-session.sh $(WINDOWS) scripts/demo.sh $(WINDOWS)

# A long camera session, not part of `make test`: fails when memory or handles grow
# (`make soak SOAK_SECONDS=300` for a shorter try; at least 180).
SOAK_SECONDS ?= 1800
soak: deps $(WINDOWS)/build.ninja
	cmake --build $(WINDOWS) -j $(JOBS) --target camsim
	scripts/wine-session.sh $(WINDOWS) scripts/soak.sh $(WINDOWS) $(SOAK_SECONDS)

# `make fuzz SECONDS=600` runs each harness longer.
SECONDS ?= 30
fuzz:
	@scripts/deps.sh test
	scripts/fuzz.sh $(SECONDS)

clean:
	rm -rf $(BUILD)
