#!/bin/sh
# Makes a corpus of many small files in $1: every regular file under
# /usr/include copied as F00001.H, F00002.H, ... with CR LF line ends, all
# listed in KOVLAT.INP with CR LF.
set -e
dir=$1
mkdir -p "$dir"
n=0
find /usr/include -type f | sort | while read -r f; do
  n=$((n + 1))
  name=$(printf 'F%05d.H' "$n")
  sed 's/$/\r/' "$f" > "$dir/$name"
  printf '%s\r\n' "$name" >> "$dir/KOVLAT.INP"
done
