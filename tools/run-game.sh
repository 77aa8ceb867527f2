#!/usr/bin/env bash
# Command one: install what is missing, build, and run the game on the demo data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/configure-build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec ./build/loader/zyr_release data "$@"
