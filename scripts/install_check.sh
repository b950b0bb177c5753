#!/usr/bin/env bash
# The installation as a Linux user makes it: `cmake --install <build> --prefix <temporary folder>`, then
#   - the installed tree has the stage tree's folders and the menu entries, which desktop-file-validate
#     accepts, each naming an installed program, and the suite's file types, registered;
#   - every installed program and plug-in finds its libraries relative to itself (no run path into the
#     build tree);
#   - the installed setup step writes its settings, and the installed Veltrix starts from them under a
#     virtual display: its main window shows, and every library it mapped is one of the installed tree.
#   scripts/install_check.sh <build tree>
# Registered with ctest as install_tree (cmake/VxSuite.cmake).
set -euo pipefail
build=$(cd "$1" && pwd)
# Short: device sockets live below it, and a socket's path holds at most 107 bytes.
tmp=${TMPDIR:-/tmp}
[ ${#tmp} -le 40 ] || tmp=/tmp
scratch=$(mktemp -d "$tmp/install_check.XXXXXX")
prefix=$scratch/prefix
pids=()
finish() {
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "install_check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log" >&2; fail "install failed"; }
for dir in bin lib plugins lang/enu datasheets help fonts share/applications; do
  [ -d "$prefix/$dir" ] || fail "no $dir/ in the installed tree"
done
for program in veltrix veltrix-setup zsettings zplugins devicesim wayvin-ostro ostro-unit quickdeck qdtemperature \
               qdheartrate qdmotion plindowatch probeview; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ -e "$prefix/lang/enu/QXSensors_enu.qkr" ] || fail "the classic sensor database is not installed"

# The menu entries: valid, each starting an installed program.
desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop-file-validate refused an entry"
for entry in "$prefix"/share/applications/*.desktop; do
  exec_line=$(sed -n 's/^Exec=\([^ ]*\).*$/\1/p' "$entry")
  [ -x "$exec_line" ] && [[ "$exec_line" == "$prefix/bin/"* ]] || fail "$entry starts $exec_line"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ "$icon" == "$prefix/share/icons/"*.png ]] && [ "$(head -c 4 "$icon" | tail -c 3)" = PNG ] || fail "$entry shows no installed icon ($icon)"
done
[ "$(ls "$prefix"/share/applications/*.desktop | wc -l)" -eq 8 ] || fail "not eight menu entries"

# The file types: installed and registered beside the menu entries, and each type an entry opens is one of them.
types=$prefix/share/mime/packages/veltrix-files.xml
[ -f "$types" ] || fail "the file types are not installed"
for type in $(sed -n 's/^MimeType=//p' "$prefix"/share/applications/*.desktop | tr ';' '\n' | sort -u); do
  grep -qF "type=\"$type\"" "$types" || fail "a menu entry opens $type, which no installed file type is"
done
if command -v update-mime-database >/dev/null; then
  grep -qF 'Veltrix experiment' "$prefix/share/mime/application/x-veltrix-experiment.xml" 2>/dev/null ||
    fail "the file types were not registered"
fi

# Run paths relative to the file, never into the build tree.
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q 'ELF' || continue
  dynamic=$(readelf -d "$file" 2>/dev/null)
  if grep -q "$build" <<<"$dynamic"; then fail "$file names the build tree: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"; fi
  if grep -q 'NEEDED.*lib\(platform\|base\)' <<<"$dynamic" && ! grep -qF '$ORIGIN/../lib' <<<"$dynamic"; then
    fail "$file has no run path relative to itself"
  fi
done < <(find "$prefix" -type f -print0)

# The installed setup step, then the installed Veltrix with its settings, under a display of its own.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME"
"$prefix/bin/veltrix-setup" "$scratch/settings" "$scratch/run" >/dev/null || fail "the installed veltrix-setup failed"
export ZARVO_SETTINGS_DIR=$scratch/settings
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
read -r number <"$scratch/display"
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
(cd "$scratch" && exec "$prefix/bin/veltrix") >"$scratch/veltrix.log" 2>&1 &
veltrix=$!
pids+=("$veltrix")
shown=""
# The bound only ends a check that would otherwise wait for ever; a Veltrix that ended ends it at once.
end=$((SECONDS + 120))
while [ "$SECONDS" -lt "$end" ]; do
  shown=$(xwininfo -root -children 2>/dev/null | grep -o '"Veltrix[^"]*"' | head -1 || true)
  [ -z "$shown" ] || break
  kill -0 "$veltrix" 2>/dev/null || break
  sleep 0.1
done
[ -n "$shown" ] || { cat "$scratch/veltrix.log" >&2; fail "the installed Veltrix showed no window"; }
# What the running program mapped: its own libraries come from the installed tree alone.
stray=$(grep -oE '/[^ ]+\.so[^ ]*' "/proc/$veltrix/maps" | sort -u | grep -F "$build" || true)
[ -z "$stray" ] || fail "the installed Veltrix mapped files of the build tree: $stray"
grep -qF "$prefix/lib/" "/proc/$veltrix/maps" || fail "the installed Veltrix mapped no installed library"
echo "installed into $prefix: Veltrix showed $shown"
