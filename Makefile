# VEXA Desktop — the two everyday commands are `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test demo bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found, starting the program under xvfb-run"; \
	  xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD)/vexa-desktop; \
	else \
	  $(BUILD)/vexa-desktop; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The program against the fake service, with settings of its own (scripts/demo).
demo: build
	@bash scripts/demo $(BUILD)

bench: build
	@for b in bench/*/run; do echo "== $$b"; bash $$b $(BUILD) || exit 1; done

clean:
	rm -rf $(BUILD)
