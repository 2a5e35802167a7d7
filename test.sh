#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh                 the normal build, in build/
#   BUILD_DIR=... CMAKE_ARGS="-DRINGVANE_SANITIZE=address" ./test.sh   another build of the suite
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
