#!/usr/bin/env bash
# Fuzzes each target for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer and prints its figures.
#   tests/fuzz/fuzz.sh [seconds per target, default 600] [target ...]
# Targets: input lmatch run scan (all by default).  Inputs found go to
# build/fuzz/tests/fuzz/found/<target>, crashes to .../crashes/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(input lmatch run scan)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
dir=build/fuzz/tests/fuzz
mkdir -p "$dir/logs"
status=0
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  mkdir -p "$dir/found/$t"
  echo "fuzzing $t for ${seconds}s (log: $log)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$t-" "$dir/found/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1 || status=1
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log" | sed "s/^/  $t /"
  grep -E 'ERROR|fuzz check failed' "$log" | head -5 | sed "s/^/  $t /" || true
done
exit $status
