# The few commands a newcomer types. Everything else is a CMake preset.
PRESET ?= release
JOBS ?= $(shell nproc)
PACKAGES := cmake make g++ clang libclang-rt-14-dev binutils pkg-config libgtest-dev libgmock-dev \
            libsndfile1-dev libsoxr-dev libcli11-dev nlohmann-json3-dev libbenchmark-dev lv2-dev liblilv-dev lilv-utils sordi \
            libcairo2-dev libx11-dev fonts-dejavu-core xvfb xauth jalv jackd2 libqt5x11extras5

.PHONY: all deps build test demo bench tsan fuzz i386 aarch64 portable win64 install uninstall \
        package package-aarch64 dist mutants web serve web-test web-bench \
        format format-check clean

all: build

deps:
	@sh tools/ensure-packages.sh $(PACKAGES)

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Ten seconds of white noise through program 0; a spectrogram too when sox is
# there. Builds only the module and plughost, so the first sound comes soon.
demo: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS) --target zur plughost
	./build/plughost render build/zur.so --program 0 -o build/demo.wav
	@if command -v sox >/dev/null 2>&1; then \
	  sox -V1 build/demo.wav -n remix 1 spectrogram -x 1000 -y 400 \
	    -t "ZUR, program 0: white noise through the swept 4-pole filter" -o build/demo.png && \
	  echo "spectrogram: build/demo.png"; \
	else echo "(install sox for a spectrogram: sudo apt-get install -y sox)"; fi

# Speed of every case against the limit of the recursion, with the ratio table.
# Short repetitions of all cases in random order; each case counts its fastest.
bench: build
	./build/zur_bench --benchmark_repetitions=25 --benchmark_min_time=0.03 \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

# The audio and control threads at once, under ThreadSanitizer.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Replays the committed corpus, then fuzzes for FUZZ_SECONDS (new inputs go
# to a scratch folder, not into the repository).
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./build-fuzz/fuzz_host_calls fuzz/corpus/*
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus && cp fuzz/corpus/* build-fuzz/corpus/
	./build-fuzz/fuzz_host_calls -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus

# The 32-bit x86 build, every test run under qemu-i386.
I386_PACKAGES := g++-multilib qemu-user
i386:
	@sh tools/ensure-packages.sh $(PACKAGES) $(I386_PACKAGES)
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(JOBS)

# The 64-bit ARM module, LV2 bundle, plughost and tests, cross-compiled with
# clang and run under qemu-aarch64. Its packages live beside i386's multilib
# ones; plughost's libsndfile is Debian's arm64 package (multiarch).
AARCH64_PACKAGES := clang lld libstdc++-12-dev-arm64-cross qemu-user
AARCH64_TARGET_PACKAGES := libsndfile1-dev libsoxr-dev
aarch64:
	@sh tools/ensure-packages.sh $(PACKAGES) $(AARCH64_PACKAGES)
	@sh tools/ensure-arm64-packages.sh $(AARCH64_TARGET_PACKAGES)
	cmake --preset aarch64
	cmake --build --preset aarch64 -j $(JOBS)
	ctest --preset aarch64 -j $(JOBS)

# build-aarch64/zur_<version>_arm64.deb: the module, the LV2 bundle and plughost.
package-aarch64: aarch64
	@sh tools/ensure-packages.sh dpkg-dev lintian
	cd build-aarch64 && cpack -G DEB
	sh tools/package-check-aarch64.sh

# The x86-64 build with the portable limiter that ARM builds, held to the
# same committed output digests as every other build.
portable: deps
	cmake --preset portable
	cmake --build --preset portable -j $(JOBS)
	ctest --preset portable -j $(JOBS)

# The Windows x64 DLL, and the host-level tests as a Windows program under Wine
# (in a Wine prefix of its own inside the build folder).
WIN64_PACKAGES := g++-mingw-w64-x86-64-posix wine64 wine
win64: export WINEPREFIX = $(CURDIR)/build-win64/wineprefix
win64: export WINEDEBUG = -all
win64:
	@sh tools/ensure-packages.sh $(PACKAGES) $(WIN64_PACKAGES)
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)
	ctest --preset win64

# Installs under PREFIX (and DESTDIR, for staging): the module in
# PREFIX/lib/zur, the LV2 bundle in PREFIX/lib/lv2/zur.lv2, plughost in
# PREFIX/bin with its manual page and bash completion.
PREFIX ?= /usr/local
# The existing build is installed as it is, without configuring or building
# again (so `sudo make install` leaves a user's build folder alone), unless
# there is none or a source is newer than it.
STALE = $(shell test -f build/CMakeCache.txt -a -f build/zur.so && \
          find effect host plughost lv2 cmake CMakeLists.txt CHANGELOG.md -newer build/zur.so \
          -type f 2>/dev/null | head -n 1 || echo none)
install:
	@if [ -n "$(STALE)" ]; then $(MAKE) --no-print-directory build; fi
	DESTDIR="$(DESTDIR)" sh tools/install.sh build "$(PREFIX)"

# Removes exactly what install puts there with the same PREFIX and DESTDIR,
# and the folders install created, once empty. Builds nothing.
uninstall:
	@test -f build/CMakeCache.txt || { echo "make uninstall: build/ holds no build to list what install put there; run make first" >&2; exit 1; }
	DESTDIR="$(DESTDIR)" sh tools/uninstall.sh build "$(PREFIX)"

# build/zur_<version>_<arch>.deb, with the same files under /usr.
package: build
	@sh tools/ensure-packages.sh dpkg-dev lintian
	cd build && cpack -G DEB

# build/zur-<version>-windows-x64.zip: the Windows module and a text for its
# users (`make win64` tests the module).
dist:
	@sh tools/ensure-packages.sh $(PACKAGES) $(WIN64_PACKAGES)
	cmake --preset win64
	cmake --build --preset win64 --target dist

# The browser: build/web/ holds the page, the effect as WebAssembly and the
# Web Audio Module (build/web/wam/). Debian's emscripten finds its optimiser's
# node modules in /usr/share/nodejs.
WEB_PACKAGES := emscripten
web: export NODE_PATH = /usr/share/nodejs
web:
	@sh tools/ensure-packages.sh cmake make $(WEB_PACKAGES)
	@sh tools/npm-packages.sh web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

# Serves the page on http://127.0.0.1:8000 (localhost is a secure context,
# which an AudioWorklet needs).
serve: web
	@node web/serve.mjs 8000

# The page and the Web Audio Module in headless chromium, against plughost's
# rendering of the same input.
web-test: web build
	@sh tools/ensure-packages.sh chromium
	@node -e 'process.exit(Number(process.versions.node.split(".")[0]) < 20 ? 1 : 0)' || \
	  { echo "make web-test: playwright-core needs Node.js 20 or later; this is $$(node --version)" >&2; exit 1; }
	cd web && node --test tests/

# Frames per second of the WebAssembly effect in node, beside the native
# module's in plughost bench, both in 128-frame blocks.
web-bench: web build
	node web/bench.mjs

# A mutation run: small changes to the sources, each built and tested in
# build-mutants/ (JavaScript ones by the browser tests); prints the
# survivors. A tool for finding weak tests, not a gate (MUTANTS=0 tries all
# of them, for hours). SINCE=REV draws from the files changed since REV.
MUTANTS ?= 40
SINCE ?=
mutants: deps
	python3 tools/mutants.py --sample $(MUTANTS) $(if $(SINCE),--since $(SINCE))

SOURCES = $(shell git ls-files '*.cpp' '*.h')

format:
	clang-format -i $(SOURCES)

format-check:
	clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf build build-*
