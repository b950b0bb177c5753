#!/usr/bin/env bash
# The run command's programs, each started headless as a user starts it: under a virtual display of its
# own, `scripts/run.sh PROGRAM` on a built stage tree must bring up the program's first window with its
# simulated device (the window's title read from the display's window tree, as a person reads it on
# screen; the full-screen programs' and Plindowatch's window with the program's icon for the frame a window
# manager draws), closing that window must end the program with exit status 0, and a stop of the run command
# must end everything it started, and what that started.
# What the screens show is read back (run_check_screen.py: pixels of the window's picture): Quickdeck's and
# QdMotion's gauges show the sensor's reading before Start (looked at from 3 s after the window on);
# QdMotion hands a run recorded by clicks on its buttons to Veltrix and ends, and the run command goes on while
# that Veltrix runs and shows the run; QdHeartRate, in a run of 11 s started and stopped by clicks on its button,
# shows the pulse and the rate
# in its graphs and a rate of
# 60 to 100 beats a minute in its digits (matched against the readout drawn by the window layer), and the run
# saved by its Save button (a bare name typed in the chooser) lands in the documents folder with rates of
# 60 to 100 beats a minute; in the simulator, Esc held on the keyboard with the face's 8 and 6 clicked shows
# the sleep-mode message on its LCD, and its About box shows on the whole screen's picture; Plindowatch
# starts the full-screen program for the sensor by a click on its chooser, and nothing of either is left
# once the run command is stopped.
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

# The environment of the programs is the check's own: they show their windows on its display, whatever the
# caller's Qt platform (a test run's offscreen one) or run command settings are.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY VX_CLASSIC VX_LAST_INTERFACE VX_BUILD_ROOT
screen=("${PYTHON:-python3}" "$root/scripts/run_check_screen.py")
# The check's own drawing tool, built beside the stage tree (VX_READOUT_PICTURES names another).
readout_pictures=${VX_READOUT_PICTURES:-$stage/../tools/readout_pictures}

