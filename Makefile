# Entry points for people and CI. `make test` sets up a fresh Debian 12 machine
# (packages, configure, build) and runs every test; it is safe to run again.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench sanitize tsan fuzz package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The component's tests (test_rtl, test_gdi, test_vcl, test_gif; not the UI
# tests, whose layer this build leaves out) once more with AddressSanitizer and
# UndefinedBehaviorSanitizer. CI runs this after `make test`.
SANITIZE_DIR ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKORVANE_SANITIZE=ON -DKORVANE_UI=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

# The tests that run threads (the runtime layer's threads, events and message
# queue; the painters, their stops from inside their own events and from
# outside, drawing that starts or stops painters, the clipboard while an
# animation plays, frames asked for from several threads at once, the
# optimiser's lock, separate images on eight threads and one image read,
# composed and drawn by eight threads at once, an image refusing changes while
# another thread composes it, gifkit convert decoding a video a frame ahead on
# a thread of its own, run as a TSan build) with ThreadSanitizer, five
# times over so that a race that needs an unlucky schedule has its chances.
# CI runs this after `make sanitize`.
TSAN_DIR ?= build-tsan
TSAN_REPEAT ?= 5
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-ffmpeg.supp
TSAN_GIF_TESTS = *Painter*:Drawing.*:ClipboardWhilePlaying.*:FrameCost.*:Optimizer.*:SharedImageThreads.*:WrongUse.*:Roundtrip.FramesCodedOnSeveralCores*:GifkitVideoThread.*:AnimationReducer.Bands*:-ComposeFrame.*

tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DKORVANE_TSAN=ON -DKORVANE_UI=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target test_rtl test_gif
	$(TSAN_ENV) $(TSAN_DIR)/tests/test_rtl --gtest_repeat=$(TSAN_REPEAT) --gtest_brief=1
	$(TSAN_ENV) $(TSAN_DIR)/tests/test_gif --gtest_repeat=$(TSAN_REPEAT) --gtest_brief=1 '--gtest_filter=$(TSAN_GIF_TESTS)'

# libFuzzer over the GIF reader (clang, ASan + UBSan), seeded with the shared
# corpus and the test data; new inputs gather in $(FUZZ_DIR)/corpus and
# findings in $(FUZZ_DIR)/findings. Then, as long again, over drawing on large
# screens (every frame composed and played under a drawing memory budget;
# inputs in $(FUZZ_DIR)/draw-corpus). Then, as long again, over the .ico, .bmp and
# metafile readers and the import of what they load into GIF images (inputs in
# $(FUZZ_DIR)/icon-corpus), and over each of them alone from seeds of its own
# format (fuzz/make-reader-seeds.py; inputs in $(FUZZ_DIR)/bmp-corpus,
# ico-corpus and metafile-corpus). FUZZ_JOBS runs that many fuzzers at once.
FUZZ_DIR ?= build-fuzz
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_MAX_LEN ?= 65536
FUZZ_SEEDS ?= $(abspath ../shared/corpus) $(abspath tests/data)
FUZZ_READERS ?= bmp ico metafile

fuzz: deps
	cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target gif_load_fuzzer gif_draw_fuzzer icon_load_fuzzer $(FUZZ_READERS:%=%_load_fuzzer) \
		raster_load_fuzzer
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings $(FUZZ_DIR)/icon-corpus $(FUZZ_READERS:%=$(FUZZ_DIR)/%-corpus)
	python3 fuzz/make-reader-seeds.py $(FUZZ_DIR)/seeds
	cd $(FUZZ_DIR) && ./gif_load_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
		-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) -artifact_prefix=findings/ -print_final_stats=1 -dict=$(abspath fuzz/gif.dict) \
		corpus $(foreach d,$(FUZZ_SEEDS),$(wildcard $(d)))
	mkdir -p $(FUZZ_DIR)/draw-corpus
	cd $(FUZZ_DIR) && ./gif_draw_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
		-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) -artifact_prefix=findings/ -print_final_stats=1 -dict=$(abspath fuzz/gif.dict) \
		draw-corpus $(foreach d,$(FUZZ_SEEDS),$(wildcard $(d)))
	cd $(FUZZ_DIR) && ./icon_load_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
		-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) -artifact_prefix=findings/ -print_final_stats=1 -dict=$(abspath fuzz/icon.dict) \
		icon-corpus
	set -e; cd $(FUZZ_DIR) && for reader in $(FUZZ_READERS); do \
		./$${reader}_load_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
		-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) -artifact_prefix=findings/ -print_final_stats=1 -dict=$(abspath fuzz/icon.dict) \
		$${reader}-corpus seeds/$${reader}; done
	sh fuzz/make-raster-seeds.sh $(FUZZ_DIR)/seeds/raster
	mkdir -p $(FUZZ_DIR)/raster-corpus
	cd $(FUZZ_DIR) && ./raster_load_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
		-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) -artifact_prefix=findings/ -print_final_stats=1 \
		raster-corpus seeds/raster

