#!/usr/bin/env bash
# The run command: one program of the suite with the simulated devices it needs. Installs what is missing,
# builds the whole suite (the target `suite`: every program, plug-in, language module, the datasheets, the
# classic sensor database and the device simulator) in a tree of its own, runs the setup step into a run
# folder, starts devicesim with the program's devices, a virtual display when DISPLAY is unset, then the
# program. When the program and everything it started have ended (or this script is stopped), what this
# script started ends too; a stop also ends what the program started.
#   scripts/run.sh [--classic] [--sound] [PROGRAM] [program arguments...]
#   scripts/run.sh --help
# VX_BUILD_ROOT (default ./build) holds the build tree (run-tree) and the run folder (run; VX_RUN_DIR chooses
# another). VX_STAGE=<stage tree> starts the programs of a tree already built, without installing or building.
# VX_OSTRO_SCENARIO=<file> gives ostro-unit (the program ostro-unit) what its USB host has plugged in;
# VX_OSTRO_MOTION=1 puts a motion sensor beside the simulator's temperature sensor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--classic] [--sound] [PROGRAM] [program arguments...]

--sound (or VX_SOUND=sim): the programs' sound card is the simulated one, its input a 440 Hz tone at half
of full scale (choose "Sound card" in the setup window's Interface...).

PROGRAM (default veltrix):
  veltrix        Veltrix with a plug-and-play interface carrying a temperature sensor
                 (--classic: a classic Dorvix box on the USB bus too; choose it in the setup window)
  ostro          Wayvin Ostro, the datalogger simulator, with a temperature sensor on a sensor link
  ostro-unit     Wayvin Ostro as above, with an ostro-unit datalogger on the link for its unit tools
  quickdeck      Quickdeck, the full-screen program for any sensor, with a temperature sensor
  qdtemperature  QdTemperature, the full-screen thermometer, with a temperature sensor
  qdheartrate    QdHeartRate, the full-screen pulse screen, with a heart-rate sensor
  qdmotion       QdMotion, the full-screen distance screen, with a motion sensor
  plindowatch    Plindowatch, which notices a temperature sensor plugged in 3 seconds after its start
  probeview      Probeview, the installation inspection tool, with classic boxes on COM1 to COM3 and SCSI
EOF
}

classic=${VX_CLASSIC:-0}
program=veltrix
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --classic) classic=1; shift ;;
    --sound) export VX_SOUND=sim; shift ;;
    veltrix | ostro | ostro-unit | quickdeck | qdtemperature | qdheartrate | qdmotion | plindowatch | probeview)
      program=$1; shift; break ;;
    *) break ;;
  esac
done
build_root=${VX_BUILD_ROOT:-$root/build}
run=${VX_RUN_DIR:-$build_root/run}

if [ -n "${VX_STAGE:-}" ]; then
  stage=$(cd "$VX_STAGE" && pwd)
else
  scripts/deps.sh
  # A tree of its own, made for the first window to come soon: unity batches, no optimisation and no debug
  # information (the compiler's time), only the suite's targets (no test programs).
  out=$build_root/run-tree
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_DEBUG_INFO=none -DVX_UNITY=ON >/dev/null
  cmake --build "$out" -j "$(nproc)" --target suite
  stage="$out/stage"
fi

mkdir -p "$run"
"$stage/bin/veltrix-setup" "$run/settings" "$run" >/dev/null
export ZARVO_SETTINGS_DIR="$run/settings"
# The interface used last: the plug-and-play interface, so that the start-up reconnects it.
"$stage/bin/zsettings" set 'HKCU\Software\Zarvo Scientific\Veltrix\LastInterface' "" --string \
  "${VX_LAST_INTERFACE:-{A4CAA30B-6AED-4188-8663-0333188ACA08}}" >/dev/null

pids=()
group=""
# The program's process group (a session of its own, see below): asked to end, then ended after 5 s. What the
# program started (Plindowatch's Veltrix or full-screen program) is in it too, even once the program is gone.
end_group() {
  kill -TERM -- "-$group" 2>/dev/null || return 0
  (for _ in $(seq 50); do
     kill -0 -- "-$group" 2>/dev/null || exit 0
     sleep 0.1
   done
   kill -KILL -- "-$group" 2>/dev/null || true) &
  local watch=$!
  wait "$group" 2>/dev/null || true
  wait "$watch" 2>/dev/null || true
}
cleanup() {
  if [ -n "$group" ]; then end_group; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The simulated devices, on the USB link folder the programs read from ZARVO_USBLINK_DIR: devicesim's
# plug-and-play interface (product 5) with the program's sensor on its first port and nothing on its second
# (devicesim's ports answer as present until told otherwise).
export ZARVO_USBLINK_DIR="$run/usblink"
mkdir -p "$ZARVO_USBLINK_DIR"
sheets=$stage/datasheets
# The temperature probe reads a room's temperature: its signed 16-bit voltage (20 V over the range, 25 degrees
# a volt) in a slow wave between 0 and 44 degrees (a ramp of raw counts would wrap through the whole range,
# from -250 to +250 degrees). A single reading (the idle screens' live value) takes the wave's sample of the
# moment on the sensor's own period: two samples a second, so the wave takes five minutes as a run does.
room=(sine:2884:600 period=500)
sensor() { # <link index> <datasheet> <size> <values> [<sensor options>...]
  printf '%s\n' "plug $1 product=5" "sensor $1 0 image=$sheets/$2 size=$3 values=$4${5:+ ${*:5}}" "sensor $1 1 present=0"
}
case "$program" in
  veltrix | quickdeck | qdtemperature) lines=$(sensor 0 Temperature.sds 2 "${room[@]}") ;;
  # A resting pulse of 72 beats a minute.
  qdheartrate) lines=$(sensor 0 HeartRate.sds 2 pulse:72) ;;
  # Echo times of about 1.00 m and 1.20 m in turn.
  qdmotion) lines=$(sensor 0 MotionSensor.sds 4 list:5831,6997) ;;
  # The simulator's sensor links are polled on the link indexes its own unit does not take.
  ostro | ostro-unit) lines=$(sensor 4 Temperature.sds 2 "${room[@]}") ;;
  plindowatch) lines="" ;;
  # Classic boxes on the serial ports and the SCSI bus, and the plug-and-play interface on USB. The Brovix
  # has the older read-only program, whose "Brovix" identity the inspection tool knows.
  probeview) lines=$(printf '%s\n' "ardix COM1" "dorvix COM2" "brovix COM3 identity=Brovix-1.0-A" \
                     "dorvix scsi0:0:3"
                     sensor 0 Temperature.sds 2 "${room[@]}") ;;
