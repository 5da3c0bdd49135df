# The benchmark's workloads, shared by run.sh and the hit-line test.
# Source it after setting DATA, the corpus directory that kovlat_corpus made.
#
#   W1 two strings, ignore case, OR, embedded    W5 one hundred strings, ignore case, OR
#   W2 the same, exact                           W6 three strings, AND
#   W3 one whole-word string, ignore case        W7 two strings with the skip prefix "//"
#   W4 twenty strings, ignore case, OR

workloads="W1 W2 W3 W4 W5 W6 W7"

# The first N search strings of the corpus, one a line.
strings_head() { head -n "$1" "$DATA/STRINGS.TXT"; }

# Writes the dialogue answers of workload $1 to file $2: case, each string
# with its word answer, the AND answer (asked only for two or more strings;
# the string list ends by itself at 100), the skip prefix.
write_answers() {
  local w=$1 out=$2 count case_answer="" word="" join="" prefix=""
  case $w in
    W1) count=2 ;;
    W2) count=2 case_answer=E ;;
    W3) count=1 word=W ;;
    W4) count=20 ;;
    W5) count=100 ;;
    W6) count=3 join=A ;;
    W7) count=2 prefix=// ;;
  esac
  {
    printf '%s\n' "$case_answer"
    strings_head "$count" | while read -r s; do printf '%s\n%s\n' "$s" "$word"; done
    if [ "$count" -lt 100 ]; then printf '\n'; fi
    if [ "$count" -ge 2 ]; then printf '%s\n' "$join"; fi
    printf '%s\n' "$prefix"
  } >"$out"
}

# The options that GNU grep and ripgrep take for workload $1 (a pattern
# file of its strings is written to $2); nothing when they cannot express it.
peer_options() {
  local w=$1 patterns=$2
  case $w in
    W1) strings_head 2 >"$patterns"; echo "-i -f $patterns" ;;
    W2) strings_head 2 >"$patterns"; echo "-f $patterns" ;;
    W3) strings_head 1 >"$patterns"; echo "-i -w -f $patterns" ;;
    W4) strings_head 20 >"$patterns"; echo "-i -f $patterns" ;;
    W5) strings_head 100 >"$patterns"; echo "-i -f $patterns" ;;
    *) echo "" ;;
  esac
}

# The listed files in list order.
listed_files() { tr -d '\r' <"$DATA/KOVLAT.INP"; }

# Hit lines of a KOVLAT report as FILE:LINE:TEXT.
report_hits() {
  awk 'BEGIN { RS = "\r\n" }
       /^ --- FILE: / { f = substr($0, 12); sub(/ +$/, "", f); next }
       f != "" && substr($0, 8, 1) == ">" && substr($0, 2, 6) ~ /^ *[0-9]+$/ {
         print f ":" (substr($0, 2, 6) + 0) ":" substr($0, 9) }' "$1"
}

# grep's FILE:LINE:TEXT lines as KOVLAT shows them: without the CR, cut to
# 130 characters, trailing blanks dropped.
peer_hits() {
  awk '{ i = index($0, ":"); f = substr($0, 1, i - 1); r = substr($0, i + 1)
         j = index(r, ":"); n = substr(r, 1, j - 1); t = substr(r, j + 1)
         sub(/\r$/, "", t); t = substr(t, 1, 130); sub(/ +$/, "", t)
         print f ":" n ":" t }' "$1"
}

# Runs KOVLAT (binary $1) on workload $2 in $DATA and checks its hit lines
# against grep's; $3 is a scratch directory.  Fails on any difference and
# on a workload without hits, which would prove nothing.
compare_with_grep() {
  local bin=$1 w=$2 tmp=$3 options
  write_answers "$w" "$tmp/$w.ans"
  (cd "$DATA" && "$bin" <"$tmp/$w.ans" >/dev/null) || { echo "$w: kovlat failed" >&2; return 1; }
  report_hits "$DATA/KOVLAT.OUT" >"$tmp/$w.kovlat"
  options=$(peer_options "$w" "$tmp/$w.pat")
  # shellcheck disable=SC2046,SC2086
  (cd "$DATA" && LC_ALL=C grep -F -n -H $options $(listed_files)) >"$tmp/$w.grep.raw" || true
  peer_hits "$tmp/$w.grep.raw" >"$tmp/$w.grep"
  if ! [ -s "$tmp/$w.grep" ]; then echo "$w: grep found no line" >&2; return 1; fi
  if ! diff -q "$tmp/$w.kovlat" "$tmp/$w.grep" >/dev/null; then
    echo "$w: KOVLAT's hit lines differ from grep's:" >&2
    diff "$tmp/$w.kovlat" "$tmp/$w.grep" | head -20 >&2
    return 1
  fi
  echo "$w: $(wc -l <"$tmp/$w.kovlat") hit lines, the same as grep's"
}