# Sets up, builds and starts korvane-training on the desktop session it runs in.
run: build
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "korvane-training needs a graphical desktop session, and there is none here (DISPLAY and" >&2; \
	  echo "WAYLAND_DISPLAY are both unset). Run 'make run' from a terminal inside your desktop, or start" >&2; \
	  echo "it on a virtual screen: scripts/run-with-display.sh $(BUILD_DIR)/app/korvane-training" >&2; \
	  exit 1; \
	fi
	$(BUILD_DIR)/app/korvane-training

# GIF decoding speed against giflib and stb_image (bench/decode_bench.cpp) in a
# Release build of its own: the generated photo, flat and screen-capture files
# (made once, in the build folder) and the shared corpus; then whole processes
# of gifkit info --json against a giflib program; then LoadFromFile against
# loading the same bytes from memory on the same files; then the peak memory
# and time of loading the largest corpus file and files of a million tiny
# frames (bench/gen_regimes.cpp --small-frames, made once into a folder of
# their own; one passes the reading limit); then encoding speed and size of our LZW and
# RLE encoders against giflib's encoder (bench/encode_bench.cpp) on the same
# files; then output size and whole-process time of gifkit optimize against
# gifsicle -O1/-O2/-O3 (bench/optimize_bench.cpp) on the corpus animations and
# generated cartoon and screen-capture animations (bench/gen_animations.cpp,
# made once into a folder of their own) and the screen-capture files above;
# then composed frames per second of the painter without a thread against
# Pillow (bench/PainterBench.cpp, bench/pillow_compose.py) on a synthetic
# animation, those cartoon and capture animations and the corpus animations,
# and frame bitmaps with masks of large stills; last, the stripped size of a
# program that only loads and composes (bench/load_compose.cpp, linked with
# --gc-sections) and the object files it takes most from (bench/size_bench.cpp).
BENCH_DIR ?= build-bench
BENCH_SECONDS ?= 0.4
BENCH_CORPUS_SECONDS ?= 0.02
BENCH_RUNS ?= 21
BENCH_OPTIMIZE_RUNS ?= 5
BENCH_PAINTER_RUNS ?= 5
BENCH_CORPUS ?= $(abspath ../shared/corpus)
# The program beside a plain WebKitGTK window (bench/app_bench.sh, bench/PlainWebView.cpp):
# start to the home page's first paint and the memory at rest with the page and a
# playing video, medians of BENCH_APP_RUNS starts each, on a virtual display; in a
# build of its own with the UI layer.
BENCH_APP_DIR ?= build-bench-app
BENCH_APP_RUNS ?= 7

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_UI=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench_decode bench_encode gen_regimes decode_giflib_info gifkit bench_dither bench_painter bench_reduce \
		gen_animations bench_optimize load_compose bench_size
	mkdir -p $(BENCH_DIR)/bench-files
	[ -f $(BENCH_DIR)/bench-files/screen-3.gif ] || $(BENCH_DIR)/bench/gen_regimes $(BENCH_DIR)/bench-files
	mkdir -p $(BENCH_DIR)/optimize-files
	[ -f $(BENCH_DIR)/optimize-files/capture-3.gif ] || $(BENCH_DIR)/bench/gen_animations $(BENCH_DIR)/optimize-files
	$(BENCH_DIR)/bench/bench_decode --seconds $(BENCH_SECONDS) --corpus-seconds $(BENCH_CORPUS_SECONDS) \
		$(BENCH_DIR)/bench-files $(wildcard $(BENCH_CORPUS))
	$(BENCH_DIR)/bench/bench_decode --process $(BENCH_DIR)/tools/gifkit/gifkit $(BENCH_DIR)/bench/decode_giflib_info \
		--runs $(BENCH_RUNS) $(BENCH_DIR)/bench-files/*.gif
	$(BENCH_DIR)/bench/bench_decode --file --seconds $(BENCH_SECONDS) --corpus-seconds $(BENCH_CORPUS_SECONDS) \
		$(BENCH_DIR)/bench-files $(wildcard $(BENCH_CORPUS))
	@largest=$$(find $(BENCH_CORPUS) -iname '*.gif' -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-); \
	if [ -n "$$largest" ]; then $(BENCH_DIR)/bench/bench_decode --memory "$$largest"; fi
	mkdir -p $(BENCH_DIR)/small-frames
	[ -f $(BENCH_DIR)/small-frames/many-1x1-refused.gif ] || $(BENCH_DIR)/bench/gen_regimes --small-frames $(BENCH_DIR)/small-frames
	$(BENCH_DIR)/bench/bench_decode --memory $(BENCH_DIR)/small-frames/*.gif
	$(BENCH_DIR)/bench/bench_encode --seconds $(BENCH_SECONDS) --corpus-seconds $(BENCH_CORPUS_SECONDS) \
		--corpus $(BENCH_CORPUS) $(BENCH_DIR)/bench-files
	$(BENCH_DIR)/bench/bench_reduce --runs 5 --dir $(BENCH_DIR)/bench-files
	$(BENCH_DIR)/bench/bench_optimize --gifkit $(BENCH_DIR)/tools/gifkit/gifkit --runs $(BENCH_OPTIMIZE_RUNS) \
		--third-party --corpus $(BENCH_CORPUS) $(BENCH_DIR)/optimize-files $(BENCH_DIR)/bench-files/screen-*.gif
	$(BENCH_DIR)/bench/bench_painter --runs $(BENCH_PAINTER_RUNS) --corpus $(BENCH_CORPUS) $(BENCH_DIR)/optimize-files
	python3 bench/convert_bench.py --gifkit $(BENCH_DIR)/tools/gifkit/gifkit --work $(BENCH_DIR)/convert-files
	$(BENCH_DIR)/bench/bench_size $(BENCH_DIR)/bench/load_compose $(BENCH_DIR)/bench/load_compose.map
	cmake -S . -B $(BENCH_APP_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_APP_DIR) -j $(JOBS) --target korvane-training bench_plain_view bench_preview
	scripts/run-with-display.sh bench/app_bench.sh $(BENCH_APP_DIR)/app/korvane-training \
		$(BENCH_APP_DIR)/bench/bench_plain_view $(BENCH_APP_RUNS)
	scripts/run-with-display.sh $(BENCH_APP_DIR)/bench/bench_preview

# The Debian package of the program (packaging/make-deb.sh): the binary, its desktop
# entry and icons, depending on the libraries it links, the GStreamer plug-ins of
# course media and a Chinese font; written as
# $(PACKAGE_DIR)/korvane-training_VERSION_ARCH.deb, which `sudo apt-get install
# ./build/package/korvane-training_*.deb` installs on Debian 12. Beside it the
# development package of the GIF component (packaging/make-dev-deb.sh),
# $(PACKAGE_DIR)/libkorvane-gif-dev_VERSION_ARCH.deb: headers, static
# libraries, the CMake package and the pkg-config file under /usr.
PACKAGE_DIR ?= $(BUILD_DIR)/package

package: build
	packaging/make-deb.sh $(BUILD_DIR) $(PACKAGE_DIR)
	packaging/make-dev-deb.sh $(BUILD_DIR) $(PACKAGE_DIR)

clean:
	rm -rf $(BUILD_DIR)