esac
# VX_OSTRO_MOTION=1: a motion sensor on the simulator's sensor link too, on its second port, echo times of
# about 1.00 m and 1.20 m in turn.
if [ "${VX_OSTRO_MOTION:-0}" = 1 ] && { [ "$program" = ostro ] || [ "$program" = ostro-unit ]; }; then
  lines+=$'\n'"sensor 4 1 image=$sheets/MotionSensor.sds size=4 values=list:5831,6997"
fi
# The Dorvix box's sine at a frequency no common sampling rate divides, so every rate sees it move.
if [ "$classic" = 1 ]; then lines+=$'\n'"dorvix usb1 hz=0.37"; fi
devices=()
while IFS= read -r line; do [ -z "$line" ] || devices+=(-c "$line"); done <<<"$lines"
simulator=("$stage/bin/devicesim" --dir "$ZARVO_USBLINK_DIR")
serving=()
if [ "$program" = probeview ]; then
  # The serial ports the boxes sit on are listed in the settings the program reads; the SCSI targets are
  # served in the folder ZARVO_SCSI_DIR names.
  export ZARVO_SCSI_DIR="$run/scsi"
  mkdir -p "$ZARVO_SCSI_DIR"
  serving=(--settings "$ZARVO_SETTINGS_DIR")
fi
"${simulator[@]}" ${serving[@]+"${serving[@]}"} ${devices[@]+"${devices[@]}"} &
pids+=($!)
# The programs find the devices once devicesim answers on its control socket.
until "${simulator[@]}" --send status >/dev/null 2>&1; do
  if ! kill -0 "${pids[-1]}" 2>/dev/null; then
    echo "run.sh: devicesim ended before it served the devices" >&2
    exit 1
  fi
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 -1 90); do
    [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}

case "$program" in
  ostro-unit)
    mkdir -p "$run/ostro-unit"
    # VX_OSTRO_SCENARIO=<file> gives the unit what its USB host has plugged in (ostro-unit --help), e.g. a
    # line "usb storage stick.img" for a USB stick whose FAT image lies beside the file.
    unit_args=()
    if [ -n "${VX_OSTRO_SCENARIO:-}" ]; then unit_args=(--scenario "$VX_OSTRO_SCENARIO"); fi
    "$stage/bin/ostro-unit" --folder "$ZARVO_USBLINK_DIR" --index 7 --data "$run/ostro-unit" ${unit_args[@]+"${unit_args[@]}"} &
    pids+=($!)
    ;;
  plindowatch)
    # The sensor is plugged in a few seconds after the start, so that Plindowatch sees it arrive.
    (sleep 3
     while IFS= read -r line; do "${simulator[@]}" --send "$line" >/dev/null; done <<<"$(sensor 0 Temperature.sds 2 "${room[@]}")"
    ) &
    pids+=($!)
    ;;
esac

# The program runs in the background so that a stop of this script reaches the trap at once.
case "$program" in
  veltrix | quickdeck | qdtemperature | qdheartrate | qdmotion | plindowatch | probeview) binary=$program ;;
  ostro | ostro-unit) binary=wayvin-ostro ;;
esac
# The simulator keeps its disks' archive in the folder it starts in.
folder=$root
if [ "$binary" = wayvin-ostro ]; then folder=$run/ostro; fi
mkdir -p "$folder"
# In a session of its own, whose process group holds everything the program starts: the end of this script
# ends them all, whether the program is still running or not.
(cd "$folder" && exec setsid "$stage/bin/$binary" "$@") &
group=$!
status=0
wait "$group" || status=$?
# What the program started lives on after it (a full-screen program hands its run to the Veltrix it starts
# and ends): the run command ends once they have ended too, or when it is stopped.
while kill -0 -- "-$group" 2>/dev/null; do
  sleep 0.5 &
  wait $! || true
done
exit "$status"
