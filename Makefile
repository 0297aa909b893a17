# VEXA Desktop — the two everyday commands are `make run` and `make test`.
#
# Two builds, each in a folder of its own:
#   $(BUILD)          the test build: the test overrides compiled in (VEXA_SERVICE_BASE,
#                     VEXA_EXTRA_CA), for `make build`, `make test`, `make demo` and `make bench`
#   $(RELEASE_BUILD)  the release build that `make run` makes and starts: the overrides compiled out
BUILD ?= build
RELEASE_BUILD ?= build-release
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build release run test demo bench screens clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DVEXA_TEST_OVERRIDES=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, in its release configuration.
release: deps
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DVEXA_TEST_OVERRIDES=OFF -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target vexa_launcher

run: release
	@if [ "$$(id -u)" -eq 0 ]; then \
	  echo "make run: running as root, so the web engine's sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)"; \
	  export QTWEBENGINE_DISABLE_SANDBOX=1; \
	fi; \
	if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found, starting the program under xvfb-run"; \
	  xvfb-run -a -s "-screen 0 1600x1000x24" $(RELEASE_BUILD)/vexa-desktop; \
	else \
	  $(RELEASE_BUILD)/vexa-desktop; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The program against the fake service, with settings of its own (scripts/demo).
demo: build
	@bash scripts/demo $(BUILD)

# A picture of every screen, in English and Chinese, against the fake service,
# into $(BUILD)/screens/, and of the two panels as the screen shows them; fails
# on a page's script error or policy refusal, or a panel not drawn on the screen.
screens: build
	@xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node tests/pages/screens.mjs $(BUILD)

bench: build
	@for b in bench/*/run; do echo "== $$b"; bash $$b $(BUILD) || exit 1; done

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)
