#!/usr/bin/env bash
# Command two: install what is missing, build, and run every test; then build the suite again with
# AddressSanitizer and UndefinedBehaviorSanitizer and run it once more.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export GTEST_COLOR=no
# Tests that need a display or real GL fail here instead of skipping.
export VARNOK_REQUIRE_DISPLAY=1

bash tools/configure-build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 -LE soak

# Line tables are all a sanitizer's report needs; full debug information made this build's
# programs alone several gigabytes.
bash tools/configure-build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVARNOK_SANITIZE=ON \
      -DVARNOK_STAGE_DATA=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Programs the tests start (the loader on a display) inherit this too.
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 -E '^bench\.' -LE soak
