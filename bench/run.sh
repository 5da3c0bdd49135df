#!/usr/bin/env bash
# The scan benchmark: builds KOVLAT in release mode, writes the corpus into a
# temporary directory, checks KOVLAT's hit lines against grep's, then times
# KOVLAT and its peers on every workload and prints the table.
#
#   bash bench/run.sh [MIB [FILES [RUNS]]]     (default 512 MiB, 32 files, 5 runs)
#
# Set KOVLAT_BENCH_DIR to put the corpus somewhere other than /tmp, and
# KOVLAT_BENCH_LONG=0 to leave out the one-line file of 1 GiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mib=${1:-512} files=${2:-32} runs=${3:-5}

if ! command -v rg >/dev/null; then
  apt-get update -qq && apt-get install -y -qq ripgrep >/dev/null
fi
cmake --workflow --preset release >/dev/null
bin=$root/build/release/kovlat
timeit=$root/build/release/bench/kovlat_timeit

work=$(mktemp -d "${KOVLAT_BENCH_DIR:-/tmp}/kovlat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
DATA=$work/data
mkdir -p "$DATA" "$work/tmp"
echo "corpus: $mib MiB in $files files under $work" >&2
"$root/build/release/bench/kovlat_corpus" "$DATA" "$mib" "$files"
# shellcheck source=workloads.sh
. "$root/bench/workloads.sh"
mapfile -t names < <(listed_files)

for w in W1 W2 W4 W5; do compare_with_grep "$bin" "$w" "$work/tmp" >&2; done

# Median seconds and peak KiB of one command run in $DATA.
measure() {
  local in=$1; shift
  "$timeit" "$runs" "$DATA" "$in" "$work/tmp/out" -- "$@"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "") print "-"; else printf "%.2f", a / b }'; }

read -r floor _ < <(measure /dev/null cat "${names[@]}")
printf '%-4s %9s %9s %9s %8s %8s %9s %7s\n' work kovlat_s grep_s rg_j1_s k/grep k/rg peak_KiB hits
for w in $workloads; do
  write_answers "$w" "$work/tmp/$w.ans"
  read -r k_s k_kib < <(measure "$work/tmp/$w.ans" "$bin")
  hits=$(report_hits "$DATA/KOVLAT.OUT" | wc -l)
  options=$(peer_options "$w" "$work/tmp/$w.pat")
  g_s="" r_s=""
  if [ -n "$options" ]; then
    # shellcheck disable=SC2086
    read -r g_s _ < <(measure /dev/null env LC_ALL=C grep -F -n -H $options "${names[@]}" || true)
    # shellcheck disable=SC2086
    read -r r_s _ < <(measure /dev/null rg -j1 -F -n -H --no-config $options "${names[@]}")
  fi
  printf '%-4s %9s %9s %9s %8s %8s %9s %7s\n' "$w" "$k_s" "${g_s:--}" "${r_s:--}" \
    "$(ratio "$k_s" "$g_s")" "$(ratio "$k_s" "$r_s")" "$k_kib" "$hits"
done
printf 'cat  %9s   (the floor: reading the same files into /dev/null)\n' "$floor"

# Peak memory does not grow with the files: W1 on a corpus of 16 MiB and on
# one file that is a single line of 1 GiB, beside the full corpus above.
small=$work/small
mkdir -p "$small"
"$root/build/release/bench/kovlat_corpus" "$small" 16 32
read -r _ small_kib < <("$timeit" 1 "$small" "$work/tmp/W1.ans" "$work/tmp/out" -- "$bin")
echo "peak KiB, W1 on 16 MiB: $small_kib"
if [ "${KOVLAT_BENCH_LONG:-1}" != 0 ]; then
  long=$work/long
  mkdir -p "$long"
  printf 'LONG.TXT\r\n' >"$long/KOVLAT.INP"
  yes 'one long line of words without an end ' | tr -d '\n' | head -c 1073741824 >"$long/LONG.TXT" || true
  read -r long_s long_kib < <("$timeit" 1 "$long" "$work/tmp/W1.ans" "$work/tmp/out" -- "$bin")
  echo "peak KiB, W1 on one line of 1 GiB: $long_kib ($long_s s)"
fi
