#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ringvane.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

if [ ! -x build/ringvane ]; then
  echo "Built the core library and its tests; the desktop program is not part of this build yet."
  exit 0
fi
exec build/ringvane "$@"
