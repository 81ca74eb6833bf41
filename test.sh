#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Tests that need a display
# run under Xvfb (Mesa llvmpipe); the end-to-end tests start X servers of
# their own.
set -e
cd "$(dirname "$0")"
./tools/install-deps.sh
BUILD=build-test
JOBS=$(nproc)
# Line tables (-g1) are all the sanitizers' reports need, and they cut about
# a fifth of the compile time of a clean build.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tools/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QEL_UNATTENDED=1
cd "$BUILD"
# Every test runs once: the end-to-end tests play the game with a fixed step
# per frame and wait on its own log, so a loaded machine only makes them
# take longer (their limits are set in app/CMakeLists.txt).
exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" \
  ctest -j "$JOBS" --output-on-failure --timeout 300
