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
# Each round also runs KOVLAT on every core, KOVLAT with KOVLAT_THREADS=1
# and ripgrep once more, counted (perf stat -e
# context-switches,task-clock,duration_time; GNU time's %c and %w, user and
# system time where perf cannot count): the medians of their context
# switches and of their processors' worth of work (CPU time over elapsed
# time) follow each table.
#
# KOVLAT_BENCH_DIR puts the corpora somewhere other than /tmp;
# KOVLAT_BENCH_CPUS names the two processors of the two-core runs, the first
# of them also the one of the one-core runs (default: the first two this
# shell may use); KOVLAT_BENCH_CORPORA names the corpora (default
# "synthetic source many") and KOVLAT_BENCH_WORKLOADS the workloads (default
# all of workloads.sh); KOVLAT_BENCH_BUSY=1 keeps every processor this shell
# may use busy while the runs are timed, with one process per processor
# that spins for ever (killed when the timing ends, however the script
# ends), as another program would, the same load for KOVLAT and ripgrep;
# KOVLAT_BENCH_BUSY=both times each corpus idle, then busy, and ends with a
# table of the two side by side (KOVLAT on every core over ripgrep idle and
# busy, over its own one thread busy, and the counts of both);
# KOVLAT_BENCH_BINARY times that KOVLAT binary (an older build, say)
# instead of the one built here, and KOVLAT_BENCH_ARGS gives it arguments
# (--lf, say); KOVLAT_BENCH_BUILD is the directory the benchmark's tools
# are built in with the bench preset (default build/bench), and KOVLAT
# too unless KOVLAT_BENCH_BINARY names another.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mib=${1:-600} files=${2:-32} runs=${3:-5}
corpora=${KOVLAT_BENCH_CORPORA:-synthetic source many}
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
cpus=${KOVLAT_BENCH_CPUS:-${allowed[0]},${allowed[1]}}
one=${cpus%%,*}

# shellcheck source=tools.sh
. "$root/bench/tools.sh"
busy=${KOVLAT_BENCH_BUSY:-0}
case $busy in
  0) modes=idle ;;
  1) modes=busy ;;
  both) modes="idle busy" ;;
  *) echo "KOVLAT_BENCH_BUSY is 0, 1 or both" >&2; exit 2 ;;
esac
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
: >"$work/results"

# How the counted runs are counted: perf where it can count context
# switches here (perf_event_paranoid, a container may forbid it), else GNU
# time (its %c and %w, the rusage of the ended process, all its threads).
if perf stat -x, -o "$work/tmp/probe" -e context-switches,task-clock,duration_time true >/dev/null 2>&1 &&
  grep -q '^[0-9][0-9]*,,context-switches' "$work/tmp/probe"; then
  counter=perf
else
  if ! [ -x /usr/bin/time ]; then apt-get update -qq && apt-get install -y -qq time >/dev/null; fi
  counter="time"
fi

# Seconds and peak KiB of one run in $DATA with standard input from $1 and
# standard output into $OUT.  Each tool writes a file of its own, which
# holds its output of the round before: KOVLAT replaces its last report in
# each run, and replacing megabytes costs the file system milliseconds, so
# ripgrep replaces its own last output too, not KOVLAT's few console lines.
measure() {
  local in=$1; shift
  "$timeit" 1 0 "$DATA" "$in" "${OUT:-$work/tmp/out}" -- "$@"
}

# Context switches and processors' worth of work (task-clock over elapsed
# time, or user and system time over elapsed time) of one run in $DATA
# with standard input from $1 and standard output into $OUT.
count() {
  local in=$1 counted=$work/tmp/counted; shift
  if [ "$counter" = perf ]; then
    (cd "$DATA" && perf stat -x, -o "$counted" -e context-switches,task-clock,duration_time -- "$@" \
      <"$in" >"${OUT:-$work/tmp/out}")
    awk -F, '$3 == "context-switches" { c = $1 } $3 == "task-clock" { t = $1 } $3 == "duration_time" { d = $1 }
      END { printf "%d %.2f\n", c, (d > 0 ? t * 1e6 / d : 0) }' "$counted"
  else
    (cd "$DATA" && /usr/bin/time -o "$counted" -f '%e %U %S %c %w' "$@" <"$in" >"${OUT:-$work/tmp/out}")
    awk 'END { printf "%d %.2f\n", $4 + $5, ($1 > 0 ? ($2 + $3) / $1 : 0) }' "$counted"
  fi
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
  if [ -n "$options" ]; then
    # shellcheck disable=SC2086
    read -r s _ < <(OUT=$work/tmp/rg.out measure /dev/null rg -F -n -H --no-config $options "${names[@]}")
    echo "$s" >>"$work/tmp/rg.s"
  fi
  # The counted runs, after the timed ones: every core, one thread, ripgrep.
  local cs cpu
  for way in all t1; do
    # shellcheck disable=SC2046
    read -r cs cpu < <(count "$work/tmp/$w.ans" env $( [ "$way" = t1 ] && echo KOVLAT_THREADS=1) "$bin" ${KOVLAT_BENCH_ARGS:-})
    echo "$cs" >>"$work/tmp/cs_$way" && echo "$cpu" >>"$work/tmp/cpu_$way"
    cmp -s "$DATA/KOVLAT.OUT" "$work/tmp/$w.report" || echo "$way" >>"$work/tmp/differs"
  done
  [ -n "$options" ] || return 0
  # shellcheck disable=SC2086
  read -r cs cpu < <(OUT=$work/tmp/rg.out count /dev/null rg -F -n -H --no-config $options "${names[@]}")
  echo "$cs" >>"$work/tmp/cs_rg" && echo "$cpu" >>"$work/tmp/cpu_rg"
}

