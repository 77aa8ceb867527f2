#!/usr/bin/env bash
# Command one: install what is missing, build what the game needs to run, and run it on the demo
# data folder: the loader, the game module, the two extensions and the demo data, nothing of the
# tests. The build folder is configured exactly as the test command configures it, so that neither
# command reconfigures or rebuilds for the other.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/configure-build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_TEST_SET=PLAIN \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build --target zyr_release varnok sound_extension store_extension demo_data
exec ./build/loader/zyr_release data "$@"
