#!/usr/bin/env bash
# game/frame is the game's floor: what it declares, some folder besides the roof needs. A declaration
# of a game/frame header that only game/app or game/input names (the tests aside) belongs in a header
# beside that code, where a reader of the floor does not meet it. Each function, variable, constant,
# type and macro at namespace scope of a game/frame header must be named in the code of a file
# outside game/app, game/input and the tests (comments and string literals left out, and not
# counting the header's own declaration): a caller, or the owner that defines it. An enumeration
# counts as one, named when its name or any of its enumerators is. Members of a class are left to
# their class, and names in an unnamed namespace to their file. Reads the sources only (with
# universal-ctags, as check_one_declaration.sh does).
# Usage: check_frame_declarations.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
command -v ctags >/dev/null || { echo "ctags (universal-ctags) is needed"; exit 1; }
command -v perl >/dev/null || { echo "perl is needed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds='cdefgpstuvx'
tags() {
  ctags --languages=C++ --langmap=C++:+.h.inc --kinds-C++="$kinds" --fields=+Zs --extras=-q -f - "$@" 2>/dev/null |
    awk -F'\t' '/^!/ || $1 ~ /^__anon/ { next }
      {
        scope = ""
        for (i = 4; i <= NF; i++) if ($i ~ /^scope:/) scope = substr($i, 7)
        if (scope ~ /^(class|struct|union):/ || scope ~ /^namespace:__anon/) next
        print $1 "\t" $2 "\t" scope
      }'
}
# The code of the files, comments and string literals blanked, one file after another.
code_of() {
  perl -0777 -ne '
    s{(//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'"'"'(?:\\.|[^'"'"'\\\n])+'"'"')}{
      substr($1, 0, 1) eq "/" ? " " : "\"\""
    }gse;
    print' "$@"
}

mapfile -t frame_headers < <(find game/frame -name '*.h' | sort)
mapfile -t roof < <(find game/app game/input -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
mapfile -t others < <(find game tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) |
                      grep -Ev '^game/(app|input)/' | sort)

# What the floor declares: NAME HEADER GROUP (an enumerator's group is its enumeration).
tags "${frame_headers[@]}" | awk -F'\t' '{
    group = $1
    if ($3 ~ /^enum:/) { group = substr($3, 6); sub(/.*::/, "", group) }
    print $1 "\t" $2 "\t" group
  }' | sort -u >"$work/declared"
cut -f1 "$work/declared" | sort -u >"$work/names"

# How often each name is written in the code of the other folders, less the floor's declarations of
# it; and how often in the roof's code.
code_of "${others[@]}" | grep -ohwF -f "$work/names" | sort | uniq -c | awk '{ print $2 "\t" $1 }' >"$work/written_others"
cut -f1 "$work/declared" | sort | uniq -c | awk '{ print $2 "\t" $1 }' >"$work/placed_others"
code_of "${roof[@]}" | grep -ohwF -f "$work/names" | sort | uniq -c | awk '{ print $2 "\t" $1 }' >"$work/written_roof"

awk -F'\t' -v written_others="$work/written_others" -v placed_others="$work/placed_others" \
    -v written_roof="$work/written_roof" '
  BEGIN {
    while ((getline line < written_others) > 0) { split(line, w, "\t"); others[w[1]] += w[2] }
    while ((getline line < placed_others) > 0) { split(line, w, "\t"); others[w[1]] -= w[2] }
    while ((getline line < written_roof) > 0) { split(line, w, "\t"); roof[w[1]] = w[2] }
  }
  {
    key = $3 "\t" $2
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    if (others[$1] > 0) usedOutside[key] = 1
    if (roof[$1] > 0) usedInRoof[key] = 1
    if ($1 == $3) named[key] = 1
  }
  END {
    for (i = 1; i <= n; i++) {
      key = order[i]
      if (key in usedOutside || !(key in usedInRoof)) continue
      split(key, k, "\t")
      printf "%s: %s is used only by game/app or game/input: declare it in a header beside that code\n", k[2], k[1]
      bad++
    }
    printf "%d declarations in game/frame headers, each used outside game/app and game/input: %s\n", n, bad ? "NO" : "yes"
    exit bad > 0
  }' "$work/declared"
