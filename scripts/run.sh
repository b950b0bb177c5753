#!/usr/bin/env bash
# The main job: Veltrix with one simulated temperature sensor. Installs what is missing, builds the program,
# its plug-ins, language modules, datasheets and the device simulator, runs the setup step into a run folder
# (settings, plug-ins, user folder; the last interface is the plug-and-play interface), starts devicesim with a
# plug-and-play interface carrying a temperature sensor, a virtual display when DISPLAY is unset, then Veltrix.
# When Veltrix ends, what this script started ends too.
#   scripts/run.sh [--classic] [veltrix arguments...]
# --classic (or VX_CLASSIC=1) adds a Dorvix box on the USB bus beside the plug-and-play interface: choose it
# in the setup window's interface chooser. VX_BUILD_ROOT (default ./build) and VX_RUN_DIR (default
# <build root>/run) choose the folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
classic=${VX_CLASSIC:-0}
if [ "${1:-}" = "--classic" ]; then
  classic=1
  shift
fi
scripts/deps.sh
out=${VX_BUILD_ROOT:-$root/build}/debug
run=${VX_RUN_DIR:-${VX_BUILD_ROOT:-$root/build}/run}

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_DEBUG_INFO=lines >/dev/null
drivers=()
for model in Ardix Dorvix Brovix Corvix; do drivers+=("${model}Interface" "${model}Interface_enu"); done
cmake --build "$out" -j "$(nproc)" --target veltrix veltrix_setup_tool devicesim zsettings datasheets Plotcast \
  Plotcast_enu classic_sensor_database "${drivers[@]}"
stage="$out/stage"

mkdir -p "$run"
"$stage/bin/veltrix-setup" "$run/settings" "$run"
export ZARVO_SETTINGS_DIR="$run/settings"
# The interface used last: the plug-and-play interface, so that the start-up reconnects it.
"$stage/bin/zsettings" set 'HKCU\Software\Zarvo Scientific\Veltrix\LastInterface' "" --string \
  "${VX_LAST_INTERFACE:-{A4CAA30B-6AED-4188-8663-0333188ACA08}}" >/dev/null

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The simulated devices: a plug-and-play interface (product 5) with a temperature sensor on its first port
# and nothing on its second (devicesim's ports answer as present until told otherwise); with --classic a
# Dorvix box on the second USB port. The probe reads a room's temperature: its signed 16-bit voltage
# (20 V over the range, 25 degrees a volt) in a slow wave between 0 and 44 degrees (a ramp of raw counts
# would wrap through the whole range, from -250 to +250 degrees).
export ZARVO_USBLINK_DIR="$run/usblink"
mkdir -p "$ZARVO_USBLINK_DIR"
devices=(-c "plug 0 product=5" -c "sensor 0 0 image=$stage/datasheets/Temperature.sds size=2 values=sine:2884:600"
  -c "sensor 0 1 present=0")
if [ "$classic" = 1 ]; then devices+=(-c "dorvix usb1"); fi
"$stage/bin/devicesim" --dir "$ZARVO_USBLINK_DIR" "${devices[@]}" &
pids+=($!)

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
"$stage/bin/veltrix" "$@"
