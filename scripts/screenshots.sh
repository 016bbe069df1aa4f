#!/usr/bin/env bash
# Screenshots of MyKestoMic on a private X server with a tray host, on simulated devices:
# the tray menu, the About box, the settings window on each of its tabs, and the settings
# window once per device picture. PNGs in build/screenshots/ (blank pictures are refused).
# Builds what it runs in the default preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xtray.sh
missing=$(xtray_missing_tools)
if [ -n "$missing" ]; then
  echo "Missing tools ($missing): run scripts/install-deps.sh." >&2
  exit 1
fi
cmake --preset default >/dev/null
cmake --build --preset default --target MyKestoMic kdk kesto-devsim >/dev/null

bin=build/default/bin
devsim=build/default/sim/devsim/kesto-devsim
shots=build/screenshots
mkdir -p "$shots"
work=$(mktemp -d)
control="$work/control"
mkfifo -m 600 "$control"
program_pid=

# Ends the program under kesto-devsim (quit ends its command first).
stop_program() {
  if [ -n "$program_pid" ]; then
    echo quit > "$control"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
  fi
}
cleanup() {
  stop_program
  xtray_stop
  rm -rf "$work"
}
trap cleanup EXIT

# start_program PID [OPTIONS...]: MyKestoMic on one simulated device, with settings and a
# runtime folder of its own.
start_program() {
  local pid=$1
  shift
  XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    "$devsim" --device "$pid" --control "$control" -- "$bin/MyKestoMic" --no-splash "$@" >>"$work/log" 2>&1 &
  program_pid=$!
}

xtray_start

# The tray, the About box and the settings window's tabs, on a desk microphone.
start_program 0x7203
read -r x y < <(xtray_wait_icon)
xdotool mousemove "$x" "$y" click 3
xtray_shot "$work/menu.png"
convert "$work/menu.png" -trim +repage "$shots/tray-menu.png"
# The menu's mnemonic opens the About box.
xdotool key a
about=$(xtray_wait_window '^About MyKestoMic$')
xtray_shot "$shots/about-box.png" "$about"
xdotool windowfocus --sync "$about" key Escape

xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
window=$(xtray_wait_window '^KestoMic Settings$')
xtray_shot "$shots/settings-device-tab.png" "$window"
# No window manager: the window is at 0,0, so these are its own coordinates. The push button
# on the desk microphone's picture selects it and brings its actions up on the second tab.
xdotool mousemove 620 505 click 1
xtray_shot_changed "$shots/settings-configuration-tab.png" "$shots/settings-device-tab.png" "$window"
xdotool mousemove 213 162 click 1
xtray_shot_changed "$shots/settings-properties-tab.png" "$shots/settings-configuration-tab.png" "$window"
stop_program

# Every device picture: the first product id of each picture class of the picture table.
grep -o '{0x[0-9A-Fa-f]*, "Tfm[A-Za-z]*"}' configurator/windows/umcPictureTable.cpp |
  sed 's/{0x\([0-9A-Fa-f]*\), "\(Tfm[A-Za-z]*\)"}/\1 \2/' | awk '!seen[$2]++' >"$work/pictures"
while read -r pid class; do
  start_program "0x$pid" --configure
  window=$(xtray_wait_window '^KestoMic Settings$')
  xtray_shot "$shots/picture-$class-$pid.png" "$window"
  stop_program
done <"$work/pictures"

echo "Screenshots in $shots/:"
ls -1 "$shots"/*.png | sed 's/^/  /'
