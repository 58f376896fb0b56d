#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly:
#   host/fuzz/run.sh [seconds per target, default 30]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-30}"
dir="$root/build/fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/host" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF -DVORLANE_BENCH=OFF >/dev/null
fi
ninja -C "$dir" fuzz_url fuzz_proxy_address fuzz_no_proxy
for target in url proxy_address no_proxy; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=512 "$corpus" "$root/host/fuzz/seeds/$target"
done
