#!/usr/bin/env bash
# Runs chosen tests many times while every processor is kept busy by a load of this script's own, and
# prints each one's passes and failures: the way to show that a test waits on events, not on the machine's
# speed (before and after a change). The failing runs' logs are kept.
set -uo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/repeat_under_load.sh [options] TEST...

Runs each TEST a number of times while a busy loop per processor (plain shell processes) keeps every core
loaded, several runs side by side, and prints per test: passes, failures, the slowest run and the logs of
the failed runs.

TEST is one of
  PROGRAM                 a test program of the build (build/tests/PROGRAM or a path), run whole
  PROGRAM:FILTER          the same with --gtest_filter=FILTER (Suite.Case, Suite.*, a:b patterns)
  ctest:NAME              the CTest test NAME of the build (exact name, e.g. ctest:run_command_programs)
  journeys                every suite named *Journey* in every test program of the build, one test each
                          (PROGRAM:Suite.*)
  suites:PROGRAM          every suite of a test program, one test each (PROGRAM:Suite.*)

Options
  -b, --build DIR         build tree (default: build/debug)
  -n, --repeat N          runs of each test (default: 30)
  -j, --jobs N            runs side by side (default: a quarter of the processors, at least 1). Each run has
                          its own TMPDIR and XDG_RUNTIME_DIR, so runs of one test do not meet
  -l, --load N            busy-loop processes (default: one per processor; 0 for none)
      --load-nice N       niceness of the load (default: 0, as busy as the tests)
  -t, --timeout S         a run still going after S seconds is stopped and counted as failed (default: 1800;
                          only a hang gets there)
  -o, --logs DIR          where the logs of failed runs go (default: BUILD/repeat-logs/<date-time>)
      --keep-all          keep every run's log, not only the failed ones
      --list              only print the tests the arguments name (after expanding "journeys")
  -h, --help              this text

Examples
  scripts/repeat_under_load.sh -n 30 ostro_window_tests:SimUnitJourney.* ctest:run_command_programs
  scripts/repeat_under_load.sh -n 10 -j 2 journeys
EOF
}

build=build/debug
repeat=30
jobs=$(($(nproc) / 4))
[ "$jobs" -ge 1 ] || jobs=1
load=$(nproc)
load_nice=0
timeout_s=1800
logs=""
keep_all=0
list_only=0
specs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -b | --build) build=$2; shift 2 ;;
    -n | --repeat) repeat=$2; shift 2 ;;
    -j | --jobs) jobs=$2; shift 2 ;;
    -l | --load) load=$2; shift 2 ;;
    --load-nice) load_nice=$2; shift 2 ;;
    -t | --timeout) timeout_s=$2; shift 2 ;;
    -o | --logs) logs=$2; shift 2 ;;
    --keep-all) keep_all=1; shift ;;
    --list) list_only=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; specs+=("$@"); break ;;
    -*) echo "Unknown option $1 (--help lists them)." >&2; exit 2 ;;
    *) specs+=("$1"); shift ;;
  esac
