#!/usr/bin/env bash
# Each deliverable exports its entry points and nothing else.
set -u
status=0
check() {
  local file=$1; shift
  local expected actual
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(nm -D --defined-only "$file" | awk '$2 ~ /^[A-Z]$/ && $2 != "A" {print $3}' \
           | grep -v -E '^(_init|_fini|_edata|_end|__bss_start|_IO_stdin_used|__data_start|data_start|__dso_handle|_start)$' \
           | grep -v -E '^__(asan|ubsan|sanitizer|lsan)_' | sort)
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