# Short: device sockets live below it, and a socket's path holds at most 107 bytes.
tmp=${TMPDIR:-/tmp}
[ ${#tmp} -le 40 ] || tmp=/tmp
scratch=$(mktemp -d "$tmp/run_check.XXXXXX")
# A runtime folder of the check's own: a Veltrix or datalogger someone else runs on the machine (the default
# runtime folder is one per user) neither takes the check's programs' hand-overs nor counts as their first copy.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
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

# The programs still running that the run command of this program started (directly or not): found by the
# mark in their environment, which every program they start inherits.
marked() {
  { grep -lzx "VX_RUN_CHECK_MARK=$1" /proc/[0-9]*/environ 2>/dev/null || true; } | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}

# The processor time (clock ticks) used so far by what the run command of this program started and still
# runs: its session and every process carrying its mark.
used_ticks() { # <session> <mark>
  local p
  for p in $( (pgrep -s "$1" || true; marked "$2") | sort -u); do
    cat "/proc/$p/stat" 2>/dev/null || true
    echo
  done | sed 's/^.*) //' | awk 'NF >= 13 { t += $12 + $13 } END { print t + 0 }'
}
# Runs a command until it succeeds, looking every 0.2 s, for as long as what the run command started works:
# a loaded machine only stretches the wait. It gives up only once those programs used no processor time for
# $idle_bound s (stuck, or waiting on what never comes), after $hang_bound s in all (only a hang gets
# there), or once the run command ended. Needs $session and $mark.
idle_bound=60
hang_bound=900
until_working() { # <command...>
  local ticks last=-1 since=$SECONDS end=$((SECONDS + hang_bound))
  while ! "$@"; do
    kill -0 "$session" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$end" ] || return 1
    ticks=$(used_ticks "$session" "$mark")
    if [ "$ticks" != "$last" ]; then
      last=$ticks
      since=$SECONDS
    elif [ $((SECONDS - since)) -ge "$idle_bound" ]; then
      return 1
    fi
    sleep 0.2
  done
}

# The full-screen programs' 800 x 600 area in the window (window coordinates; the window reaches one pixel
# beyond the screen's top-left corner, so a screen position is one less).
area_left=240
area_top=212
click_area() { xdotool mousemove --sync $((area_left + $1 - 1)) $((area_top + $2 - 1)) click 1; }
# The pixels of one colour in a rectangle of the area: "count top bottom left right" in area coordinates.
area_pixels() { # <window> <left> <top> <right> <bottom> <r,g,b>
  local got
  got=$("${screen[@]}" pixels "$1" $((area_left + $2)) $((area_top + $3)) $((area_left + $4)) $((area_top + $5)) "$6") ||
    return 1
  read -r -a got <<<"$got"
  if [ "${got[0]}" = 0 ]; then echo 0; return 0; fi
  echo "${got[0]} $((got[1] - area_top)) $((got[2] - area_top)) $((got[3] - area_left)) $((got[4] - area_left))"
}
# Whether button 0 of a full-screen program shows the run's state (1: running, its stop picture's red; 0:
# stopped).
shows_run_state() { # <window> <1|0>
  local got
  got=$(area_pixels "$1" 55 25 75 45 200,40,40) || got=0
  read -r -a got <<<"$got"
  { [ "$2" = 1 ] && [ "${got[0]}" -gt 0 ]; } || { [ "$2" = 0 ] && [ "${got[0]}" = 0 ]; }
}
# Button 0 of a full-screen program clicked until it shows the run's state, at most twice (a click the
# window took before it was ready is lost); false when it does not. Each click is waited on for as long as
# the program works, two minutes at most: a loaded machine shows it late, never after a second click.
press_start_stop() { # <window> <1|0>
  local tries hang_bound=120
  for tries in 1 2; do
    click_area 65 35
    # The pointer moved off the button, whose glow would tint the picture.
    xdotool mousemove --sync $((area_left + 400 - 1)) $((area_top + 590 - 1))
    if until_working shows_run_state "$1" "$2"; then return 0; fi
  done
  return 1
}

# Quickdeck's gauge: its red column from 0 to the temperature (0 to 44 degrees: at most 55 pixels); the
# pixels read are left in got.
shows_temperature() { # <window>
  got=$(area_pixels "$1" 40 97 125 494 200,0,0) || got=0
  read -r -a got <<<"$got"
  [ "${got[0]}" -ge 20 ] && [ $((got[2] - got[1])) -ge 3 ]
}
# QdMotion's gauge: the object above the sensor at its distance (1.0 m and 1.2 m: 170 to 210 pixels above
# the zero line at 455); at 0 m it sits on the line. The pixels read are left in got.
shows_distance() { # <window>
  local middle
  got=$(area_pixels "$1" 20 97 125 505 40,150,70) || got=0
  read -r -a got <<<"$got"
  middle=$(((got[1] + got[2]) / 2))
  [ "${got[0]}" != 0 ] && [ "$middle" -le 370 ] && [ "$middle" -ge 100 ]
}
# QdHeartRate's sweep graph: the pulse's green trace on the page being filled. The pixels read are left in got.
shows_pulse() { # <window>
  got=$(area_pixels "$1" 188 97 788 277 0,255,0) || got=0
  read -r -a got <<<"$got"
  [ "${got[0]}" -ge 50 ]
}
# A shown window whose name matches the expression: its id and name left in hit.
window_shown() { # <expression>
  hit=$(shown_window "$1")
  [ -n "$hit" ]
}
# The black pixels of the simulator's LCD rows 140 to 160 (window coordinates) at least so many; the
# pixels read are left in got.
lcd_black_at_least() { # <window> <pixels>
  got=$("${screen[@]}" pixels "$1" 60 140 360 160 0,0,0) || got=0
  read -r -a got <<<"$got"
  [ "${got[0]}" -ge "$2" ]
}

# What a rectangle of the screen shows differs from a digest taken before (run_check_screen.py region).
screen_changed() { # <window> <left> <top> <right> <bottom> <digest before>
  local now
  now=$("${screen[@]}" region "$1" "$2" "$3" "$4" "$5") || return 1
  [ "$now" != "$6" ]
}
# The About box's grey covers at least half of its rectangle on the whole screen's picture; the pixels read
# are left in got.
about_grey_shown() { # <x> <y> <width> <height>
  got=$("${screen[@]}" pixels root "$1" "$2" $(($1 + $3)) $(($2 + $4)) 212,208,200) || got=0
  read -r -a got <<<"$got"
  [ "${got[0]}" -ge $(($3 * $4 / 2)) ]
}

# A window's place and size on the screen: "x y width height".
geometry_of() { # <window>
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x + 0, y + 0, w + 0, h + 0}'
}
# A shown window of that name no wider than a question (a message box), other than the given one: its id
# left in hit.
question_shown() { # <expression> [<window not meant>]
  local id name g
  hit=""
  while read -r id name; do
    [ -z "$hit" ] && [ "$id" != "${2:-}" ] && printf '%s\n' "$name" | grep -qE "$1" || continue
    read -r -a g <<<"$(geometry_of "$id")"
    if [ "${g[2]}" -lt 600 ]; then hit=$id; fi
  done < <(shown_windows)
  [ -n "$hit" ]
}
# Whether a shown window is a question of Veltrix's (named Veltrix, no wider than a question).
question_shown_is() { # <window> <name>
  local g
  printf '%s\n' "$2" | grep -qE '^Veltrix' || return 1
  read -r -a g <<<"$(geometry_of "$1")"
  [ "${g[2]}" -lt 600 ]
}
# The main window of Veltrix (wider than a question): its id left in hit.
veltrix_main_shown() {
  local id name g
  hit=""
  while read -r id name; do
    [ -z "$hit" ] && printf '%s\n' "$name" | grep -qE '^Veltrix' || continue
    read -r -a g <<<"$(geometry_of "$id")"
    if [ "${g[2]}" -ge 600 ]; then hit=$id; fi
  done < <(shown_windows)
  [ -n "$hit" ]
}
# No QdMotion of this run command is left.
qdmotion_ended() { ! { pgrep -s "$session" -x qdmotion; for p in $(marked "$mark"); do grep -qx qdmotion "/proc/$p/comm" 2>/dev/null && echo "$p"; done; } | grep -q .; }
# The handed run in Veltrix's XY graph: its red line (at least a few hundred pixels); the pixels read are left
# in got.
veltrix_shows_run() { # <window>
  got=$("${screen[@]}" pixels "$1" 300 100 1280 1000 222,0,0) || got=0
  read -r -a got <<<"$got"
  [ "${got[0]}" -ge 300 ]
}

# The same, a question of Veltrix's that is up (its welcome question) closed first.
veltrix_shows_run_unasked() { # <window>
  if question_shown '^Veltrix' "$1"; then python3 "$root/scripts/x_close.py" "$hit" 2>/dev/null || true; fi
  veltrix_shows_run "$1"
}

# QdMotion's run handed to Veltrix as a person hands it: a short run between its start and stop, then its Send to
# Veltrix button, the question whether to save the run first answered No. QdMotion writes its hand-off file,
# starts Veltrix and ends; the run command goes on while that Veltrix runs, which (its welcome question closed)
# shows the run, its distance a red line in its XY graph.
hand_to_veltrix() { # <window>
  local window=$1 hit="" g question main
  if ! press_start_stop "$window" 1; then
    screen_failed qdmotion "$window" "its start button started no run"
    return
  fi
  sleep 2
  if ! press_start_stop "$window" 0; then
    screen_failed qdmotion "$window" "its stop button did not end the run"
    return
  fi
  click_area 604 26
  if ! until_working question_shown '^(Qd)?Motion' "$window"; then
    screen_failed qdmotion "$window" "its Send to Veltrix button asked nothing about the unsaved run"
    return
  fi
  question=$hit
  # The question's middle button, No.
  read -r -a g <<<"$(geometry_of "$question")"
  xdotool mousemove --sync $((g[0] + g[2] / 2)) $((g[1] + g[3] - 22)) click 1
  if ! until_working qdmotion_ended; then
    screen_failed qdmotion "$window" "it did not end after handing its run to Veltrix"
    return
  fi
  if ! until_working veltrix_main_shown; then
    echo "qdmotion: no Veltrix window after the hand-off; the display shows:" >&2
    shown_windows | sed 's/^[^ ]* /  /' >&2
    failed=1
    return
  fi
  main=$hit
  # Its first start: the welcome question closed (No), whenever it comes up; the handed run is taken in
  # once it is answered.
  if ! until_working veltrix_shows_run_unasked "$main"; then
    screen_failed veltrix "$main" "the run QdMotion handed over is not in its XY graph (red pixels: ${got[*]})"
    return
  fi
  if ! kill -0 "$session" 2>/dev/null; then
    echo "qdmotion: the run command ended while the Veltrix it started runs" >&2
    failed=1
    return
  fi
  echo "qdmotion: handed its run to Veltrix and ended; Veltrix shows it (red pixels: ${got[0]})"
}

# A failed reading: said, and the window's picture kept for a person to look at.
screen_failed() { # <program> <window> <what>
  local picture=$tmp/run_check-$1.png
  echo "$1: $3" >&2
  if "${screen[@]}" picture "$2" "$picture" 2>/dev/null; then echo "  the screen: $picture" >&2; fi
  failed=1
}

# What the program's screen shows, read back; clicks at screen positions where a person would click.
read_screen() { # <program> <window id> <nanoseconds at which the window was found>
  local program=$1 window=$2 found_at=$3 got wait_ns
  case "$program" in
    quickdeck | qdmotion)
      # The reading before Start, from 3 s after the window on (as soon as the program, however loaded the
      # machine, has drawn it).
      wait_ns=$((found_at + 3000000000 - $(date +%s%N)))
      if [ "$wait_ns" -gt 0 ]; then sleep "$((wait_ns / 1000000000)).$(printf '%09d' $((wait_ns % 1000000000)))"; fi
      if [ "$program" = quickdeck ]; then
        if ! until_working shows_temperature "$window"; then
          screen_failed "$program" "$window" "no temperature on the gauge before Start (red pixels: ${got[*]})"
        fi
      else
        if ! until_working shows_distance "$window"; then
          screen_failed "$program" "$window" "no distance on the gauge before Start (object pixels: ${got[*]})"
        fi
        hand_to_veltrix "$window"
      fi
      ;;
    qdheartrate)
      # A run of 11 s between the start button turning into the stop button (red) and back.
      if ! press_start_stop "$window" 1; then
        screen_failed "$program" "$window" "its start button started no run"
        return
      fi
      sleep 11
      # The pulse, green on the sweep graph's black, looked at while the run goes: the graph turns to a
      # fresh 5-second page as it fills, so how much of the pulse a page holds at any one moment is a matter
      # of when it is looked at.
      if ! until_working shows_pulse "$window"; then
        screen_failed "$program" "$window" "no pulse on the sweep graph during a run of 11 s (green pixels: ${got[*]})"
      fi
      if ! press_start_stop "$window" 0; then
        screen_failed "$program" "$window" "its stop button did not end the run"
        return
      fi
      # The rate, a red line on the time graph from 5 s on.
      got=$(area_pixels "$window" 126 297 788 477 255,0,0) || got=0
      read -r -a got <<<"$got"
      if [ "${got[0]}" = 0 ] || [ $((got[4] - got[3])) -lt 100 ]; then
        screen_failed "$program" "$window" "no rate line on the heart-rate graph after a run of 11 s (red pixels: ${got[*]})"
      fi
      # The rate its digits show, read by matching them against the readout drawn for each rate by the
      # window layer (readout_pictures: QdHeartRate's background picture 28901, its units text 10008 "bpm",
      # no decimals, fitted to 30 to 210), on this display; 0 to 300 are told apart. The window's picture
      # holds what the screen shows of it: it starts at the screen's corner, one pixel into the window.
      if [ ! -x "$readout_pictures" ]; then
        screen_failed "$program" "$window" "the digits cannot be read: $readout_pictures is not built"
      elif ! got=$("${screen[@]}" readout "$window" $((area_left - 1)) $((area_top - 1)) "$readout_pictures" "$stage/lang" \
        QdHeartRate 28901 20 520 405 580 10008 0 30 210 0 300 2>&1); then
        screen_failed "$program" "$window" "its digits show no rate after a run of 11 s: $got"
      elif [ "$got" -lt 60 ] || [ "$got" -gt 100 ]; then
        screen_failed "$program" "$window" "its digits show $got bpm after a run of 11 s, not 60 to 100"
      else
        echo "$program: its digits show $got bpm"
      fi
      # Saved by the Save button under a bare name: the chooser starts in the documents folder.
      click_area 300 26
      local hit=""
      if ! until_working window_shown '^Save As$'; then
        screen_failed "$program" "$window" "its Save button showed no chooser"
        return
      fi
      xdotool type --delay 20 heart-rate
      xdotool key Return
      local saved=$XDG_DOCUMENTS_DIR/heart-rate.qd
      until_working test -s "$saved" || true
      if [ ! -s "$saved" ]; then
        screen_failed "$program" "$window" "the run saved as \"heart-rate\" is not in the documents folder $XDG_DOCUMENTS_DIR"
        return
      fi
      local rates
      rates=$("${screen[@]}" runs "$saved" 2 | tail -n 1)
      read -r -a got <<<"$rates"
      local rate ok=1
      [ "${#got[@]}" -ge 2 ] || ok=0
      for rate in "${got[@]}"; do
        rate=${rate%%.*}
        if [ "$rate" -lt 60 ] || [ "$rate" -gt 100 ]; then ok=0; fi
      done
      if [ "$ok" = 0 ]; then
        screen_failed "$program" "$window" "the run's rates are not two or more of 60 to 100 beats a minute: ${rates:-none}"
      else
        echo "$program: rates of the run: $rates"
      fi
      ;;
    ostro)
      # A service chord as a person types it: Esc held on the keyboard (and repeating, as a held key does) while
      # the face's 8 and 6 are clicked. The sleep-mode message then covers the LCD's middle with its black
      # frame (window rows 140 to 160: about 340 black pixels of the graph's axes without it, 1500 with it).
      local geometry x y end
      geometry=$(xdotool getwindowgeometry --shell "$window")
      x=$(printf '%s\n' "$geometry" | sed -n 's/^X=\([0-9]*\)$/\1/p')
      y=$(printf '%s\n' "$geometry" | sed -n 's/^Y=\([0-9]*\)$/\1/p')
      x=${x:-0}
      y=${y:-0}
      # The firmware past its start-up screens (3 s after the window at least, and its graph's axes drawn).
      wait_ns=$((found_at + 3000000000 - $(date +%s%N)))
      if [ "$wait_ns" -gt 0 ]; then sleep "$((wait_ns / 1000000000)).$(printf '%09d' $((wait_ns % 1000000000)))"; fi
      until_working lcd_black_at_least "$window" 200 || true
      # The display hands the program its input in the order it was given, so the chord needs no pauses:
      # the second press is the repeat a held key sends (the unit's own Esc never repeats).
      xdotool mousemove --sync $((x + 500)) $((y + 600)) keydown Escape keydown Escape
      xdotool mousemove --sync $((x + 182)) $((y + 548)) click 1
      xdotool mousemove --sync $((x + 235)) $((y + 581)) click 1
      xdotool keyup Escape
      got=0
      if ! until_working lcd_black_at_least "$window" 1000; then
        screen_failed "$program" "$window" "Esc held with the face's 8 and 6 clicked showed no message (black pixels: ${got[*]})"
      else
        echo "$program: the chord's message on the LCD (black pixels: ${got[0]})"
      fi
      xdotool key Return
      # The window's own menu (a right click on its background) opens the About box over the main window: the
      # whole screen (xwd -root) shows it in its own grey, not as a black rectangle.
      # Its item is clicked once the menu shows where the item lies.
      local before
      before=$("${screen[@]}" region root $((x + 540)) $((y + 626)) $((x + 570)) $((y + 638))) || before=""
      xdotool mousemove --sync $((x + 500)) $((y + 620)) click 3
      if ! until_working screen_changed root $((x + 540)) $((y + 626)) $((x + 570)) $((y + 638)) "$before"; then
        screen_failed "$program" "$window" "a right click on its background showed no window menu"
        return
      fi
      xdotool mousemove --sync $((x + 555)) $((y + 632)) click 1
      local about="" hit="" line
      until_working window_shown '^About ' && about=$hit
      if [ -z "$about" ]; then
        screen_failed "$program" "$window" "its window menu showed no About box"
        return
      fi
      geometry=$(xdotool getwindowgeometry --shell "${about%% *}")
      local ax ay aw ah
      ax=$(printf '%s\n' "$geometry" | sed -n 's/^X=\([0-9]*\)$/\1/p')
      ay=$(printf '%s\n' "$geometry" | sed -n 's/^Y=\([0-9]*\)$/\1/p')
      aw=$(printf '%s\n' "$geometry" | sed -n 's/^WIDTH=\([0-9]*\)$/\1/p')
      ah=$(printf '%s\n' "$geometry" | sed -n 's/^HEIGHT=\([0-9]*\)$/\1/p')
      # Mapped is not yet drawn: the box's grey is waited for while the program works.
      until_working about_grey_shown "$ax" "$ay" "$aw" "$ah" || true
      if [ "${got[0]}" -lt $((aw * ah / 2)) ]; then
        "${screen[@]}" picture root "$tmp/run_check-$program-screen.png" 2>/dev/null || true
        echo "$program: the About box is not on the whole screen's picture (its grey: ${got[*]}); $tmp/run_check-$program-screen.png" >&2
        failed=1
      else
        echo "$program: the About box on the whole screen (its grey: ${got[0]} of $((aw * ah)) pixels)"
      fi
      xdotool key Return
      ;;
    plindowatch)
      # Its chooser's first button starts the full-screen program for the sensor (QdTemperature).
      local geometry x y
      geometry=$(xdotool getwindowgeometry --shell "$window")
      x=$(printf '%s\n' "$geometry" | sed -n 's/^X=\([0-9]*\)$/\1/p')
      y=$(printf '%s\n' "$geometry" | sed -n 's/^Y=\([0-9]*\)$/\1/p')
      xdotool mousemove --sync $((${x:-0} + 47)) $((${y:-0} + 33)) click 1
      local started="" hit=""
      until_working window_shown '^QdTemperature' && started=$hit
      if [ -z "$started" ]; then
        screen_failed "$program" "$window" "its chooser's Full Screen button started no QdTemperature"
      else
        echo "$program: started \"${started#* }\""
      fi
      ;;
  esac
}

