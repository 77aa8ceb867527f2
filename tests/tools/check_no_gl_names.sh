#!/usr/bin/env bash
# The game module and the test programs export no GL or EGL name and need no GL library: GL is
# reached only through the loader's table.
set -u
status=0
for file in "$@"; do
  exported=$(nm -D --defined-only "$file" 2>/dev/null | awk '{print $NF}' | grep -E '^(gl|egl)[A-Z]' || true)
  if [ -n "$exported" ]; then
    echo "$(basename "$file") exports GL names:"
    echo "$exported" | head -20
    status=1
  fi
  needed=$(readelf -d "$file" 2>/dev/null | grep NEEDED | grep -E 'lib(GL|EGL|GLES)' || true)
  if [ -n "$needed" ]; then
    echo "$(basename "$file") links a GL library:"
    echo "$needed"
    status=1
  fi
done
[ $status -eq 0 ] && echo "no GL names exported, no GL library linked"
exit $status
