#!/usr/bin/env bash
# The run command's programs, each started headless as a user starts it: under a virtual display of its
# own, `scripts/run.sh PROGRAM` on a built stage tree must bring up the program's first window with its
# simulated device (the window's title read from the display's window tree, as a person reads it on
# screen; the full-screen programs' and Plindowatch's window with the program's icon for the frame a window
# manager draws), closing that window must end the program with exit status 0, and a stop of the run command
# must end everything it started.
#   scripts/run_check.sh <stage tree> [PROGRAM...]     (default: every program run.sh offers)
# Registered with ctest as run_command_programs (cmake/VxSuite.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(cd "$1" && pwd)
shift
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(veltrix ostro ostro-unit quickdeck qdtemperature qdheartrate qdmotion plindowatch probeview)
fi

# The title of each program's first window (an extended regular expression matched against the display's
# top-level window names).
title_of() {
  case "$1" in
    veltrix) echo '^Veltrix' ;;
    ostro | ostro-unit) echo '^WayvinOstro Simulator$' ;;
    quickdeck) echo '^Quickdeck' ;;
    qdtemperature) echo '^QdTemperature' ;;
    qdheartrate) echo '^QdHeartRate' ;;
    qdmotion) echo '^QdMotion' ;;
    # The temperature sensor plugged in: Plindowatch's chooser comes up for it.
    plindowatch) echo '^Plindowatch$' ;;
    probeview) echo 'ProbescopeReport\.txt - Probescope' ;;
  esac
}

# Short: device sockets live below it, and a socket's path holds at most 107 bytes.
tmp=${TMPDIR:-/tmp}
[ ${#tmp} -le 40 ] || tmp=/tmp
scratch=$(mktemp -d "$tmp/run_check.XXXXXX")
xvfb=""
finish() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# A display of its own: Xvfb picks a free number and writes it once it accepts clients.
start_display() {
  rm -f "$scratch/display"
  mkfifo "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  local number
  read -r number <"$scratch/display" || number=""
  if [ -z "$number" ]; then
    echo "Xvfb did not start (no display number)." >&2
    exit 1
  fi
  export DISPLAY=":$number"
}
display_answers() { xwininfo -root >/dev/null 2>&1; }
start_display

# The display's top-level windows that are mapped, one a line: the window's id, a blank, its name.
shown_windows() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "\(.*\)": .*$/\1 \2/p' |
    while read -r id name; do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id $name"; fi
    done
}
# The first shown window whose name matches the expression: its id and name.
# The whole list is read: a reader that stopped early would end the writer with SIGPIPE, which pipefail and
# set -e turn into a silent end of this check.
shown_window() {
  local hit=""
  while read -r id name; do
    if [ -z "$hit" ] && printf '%s\n' "$name" | grep -qE "$1"; then hit="$id $name"; fi
  done < <(shown_windows)
  [ -z "$hit" ] || echo "$hit"
}

failed=0
retried=""
again=""
i=0
while [ "$i" -lt ${#programs[@]} ]; do
  program=${programs[$i]}
  want=$(title_of "$program")
  log=$scratch/$program.log
  # The run command in a session of its own, so that whatever it leaves behind can be found.
  VX_STAGE=$stage VX_RUN_DIR=$scratch/$program setsid bash "$root/scripts/run.sh" "$program" >"$log" 2>&1 &
  session=$!
  started=$(date +%s%N)
  found=""
  # The first window comes within the time the README states for the slowest program; the bound only
  # ends a check that would otherwise wait for ever, and a run command that ended ends it at once.
  end=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$end" ]; do
    found=$(shown_window "$want")
    [ -z "$found" ] || break
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$found" ]; then
    echo "$program: \"${found#* }\" after $(( ($(date +%s%N) - started) / 100000000 ))00 ms"
    # Every program's first window carries the program's icon (icon 128 of its language module) for the
    # frame a window manager draws around it: read from the window's icon property, a 32 x 32 picture.
    icon=$(xprop -id "${found%% *}" -notype _NET_WM_ICON 2>/dev/null | sed -n 1p)
    case "$icon" in
      *"= 32, 32,"* | *"Icon (32 x 32)"*) ;;
      *)
        echo "$program: its window carries no 32 x 32 icon (${icon:-no icon property})" >&2
        failed=1
        ;;
    esac
  elif [ -z "$retried" ] && { ! display_answers || grep -q 'could not connect to display' "$log"; }; then
    # The program met a display that had stopped answering (the server gone or its socket taken by another
    # server on this machine), or one that refused its connection while the machine was loaded (seen once
    # in CI while the display still answered the check): said, and the program started once more on a fresh
    # display. A program that fails on a display it reached fails the check.
    if display_answers; then
      echo "$program: the display $DISPLAY refused its connection (the display answers the check); once more on a new display:" >&2
    else
      echo "$program: the display $DISPLAY stopped answering (its server $(kill -0 "$xvfb" 2>/dev/null && echo runs || echo ended)); once more on a new display:" >&2
    fi
    sed 's/^/  | /' "$log" >&2
    retried=$program
    again=1
  else
    echo "$program: no window titled /$want/; the display shows:" >&2
    shown_windows | sed 's/^[^ ]* /  /' >&2
    sed 's/^/  | /' "$log" >&2
    failed=1
  fi
  # The program quits as a person closes its windows (the window manager's close: WM_DELETE_WINDOW), a
  # question or dialog still open first, and the run command ends with the program's own exit status, which
  # must be 0: a crash at exit reads as a failure to a desktop session or a script. The bound only ends a
  # check that would otherwise wait for ever.
  # Plindowatch's window is its chooser: closed, it hides and the program stays in the tray (quit from the
  # tray menu, which a display without a tray does not offer), so its stop is the run command's.
  if [ -n "$found" ] && [ "$program" != plindowatch ]; then
    end=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$session" 2>/dev/null; do
      # Every shown window, each round: a question that held the main window's close is closed with it.
      while read -r id _; do python3 "$root/scripts/x_close.py" "$id" 2>/dev/null || true; done < <(shown_windows)
      for _ in $(seq 20); do
        kill -0 "$session" 2>/dev/null || break
        sleep 0.1
      done
    done
    if kill -0 "$session" 2>/dev/null; then
      echo "$program: still running 60 s after its windows were closed; the display shows:" >&2
      shown_windows | sed 's/^[^ ]* /  /' >&2
      failed=1
    else
      status=0
      wait "$session" 2>/dev/null || status=$?
      if [ "$status" -ne 0 ]; then
        echo "$program: ended with exit status $status after its windows were closed" >&2
        sed 's/^/  | /' "$log" >&2
        failed=1
      fi
    fi
  fi
  # A stop of the run command ends the program and its devices.
  kill -TERM "$session" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
  for _ in $(seq 100); do
    pgrep -s "$session" >/dev/null || break
    sleep 0.1
  done
  if pgrep -s "$session" >/dev/null; then
    echo "$program: still running after the run command ended:" >&2
    pgrep -a -s "$session" >&2
    pkill -KILL -s "$session" || true
    failed=1
  fi
  if [ -n "$again" ]; then
    again=""
    kill "$xvfb" 2>/dev/null || true
    rm -rf "${scratch:?}/$program"
    start_display
    continue
  fi
  i=$((i + 1))
done
exit "$failed"
