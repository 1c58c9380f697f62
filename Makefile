# make run   - set up, build and start Orvix on the virtual bridge
# make test  - set up, build and run every test
# make package - set up, build and make the Debian package build/orvix_VERSION_ARCH.deb
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build run test package bench sanitize fuzz fuzz-deep format-check clean

setup:
	@bash tools/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/src/gui/orvix ] && { [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; }; then \
	  $(BUILD)/src/gui/orvix --sim --device KV2; \
	else \
	  $(BUILD)/src/cli/orvix-cli monitor --sim --seconds 10; \
	fi

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/orvix_bench

sanitize: setup
	cmake -S . -B build-asan -G Ninja -DORVIX_SANITIZE=ON -DORVIX_GUI=OFF -DORVIX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Fuzz every parser of outside input for SECONDS seconds a target (tools/fuzz.sh).
SECONDS_PER_TARGET = $(if $(SECONDS),$(SECONDS),20)
fuzz: setup
	bash tools/fuzz.sh $(SECONDS_PER_TARGET) $(TARGETS)

# The deep run: ten minutes a target, then on to ten million inputs (at most 30 minutes).
fuzz-deep: setup
	bash tools/fuzz_deep.sh $(TARGETS)

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) build-asan build-fuzz
