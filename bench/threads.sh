#!/usr/bin/env bash
# The benchmark of the scan on worker threads: builds KOVLAT in release
# mode, writes the two corpora of run.sh (synthetic and the real text of
# this machine's headers) and the corpus of many small files (the headers
# file by file, many_files.sh) into a temporary directory, and times every
# workload on one core (taskset, one thread), on two cores (taskset, two
# threads) and on every core (no taskset: one thread per processor), beside
# ripgrep with its default threads on every core.  Every run's report is
# compared byte for byte with the one-core run's, and the peak resident
# memory of each is shown.  Each round also times the plainest parallel
# read of the corpus (kovlat_scaling) on the same one and two cores: its
# two-core ratio ("plain") is what those two processors give at that time
# for reading text from the system's cache and scanning it.
#
#   bash bench/threads.sh [MIB [FILES [RUNS]]]    (default 600 MiB, 32 files, 5 runs)
#
# Beside them it times KOVLAT with KOVLAT_THREADS=1 and no taskset (t1),
# on whichever processor the system gives it, and shows the slowest of the
# every-core runs (all_max).
#
# KOVLAT_BENCH_DIR puts the corpora somewhere other than /tmp;
# KOVLAT_BENCH_CPUS names the two processors of the two-core runs, the first
# of them also the one of the one-core runs (default: the first two this
# shell may use); KOVLAT_BENCH_CORPORA names the corpora (default
# "synthetic source many") and KOVLAT_BENCH_WORKLOADS the workloads (default
# all of workloads.sh); KOVLAT_BENCH_BUSY=1 keeps every processor this shell
# may use busy while the runs are timed, with one process per processor
# that spins for ever (killed when the timing ends, however the script
# ends), as another program would; KOVLAT_BENCH_BINARY times that KOVLAT
# binary (an older build, say) instead of the one built here, and
# KOVLAT_BENCH_ARGS gives it arguments (--lf, say).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mib=${1:-600} files=${2:-32} runs=${3:-5}
corpora=${KOVLAT_BENCH_CORPORA:-synthetic source many}
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
cpus=${KOVLAT_BENCH_CPUS:-${allowed[0]},${allowed[1]}}
one=${cpus%%,*}

command -v rg >/dev/null || { echo "ripgrep is needed (apt-get install ripgrep)" >&2; exit 1; }
cmake --workflow --preset bench >/dev/null
tools=$root/build/bench/bench
bin=${KOVLAT_BENCH_BINARY:-$root/build/bench/kovlat}
busy=${KOVLAT_BENCH_BUSY:-0}
timeit=$tools/kovlat_timeit
yardstick=$tools/kovlat_scaling

work=$(mktemp -d "${KOVLAT_BENCH_DIR:-/tmp}/kovlat-threads.XXXXXX")
# The processes that keep the processors busy, while they run.
spinners=()
start_spinners() {
  local k
  for k in "${allowed[@]}"; do
    sh -c 'while :; do :; done' &
    spinners+=($!)
  done
}
stop_spinners() {
  local p
  for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${spinners[@]}"; do wait "$p" 2>/dev/null || true; done
  spinners=()
}
trap 'stop_spinners; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/tmp"

# Seconds and peak KiB of one run in $DATA with standard input from $1 and
# standard output into $OUT.  Each tool writes a file of its own, which
# holds its output of the round before: KOVLAT replaces its last report in
# each run, and replacing megabytes costs the file system milliseconds, so
# ripgrep replaces its own last output too, not KOVLAT's few console lines.
measure() {
  local in=$1; shift
  "$timeit" 1 0 "$DATA" "$in" "${OUT:-$work/tmp/out}" -- "$@"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b == "-") print "-"; else printf "%.2f", a / b }'; }
most() { sort -n | tail -n 1; }

# The three ways KOVLAT runs, by name: the command before the binary.
kovlat_way() {
  case $1 in
    one) echo "taskset -c $one" ;;
    two) echo "taskset -c $cpus" ;;
    all | t1) echo "" ;;
  esac
}

