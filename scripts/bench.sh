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
# JSON, not CSV: a CSV file ends at the first benchmark that adds a counter the earlier ones lacked.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for b in "$out"/bench/bin-bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && "$b" --benchmark_out="$results/$(basename "$b").json" --benchmark_out_format=json "$@"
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
table | python3 -c '
import glob, json, sys
rows = {}
for path in glob.glob(sys.argv[1] + "/*.json"):
    with open(path) as f:
        for b in json.load(f).get("benchmarks", []):
            rows[b["name"]] = b
for line in sys.stdin:
    name, old, col, ref = line.split()
    b = rows.get(name)
    if not b or col not in b:
        continue
    v = b[col]
    if col == "append_cpu_per_s":
        shown, unit = "%.1f M/s" % (v / 1e6), " M/s"
    elif col == "ru_maxrss_MiB":
        shown, unit = "%.1f MiB" % v, " MiB"
    else:
        shown, unit = "%.0f ms" % v, " ms"
    r = "%.0f ms (%.2fx)" % (b[ref], v / b[ref]) if ref in b and b[ref] else ""
    print("%-58s %14s %12s %20s" % (name, old + unit, shown, r))
' "$results"
