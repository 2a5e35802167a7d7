#!/usr/bin/env bash
# Prepares a demo working directory: settings, callers, call scripts for the simulated modem, and
# the sounds and pictures, which the project generates itself.
#   scripts/make-demo.sh DIR [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: make-demo.sh DIR [BUILD_DIR]}
build=${2:-$here/../build}

mkdir -p "$dir"
cp "$here/demo/SETUP.INI" "$here/demo/NAME.INI" "$dir/"
mkdir -p "$dir/calls"
cp "$here"/demo/calls/*.txt "$dir/calls/"
"$build/ringvane-demoassets" "$dir"
