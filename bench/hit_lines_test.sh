#!/usr/bin/env bash
# KOVLAT's hit lines on a small benchmark corpus, for every workload: the
# same as grep's where grep can say the work, else the same as those of the
# plain loop of input statements and LMATCH.
#   hit_lines_test.sh KOVLAT_BINARY CORPUS_GENERATOR PLAIN_BINARY
set -euo pipefail
bin=$1 corpus=$2 plain=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DATA=$work/data
mkdir -p "$DATA" "$work/tmp"
"$corpus" "$DATA" 4 4
# shellcheck source=workloads.sh
. "$(dirname "$0")/workloads.sh"
for w in $workloads; do check_hit_lines "$bin" "$w" "$work/tmp" "$plain"; done
