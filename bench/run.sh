#!/usr/bin/env bash
# The scan benchmark: builds KOVLAT in release mode, writes the two corpora
# into a temporary directory (the synthetic one of kovlat_corpus and the
# real text of this machine's C and C++ headers, source_corpus.sh), checks
# KOVLAT's hit lines on every workload, then times KOVLAT and its peers on
# every workload, one core, and prints one table per corpus.
#
#   bash bench/run.sh [MIB [FILES [RUNS]]]     (default 600 MiB, 32 files, 5 runs)
#
# KOVLAT_BENCH_DIR puts the corpora somewhere other than /tmp;
# KOVLAT_BENCH_CPU is the core every timed command is pinned to (default 0;
# empty: not pinned); KOVLAT_BENCH_CORPORA names the corpora to run
# (default "synthetic source"); KOVLAT_BENCH_LONG=0 leaves out the one-line
# file of 1 GiB; KOVLAT_BENCH_BINARY times that KOVLAT binary instead of the
# one built here, and KOVLAT_BENCH_ARGS gives it arguments (--lf, say);
# KOVLAT_BENCH_BASE names another KOVLAT binary (a build of the code before
# a change), timed in the same rounds as this one, so that a load passing
# on the machine falls on both alike: its median is the column base_s, and
# k/base compares them; KOVLAT_BENCH_BUILD is the directory the
# benchmark's tools are built in with the bench preset (default
# build/bench), and KOVLAT too unless KOVLAT_BENCH_BINARY names another.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mib=${1:-600} files=${2:-32} runs=${3:-5}
cpu=${KOVLAT_BENCH_CPU-0}
base=${KOVLAT_BENCH_BASE:-}
corpora=${KOVLAT_BENCH_CORPORA:-synthetic source}

# shellcheck source=tools.sh
. "$root/bench/tools.sh"
timeit=$tools/kovlat_timeit
pin=()
if [ -n "$cpu" ]; then pin=(taskset -c "$cpu"); fi

work=$(mktemp -d "${KOVLAT_BENCH_DIR:-/tmp}/kovlat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"

# Seconds and peak KiB of one run of a command in $DATA, with standard input
# from $1 and standard output into a file (GNU grep stops at its first match
# when its output is /dev/null), or into $OUT when that is set.  Each peer
# writes a file of its own, which holds its output of the round before, as
# KOVLAT's report holds its own: replacing megabytes of output costs the
# file system milliseconds, and each tool pays for its own.
measure() {
  local in=$1; shift
  "$timeit" 1 0 "$DATA" "$in" "${OUT:-$work/tmp/out}" -- "${pin[@]}" "$@"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b == "-") print "-"; else printf "%.2f", a / b }'; }