failed=0
retried=""
again=""
i=0
while [ "$i" -lt ${#programs[@]} ]; do
  program=${programs[$i]}
  want=$(title_of "$program")
  log=$scratch/$program.log
  # The run command in a session of its own; whatever it leaves behind carries the mark.
  mark=$scratch/$program
  export XDG_DOCUMENTS_DIR=$scratch/$program-documents
  mkdir -p "$XDG_DOCUMENTS_DIR"
  VX_RUN_CHECK_MARK=$mark VX_STAGE=$stage VX_RUN_DIR=$scratch/$program setsid bash "$root/scripts/run.sh" "$program" \
    >"$log" 2>&1 &
  session=$!
  started=$(date +%s%N)
  found=""
  # The first window is waited for as long as the program works (a loaded machine only makes it late); the
  # bound only ends a check that would otherwise wait for ever, and a run command that ended ends it at once.
  hit=""
  until_working window_shown "$want" && found=$hit
  if [ -n "$found" ]; then
    found_at=$(date +%s%N)
    echo "$program: \"${found#* }\" after $(( (found_at - started) / 100000000 ))00 ms"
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
    read_screen "$program" "${found%% *}" "$found_at"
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
    answered=""
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$session" 2>/dev/null; do
      # Every shown window, each round: a question that held the main window's close is closed with it.
      # Veltrix's question whether to save the experiment (the run a full-screen program handed to it) is
      # answered No, its middle button, as a person leaving would: its close box means Cancel and keeps
      # Veltrix running. A question still there a round later (one of two buttons) is closed.
      while read -r id name; do
        if [ "$id" != "$answered" ] && question_shown_is "$id" "$name"; then
          read -r -a g <<<"$(geometry_of "$id")"
          xdotool mousemove --sync $((g[0] + g[2] / 2)) $((g[1] + g[3] - 22)) click 1 2>/dev/null || true
          answered=$id
        else
          python3 "$root/scripts/x_close.py" "$id" 2>/dev/null || true
        fi
      done < <(shown_windows)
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
    [ -z "$(marked "$mark")" ] && ! pgrep -s "$session" >/dev/null && break
    sleep 0.1
  done
  left=$( (marked "$mark"; pgrep -s "$session" || true) | sort -u)
  if [ -n "$left" ]; then
    echo "$program: still running after the run command ended:" >&2
    for pid in $left; do
      echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
      kill -KILL "$pid" 2>/dev/null || true
    done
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
