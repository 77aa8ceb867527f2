#!/usr/bin/env bash
# Every test docs/DEPARTURES.md names as an entry's pin exists under tests/: a renamed or removed
# test would leave its entry pinned by nothing. A pin is written in backquotes as Suite.Name, or as
# Prefix/Suite.Name/Case for a case of a parameterised test (then the instantiation under that
# prefix and the case's name must exist too). Needs no build: it reads the sources.
# Usage: check_departure_tests.sh SOURCE_DIR [DOC]
set -uo pipefail
cd "$1" || exit 1
doc=${2:-docs/DEPARTURES.md}
[ -f "$doc" ] || { echo "missing $doc"; exit 1; }
flat=$(mktemp)
trap 'rm -f "$flat"' EXIT
# The tests' sources as one line, so that a TEST_F( split over lines still reads as one.
find tests -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 cat | tr '\n' ' ' | tr -s ' \t' ' ' >"$flat"

pin='^([A-Za-z0-9_]+/)?[A-Z][A-Za-z0-9_]*\.[A-Z][A-Za-z0-9_]*(/[A-Za-z0-9_]+)?$'
bad=0; checked=0
while IFS= read -r name; do
  [[ "$name" =~ $pin ]] || continue
  checked=$((checked + 1))
  rest=$name prefix="" case_=""
  if [[ "$rest" == */*.* ]]; then prefix=${rest%%/*}; rest=${rest#*/}; fi
  if [[ "$rest" == */* ]]; then case_=${rest#*/}; rest=${rest%%/*}; fi
  suite=${rest%%.*} test=${rest#*.}
  if ! grep -qE "TEST(_F|_P)? ?\( ?$suite, ?$test ?\)" "$flat"; then
    echo "$doc names $name: no test $suite.$test under tests/"; bad=$((bad + 1)); continue
  fi
  if [ -n "$prefix" ] && ! grep -qE "INSTANTIATE_TEST_SUITE_P\( ?$prefix, ?$suite," "$flat"; then
    echo "$doc names $name: $suite is not instantiated as $prefix"; bad=$((bad + 1)); continue
  fi
  if [ -n "$case_" ] && ! grep -qw -- "$case_" "$flat"; then
    echo "$doc names $name: no case $case_ under tests/"; bad=$((bad + 1))
  fi
done < <(grep -oE '`[^`]+`' "$doc" | tr -d '`' | sort -u)
[ "$checked" -gt 0 ] || { echo "$doc names no test"; exit 1; }
if [ "$bad" -gt 0 ]; then
  echo "$bad of $checked pins named in $doc do not exist"
  exit 1
fi
echo "all $checked pins named in $doc exist"
