#!/usr/bin/env bash
# Fails when a file committed under data/ holds binary content: every binary file of the demo data is
# made by the build from a committed source, so the allow-list below is empty.
# Usage: check_data_text.sh <source folder>
set -uo pipefail
cd "$1" || exit 1
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing committed to check"
  exit 0
fi
allowed=()
bad=0
checked=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  for a in "${allowed[@]}"; do [ "$a" = "$file" ] && continue 2; done
  checked=$((checked + 1))
  # Text is valid UTF-8 without control bytes other than tab, line ends and form feed.
  if LC_ALL=C grep -qaP '[\x00-\x08\x0e-\x1f\x7f]' "$file" || ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then
    echo "binary file committed: $file"
    bad=1
  fi
done < <(git ls-files -z data)
echo "$checked committed files of data/ checked"
exit $bad
