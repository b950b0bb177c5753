#!/bin/sh
# Runs every test program of a build whole, in random order and twice (ctest runs each test in a
# process of its own, so state one test leaves behind for another shows only here).
# Usage: scripts/shuffle_tests.sh [build folder] [extra gtest arguments...]
set -u
build=${1:-build/debug}
[ $# -gt 0 ] && shift
failed=0
for t in "$build"/tests/*; do
    [ -x "$t" ] && [ -f "$t" ] || continue
    log=$(mktemp)
    # Each program sets its own environment (testsupport/src/test_environment.cpp).
    if "$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 "$@" >"$log" 2>&1; then
        echo "pass  $(basename "$t")"
    else
        echo "FAIL  $(basename "$t")"
        grep -E '^\[  FAILED  \]|Note: Randomizing tests. orders with a seed of' "$log" | sort -u | head -20
        failed=1
    fi
    rm -f "$log"
done
exit $failed
