#!/usr/bin/env bash
# A source check must refuse what it is there to refuse: run on a fixture tree of its own, where each
# of its rules is broken once, it exits non-zero and names each case's file and line, the ones the
# tree's expected.txt lists ("FILE:LINE:" a line), and no other. A finding is an output line that
# begins "FILE:" or "FILE:LINE:" followed by a space.
# Usage: check_refuses_fixture.sh CHECK FIXTURE_DIR [ARGUMENT...]
#   Runs "CHECK FIXTURE_DIR ARGUMENT..." from inside the fixture tree.
set -uo pipefail
check=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixture=$2
shift 2
cd "$fixture" || exit 1
[ -f expected.txt ] || { echo "$fixture has no expected.txt"; exit 1; }
output=$(bash "$check" . "$@" 2>&1)
status=$?
echo "$output"
bad=0
if [ "$status" -eq 0 ]; then
  echo "FAIL: the check passed its fixture tree"
  bad=1
fi
expected=$(grep -vE '^\s*(#|$)' expected.txt | sort)
found=$(grep -oE '^[^ :]+(:[0-9]+)?:( |$)' <<<"$output" | sed 's/ $//' | sort)
if [ "$expected" != "$found" ]; then
  echo "FAIL: the findings differ from expected.txt (< expected, > found):"
  diff <(echo "$expected") <(echo "$found")
  bad=1
fi
[ "$bad" -eq 0 ] && echo "the check refused each case of its fixture tree, where expected.txt names it"
exit $bad
