#!/usr/bin/env bash
# Each deliverable exports its entry points and nothing else.
set -u
status=0
# A clang sanitizer build links its runtime into each executable, which then exports the runtime's
# names too: those its export lists name (clang's .syms files, given by the build), each
# interceptor under its plain name as well, and the standard library's inline functions that the
# program's copy answers for libstdc++.
runtime_names=$(mktemp)
trap 'rm -f "$runtime_names"' EXIT
if [ -n "${VARNOK_SANITIZER_EXPORTS:-}" ]; then
  for list in $VARNOK_SANITIZER_EXPORTS; do
    sed -n 's/^ *\([^ {};]*\);.*$/\1/p' "$list"
  done | sed 'p; s/^__interceptor_//' | sort -u > "$runtime_names"
  nm -D --defined-only "$(g++ -print-file-name=libstdc++.so.6)" | awk '{print $3}' | sed 's/@.*//' \
    >> "$runtime_names"
fi
runtime_export() {
  [ -s "$runtime_names" ] || { cat; return; }
  awk 'NR == FNR { if ($0 ~ /\*$/) prefix[substr($0, 1, length($0) - 1)] = 1; else exact[$0] = 1; next }
       { if ($0 in exact) next; for (p in prefix) if (index($0, p) == 1) next; print }' "$runtime_names" -
}
check() {
  local file=$1; shift
  local expected actual
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(nm -D --defined-only "$file" | awk '$2 ~ /^[A-Z]$/ && $2 != "A" {print $3}' \
           | grep -v -E '^(_init|_fini|_edata|_end|__bss_start|_IO_stdin_used|__data_start|data_start|__dso_handle|_start)$' \
           | grep -v -E '^__(asan|ubsan|sanitizer|lsan)_' | runtime_export | sort)
  if [ "$expected" != "$actual" ]; then
    echo "$(basename "$file") exports differ:"
    diff <(echo "$expected") <(echo "$actual")
    status=1
  fi
}
check "$1" Main zyrExtGet
check "$2" _QxAppEntry _QxAppVersionMajor _QxAppVersionMinor
# The store extension, then the other extension modules.
check "$3" _QxMain RegisterExt _QxAppEntry _QxAppVersionMajor _QxAppVersionMinor
shift 3
for module in "$@"; do
  check "$module" _QxMain RegisterExt
done
[ $status -eq 0 ] && echo "export lists as expected"
exit $status
