#!/usr/bin/env bash
# Installs what is missing, checks the tree, builds and runs every test:
#   0. scripts/lint.sh (formatting, Qt only in the window layer, no outside references, resource ids);
#   1. Debug build with gcc of every library, program and plug-in, and the tests that need the window
#      layer; ctest (its tests run while step 2 compiles);
#   2. clang build of everything without the window layer with AddressSanitizer and
#      UndefinedBehaviorSanitizer, its tests, and every fuzz target run briefly from its seed corpus.
# Both trees compile in unity batches, which hide a missing include: the two take their files in opposite
# orders, so each file meets other neighbours in each, and together they compile every header of the
# project on its own (VX_CHECK_HEADERS, cmake/VxHelpers.cmake).
# Each test program runs once, in the stricter build that can hold it (a few whose subject depends on
# the compiler run in both: EVERY_BUILD in cmake/VxHelpers.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
scripts/lint.sh
jobs=$(nproc)
out=${VX_BUILD_ROOT:-$root/build}

# Line tables are all that test failures and sanitizer reports need; full debug information only
# slows compiling and linking. Unity builds: each target's files compiled in batches, so headers are
# read once per batch instead of once per file.
cmake -S . -B "$out/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_DEBUG_INFO=lines -DVX_UNITY=ON -DVX_TESTS=window \
      -DVX_CHECK_HEADERS=window
cmake --build "$out/debug" -j "$jobs"

# The Debug tests run while the sanitizer build compiles: much of their time is spent waiting (on devicesim
# processes, pseudo-terminals, sockets), which the compiler fills. The compiler runs niced, so the tests
# get the processors first. Their output is shown whole once they are done.
debug_log="$out/debug-ctest.log"
ctest --test-dir "$out/debug" --output-on-failure -j "$jobs" --timeout 600 >"$debug_log" 2>&1 &
debug_tests=$!
trap 'kill "$debug_tests" 2>/dev/null || true' EXIT

cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVX_GUI=OFF -DVX_SANITIZE=ON -DVX_FUZZ=ON -DVX_DEBUG_INFO=lines -DVX_UNITY=ON \
      -DVX_CHECK_HEADERS=all -DVX_UNITY_ORDER=reverse
# Every test program the gcc tree left out must be one the sanitizer tree runs (whole, or suite by suite as
# "<program>.<suite>": vx_test PER_SUITE; before the sanitizer tree is built such a program is listed as
# "<program>_NOT_BUILT").
asan_tests=$(ctest --test-dir "$out/asan" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/\..*//; s/_NOT_BUILT$//' | sort -u)
while read -r t; do
  [ -z "$t" ] || grep -qxF "$t" <<<"$asan_tests" || {
    echo "Test program $t is built by neither tree (see VX_TESTS in cmake/VxHelpers.cmake)." >&2
    exit 1
  }
done <"$out/debug/tests-left-out.txt"
nice -n 10 cmake --build "$out/asan" -j "$jobs"

debug_status=0
wait "$debug_tests" || debug_status=$?
trap - EXIT
cat "$debug_log"
if [ "$debug_status" -ne 0 ]; then
  echo "Debug tests failed (log: $debug_log)." >&2
  exit "$debug_status"
fi
# Twice as many sanitizer tests as processors: the fuzz runs (last in line) keep the processors busy while
# the test programs wait on devicesim, ptys and sockets.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan_log="$out/asan-ctest.log"
if ! ctest --test-dir "$out/asan" --output-on-failure -j "$((jobs * 2))" --timeout 900 2>&1 | tee "$asan_log"; then
  # LeakSanitizer's own stop-the-world tracer now and then crashes at exit on a loaded machine ("Tracer
  # caught signal 11"), after every test of the program has passed. Only when each failure is that crash,
  # and nothing else went wrong, do the failed programs run once more; any other failure stands.
  failed=$(sed -n '/The following tests FAILED:/,$p' "$asan_log" | grep -cE '^[[:space:]]+[0-9]+ - ' || true)
  tracer=$(grep -c 'LeakSanitizer has encountered a fatal error' "$asan_log" || true)
  if [ "$failed" -gt 0 ] && [ "$tracer" -ge "$failed" ] &&
     ! grep -qE '^\[  FAILED  \]|ERROR: (Address|Leak)Sanitizer|runtime error:|Timeout' "$asan_log"; then
    echo "Sanitizer tracer crash in $failed program(s); running them once more." >&2
    ctest --test-dir "$out/asan" --output-on-failure --rerun-failed --timeout 900
  else
    exit 1
  fi
fi

# --- Tests started as a person starts them ------------------------------------------------------------------
# Test programs set their own environment (time zone, locale, window system, the source folder): a few run
# here straight from / (not from ctest, not from the build folder), with the temporary and runtime folders
# 200 characters deep, as a developer's may be: the bus and the hand-offs between programs (socket paths),
# the reference pictures and golden files, the time zone, the datasheet and firmware folders and the
# registered program's path, each past 260 characters there. Each program from the tree that runs its tests.
deep_base=$(mktemp -d)
trap 'rm -rf "$deep_base"' EXIT
deep=$deep_base
while [ ${#deep} -lt 200 ]; do deep=$deep/$(printf 'd%.0s' $(seq 1 40)); done
mkdir -p -m 700 "$deep/tmp" "$deep/run"
deep_run() {  # <tree> <program> [gtest arguments]
  local tree=$1 program=$2
  shift 2
  echo "From / with a deep TMPDIR: $program $*"
  # Leaks were looked for in the sanitizer tree's own run: here the tracer's rare crash at exit is kept out.
  if ! (cd / && env -u VX_SOURCE_DIR TMPDIR="$deep/tmp" XDG_RUNTIME_DIR="$deep/run" \
          ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$out/$tree/tests/$program" "$@" \
          >"$out/deep-$program.log" 2>&1); then
    cat "$out/deep-$program.log"
    echo "$program failed started from / with a deep TMPDIR (log: $out/deep-$program.log)." >&2
    exit 1
  fi
}
deep_run asan platform_ipc_tests
deep_run asan fw_ui_tests
deep_run asan fw_measurement_tests
deep_run asan fw_platform_tests
deep_run asan sim_unit_tests
deep_run debug quickdeck_shell_tests
deep_run debug quickdeck_devicesim_tests
deep_run asan quickdeck_core_tests --gtest_filter='HandOffTest.*'
deep_run debug qdtemperature_tests
deep_run asan acquisition_tests --gtest_filter='FirmwareUpgrade.*'
deep_run debug app_journeys_tests --gtest_filter='JourneyQuickdeckHandOff.*'
rm -rf "$deep_base"
trap - EXIT
# --- end of the tests started as a person starts them -------------------------------------------------------

echo "All tests passed."
