# The two front doors: `make demo` runs the program on the simulated board,
# `make test` builds everything (host and armhf) and runs every test.
# Both install what is missing from Debian's packages first.

JOBS ?= $(shell nproc)
BOARD ?= build/demo-board
# The core the demo's FPGA holds at power-on.
DEMO_CORE ?= demo/menu.rbf

.PHONY: all deps host armhf fuzz bench test test-host test-armhf fuzz-run bench-run demo demo-fresh clean

all: host

deps:
	@sh tools/install-deps.sh

host: deps
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

armhf: deps
	cmake --preset armhf
	cmake --build --preset armhf -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

test-host: host
	ctest --preset host -j $(JOBS)

test-armhf: armhf
	ctest --preset armhf -j $(JOBS)

fuzz-run: fuzz
	sh tools/run-fuzzers.sh build/fuzz

bench-run: bench
	sh tools/run-benchmarks.sh build/bench

test: test-host test-armhf fuzz-run bench

# The demo board keeps its SD card and settings from one run to the next,
# as a board does; `make demo-fresh` starts it over from demo/.
demo: host
	@if [ -d "$(BOARD)/media/fat" ]; then \
	  echo "build/host/sim/ostrel-sim --board $(BOARD) --core $(DEMO_CORE)"; \
	  build/host/sim/ostrel-sim --board "$(BOARD)" --core "$(DEMO_CORE)"; \
	else \
	  echo "build/host/sim/ostrel-sim --root demo --board $(BOARD) --core $(DEMO_CORE)"; \
	  build/host/sim/ostrel-sim --root demo --board "$(BOARD)" --core "$(DEMO_CORE)"; \
	fi

demo-fresh: host
	build/host/sim/ostrel-sim --root demo --board "$(BOARD)" --core "$(DEMO_CORE)"

clean:
	rm -rf build
