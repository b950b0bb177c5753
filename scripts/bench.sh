#!/usr/bin/env bash
# Release build of the benchmarks (with the window layer, which the display benchmarks need), then runs each
# of them offscreen, and last the data path's table beside its figures at commit 334d032 (CPU times; pin the
# run to one core with taskset for figures that compare).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=${VX_BUILD_ROOT:-$root/build}
cmake -S . -B "$out/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BENCH=ON -DVX_GUI=ON
cmake --build "$out/bench" -j "$(nproc)"
csv=$(mktemp -d)
trap 'rm -rf "$csv"' EXIT
for b in "$out"/bench/bin-bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && "$b" --benchmark_out="$csv/$(basename "$b").csv" --benchmark_out_format=csv "$@"
done

# name, figure at 334d032, the column that holds ours, the column of the reference measured beside it.
table() {
  cat <<'ROWS'
BM_AppendTenMillion/iterations:3/manual_time 240 ours_ms ref_earlier_ms
BM_AppendAndReadBackTenMillion/iterations:3/manual_time 175 ours_ms ref_earlier_ms
BM_PublishTenMillion/iterations:2 336 cpu_time -
BM_AddSampleWithDerivative/5/iterations:3 564 ours_ms ref_bare_store_ms
BM_AddSampleWithSmoothing/5/iterations:3 394 ours_ms ref_bare_store_ms
BM_HundredMillionSamples/iterations:1 6.8 ru_maxrss_MiB -
BM_HundredMillionSamples/iterations:1 36.6 append_cpu_per_s -
ROWS
}
echo
printf '%-58s %14s %12s %14s\n' benchmark 334d032 ours "reference (ours/ref)"
table | while read -r name old col ref; do
  cat "$csv"/*.csv 2>/dev/null | awk -F, -v name="\"$name\"" -v old="$old" -v col="$col" -v ref="$ref" '
    /^name,/ { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); at[h] = i } next }
    $1 == name {
      v = $(at[col]); r = (ref in at) ? $(at[ref]) : "";
      if (col == "append_cpu_per_s") { v = sprintf("%.1f M/s", v / 1e6) }
      else if (col == "ru_maxrss_MiB") { v = sprintf("%.1f MiB", v) }
      else { v = sprintf("%.0f ms", v) }
      if (r != "") r = sprintf("%.0f ms (%.2fx)", r, $(at[col]) / r)
      unit = (col == "append_cpu_per_s") ? " M/s" : (col == "ru_maxrss_MiB" ? " MiB" : " ms")
      printf "%-58s %14s %12s %20s\n", substr($1, 2, length($1) - 2), old unit, v, r
    }'
done
