#!/usr/bin/env bash
# Every function a game header declares is named somewhere else: by a caller, a test, a table or
# a comment that points at it. One that only its header and its own definition name is dead code,
# and goes, unless it is an interface the game offers on purpose; those are kept below, each with
# its reason. Reads the sources only (with universal-ctags, as check_one_declaration.sh does):
# members of a class are left to their class, and names in an unnamed namespace to their file.
# Usage: check_unreferenced_functions.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
command -v ctags >/dev/null || { echo "ctags (universal-ctags) is needed"; exit 1; }

# Interfaces kept although nothing calls them yet: "NAME reason".
keep='
FreeOwnedBuffer the pointer service that frees the buffers it hands out
GetCellHeight the landscape query of a column in layers, beside its map-unit forms
GetHeapLargestFreeBlock the heap report, beside GetHeapFreeBytes
GetPatchedLandHeight the landscape query through the land patches
GetResourceManager the resource tables give out the manager they bind
GetSequencerTime the effect sequencer reports its clock
IsAnyDialogGroupOpen the story map tells whether a dialog group is up
IsPowerPanelOpen the story map tells whether the power panel is up
LoadStoreExtension the store service loads its extension on demand
MultiplyMatrix34 the building matrices: 3 x 4 beside the 3 x 3 product
NetworkEventGetInt the network events read an integer as they read the other kinds
OfferHouseGemBoost the house hint offers its gem boost
QxWwiseBind the sound extension binder of the game module
ReanchorHudPoint the HUD points move between anchor pairs
RemoveBurnNode the fire takes a node out of its pools
ResumeTerrainStreamingOnExit the navigation rebuild gives back the streaming pause it took
RotateByInverseCameraYaw the camera-yaw turn in both directions
ScaleMatrix34 the world actions scale their matrices
ScaleVec3 the camera vector helpers
SetReceivedModelTechnique the development link sets the technique of the models it receives
UpdatePlotOverlay the plot overlay keeps its per-frame hook
'

list=$(mktemp)
names=$(mktemp)
trap 'rm -f "$list" "$names"' EXIT
mapfile -t files < <(find game -name '*.h' -o -name '*.cpp' | sort)
# Each function at namespace scope in the game: name, file (lambdas' made-up names left out).
ctags --languages=C++ --langmap=C++:+.h --kinds-C++=fp --fields=+Zs --extras=-q -f - "${files[@]}" |
  awk -F'\t' '/^!/ || $1 ~ /^__anon/ { next }
    {
      scope = ""
      for (i = 4; i <= NF; i++) if ($i ~ /^scope:/) scope = substr($i, 7)
      if (scope ~ /^(class|struct|union|enum):/ || scope ~ /^namespace:__anon/) next
      print $1 "\t" $2
    }' >"$list"
awk -F'\t' '$2 ~ /\.h$/ { print $1 }' "$list" | sort -u >"$names"
# How often the tree's sources name each of them, as a word.
uses=$( (git ls-files '*.h' '*.cpp' '*.c' '*.inc' 2>/dev/null || find . -name '*.h' -o -name '*.cpp') |
  xargs grep -ohwF -f "$names" | sort | uniq -c)
bad=0
kept=0
unused=$(awk -F'\t' -v uses="$uses" -v keep="$keep" '
  BEGIN {
    n = split(uses, line, "\n")
    for (i = 1; i <= n; i++) { split(line[i], w, " "); if (w[2] != "") count[w[2]] = w[1] }
    n = split(keep, line, "\n")
    for (i = 1; i <= n; i++) { split(line[i], w, " "); if (w[1] != "") kept[w[1]] = 1 }
  }
  { places[$1]++; if ($2 ~ /\.h$/) inHeader[$1] = 1 }
  END {
    for (f in inHeader) {
      if (count[f] > places[f]) { if (f in kept) print "STALE " f; continue }
      print (f in kept ? "KEPT " : "UNUSED ") f
    }
  }' "$list" | sort)
while read -r what name; do
  [ -z "$what" ] && continue
  case "$what" in
    KEPT) kept=$((kept + 1)) ;;
    UNUSED) echo "$name is declared in a game header and named nowhere else: delete it, or keep it here with a reason"; bad=1 ;;
    STALE) echo "$name is kept as unreferenced but is used now: take it off the keep-list"; bad=1 ;;
  esac
done <<<"$unused"
total=$(wc -l <"$names")
echo "$total functions declared in game headers, $kept of them kept unreferenced on purpose; none else unreferenced: $([ $bad -eq 0 ] && echo yes || echo NO)"
exit $bad
