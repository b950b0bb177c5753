#!/usr/bin/env bash
# Installs what is missing, checks the tree, builds and runs every test:
#   0. scripts/lint.sh (formatting, Qt only in the window layer, no outside references, resource ids);
#   1. Debug build with gcc of everything, ctest;
#   2. clang build of the non-GUI libraries with AddressSanitizer and UndefinedBehaviorSanitizer,
#      their tests, and every fuzz target run briefly from its seed corpus.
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
cmake -S . -B "$out/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_DEBUG_INFO=lines -DVX_UNITY=ON
cmake --build "$out/debug" -j "$jobs"
ctest --test-dir "$out/debug" --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVX_GUI=OFF -DVX_SANITIZE=ON -DVX_FUZZ=ON -DVX_DEBUG_INFO=lines -DVX_UNITY=ON
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs" --timeout 900
echo "All tests passed."
