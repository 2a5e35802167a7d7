#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) when needed and runs each one for a while
# from a fresh copy of its seed corpus. Fails when any target reports a finding.
#
#   scripts/fuzz.sh                 every target for 60 s
#   scripts/fuzz.sh 300             every target for 300 s
#   scripts/fuzz.sh 30 fuzz_config_reader fuzz_modem_input
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz at the top of the repository).
# A finding (crash-*, timeout-*, leak-*, oom-* file) and the target's whole output are kept in
# FUZZ_BUILD_DIR/fuzz-findings/TARGET/; reproduce with FUZZ_BUILD_DIR/fuzz/TARGET FILE.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
all_targets=(fuzz_modem_input fuzz_config_reader fuzz_control_message fuzz_call_message)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]  (targets: ${all_targets[*]})" >&2
  exit 2
fi
for t in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $t "*) ;;
    *) echo "unknown target: $t (targets: ${all_targets[*]})" >&2; exit 2 ;;
  esac
done

# The build's packages, and clang with its libFuzzer runtime (installed only when missing).
RINGVANE_EXTRA_PACKAGES="clang libclang-rt-dev" "$root/scripts/install-deps.sh"

# Configured every time (quick once done): Make knows a target added since the last configure only
# after it.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DRINGVANE_FUZZ=ON -DRINGVANE_BUILD_UI=OFF \
  -DRINGVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

findings_root=$build/fuzz-findings
work=$(mktemp -d "${TMPDIR:-/tmp}/ringvane-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
summary=()
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  findings=$findings_root/$t
  rm -rf "$findings"
  mkdir -p "$findings"
  corpus=$work/$name
  cp -r "$root/fuzz/corpus/$name" "$corpus"
  log=$findings/output.txt

  echo "== $t: ${seconds} s from $(find "$corpus" -type f | wc -l) seeds"
  status=0
  # -timeout: one input running this long is a finding (a hang); the outer timeout is a last guard.
  timeout --kill-after=30 $(( seconds + 300 )) "$build/fuzz/$t" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -dict="$root/fuzz/dict/$name.dict" -artifact_prefix="$findings/" \
    "$corpus" >"$log" 2>&1 || status=$?

  final_stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  execs=$(final_stat average_exec_per_sec)
  runs=$(final_stat number_of_executed_units)
  added=$(final_stat new_units_added)
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | sort)

  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    failed=1
    result="FINDING (exit $status)"
    echo "   finding; the end of its output:"
    grep -E '==ERROR|SUMMARY|invariant broken|runtime error|ALARM|Test unit written' "$log" | head -20 | sed 's/^/   | /'
    [ -n "$found" ] && echo "$found" | sed 's/^/   kept: /'
    echo "   whole output: $log"
  else
    result="no finding"
    rm -rf "$findings"
  fi
  summary+=("$(printf '%-22s %10s exec/s %12s runs %6s new units   %s' "$t" "${execs:--}" "${runs:--}" "${added:--}" "$result")")
  if [ "$result" = "no finding" ] && [ -n "$execs" ] && [ "$execs" -lt 1000 ]; then
    summary+=("$(printf '%-22s below the 1000 exec/s aim' '')")
  fi
done

echo
echo "Fuzzing summary (${seconds} s per target):"
printf '  %s\n' "${summary[@]}"
exit $failed
