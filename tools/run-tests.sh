#!/usr/bin/env bash
# Command two: install what is missing, build, and run every test. The whole suite, the whole games
# and the screens among it, is built by clang with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs there (the code under test at -O1, the tests at -O0); a plain optimised build runs what
# needs one (the benchmarks' smoke runs) and every test file where the sanitizer build skips or
# shortens a test (VARNOK_TEST_SET=PLAIN in tests/CMakeLists.txt). The sanitizer tree builds while
# the plain tests run (see below). Each phase's time is printed as it ends and again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
phase_done() {
  local line
  line=$(printf '%-22s %5d s' "$1" $((SECONDS - phase_start)))
  echo "== phase: $line"
  phases+=("$line")
  phase_start=$SECONDS
}
report() {
  echo "== phase times (of $SECONDS s):"
  local p
  for p in "${phases[@]}"; do echo "   $p"; done
}
asan_build=""
finish() {
  # A red plain run ends the command: the sanitizer build beside it goes too.
  if [ -n "$asan_build" ] && kill -0 "$asan_build" 2>/dev/null; then
    kill -- -"$asan_build" 2>/dev/null || kill "$asan_build" 2>/dev/null || true
  fi
  report
}
trap finish EXIT
# An interrupted run stops the build beside it too.
trap 'exit 130' INT TERM

bash tools/install-deps.sh
phase_done "packages"
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export GTEST_COLOR=no
# Tests that need a display or real GL fail here instead of skipping.
export VARNOK_REQUIRE_DISPLAY=1

# Both compilers' warnings fail the command (GCC's here, clang's in the sanitizer tree below), so
# that none creeps in: the compiler itself stops on one (CMAKE_COMPILE_WARNING_AS_ERROR), and the
# build's log is read as well for the warnings of the linker and the build's own tools, which no
# compiler flag catches. The first command configures its tree the same way, flag included, so
# that neither command rebuilds for the other.
no_warnings() {
  if grep -q "warning:" "$1"; then
    echo "the $2 printed compiler warnings:"
    grep "warning:" "$1"
    exit 1
  fi
}
bash tools/configure-build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_TEST_SET=PLAIN \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$jobs" 2>&1 | tee build/build.log
no_warnings build/build.log "plain build"
phase_done "plain build"

# Clang builds the sanitizer tree: it compiles the test files with both sanitizers in about 60 % of
# GCC's time.
bash tools/configure-build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DVARNOK_SANITIZE=ON \
      -DVARNOK_STAGE_DATA=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVARNOK_CODE_FLAGS=-O1 \
      -DVARNOK_TESTS_PER_SUITE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# Most of the plain run's time is its whole-game matches, which run against the game's clock: beside
# a build they draw fewer frames but take the same time. So the sanitizer tree builds in the
# meantime, in a process group of its own (so that a red plain run can stop it), its output kept
# for after the plain tests.
asan_log=build-asan/build.log
set -m
cmake --build build-asan -j "$jobs" >"$asan_log" 2>&1 &
asan_build=$!
set +m
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 -LE soak
phase_done "plain tests"
asan_status=0
wait "$asan_build" || asan_status=$?
asan_build=""
cat "$asan_log"
[ "$asan_status" -eq 0 ] || { echo "the sanitizer build failed ($asan_status)"; exit "$asan_status"; }
no_warnings "$asan_log" "sanitizer build"
phase_done "sanitizer build, rest"
# The leak check's own record of each thread's dynamic TLS (kept by a wrapper of __tls_get_addr)
# now and then holds a stray entry after a program drew through Mesa, and the check then crashes at
# exit with every test passed. It is not needed: this glibc allocates those TLS blocks on the heap,
# where the check reaches them through each thread's own table.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:allocator_may_return_null=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Programs the tests start (the loader on a display) inherit this too.
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
# A suite of the slowest cases takes some minutes on two loaded cores: the limit only catches a hang.
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 1500 -LE soak
phase_done "sanitizer tests"
