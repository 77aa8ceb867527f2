#!/usr/bin/env bash
# The documents say what is true now (docs/ARCHITECTURE.md gives the rule): the README stays a short
# map, and docs/ holds no notes on earlier rounds, no hash that names a commit and no count of cores
# but in docs/PERFORMANCE.md's head, where the machine its figures come from is said once. Run-by-run
# notes and old figures belong to the files' history. Needs no build: it reads the sources (and git,
# for the hashes).
# Usage: check_docs.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
bad=0
limit=120
lines=$(wc -l <README.md)
if [ "$lines" -gt "$limit" ]; then
  echo "README.md has $lines lines, more than $limit: move the detail into docs/"
  bad=1
fi
if grep -niE 'rounds? before|the latest round|the round after' docs/*.md; then
  echo "docs/ above speaks of earlier rounds: say what is true now"
  bad=1
fi
if git rev-parse --git-dir >/dev/null 2>&1; then
  while IFS=: read -r file line word; do
    if git cat-file -e "$word^{commit}" 2>/dev/null; then
      echo "$file:$line names commit $word"
      bad=1
    fi
  done < <(grep -noE '\b[0-9a-f]{7,40}\b' docs/*.md README.md)
fi
# A count of cores: "two cores", "8-core", "four idle cores", "1 core".
counts='\b([0-9]+|one|two|three|four|five|six|seven|eight|nine|ten|twelve|sixteen)(-core|( [a-z]+){0,2} cores?\b)'
for f in README.md docs/*.md; do
  if [ "$f" = docs/PERFORMANCE.md ]; then
    # The head is everything before the first section.
    found=$(awk '/^## /{body=1} body{print FILENAME":"FNR":"$0}' "$f" | grep -iE "$counts")
  else
    found=$(grep -niE "$counts" "$f" | sed "s|^|$f:|")
  fi
  if [ -n "$found" ]; then
    echo "$found"
    echo "$f counts cores: the machine is said once, in docs/PERFORMANCE.md's head"
    bad=1
  fi
done
echo "README.md $lines lines of at most $limit; docs/ says what is true now: $([ $bad -eq 0 ] && echo yes || echo NO)"
exit $bad
