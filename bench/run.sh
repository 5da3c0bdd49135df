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
sync  # no write-back of the new corpus while the runs are timed
# shellcheck source=workloads.sh
. "$root/bench/workloads.sh"
mapfile -t names < <(listed_files)

for w in W1 W2 W4 W5; do compare_with_grep "$bin" "$w" "$work/tmp" >&2; done

# Seconds and peak KiB of one run of a command in $DATA, with standard input
# from $1 and standard output into a file (GNU grep stops at its first match
# when its output is /dev/null), or into $OUT when that is set.
measure() {
  local in=$1; shift
  "$timeit" 1 0 "$DATA" "$in" "${OUT:-$work/tmp/out}" -- "$@"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "") print "-"; else printf "%.2f", a / b }'; }

# One workload: a warm-up round, then $runs rounds that each run KOVLAT,
# grep and ripgrep once in turn, so that a passing load on the machine
# falls on all three alike.  Prints KOVLAT's median, peak KiB and hit
# lines, and the peers' medians ("-" where they cannot do the work).
time_workload() {
  local w=$1 options round k_kib=0 s kib
  write_answers "$w" "$work/tmp/$w.ans"
  options=$(peer_options "$w" "$work/tmp/$w.pat")
  : >"$work/tmp/k" && : >"$work/tmp/g" && : >"$work/tmp/r"
  for round in $(seq 0 "$runs"); do
    read -r s kib < <(measure "$work/tmp/$w.ans" "$bin")
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/k" && k_kib=$((kib > k_kib ? kib : k_kib))
    [ -n "$options" ] || continue
    # shellcheck disable=SC2086
    read -r s _ < <(measure /dev/null env LC_ALL=C grep -F -n -H $options "${names[@]}")
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/g"
    # shellcheck disable=SC2086
    read -r s _ < <(measure /dev/null rg -j1 -F -n -H --no-config $options "${names[@]}")
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/r"
  done
  echo "$(median <"$work/tmp/k") $k_kib $(report_hits "$DATA/KOVLAT.OUT" | wc -l)" \
    "$(median <"$work/tmp/g") $(median <"$work/tmp/r")"
}

OUT=/dev/null measure /dev/null cat "${names[@]}" >/dev/null
floor=$(for round in $(seq "$runs"); do OUT=/dev/null measure /dev/null cat "${names[@]}"; done | median)
printf '%-4s %9s %9s %9s %8s %8s %9s %7s\n' work kovlat_s grep_s rg_j1_s k/grep k/rg peak_KiB hits
for w in $workloads; do
  read -r k_s k_kib hits g_s r_s < <(time_workload "$w")
  printf '%-4s %9s %9s %9s %8s %8s %9s %7s\n' "$w" "$k_s" "${g_s:--}" "${r_s:--}" \
    "$(ratio "$k_s" "$g_s")" "$(ratio "$k_s" "$r_s")" "$k_kib" "$hits"
done
printf 'cat  %9s   (the floor: reading the same files into /dev/null)\n' "$floor"

# Peak memory does not grow with the files: W1 on a corpus of 16 MiB and on
# one file that is a single line of 1 GiB, beside the full corpus above.
small=$work/small
mkdir -p "$small"
"$root/build/release/bench/kovlat_corpus" "$small" 16 32
sync
read -r _ small_kib < <("$timeit" 1 1 "$small" "$work/tmp/W1.ans" "$work/tmp/out" -- "$bin")
echo "peak KiB, W1 on 16 MiB: $small_kib"
if [ "${KOVLAT_BENCH_LONG:-1}" != 0 ]; then
  long=$work/long
  mkdir -p "$long"
  printf 'LONG.TXT\r\n' >"$long/KOVLAT.INP"
  yes 'one long line of words without an end ' | tr -d '\n' | head -c 1073741824 >"$long/LONG.TXT" || true
  sync
  read -r long_s long_kib < <("$timeit" 1 1 "$long" "$work/tmp/W1.ans" "$work/tmp/out" -- "$bin")
  echo "peak KiB, W1 on one line of 1 GiB: $long_kib ($long_s s)"
fi
