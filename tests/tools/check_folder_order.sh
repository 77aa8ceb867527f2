#!/usr/bin/env bash
# Every include of the shipped code and the project's programs runs down the folders' order
# (tools/folder_order.txt) or stays in its folder. An include that runs up fails, unless its arrow
# (from folder, to folder) is in tools/folder_order_allowed.txt with at least that many includes.
# The allow-list may only shrink: an arrow listed with more includes than it has, or one that no
# longer runs up, fails too (lower or remove the line), and the list may never hold more arrows or
# includes than the ceilings below, which are lowered with it. Three rules between the layers hold
# whatever the order says: nothing below the game includes a game header (named, even where it
# cannot be found from the including file), the engine includes nothing of platform/ or game/,
# only the loader and the project's own programs include the loader's headers (the rest reach it
# through include/zyr), and only game/app and the tests include game/app/ (the game's roof: the
# start-up and the frame's order, which call into every other folder and are called by none). Needs no build: it reads the sources.
# Usage: check_folder_order.sh SOURCE_DIR [--list]
#   --list prints today's upward arrows in the allow-list's form instead of checking.
set -uo pipefail
cd "$1" || exit 1
mode=${2:-check}
order=tools/folder_order.txt
allowed=tools/folder_order_allowed.txt
# The allow-list's size when the check came; lower these as the list shrinks, never raise them.
ceiling_arrows=0
ceiling_includes=0

for f in "$order" "$allowed"; do
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
done
known=$(mktemp)
trap 'rm -f "$known"' EXIT
find include loader engine platform game extensions tools tests -type f >"$known"
mapfile -t sources < <(grep -E '\.(h|cpp|c|inc|S)$' "$known" | grep -v '^tests/' | sort)

awk -v mode="$mode" -v order_file="$order" -v allowed_file="$allowed" -v known_file="$known" \
    -v ceiling_arrows="$ceiling_arrows" -v ceiling_includes="$ceiling_includes" '