# A warm-up round, then $runs timed ones; one line of the table.
time_workload() {
  local w=$1 options r
  write_answers "$w" "$work/tmp/$w.ans"
  options=$(peer_options "$w" "$work/tmp/$w.pat")
  rm -f "$work/tmp/$w.report"
  round "$w" "$options"
  rm -f "$work"/tmp/{one,two,all,t1,rg}.{s,kib} "$work"/tmp/yard_{one,two}.s "$work/tmp/differs" \
    "$work"/tmp/{cs,cpu}_{all,t1,rg}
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
  local way counts=""
  for way in all t1 rg; do counts+=" $(median_or_dash "cs_$way") $(median_or_dash "cpu_$way")"; done
  echo "$corpus $mode $w $sa $st $sr$counts" >>"$work/results"
}

median_or_dash() { if [ -f "$work/tmp/$1" ]; then median <"$work/tmp/$1"; else echo -; fi; }

columns='%-4s %8s %8s %8s %8s %8s %8s %7s %6s %7s %7s %7s %9s %9s %9s %5s %8s\n'
counted='%-4s %8s %8s %8s %8s %8s %8s\n'
summary='%-6s %-4s %9s %9s %9s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n'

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
  for mode in $modes; do
    echo
    echo "corpus: $corpus, $(cd "$DATA" && cat "${names[@]}" | wc -c | awk '{ printf "%d", $1 / 1048576 }') MiB in ${#names[@]} files; medians of $runs runs; one core: taskset -c $one," \
      "two: taskset -c $cpus, all: $(nproc) processors; t1: KOVLAT_THREADS=1;" \
      "rg: rg -F -n with its default threads on all$( [ "$mode" = busy ] && echo "; every processor kept busy")"
    printf "$columns" work k_1core k_2core k_all k_t1 all_max rg_all \
      2c/1c plain all/1c all/t1 all/rg kib_1 kib_2 kib_all same hits
    if [ "$mode" = busy ]; then start_spinners; fi
    for w in $workloads; do time_workload "$w"; done
    stop_spinners
    echo "counted ($counter), medians: context switches (cs_) and processors' worth of work (cpu_: CPU time / elapsed)"
    printf "$counted" work cs_all cs_t1 cs_rg cpu_all cpu_t1 cpu_rg
    awk -v c="$corpus" -v m="$mode" -v f="$counted" '$1 == c && $2 == m { printf f, $3, $7, $9, $11, $8, $10, $12 }' "$work/results"
  done
  rm -rf "$DATA"
done

# Idle and busy side by side: KOVLAT on every core over ripgrep with its
# default threads, and over KOVLAT_THREADS=1 on the busy machine, with the
# counts of both.
if [ "$busy" = both ]; then
  echo
  echo "idle and busy (every processor kept busy): all = KOVLAT with its default threads, rg = rg -F -n with its default threads," \
    "t1 = KOVLAT_THREADS=1; cs = context switches, cpu = processors' worth of work ($counter); medians of $runs runs"
  printf "$summary" corpus work idle_k/rg busy_k/rg busy_k/t1 busy_k_s busy_rg_s busy_t1_s \
    i_cs_k i_cs_rg i_cpu_k i_cpu_rg b_cs_k b_cs_t1 b_cs_rg b_cpu_k b_cpu_rg
  awk -v f="$summary" '
    function r(a, b) { return (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2f", a / b) }
    { key = $1 " " $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      for (i = 4; i <= NF; i++) v[key, $2, i] = $i }
    END { for (j = 1; j <= n; j++) { k = order[j]; split(k, p, " ")
            printf f, p[1], p[2], r(v[k, "idle", 4], v[k, "idle", 6]), r(v[k, "busy", 4], v[k, "busy", 6]),
              r(v[k, "busy", 4], v[k, "busy", 5]), v[k, "busy", 4], v[k, "busy", 6], v[k, "busy", 5],
              v[k, "idle", 7], v[k, "idle", 11], v[k, "idle", 8], v[k, "idle", 12],
              v[k, "busy", 7], v[k, "busy", 9], v[k, "busy", 11], v[k, "busy", 8], v[k, "busy", 12] } }' "$work/results"
fi
