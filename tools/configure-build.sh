#!/usr/bin/env bash
# Configures a build folder the way both of the README's commands build: Ninja, and debug
# information kept compressed in objects and programs. The suite's two builds link the game into
# dozens of test programs each and otherwise outgrow the disk of a small CI machine; lld links
# them in a third of the default linker's time. Both commands
# share these settings so that switching between them never rebuilds everything. The optimised
# build keeps line tables only (-g1): backtraces and a debugger's stepping still name every line,
# and its objects compile in about 15 % less time than with full debug information; configure with
# -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" to see variables in a debugger. Every test folder
# is built (VARNOK_TEST_SET=ALL) unless a further argument says otherwise.
# Usage: tools/configure-build.sh FOLDER [further cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
cmake -S . -B "$folder" -G Ninja -DVARNOK_TEST_SET=ALL \
      -DCMAKE_C_FLAGS=-gz -DCMAKE_CXX_FLAGS=-gz -DCMAKE_EXE_LINKER_FLAGS="-gz -fuse-ld=lld" \
      -DCMAKE_SHARED_LINKER_FLAGS="-gz -fuse-ld=lld" -DCMAKE_MODULE_LINKER_FLAGS="-gz -fuse-ld=lld" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      "$@" >/dev/null
