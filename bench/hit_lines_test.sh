#!/usr/bin/env bash
# KOVLAT's hit lines on a small benchmark corpus are exactly grep's, for the
# workloads that grep can express line for line (W1, W2, W4, W5).
#   hit_lines_test.sh KOVLAT_BINARY CORPUS_GENERATOR
set -euo pipefail
bin=$1 corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DATA=$work/data
mkdir -p "$DATA" "$work/tmp"
"$corpus" "$DATA" 4 4
# shellcheck source=workloads.sh
. "$(dirname "$0")/workloads.sh"
for w in W1 W2 W4 W5; do compare_with_grep "$bin" "$w" "$work/tmp"; done
