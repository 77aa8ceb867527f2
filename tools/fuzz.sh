#!/bin/sh
# Fuzzes one parser with libFuzzer, guided by coverage of the code under test and checked by the
# address and undefined-behaviour sanitizers:
#
#   tools/fuzz.sh NAME SECONDS [libFuzzer options...]   fuzz NAME for SECONDS
#   tools/fuzz.sh all SECONDS [libFuzzer options...]    fuzz every target for SECONDS each
#   tools/fuzz.sh list                                  the names
#
# NAME is a folder of tests/fuzz/corpus (loader_decompress, engine_resources_groups, ...). The run
# starts from a copy of that corpus, so the checked-in corpus only changes when you copy new
# inputs back from the folder the script names at the end. The build is made with clang in
# build-fuzz (VARNOK_FUZZ_BUILD overrides the folder). A crash leaves its input as crash-* in the
# working folder and ends the script with the fuzzer's failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
corpora="$root/tests/fuzz/corpus"
build="${VARNOK_FUZZ_BUILD:-$root/build-fuzz}"

usage() {
  echo "usage: $0 NAME|all SECONDS [libFuzzer options...]" >&2
  echo "       $0 list" >&2
  exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  ls "$corpora"
  exit 0
fi
[ $# -ge 2 ] || usage
name=$1
seconds=$2
shift 2
case $seconds in
  '' | *[!0-9]*) usage ;;
esac
if [ "$name" = all ]; then
  names=$(ls "$corpora")
else
  [ -d "$corpora/$name" ] || { echo "no fuzz target named $name (see $0 list)" >&2; exit 2; }
  names=$name
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVARNOK_FUZZ=ON >/dev/null
if [ "$name" = all ]; then
  # Only the corpora that have a libFuzzer form.
  known=$(ninja -C "$build" -t targets all | sed -n 's/^fuzzer_\([A-Za-z0-9_]*\): .*/\1/p')
  names=$(for n in $names; do echo "$known" | grep -qx "$n" && echo "$n"; done)
fi
targets=""
for n in $names; do targets="$targets fuzzer_$n"; done
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-fuzz.XXXXXX")
for n in $names; do
  mkdir -p "$work/$n"
  cp -R "$corpora/$n/." "$work/$n/"
  echo "== $n: $seconds s from a copy of its corpus in $work/$n"
  "$build/tests/fuzzer_$n" -max_total_time="$seconds" -print_final_stats=1 "$@" "$work/$n"
done
echo "New inputs, if any, are in $work (copy the useful ones into $corpora/NAME)."