function folder_of(path,   n, p) {
  n = split(path, p, "/")
  if (p[1] == "tests" || p[1] == "game") return p[1]
  return n >= 3 ? p[1] "/" p[2] : p[1]
}
function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
# Folds "a/./b" and "a/x/../b" so a header reached two ways is one file.
function normal(path,   n, p, out, i, k, q) {
  n = split(path, p, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (p[i] == "." || p[i] == "") continue
    if (p[i] == ".." && k > 0) { k--; continue }
    q[++k] = p[i]
  }
  out = q[1]
  for (i = 2; i <= k; i++) out = out "/" q[i]
  return out
}
# The folders a file of each top folder finds quoted headers in, after its own folder: the build
# gives its targets these include paths.
function search_list(top) {
  if (top == "game") return "game engine platform include"
  if (top == "engine") return "engine platform include"
  if (top == "platform") return "platform engine include"
  if (top == "loader") return "loader loader/core . include"
  if (top == "include") return "include"
  if (top == "extensions") return "include platform platform/store_sdk extensions/sound extensions/store"
  return "tools/databuild tools/relay game engine platform include tests tests/engine/qxcrt platform/store_sdk extensions/sound loader loader/core"
}
function resolve(from, name,   d, n, s, i, c, top) {
  c = normal(dir_of(from) "/" name)
  if (c in exists) return c
  split(from, d, "/"); top = d[1]
  n = split(search_list(top), s, " ")
  for (i = 1; i <= n; i++) {
    c = normal(s[i] "/" name)
    if (c in exists) return c
  }
  return ""
}
BEGIN {
  while ((getline line < order_file) > 0) {
    if (line ~ /^[ \t]*(#|$)/) continue
    n = split(line, w, " ")
    ++floors
    for (i = 1; i <= n; i++) {
      if (w[i] in floor) { print order_file ": " w[i] " is listed twice"; bad = 1 }
      floor[w[i]] = floors
    }
  }
  while ((getline line < allowed_file) > 0) {
    if (line ~ /^[ \t]*(#|$)/) continue
    n = split(line, w, " ")
    if (n != 3 || w[3] !~ /^[0-9]+$/) { print allowed_file ": not \"FROM TO COUNT\": " line; bad = 1; continue }
    key = w[1] " " w[2]
    if (key in listed) { print allowed_file ": " key " is listed twice"; bad = 1 }
    listed[key] = w[3] + 0; listed_arrows++; listed_includes += w[3]
  }
  while ((getline line < known_file) > 0) exists[line] = 1
}
function top_of(path,   p) { split(path, p, "/"); return p[1] }
# A header of the game named from below it, found or not: "game/x.h", or a path under one of its folders.
function names_game(name,   n) {
  n = name
  while (sub(/^\.\.\//, "", n)) {}
  if (n ~ /^game\//) return 1
  return ("game/" n) in exists
}
function layer_fault(from, name, target,   ft, tt) {
  ft = top_of(from); tt = target == "" ? "" : top_of(target)
  if (ft != "game" && ft != "tests" && ft != "tools" && (tt == "game" || (tt == "" && names_game(name))))
    return "nothing below the game includes it"
  if (ft == "engine" && (tt == "platform" || tt == "game"))
    return "the engine includes nothing of platform/ or game/"
  if (tt == "loader" && ft != "loader" && ft != "tests" && ft != "tools")
    return "only the loader includes its headers, the rest reach it through include/zyr"
  if (target ~ /^game\/app\// && from !~ /^game\/app\//)
    return "only game/app and the tests include game/app/: the game start-up and frame order sit on every other folder"
  return ""
}
FNR == 1 { from = FILENAME; from_folder = folder_of(from) }
/^[ \t]*#[ \t]*include[ \t]*"/ {
  name = $0
  sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
  target = resolve(from, name)
  fault = layer_fault(from, name, target)
  if (fault != "") { printf "%s: #include \"%s\": %s\n", from, name, fault; bad = 1 }
  if (target == "") next  # a system or generated header
  to_folder = folder_of(target)
  if (to_folder == from_folder) next
  includes++
  if (!(from_folder in floor)) { missing[from_folder] = 1; next }
  if (!(to_folder in floor)) { missing[to_folder] = 1; next }
  arrow = from_folder " " to_folder
  arrows[arrow] = 1
  if (floor[to_folder] <= floor[from_folder]) next  # down, or across one floor
  up[arrow]++
  where[arrow] = where[arrow] "    " from ": #include \"" name "\"\n"
}
END {
  for (f in missing) { print f " is not in " order_file; bad = 1 }
  if (mode == "--list") {
    for (a in up) print a " " up[a] | "sort"
    close("sort")
    exit bad
  }
  for (a in up) {
    up_arrows++; up_includes += up[a]
    if (!(a in listed)) {
      split(a, p, " ")
      printf "%s is above %s in %s; these includes run up it:\n%s", p[2], p[1], order_file, where[a]
      bad = 1
    } else if (up[a] > listed[a]) {
      printf "%s: %d includes run up, %d allowed; the new ones are among:\n%s", a, up[a], listed[a], where[a]
      bad = 1
    } else if (up[a] < listed[a]) {
      printf "%s: %d includes run up now; lower its line in %s to %d (the list only shrinks)\n", a, up[a], allowed_file, up[a]
      bad = 1
    }
  }
  for (a in listed) if (!(a in up)) {
    printf "%s: no include runs up it now; remove its line from %s\n", a, allowed_file
    bad = 1
  }
  if (listed_arrows > ceiling_arrows || listed_includes > ceiling_includes) {
    printf "%s holds %d arrows and %d includes, past its ceilings of %d and %d: the list only shrinks\n",
           allowed_file, listed_arrows, listed_includes, ceiling_arrows, ceiling_includes
    bad = 1
  }
  total = 0; for (a in arrows) total++
  printf "%d includes between folders, %d folder arrows, of which %d run up the order (%d includes), each allowed: %s\n",
         includes, total, up_arrows, up_includes, bad ? "NO" : "yes"
  exit bad
}' "${sources[@]}"