# One round of workload $1: each way of KOVLAT, then ripgrep; each
# report compared with the one-core run's of the first round.
round() {
  local w=$1 options=$2 way s kib
  for way in one two all t1; do
    # shellcheck disable=SC2046
    read -r s kib < <(measure "$work/tmp/$w.ans" $(kovlat_way "$way") env $( [ "$way" = t1 ] && echo KOVLAT_THREADS=1) "$bin" ${KOVLAT_BENCH_ARGS:-})
    echo "$s" >>"$work/tmp/$way.s" && echo "$kib" >>"$work/tmp/$way.kib"
    if [ ! -f "$work/tmp/$w.report" ]; then cp "$DATA/KOVLAT.OUT" "$work/tmp/$w.report"; fi
    cmp -s "$DATA/KOVLAT.OUT" "$work/tmp/$w.report" || echo "$way" >>"$work/tmp/differs"
  done
  for way in one two; do
    # shellcheck disable=SC2046
    read -r s _ < <(OUT=$work/tmp/yardstick.out measure /dev/null $(kovlat_way "$way") "$yardstick" \
      "$( [ "$way" = one ] && echo 1 || echo 2)" "${names[@]}")
    echo "$s" >>"$work/tmp/yard_$way.s"
  done
  [ -n "$options" ] || return 0
  # shellcheck disable=SC2086
  read -r s _ < <(OUT=$work/tmp/rg.out measure /dev/null rg -F -n -H --no-config $options "${names[@]}")
  echo "$s" >>"$work/tmp/rg.s"
}

# A warm-up round, then $runs timed ones; one line of the table.
time_workload() {
  local w=$1 options r
  write_answers "$w" "$work/tmp/$w.ans"
  options=$(peer_options "$w" "$work/tmp/$w.pat")
  rm -f "$work/tmp/$w.report"
  round "$w" "$options"
  rm -f "$work"/tmp/{one,two,all,t1,rg}.{s,kib} "$work"/tmp/yard_{one,two}.s "$work/tmp/differs"
  for r in $(seq "$runs"); do round "$w" "$options"; done
  local s1 s2 sa st sr same=yes
  s1=$(median <"$work/tmp/one.s") s2=$(median <"$work/tmp/two.s") sa=$(median <"$work/tmp/all.s")
  st=$(median <"$work/tmp/t1.s")
  sr=$( [ -f "$work/tmp/rg.s" ] && median <"$work/tmp/rg.s" || echo -)
  [ -f "$work/tmp/differs" ] && same="NO:$(sort -u "$work/tmp/differs" | tr '\n' ,)"
  local plain
  plain=$(ratio "$(median <"$work/tmp/yard_two.s")" "$(median <"$work/tmp/yard_one.s")")
  printf "$columns" "$w" "$s1" "$s2" "$sa" "$st" "$(most <"$work/tmp/all.s")" "$sr" \
    "$(ratio "$s2" "$s1")" "$plain" "$(ratio "$sa" "$s1")" "$(ratio "$sa" "$st")" "$(ratio "$sa" "$sr")" \
    "$(most <"$work/tmp/one.kib")" "$(most <"$work/tmp/two.kib")" "$(most <"$work/tmp/all.kib")" "$same" \
    "$(report_hits "$work/tmp/$w.report" | wc -l)"
}

columns='%-4s %8s %8s %8s %8s %8s %8s %7s %6s %7s %7s %7s %9s %9s %9s %5s %8s\n'

# shellcheck source=corpora.sh
. "$root/bench/corpora.sh"

for corpus in $corpora; do
  DATA=$work/$corpus
  echo "corpus $corpus: $mib MiB in $files files under $work" >&2
  make_corpus "$corpus"
  # shellcheck source=workloads.sh
  . "$root/bench/workloads.sh"
  workloads=${KOVLAT_BENCH_WORKLOADS:-$workloads}
  mapfile -t names < <(listed_files)
  echo
  echo "corpus: $corpus, $(cd "$DATA" && cat "${names[@]}" | wc -c | awk '{ printf "%d", $1 / 1048576 }') MiB in ${#names[@]} files; medians of $runs runs; one core: taskset -c $one," \
    "two: taskset -c $cpus, all: $(nproc) processors; t1: KOVLAT_THREADS=1;" \
    "rg: rg -F -n with its default threads on all$( [ "$busy" = 1 ] && echo "; every processor kept busy")"
  printf "$columns" work k_1core k_2core k_all k_t1 all_max rg_all \
    2c/1c plain all/1c all/t1 all/rg kib_1 kib_2 kib_all same hits
  if [ "$busy" = 1 ]; then start_spinners; fi
  for w in $workloads; do time_workload "$w"; done
  stop_spinners
  rm -rf "$DATA"
done
