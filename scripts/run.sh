#!/usr/bin/env bash
# Builds what it runs (not the tests) and starts MyKestoMic with its settings window open: on the connected
# devices when there are any, otherwise on a simulated desk microphone whose buttons can be
# pressed from another terminal. Without a display it runs the program for a few seconds
# on a private X server and writes screenshots to build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target kesto_run

bin=build/default/bin
devsim=build/default/sim/devsim/kesto-devsim
program=("$bin/MyKestoMic" --configure)
# The simulated desk microphone runs an older firmware than the package built for it.
simulated=(--device 0x7217,version=3.1.940)

# The firmware packages of this build go where the firmware window looks for them.
firmware_folder="${XDG_DATA_HOME:-$HOME/.local/share}/Vantrel Speech/MyKestoMic/Firmware"
mkdir -p "$firmware_folder"
for package in build/default/firmware/*.kfw; do
  [ -e "$firmware_folder/$(basename "$package")" ] || cp "$package" "$firmware_folder/"
done

# A list with more than its heading line has a real device in it.
real_device=
if [ "$("$bin/kestoctl" list 2>/dev/null | wc -l)" -gt 1 ]; then
  real_device=1
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -n "$real_device" ]; then
  echo
  "$bin/kestoctl" list
  exec "${program[@]}"
fi

# kesto-devsim reads its control commands from this FIFO.
control_dir=$(mktemp -d)
control="$control_dir/control"
mkfifo -m 600 "$control"
cleanup() { rm -rf "$control_dir"; }
trap cleanup EXIT

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "No device found: MyKestoMic runs on a simulated desk microphone (product id 7217, firmware 3.1.940)."
  echo "Press its button from another terminal (buttons count from 0; the device runs the"
  echo "button's actions, as a real one does):"
  echo "  echo 'click 0 0' > $control"
  echo "More commands (press, release, unplug, plug, add ...): doc/devsim.md."
  echo "\"Firmware Upgrade\" in the settings window updates it to 3.6.951 from the packages in"
  echo "  $firmware_folder"
  echo "End with the tray menu's Exit, or Ctrl+C here."
  echo
  "$devsim" "${simulated[@]}" --control "$control" -- "${program[@]}"
  exit
fi

# No display: a private X server with a tray, a short run and its screenshots.
source scripts/lib/xtray.sh
missing=$(xtray_missing_tools)
if [ -n "$missing" ]; then
  echo "No display, and the tools for a private one are missing ($missing): run scripts/install-deps.sh." >&2
  exit 1
fi
shots=build/screenshots
mkdir -p "$shots"
runtime=$(mktemp -d)
cleanup() {
  if [ -n "${program_pid:-}" ]; then
    # kesto-devsim ends its command on quit; a program on real devices is ended directly.
    if [ -n "$real_device" ]; then kill "$program_pid" 2>/dev/null; else echo quit > "$control"; fi
    wait "$program_pid" 2>/dev/null || true
  fi
  xtray_stop
  rm -rf "$control_dir" "$runtime"
}
xtray_start
echo
echo "No display: running MyKestoMic for a few seconds on a private X server ($DISPLAY)."
# A runtime folder of its own, so that a copy running on the desktop does not turn this one away.
if [ -n "$real_device" ]; then
  XDG_RUNTIME_DIR=$runtime "${program[@]}" --no-splash >"$shots/run.log" 2>&1 &
else
  echo "No device found: a simulated desk microphone (product id 7217, firmware 3.1.940)."
  XDG_RUNTIME_DIR=$runtime "$devsim" "${simulated[@]}" --control "$control" -- "${program[@]}" --no-splash >"$shots/run.log" 2>&1 &
fi
program_pid=$!
window=$(xtray_wait_window "$SETTINGS_WINDOW")
xtray_shot "$shots/run-settings-window.png" "$window"
read -r x y < <(xtray_wait_icon)
xdotool mousemove "$x" "$y" click 3
xtray_shot "$shots/run-tray-menu.png"
echo
echo "Screenshots in $shots/:"
ls -1 "$shots"/run-*.png | sed 's/^/  /'
echo "All the program's windows and device pictures: scripts/screenshots.sh"
