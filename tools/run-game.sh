#!/usr/bin/env bash
# Command one: install what is missing, build, and run the game on the demo data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
exec ./build/loader/zyr_release data "$@"
