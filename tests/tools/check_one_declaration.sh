#!/usr/bin/env bash
# Each function of the game is declared in one header, which its callers and its owner include, so
# a signature that drifts between them does not compile. A second declaration in another header
# would let a caller bind to a signature the owner no longer has, or to another function of the same
# name. Reads the sources only (with universal-ctags): members of a class are left to their class,
# and names in an unnamed namespace to their file.
# Usage: check_one_declaration.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
command -v ctags >/dev/null || { echo "ctags (universal-ctags) is needed"; exit 1; }

# Names the game gives to two different functions, each declared once: "NAME HEADER HEADER".
# Only these headers may hold the name.
overloads='
GetLandHeightBilinear game/frame/svc_render.h game/render/landscape_heights.h
MoveTotem game/multiplayer/world_neighbours.h game/settlements/totem.h
PickWorldObject game/frame/svc_world_input.h game/settlements/world_actions.h
'

mapfile -t headers < <(find game -name '*.h' | sort)
ctags --languages=C++ --langmap=C++:+.h --kinds-C++=fp --fields=+Zs --extras=-q -f - "${headers[@]}" |
awk -F'\t' -v overloads="$overloads" '
BEGIN {
  n = split(overloads, line, "\n")
  for (i = 1; i <= n; i++) {
    if (split(line[i], w, " ") < 3) continue
    for (k = 2; k in w; k++) allowed[w[1] " " w[k]] = 1
    isOverload[w[1]] = 1
  }
}
/^!/ { next }
{
  scope = ""
  for (i = 4; i <= NF; i++) if ($i ~ /^scope:/) scope = substr($i, 7)
  if (scope ~ /^(class|struct|union|enum):/) next
  if (scope ~ /^namespace:__anon/) next
  name = $1
  if (scope ~ /^namespace:/) name = substr(scope, 11) "::" $1
  if (!((name SUBSEP $2) in seen)) {
    seen[name, $2] = 1
    count[name]++
    where[name] = where[name] "    " $2 "\n"
    if (isOverload[name] && !((name " " $2) in allowed)) stray[name] = 1
  }
  functions[name] = 1
}
END {
  for (f in count) {
    if (count[f] < 2 && !(f in stray)) continue
    if (isOverload[f] && !(f in stray)) continue
    printf "%s is declared in %d headers:\n%s", f, count[f], where[f]
    twice++
  }
  total = 0; for (f in functions) total++
  printf "%d functions declared in game headers, %d of them in more than one\n", total, twice + 0
  exit twice > 0
}'
