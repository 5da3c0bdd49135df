#!/usr/bin/env bash
# Writes the benchmark's corpus of real text into DIR: the C and C++
# headers of this machine (/usr/include) with CR LF line ends, repeated to
# about MIB MiB and cut at line ends into FILES files SRCnn.TXT, the list
# file KOVLAT.INP naming them, and the search strings of the workloads,
# picked from the headers at realistic rates (pick_strings.cpp).  Stray CRs
# and Ctrl-Z bytes are taken out first, so that every tool sees the same
# lines.
#
#   source_corpus.sh PICK_STRINGS_BINARY DIR MIB FILES
set -euo pipefail
pick=$1 dir=$2 mib=$3 files=$4
base=$dir/headers.txt
LC_ALL=C find /usr/include -type f -size -4M | LC_ALL=C sort | xargs -d '\n' grep -Il '' 2>/dev/null |
  xargs -d '\n' cat | tr -d '\r\032' | sed 's/$/\r/' >"$base"
"$pick" "$base" "$dir"
whole=$dir/whole.txt
: >"$whole"
while [ "$(stat -c %s "$whole")" -lt $((mib << 20)) ]; do cat "$base" >>"$whole"; done
truncate -s $((mib << 20)) "$whole"
# The cut may leave the last line without its end (or with its CR alone);
# it is ended here.
if [ "$(tail -c 1 "$whole" | od -An -tx1 | tr -d ' ')" = 0d ]; then truncate -s -1 "$whole"; fi
printf '\r\n' >>"$whole"
(cd "$dir" && split -n "l/$files" -d -a 2 --additional-suffix=.TXT whole.txt SRC)
rm -f "$whole" "$base"
(cd "$dir" && ls SRC*.TXT | sed 's/$/\r/') >"$dir/KOVLAT.INP"
