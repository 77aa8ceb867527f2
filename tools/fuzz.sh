#!/bin/sh
# Fuzzes the parsers with libFuzzer, guided by coverage of the code under test and checked by the
# address and undefined-behaviour sanitizers:
#
#   tools/fuzz.sh NAME SECONDS [libFuzzer options...]   fuzz NAME for SECONDS
#   tools/fuzz.sh all SECONDS [libFuzzer options...]    fuzz every target for SECONDS each
#   tools/fuzz.sh list                                  the names of the targets
#
# NAME is a folder of tests/fuzz/corpus (loader_decompress, game_save_read, ...): every folder there
# has a target, built from the same entry as the folder's corpus replay in CTest, and `all` stops
# before fuzzing anything when one has none. A run starts from a copy of its corpus, so the
# checked-in corpus only changes when you copy new inputs back from the folder the script names at
# the end.
#
# The build is made with clang in build-fuzz (VARNOK_FUZZ_BUILD overrides the folder); only the
# targets asked for are built (CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs). Several runs may
# share one build folder: configuring and building take turns under a lock, the fuzzing does not.
# `all` runs VARNOK_FUZZ_JOBS targets at once (default 1), each with its output in a log beside its
# corpus copy, and ends with a table of every target's result, executions and coverage.
#
# A crash leaves its input as crash-* (with `all`, NAME-crash-* in the run's folder) and ends the
# script with a failure. Every run keeps the leak check on (-detect_leaks=1); libFuzzer turns it
# off by itself when a target's memory grows from input to input, and a run it was turned off in
# fails too, as a target that keeps state between inputs tests less than it claims.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
corpora="$root/tests/fuzz/corpus"
build="${VARNOK_FUZZ_BUILD:-$root/build-fuzz}"

# The sentence libFuzzer prints when it stops checking for leaks.
leak_off='disabled leak detection'

usage() {
  echo "usage: $0 NAME|all SECONDS [libFuzzer options...]" >&2
  echo "       $0 list" >&2
  exit 2
}

# Configures the build folder once and builds the given targets, holding the folder's lock: two
# configures or two builds at once in one folder would corrupt it.
build_targets() {
  mkdir -p "$build"
  exec 9>"$build/.fuzz.lock"
  flock 9
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVARNOK_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  fi
  if [ $# -gt 0 ]; then
    targets=""
    for n in "$@"; do targets="$targets fuzzer_$n"; done
    # shellcheck disable=SC2086
    cmake --build "$build" --target $targets
  fi
  # The generator's list, asked under the lock as well: it may re-run the configure.
  known=$(ninja -C "$build" -t targets all | sed -n 's/^fuzzer_\([A-Za-z0-9_]*\): .*/\1/p' | sort -u)
  flock -u 9
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  build_targets
  for n in $(ls "$corpora"); do
    echo "$known" | grep -qx "$n" && echo "$n"
  done
  exit 0
fi
[ $# -ge 2 ] || usage
name=$1
seconds=$2
shift 2
case $seconds in
  '' | *[!0-9]*) usage ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-fuzz.XXXXXX")

if [ "$name" != all ]; then
  [ -d "$corpora/$name" ] || { echo "no fuzz target named $name (see $0 list)" >&2; exit 2; }
  build_targets "$name"
  mkdir -p "$work/$name"
  cp -R "$corpora/$name/." "$work/$name/"
  echo "== $name: $seconds s from a copy of its corpus in $work/$name"
  status=0
  { "$build/tests/fuzzer_$name" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1 "$@" \
      "$work/$name" 2>&1 || echo "$?" >"$work/$name.status"; } | tee "$work/$name.log"
  [ -f "$work/$name.status" ] && status=$(cat "$work/$name.status")
  echo "New inputs, if any, are in $work (copy the useful ones into $corpora/NAME)."
  if grep -q "$leak_off" "$work/$name.log"; then
    echo "$name: libFuzzer turned the leak check off; the target keeps memory between inputs" >&2
    exit 1
  fi
  [ "$status" = 0 ] || exit "$status"
  echo "$name: the leak check stayed on to the end."
  exit 0
fi

names=$(ls "$corpora")
build_targets
missing=""
for n in $names; do
  echo "$known" | grep -qx "$n" || missing="$missing $n"
done
if [ -n "$missing" ]; then
  echo "These corpus folders have no fuzz target:$missing" >&2
  exit 1
fi
# shellcheck disable=SC2086
build_targets $names
count=$(echo "$names" | wc -w)
jobs="${VARNOK_FUZZ_JOBS:-1}"
echo "== fuzzing $count targets for $seconds s each, $jobs at a time, from copies of their corpora in $work"
for n in $names; do
  mkdir -p "$work/$n"
  cp -R "$corpora/$n/." "$work/$n/"
done
# One target: its output in NAME.log, its exit status in NAME.status.
run_one='n=$1 build=$2 work=$3 seconds=$4
shift 4
echo "-- $n started"
status=0
"$build/tests/fuzzer_$n" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1 -artifact_prefix="$work/$n-" "$@" \
  "$work/$n" >"$work/$n.log" 2>&1 || status=$?
echo "$status" >"$work/$n.status"
echo "-- $n ended ($status)"'
echo "$names" | tr ' ' '\n' | grep . |
  xargs -P "$jobs" -I NAME sh -c "$run_one" sh NAME "$build" "$work" "$seconds" "$@" || true

# Every target's result: executions from the final statistics, coverage (edges and features) from
# the last status line.
failed=0
printf '%-36s %-9s %12s %8s %8s\n' target result executions edges features
for n in $names; do
  status=$(cat "$work/$n.status" 2>/dev/null || echo none)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$n.log" 2>/dev/null | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/$n.log" 2>/dev/null | tail -1 || true)
  edges=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  features=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  result=ok
  if [ "$status" != 0 ]; then
    result=FAILED
    failed=$((failed + 1))
  elif grep -q "$leak_off" "$work/$n.log"; then
    result=LEAK-OFF
    failed=$((failed + 1))
  fi
  printf '%-36s %-9s %12s %8s %8s\n' "$n" "$result" "${runs:--}" "${edges:--}" "${features:--}"
done
echo "Logs and new inputs are in $work (copy the useful inputs into $corpora/NAME)."
if [ "$failed" -gt 0 ]; then
  echo "$failed of $count targets failed (LEAK-OFF: libFuzzer turned the leak check off); see NAME.log and NAME-crash-* in $work" >&2
  exit 1
fi
echo "All $count targets ran clean, each with the leak check on to the end."
