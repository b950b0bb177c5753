#!/usr/bin/env bash
# The setup step of an installation, run from the stage tree's bin folder (the build copies it there as
# bin/veltrix-setup): writes the per-machine settings that the programs read into a settings folder, as
# an installer would, and gives the plug-ins folder the staged plug-in modules and interface drivers (each
# registers itself when Veltrix starts).
#   veltrix-setup <settings folder> <run folder>
# <run folder> receives plugins/ (links to the staged plug-in modules) and user/ (the user folder); the help
# folder is the stage tree's help/.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: veltrix-setup <settings folder> <run folder>" >&2
  exit 2
fi
bin=$(cd "$(dirname "$0")" && pwd)
stage=$(dirname "$bin")
settings=$(mkdir -p "$1" && cd "$1" && pwd)
run=$(mkdir -p "$2" && cd "$2" && pwd)
mkdir -p "$run/plugins" "$run/user"
# Plug-in modules are the staged modules without the "lib" prefix of the shared libraries.
for module in "$stage"/lib/*.so; do
  name=$(basename "$module")
  case "$name" in lib*) continue ;; esac
  ln -sfn "$module" "$run/plugins/$name"
done
# The interface drivers, each with its language module in the languages folder.
for module in "$stage"/plugins/*.so; do
  [ -e "$module" ] || continue
  name=$(basename "$module")
  if [ ! -e "$stage/lang/enu/${name%.so}_enu.so" ]; then
    echo "veltrix-setup: $name has no language module in $stage/lang/enu" >&2
    exit 1
  fi
  ln -sfn "$module" "$run/plugins/$name"
done

export ZARVO_SETTINGS_DIR="$settings"
# A tool that fails stops the setup; the setup says what it could not do and why, in its own name.
fail() {
  local what=$1 tool=$2 said=$3
  echo "veltrix-setup: $what:" >&2
  printf '%s\n' "$said" | sed "s/^$tool: /  /" >&2
  exit 1
}
zs() {
  local said
  said=$("$bin/zsettings" set "$@" 2>&1 >/dev/null) || fail "the settings cannot be written" zsettings "$said"
}
machine='HKLM\Software\Zarvo Scientific'
zs "$machine\\Veltrix\\Languages" Path --string "$stage/lang/"
zs "$machine\\Veltrix\\Languages" DefaultUILanguage --string enu
# No extra resource modules are shipped: the key exists and lists none.
zs "$machine\\CommonResources" "" --string ""
zs "$machine\\Veltrix\\Help" Path --string "$stage/help/"
zs "$machine\\Veltrix\\Options" UserPath --string "$run/user/"
zs "$machine\\Veltrix\\Plugins" Path --string "$run/plugins/"
zs "$machine\\Veltrix\\Plugins" DatasheetsPath --string "$stage/datasheets/"
# How the full-screen programs find Veltrix when none runs to take a hand-off.
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Veltrix.exe' "" --string "$bin/veltrix"
# The staged plug-ins register themselves now, as every start of Veltrix has them do, so that the plug-in
# keys are there for the other programs before Veltrix first runs.
said=$("$bin/zplugins" "$run/plugins/" 2>&1 >/dev/null) || fail "the plug-ins are not registered" zplugins "$said"
# Plindowatch's first workbook folder: the workbooks installed with the programs.
mkdir -p "$run/workbooks"
zs 'HKLM\Software\Zarvo scientific\Plindowatch\Workbooks\Dir0' "" --string "$run/workbooks/"
# The full-screen Quickdeck, for any sensor (Plindowatch finds it by its SensorID).
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Quickdeck.exe' "" --string "$bin/quickdeck"
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Quickdeck.exe' SensorID --dword 65535
# The full-screen thermometer for the temperature sensor.
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdTemperature.exe' "" --string "$bin/qdtemperature"
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdTemperature.exe' SensorID --dword 136
# The full-screen pulse screen for the heart-rate sensor, and the distance screen for the motion sensor.
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdHeartRate.exe' "" --string "$bin/qdheartrate"
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdHeartRate.exe' SensorID --dword 148
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdMotion.exe' "" --string "$bin/qdmotion"
zs 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\QdMotion.exe' SensorID --dword 1130
echo "veltrix-setup: settings in $settings, plug-ins and user folder in $run"
