#!/usr/bin/env bash
# docs/ARCHITECTURE.md describes the code as it is: every path, file and function it names in
# backquotes exists in the tree, and every folder of the tree has its row in the folders' table (a
# table line whose first cell is the folder in backquotes): each top folder, and each folder
# directly under a top folder but tests/, data/ and docs/, which are described whole. A name with a
# "/" or a file's extension must be a path under the root or the end of one; a name written as a
# function or a C++ identifier of the code's styles (a call "Name()", "CQxName", "QxName",
# "zyrName", "UpdateName", "name_with_underscores") must appear as a word in a source file. Texts of
# the system (in double quotes) and settings are not checked; nor are the files the build writes,
# which git ignores. Needs no build: it reads the sources.
# Usage: check_architecture_names.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
doc=docs/ARCHITECTURE.md
[ -f "$doc" ] || { echo "missing $doc"; exit 1; }
files=$(mktemp)
words=$(mktemp)
trap 'rm -f "$files" "$words"' EXIT
git ls-files 2>/dev/null >"$files" || find . -type f -not -path './build*' | sed 's|^\./||' >"$files"
[ -s "$files" ] || find . -type f -not -path './build*' -not -path './.git/*' | sed 's|^\./||' >"$files"
grep -E '\.(h|cpp|c|inc|S|sh)$' "$files" | xargs cat 2>/dev/null | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u >"$words"

bad=0; checked=0
while IFS= read -r name; do
  # Paths and files: "a/b", "a/b.h", "name.cpp", "FOLDER/*.h" patterns are read as globs.
  if [[ "$name" == */* || "$name" =~ \.(h|cpp|c|inc|sh|txt|md|qcf|csv|json|supp|S)$ ]]; then
    [[ "$name" == *"<"* ]] && continue  # a pattern with a placeholder, such as engine/<module>
    path_chars='^[A-Za-z0-9_./*-]+$'
    [[ "$name" =~ $path_chars ]] || continue
    path=${name%/}
    checked=$((checked + 1))
    # What the build writes (the build folders, the demo data's made files) is ignored by git.
    made=0
    for p in "$path" "$path/" "data/$path" "data/$path/"; do
      git check-ignore -q --no-index "$p" </dev/null 2>/dev/null && made=1
    done
    [ "$made" -eq 1 ] && continue
    if [[ "$path" == *"*"* ]]; then
      regex=$(printf '%s' "$path" | sed 's/[.]/\\./g; s/[*]/[^\/]*/g')
      grep -Eq "(^|/)$regex(/|$)" "$files" && continue
    else
      # The data folder's paths are found whatever their case, as the game finds them.
      grep -Fxqi "$path" "$files" && continue
      grep -qi "^$path/" "$files" && continue
      grep -qi "/$path/" "$files" && continue
      grep -Eq "(^|/)$(printf '%s' "$path" | sed 's/[.]/\\./g')$" "$files" && continue
      grep -q "/$path/" "$files" && continue
    fi
    echo "$doc names \`$name\`, which is not in the tree"
    bad=1
    continue
  fi
  # Functions and identifiers of the code.
  ident=${name%%(*}
  ident_chars='^[A-Za-z_][A-Za-z0-9_:]*$'
  [[ "$ident" =~ $ident_chars ]] || continue
  looks_code=0
  [[ "$name" == *"("* ]] && looks_code=1
  styles='^(CQx|Qx|zyr|qxcrt::)[A-Z]|_|::|^[A-Z][a-z]+[A-Z][A-Za-z0-9]*$|^[a-z]+[A-Z][A-Za-z0-9]*$'
  [[ "$ident" =~ $styles ]] && looks_code=1
  [ "$looks_code" -eq 1 ] || continue
  checked=$((checked + 1))
  last=${ident##*::}
  grep -Fxq "$last" "$words" && continue
  echo "$doc names \`$name\`, which no source file holds"
  bad=1
done < <(grep -oE '`[^`]+`' "$doc" | tr -d '`' | sort -u)
# Every folder of the tree has its row.
rows=$(grep -oE '^\| `[^`]+`' "$doc" | sed -E 's/^\| `([^`]*)`/\1/; s|/$||' | sort -u)
folders=0
while IFS= read -r folder; do
  [ -z "$folder" ] && continue
  folders=$((folders + 1))
  grep -Fxq "$folder" <<<"$rows" && continue
  echo "$doc: the folder $folder has no row in the folders' table"
  bad=1
done < <(grep '/' "$files" | grep -v '^\.' | awk -F/ '
  { print $1 }
  NF > 2 && $1 != "tests" && $1 != "data" && $1 != "docs" { print $1 "/" $2 }' | sort -u)
echo "$checked names of $doc checked, each in the tree; $folders folders, each with its row:" \
     "$([ $bad -eq 0 ] && echo yes || echo NO)"
exit $bad