# One workload: a warm-up round, then $runs rounds that each run KOVLAT,
# grep and ripgrep once in turn, so that a passing load on the machine
# falls on all three alike.  Prints KOVLAT's median, peak KiB and hit
# lines, and the peers' medians ("-" where they cannot do the work), and
# the base binary's median ("-" without one).
time_workload() {
  local w=$1 options round k_kib=0 s kib
  write_answers "$w" "$work/tmp/$w.ans"
  options=$(peer_options "$w" "$work/tmp/$w.pat")
  : >"$work/tmp/k" && : >"$work/tmp/g" && : >"$work/tmp/r" && : >"$work/tmp/b"
  for round in $(seq 0 "$runs"); do
    # The base first, so that the report left in $DATA is this binary's.
    if [ -n "$base" ]; then
      read -r s _ < <(OUT=$work/tmp/base.out measure "$work/tmp/$w.ans" "$base" ${KOVLAT_BENCH_ARGS:-})
      [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/b"
    fi
    read -r s kib < <(measure "$work/tmp/$w.ans" "$bin" ${KOVLAT_BENCH_ARGS:-})
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/k" && k_kib=$((kib > k_kib ? kib : k_kib))
    [ -n "$options" ] || continue
    # shellcheck disable=SC2086
    read -r s _ < <(OUT=$work/tmp/grep.out measure /dev/null env LC_ALL=C grep -F -n -H $options "${names[@]}")
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/g"
    # shellcheck disable=SC2086
    read -r s _ < <(OUT=$work/tmp/rg.out measure /dev/null rg -j1 -F -n -H --no-config $options "${names[@]}")
    [ "$round" -gt 0 ] && echo "$s" >>"$work/tmp/r"
  done
  local g r b
  g=$(median <"$work/tmp/g") r=$(median <"$work/tmp/r") b=$(median <"$work/tmp/b")
  echo "$(median <"$work/tmp/k") $k_kib $(report_hits "$DATA/KOVLAT.OUT" | wc -l) ${g:--} ${r:--} ${b:--}"
}

# shellcheck source=corpora.sh
. "$root/bench/corpora.sh"

run_corpus() {
  local corpus=$1
  DATA=$work/$corpus
  echo "corpus $corpus: $mib MiB in $files files under $work" >&2
  make_corpus "$corpus"
  # shellcheck source=workloads.sh
  . "$root/bench/workloads.sh"
  mapfile -t names < <(listed_files)
  for w in $workloads; do check_hit_lines "$bin" "$w" "$work/tmp" "$tools/kovlat_plain" >&2; done
  OUT=/dev/null measure /dev/null cat "${names[@]}" >/dev/null
  floor=$(for round in $(seq "$runs"); do OUT=/dev/null measure /dev/null cat "${names[@]}"; done | awk '{print $1}' | median)
  echo
  echo "corpus: $corpus, $mib MiB in $files files; one core${cpu:+ (taskset -c $cpu)}; medians of $runs runs"
  printf '%-4s %9s %9s %9s %7s %7s %7s %9s %7s %9s %7s\n' work kovlat_s grep_s rg_j1_s k/grep k/rg k/cat peak_KiB hits \
    base_s k/base
  for w in $workloads; do
    read -r k_s k_kib hits g_s r_s b_s < <(time_workload "$w")
    printf '%-4s %9s %9s %9s %7s %7s %7s %9s %7s %9s %7s\n' "$w" "$k_s" "$g_s" "$r_s" \
      "$(ratio "$k_s" "$g_s")" "$(ratio "$k_s" "$r_s")" "$(ratio "$k_s" "$floor")" "$k_kib" "$hits" \
      "$b_s" "$(ratio "$k_s" "$b_s")"
  done
  printf 'cat  %9s   (the floor: reading the same files into /dev/null)\n' "$floor"
  rm -rf "$DATA"
}

for corpus in $corpora; do run_corpus "$corpus"; done

# Peak memory does not grow with the files: W1 on a corpus of 16 MiB and on
# one file that is a single line of 1 GiB, beside the full corpora above,
# on the same processors as the rows above (one core: one thread).
DATA=$work/small
mkdir -p "$DATA"
"$tools/kovlat_corpus" "$DATA" 16 32
. "$root/bench/workloads.sh"
write_answers W1 "$work/tmp/W1.ans"
read -r _ small_kib < <("$timeit" 1 1 "$DATA" "$work/tmp/W1.ans" "$work/tmp/out" -- "${pin[@]}" "$bin" ${KOVLAT_BENCH_ARGS:-})
echo
echo "peak KiB, W1 on 16 MiB: $small_kib"
if [ "${KOVLAT_BENCH_LONG:-1}" != 0 ]; then
  long=$work/long
  mkdir -p "$long"
  printf 'LONG.TXT\r\n' >"$long/KOVLAT.INP"
  yes 'one long line of words without an end ' | tr -d '\n' | head -c 1073741824 >"$long/LONG.TXT" || true
  sync
  read -r long_s long_kib < <("$timeit" 1 1 "$long" "$work/tmp/W1.ans" "$work/tmp/out" -- "${pin[@]}" "$bin" ${KOVLAT_BENCH_ARGS:-})
  echo "peak KiB, W1 on one line of 1 GiB: $long_kib ($long_s s)"
fi
