#!/usr/bin/env bash
# Checks that every folder of src/ includes only folders on its own layer or below, as
# docs/architecture.md draws them, and that no files include each other in a loop. Prints each
# include that looks up, and each loop, and exits 1 when there is one.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
src=${1:-$(dirname "$0")/..}/src

# folder: the folders it may include (itself always)
declare -A may=(
  [platform]=""
  [state]="platform"
  [log]="platform"
  [media]="state platform"
  [modem]="state log platform"
  [portshare]="state log platform"
  [paging]="state log platform"
  [mqtt]="state log platform"
  [config]="state log platform"
  [calls]="modem media log state platform"
  [app]="calls config modem mqtt portshare paging media log state platform"
  [contacts]="config log state platform"
  [ui]="app contacts calls config modem mqtt portshare paging media log state platform"
  [daemon]="app calls config modem mqtt portshare paging media log state platform"
)

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${may[$folder]+set}" ]; then
    echo "src/$folder: a folder with no place in the layers (add it to docs/architecture.md and here)"
    bad=1
    continue
  fi
  allowed=" $folder ${may[$folder]} "
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ "$allowed" != *" $target "* ]]; then
      echo "${file#"$src"/}: includes $target/, which is not below $folder/"
      bad=1
    fi
  done < <(grep -H -E '^\s*#\s*include\s+"[^/"]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null || true)
done
# Loops between files: tsort reports them when it is given every "file includes file" pair.
pairs=$(cd "$src" && grep -H -E '^\s*#\s*include\s+"[^/"]+/[^"]+"' */*.h */*.cpp 2>/dev/null |
  sed -E 's/^([^:]+):\s*#\s*include\s+"([^"]+)".*/\1 \2/' || true)
if [ -n "$pairs" ]; then
  loops=$(tsort <<<"$pairs" 2>&1 >/dev/null || true)
  if [ -n "$loops" ]; then
    echo "files that include each other in a loop:"
    echo "$loops"
    bad=1
  fi
fi
exit $bad
