#!/usr/bin/env bash
# A bounded libFuzzer run with a corpus kept between runs.
# usage: run-fuzzer.sh <fuzzer> <corpus dir> <seconds>
set -euo pipefail
mkdir -p "$2"
exec "$1" -max_total_time="$3" -print_final_stats=1 -timeout=10 "$2"
