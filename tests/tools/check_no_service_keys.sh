#!/usr/bin/env bash
# Fails when a file of the shipped tree (everything but tests/) holds what looks like a service key:
# a run of 32 or more hexadecimal digits (the analytics game key, signing key and collect ids have
# that form). Keys belong in a deployment's settings; tests hold test values of their own.
# Usage: check_no_service_keys.sh <source folder>
set -uo pipefail
cd "$1" || exit 1
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing committed to check"
  exit 0
fi
found=$(git grep -nIE '(^|[^0-9A-Za-z])[0-9A-Fa-f]{32,}([^0-9A-Za-z]|$)' -- . ':!tests' || true)
if [ -n "$found" ]; then
  echo "key-like texts in the shipped tree:"
  echo "$found"
  exit 1
fi
echo "no key-like text in the shipped tree"