done
if [ ${#specs[@]} -eq 0 ]; then
  usage >&2
  exit 2
fi
for n in "$repeat" "$jobs" "$load" "$timeout_s"; do
  case "$n" in '' | *[!0-9]*) echo "Not a number: $n" >&2; exit 2 ;; esac
done
[ "$jobs" -ge 1 ] || jobs=1
build=$(cd "$build" 2>/dev/null && pwd) || { echo "No build tree $build." >&2; exit 2; }

# The program of a test: a name in the build's tests/ folder or a path.
program_path() {
  if [ -x "$1" ] && [ -f "$1" ]; then echo "$1"; else echo "$build/tests/$1"; fi
}

# The suites of a test program whose names match an extended regular expression, as PROGRAM:Suite.* (a
# program that cannot list its cases, not a GoogleTest program, has none). Parameterised suites
# ("Prefix/Suite.") keep their prefix.
suite_specs() { # <program path> <pattern>
  timeout 120 "$1" --gtest_list_tests 2>/dev/null | sed -n 's/^\([A-Za-z0-9_/]*\)\.\( *#.*\)\{0,1\}$/\1/p' |
    grep -E "$2" | sort -u | while read -r suite; do echo "$(basename "$1"):$suite.*"; done
}
# Every suite named *Journey* of every test program.
journey_specs() {
  local t
  for t in "$build"/tests/*; do
    [ -x "$t" ] && [ -f "$t" ] || continue
    suite_specs "$t" 'Journey'
  done
}

tests=()
for s in "${specs[@]}"; do
  if [ "$s" = journeys ]; then
    mapfile -t more < <(journey_specs)
    tests+=("${more[@]}")
  elif [[ $s == suites:* ]]; then
    p=$(program_path "${s#suites:}")
    [ -x "$p" ] || { echo "No test program $p (for $s)." >&2; exit 2; }
    mapfile -t more < <(suite_specs "$p" '.')
    tests+=("${more[@]}")
  else
    tests+=("$s")
  fi
done
# Each test once, in the order first named.
mapfile -t tests < <(printf '%s\n' "${tests[@]}" | awk '!seen[$0]++')
for t in "${tests[@]}"; do
  case "$t" in
    ctest:*) ;;
    *)
      p=$(program_path "${t%%:*}")
      [ -x "$p" ] || { echo "No test program $p (for $t)." >&2; exit 2; }
      ;;
  esac
done
if [ "$list_only" = 1 ]; then
  printf '%s\n' "${tests[@]}"
  exit 0
fi

[ -n "$logs" ] || logs=$build/repeat-logs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)
# Short: the runs' sockets live below it, and a socket's path holds at most 107 bytes.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rul.XXXXXX")
[ ${#scratch} -le 40 ] || { rm -rf "$scratch"; scratch=$(mktemp -d /tmp/rul.XXXXXX); }

load_pids=()
run_pids=()
finish() {
  local p
  # timeout(1) passes the signal on to the run's whole process group.
  for p in "${run_pids[@]}"; do pkill -TERM -P "$p" 2>/dev/null || true; done
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The load: one busy loop per process, nothing else.
for ((i = 0; i < load; ++i)); do
  nice -n "$load_nice" awk 'BEGIN { for (;;) x++ }' &
  load_pids+=($!)
done

# A CTest test as a command line (NUL-separated): env with the test's environment, then a shell that
# enters its working folder and runs its command. Nothing when CTest lists no test of that name.
ctest_command() {
  ctest --test-dir "$build" --show-only=json-v1 -R "^$1\$" 2>/dev/null | python3 -c '
import json, sys
tests = [t for t in json.load(sys.stdin).get("tests", []) if t["name"] == sys.argv[1]]
if tests:
    t = tests[0]
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    out = ["env"] + (env if isinstance(env, list) else [env])
    out += ["sh", "-c", "cd \"$0\" && exec \"$@\"", props.get("WORKING_DIRECTORY", ".")] + t["command"]
    sys.stdout.write("\0".join(out) + "\0")
' "$1"
}

# One run of test number $1, repetition $2; writes its status into the results folder.
run_one() {
  local index=$1 rep=$2 t=${tests[$1]} dir="$scratch/r$1-$2" log status start end
  mkdir -p -m 700 "$dir/tmp" "$dir/run"
  log=$dir/log
  start=$(date +%s%N)
  case "$t" in
    ctest:*)
      # The test's own command, folder and environment as CTest lists them, run here directly: no CTest
      # state is shared, so its runs may go side by side too.
      local -a command
      mapfile -d '' -t command <"$scratch/command-$index"
      TMPDIR=$dir/tmp XDG_RUNTIME_DIR=$dir/run timeout -k 30 "$timeout_s" "${command[@]}" >"$log" 2>&1
      status=$?
      ;;
    *:*)
      TMPDIR=$dir/tmp XDG_RUNTIME_DIR=$dir/run timeout -k 30 "$timeout_s" \
        "$(program_path "${t%%:*}")" --gtest_filter="${t#*:}" >"$log" 2>&1
      status=$?
      # A filter that names no case passes in GoogleTest: a failure here.
      if [ "$status" = 0 ] && grep -q '^\[==========\] Running 0 tests' "$log"; then status=3; fi
      ;;
    *)
      TMPDIR=$dir/tmp XDG_RUNTIME_DIR=$dir/run timeout -k 30 "$timeout_s" "$(program_path "$t")" >"$log" 2>&1
      status=$?
      ;;
  esac
  end=$(date +%s%N)
  echo "$status $(((end - start) / 1000000))" >"$scratch/result-$index-$rep"
  if [ "$status" != 0 ] || [ "$keep_all" = 1 ]; then
    cp "$log" "$logs/$(printf '%s' "$t" | tr -c 'A-Za-z0-9_.-' '_')-run$rep.log"
  fi
  rm -rf "$dir"
}

# The CTest tests' commands, read once (CTest takes seconds to list them).
for ((i = 0; i < ${#tests[@]}; ++i)); do
  if [[ ${tests[$i]} == ctest:* ]]; then
    ctest_command "${tests[$i]#ctest:}" >"$scratch/command-$i"
    [ -s "$scratch/command-$i" ] || { echo "CTest knows no test ${tests[$i]#ctest:} in $build." >&2; exit 2; }
  fi
done

echo "Load: $load busy loops (nice $load_nice) on $(nproc) processors; $jobs run(s) side by side;" \
  "$repeat run(s) of each of ${#tests[@]} test(s)."
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
begin=$SECONDS
# Repetitions outermost, so every test's runs are spread over the whole sweep.
queue=()
for ((rep = 1; rep <= repeat; ++rep)); do
  for ((i = 0; i < ${#tests[@]}; ++i)); do queue+=("$i $rep"); done
done
pending=()
next=0
done_runs=0
total=${#queue[@]}
while [ "$next" -lt "$total" ] || [ ${#run_pids[@]} -gt 0 ]; do
  # Start what may start.
  while [ ${#run_pids[@]} -lt "$jobs" ] && [ "$next" -lt "$total" ]; do
    read -r i rep <<<"${queue[$next]}"
    run_one "$i" "$rep" &
    run_pids+=($!)
    next=$((next + 1))
  done
  # Wait for one to end.
  wait -n "${run_pids[@]}" 2>/dev/null
  still=()
  for p in "${run_pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then
      still+=("$p")
    else
      wait "$p" 2>/dev/null
      done_runs=$((done_runs + 1))
      printf '\r%d of %d runs done (%d s)  ' "$done_runs" "$total" $((SECONDS - begin)) >&2
    fi
  done
  run_pids=("${still[@]}")
done
echo >&2
elapsed=$((SECONDS - begin))
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

failed_any=0
printf '\n%-78s %6s %6s %9s %9s\n' "test" "passed" "failed" "mean s" "slowest s"
for ((i = 0; i < ${#tests[@]}; ++i)); do
  pass=0 fail=0 sum=0 slowest=0
  for ((rep = 1; rep <= repeat; ++rep)); do
    f=$scratch/result-$i-$rep
    if [ -f "$f" ]; then read -r status ms <"$f"; else status=missing ms=0; fi
    if [ "$status" = 0 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
    sum=$((sum + ms))
    [ "$ms" -le "$slowest" ] || slowest=$ms
  done
  [ "$fail" = 0 ] || failed_any=1
  awk -v t="${tests[$i]}" -v p="$pass" -v f="$fail" -v sum="$sum" -v n="$repeat" -v s="$slowest" \
    'BEGIN { printf "%-78s %6d %6d %9.1f %9.1f\n", t, p, f, sum / n / 1000, s / 1000 }'
done
echo
echo "Took $elapsed s."
if [ "$failed_any" = 1 ]; then
  echo "Logs of the failed runs: $logs"
else
  [ "$keep_all" = 1 ] || rmdir "$logs" 2>/dev/null || true
fi
exit "$failed_any"
