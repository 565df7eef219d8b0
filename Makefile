# Two entry points: `make run` (demo forum + window) and `make test`.
BUILD ?= build
# As many jobs as the machine has cores (JOBS=N for another number).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# WERROR=ON (CI) turns every compiler warning into an error.
WERROR ?= OFF

.PHONY: deps build run test test-sanitize fuzz-smoke fuzz bench screenshot package install clean windows windows-setup test-windows

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQH_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: build
	CAPTCHA="$(CAPTCHA)" QUESTION="$(QUESTION)" sh scripts/run-demo.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# The Windows programs, cross-built with MinGW-w64, in a folder that runs on
# Windows as it is (build-win/qinghe-checkin).
windows:
	sh scripts/windows-build.sh build-win

# The unit tests cross-built and run under Wine on an Xvfb display.
test-windows:
	sh scripts/windows-test.sh build-win

# Its setup program (NSIS, per user) and a portable .zip of the same folder.
windows-setup:
	SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" SIGN_PASS="$(SIGN_PASS)" sh scripts/windows-setup.sh build-win

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Every fuzz target for a few seconds (CI); `make fuzz FUZZ_SECONDS=600` for a long run.
FUZZ_SECONDS ?= 5
fuzz-smoke: deps
	sh fuzz/smoke.sh 5

fuzz: deps
	sh fuzz/smoke.sh $(FUZZ_SECONDS)

# A Debian package (build/qinghe-checkin_<version>_<arch>.deb), its
# dependencies from dpkg-shlibdeps.
package: build
	cd $(BUILD) && cpack -G DEB
	@sh scripts/package-sizes.sh $(BUILD)

# Installs under PREFIX (default /usr/local); DESTDIR works as usual.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

bench: build
	$(BUILD)/bench/benchmarks
	$(BUILD)/bench/midnight_latency 10
	sh bench/startup_idle.sh $(BUILD) 7 10
	sh bench/command_walltime.sh $(BUILD) 21

screenshot: build
	sh scripts/screenshot.sh $(BUILD)

clean:
	rm -rf $(BUILD)
