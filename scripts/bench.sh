#!/usr/bin/env bash
# Release build of the benchmarks (with the window layer, which the display benchmarks need), then runs each
# of them offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=${VX_BUILD_ROOT:-$root/build}
cmake -S . -B "$out/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BENCH=ON -DVX_GUI=ON
cmake --build "$out/bench" -j "$(nproc)"
for b in "$out"/bench/bin-bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && "$b" "$@"
done
