# The benchmark's workloads, shared by run.sh and the hit-line test.
# Source it after setting DATA, a corpus directory: its KOVLAT.INP, and the
# string files that kovlat_corpus or source_corpus.sh write there
# (STRINGS.TXT, SHORT.TXT, WORDS.TXT, AND.TXT).
#
#   W1 two strings, ignore case, OR, embedded      W6 three strings, AND
#   W2 the same, exact                             W7 two strings with the skip prefix "//"
#   W3 one whole-word string, ignore case          W8 one hundred strings, a third of 2 or 3 characters
#   W4 twenty strings, ignore case, OR             W9 one hundred whole-word strings
#   W5 one hundred strings, ignore case, OR        W6o the strings of W6 with OR, to compare W6 with
#   W10 one common word, ignore case, embedded: a report of many megabytes
#   W11 five strings, ignore case, OR
#
# (W7 compares with W1, the same strings without the prefix.)

workloads="W1 W2 W3 W4 W5 W6 W6o W7 W8 W9 W10 W11"

# The commonest word of four letters or more in the first MiB of the first
# listed file, in capitals: the one string of the output-heavy workload.
common_word() {
  head -c 1048576 "$DATA/$(listed_files | head -n 1)" | tr -cs 'A-Za-z' '\n' | awk 'length >= 4' |
    tr 'a-z' 'A-Z' | LC_ALL=C sort | uniq -c | LC_ALL=C sort -k1,1nr -k2,2 | awk 'NR == 1 { print $2 }'
}

# The search strings of workload $1, one a line.
workload_strings() {
  case $1 in
    W1 | W2 | W7) head -n 2 "$DATA/STRINGS.TXT" ;;
    W3) head -n 1 "$DATA/WORDS.TXT" ;;
    W4) head -n 20 "$DATA/STRINGS.TXT" ;;
    W11) head -n 5 "$DATA/STRINGS.TXT" ;;
    W5) head -n 100 "$DATA/STRINGS.TXT" ;;
    W6 | W6o) head -n 3 "$DATA/AND.TXT" ;;
    W8) head -n 67 "$DATA/STRINGS.TXT" && head -n 33 "$DATA/SHORT.TXT" ;;
    W9) head -n 100 "$DATA/WORDS.TXT" ;;
    W10) common_word ;;
  esac
}

# Writes the dialogue answers of workload $1 to file $2: case, each string
# with its word answer, the AND answer (asked only for two or more strings;
# the string list ends by itself at 100), the skip prefix.
write_answers() {
  local w=$1 out=$2 count case_answer="" word="" join="" prefix=""
  case $w in
    W2) case_answer=E ;;
    W3 | W9) word=W ;;
    W6) join=A ;;
    W7) prefix=// ;;
  esac
  count=$(workload_strings "$w" | wc -l)
  {
    printf '%s\n' "$case_answer"
    workload_strings "$w" | while read -r s; do printf '%s\n%s\n' "$s" "$word"; done
    if [ "$count" -lt 100 ]; then printf '\n'; fi
    if [ "$count" -ge 2 ]; then printf '%s\n' "$join"; fi
    printf '%s\n' "$prefix"
  } >"$out"
}

# The options that GNU grep and ripgrep take for workload $1 (a pattern
# file of its strings is written to $2), for timing; nothing when they
# cannot express it.  Their whole words differ from KOVLAT's (to them the
# underscore is part of a word), so W3 and W9 are timed, not compared.
peer_options() {
  local w=$1 patterns=$2
  workload_strings "$w" >"$patterns"
  case $w in
    W1 | W4 | W5 | W6o | W8 | W10 | W11) echo "-i -f $patterns" ;;
    W2) echo "-f $patterns" ;;
    W3 | W9) echo "-i -w -f $patterns" ;;
    *) echo "" ;;
  esac
}

# Whether grep gives workload $1's hit lines exactly.
grep_can_check() { case $1 in W1 | W2 | W4 | W5 | W6o | W8 | W10 | W11) return 0 ;; *) return 1 ;; esac; }

# The listed files in list order.
listed_files() { tr -d '\r' <"$DATA/KOVLAT.INP"; }

# Hit lines of a KOVLAT report as FILE:LINE:TEXT.
report_hits() {
  awk 'BEGIN { RS = "\r\n" }
       /^ --- FILE: / { f = substr($0, 12); sub(/ +$/, "", f); next }
       f != "" && substr($0, 8, 1) == ">" && substr($0, 2, 6) ~ /^ *[0-9]+$/ {
         print f ":" (substr($0, 2, 6) + 0) ":" substr($0, 9) }' "$1"
}

# grep's LINE:TEXT lines of file $1 as KOVLAT shows them: FILE:LINE:TEXT,
# without the CR, trailing blanks dropped.  grep reads the lines already
# cut to their first 130 bytes, the part that KOVLAT searches.
peer_hits() {
  awk -v f="$1" '{ j = index($0, ":"); n = substr($0, 1, j - 1); t = substr($0, j + 1)
         sub(/\r$/, "", t); sub(/ +$/, "", t)
         print f ":" n ":" t }'
}

# The hit lines that grep finds for workload $2 (options $3), in FILE:LINE:TEXT.
grep_hits() {
  local w=$1 options=$2 name
  for name in $(listed_files); do
    # shellcheck disable=SC2086
    cut -b 1-130 "$DATA/$name" | LC_ALL=C grep -a -F -n $options | peer_hits "$name" || true
  done
}

# The hit lines of the plain loop of input statements and LMATCH (binary
# $1) for the answers $2, four files at a time, in list order.
plain_hits() {
  local plain=$1 answers=$2
  listed_files | (cd "$DATA" && xargs -P 4 -I{} sh -c '"$0" "$1" "{}" >"$1.{}.hits"' "$plain" "$answers")
  local name
  for name in $(listed_files); do cat "$answers.$name.hits" && rm -f "$answers.$name.hits"; done
}

# Runs KOVLAT (binary $1) on workload $2 in $DATA and checks its hit lines
# against grep's where grep can say the work, else against the plain loop
# (binary $4); $3 is a scratch directory.  Fails on any difference and on
# a workload without hits, which would prove nothing.
check_hit_lines() {
  local bin=$1 w=$2 tmp=$3 plain=$4 options by
  write_answers "$w" "$tmp/$w.ans"
  (cd "$DATA" && "$bin" ${KOVLAT_BENCH_ARGS:-} <"$tmp/$w.ans" >/dev/null) || { echo "$w: kovlat failed" >&2; return 1; }
  report_hits "$DATA/KOVLAT.OUT" >"$tmp/$w.kovlat"
  if grep_can_check "$w"; then
    options=$(peer_options "$w" "$tmp/$w.pat")
    grep_hits "$w" "$options" >"$tmp/$w.expected"
    by=grep
  else
    plain_hits "$plain" "$tmp/$w.ans" >"$tmp/$w.expected"
    by="the plain loop"
  fi
  if ! [ -s "$tmp/$w.expected" ]; then echo "$w: $by found no line" >&2; return 1; fi
  if ! cmp -s "$tmp/$w.kovlat" "$tmp/$w.expected"; then
    echo "$w: KOVLAT's hit lines differ from those of $by:" >&2
    diff "$tmp/$w.kovlat" "$tmp/$w.expected" | head -20 >&2
    return 1
  fi
  echo "$w: $(wc -l <"$tmp/$w.kovlat") hit lines, the same as $by's"
}
