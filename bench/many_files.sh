#!/bin/sh
# Makes a corpus of many small files in $1: every regular file under
# /usr/include copied as F00001.H, F00002.H, ... with CR LF line ends, all
# listed in KOVLAT.INP with CR LF; the headers are copied $2 times (1 when
# not given).  With $3, the benchmark's kovlat_pick_strings, the search
# strings of the workloads are picked from one copy of the headers too.
#
#   many_files.sh DIR [COPIES [PICK_STRINGS_BINARY]]
set -e
dir=$1 copies=${2:-1} pick=${3:-}
mkdir -p "$dir"
: >"$dir/KOVLAT.INP"
n=0
for copy in $(seq "$copies"); do
  LC_ALL=C find /usr/include -type f | LC_ALL=C sort
done | while read -r f; do
  n=$((n + 1))
  name=$(printf 'F%05d.H' "$n")
  sed 's/$/\r/' "$f" > "$dir/$name"
  printf '%s\r\n' "$name" >> "$dir/KOVLAT.INP"
done
if [ -n "$pick" ]; then
  LC_ALL=C find /usr/include -type f | LC_ALL=C sort | xargs -d '\n' cat | tr -d '\r\032' | sed 's/$/\r/' >"$dir/headers.txt"
  "$pick" "$dir/headers.txt" "$dir"
  rm -f "$dir/headers.txt"
fi
