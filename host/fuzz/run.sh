#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly:
#   host/fuzz/run.sh [seconds per target, default 30]
source "$(dirname "$0")/../../scripts/lib/common.sh"
seconds="${1:-30}"
build_fuzz
for target in url proxy_address no_proxy; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=512 "$corpus" "host/fuzz/seeds/$target"
done
