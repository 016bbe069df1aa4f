#!/usr/bin/env bash
# Screenshots of MyKestoMic on a private X server with a tray host, on simulated devices:
# the tray menu, the About box, the settings window on each of its tabs, the action editor with
# each type editor, the New Action dialog and the profile name box, and the settings window
# once per device picture, the voice-command editor over sample commands, and the
# two firmware windows, and the update dialog over a local update site. PNGs in
# build/screenshots/ (blank pictures are refused); two of them also in doc/images/ for the README.
# Builds what it runs in the default preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xtray.sh
xtray_require_tools
# The firmware window shows the packages' paths: the same folder on every run keeps doc/images steady.
XTRAY_WORK=/tmp/kesto-screenshots xtray_prepare default
trap xtray_cleanup EXIT
shots=build/screenshots
mkdir -p "$shots"
xtray_start

# No start-up update check: these runs never reach the maker's site.
settings="$WORK/config/Vantrel Speech/registry.conf"
write_settings() {
  mkdir -p "$(dirname "$settings")"
  printf '[Software]\nVantrel%%20Speech\\MyKestoMic\\Settings\\CheckUpdatesOnStart=0\n%s' "$1" >"$settings"
}
write_settings ""

# The tray, the About box and the settings window's tabs, on a desk microphone.
xtray_start_program 0x7203
read -r x y < <(xtray_wait_icon)
xdotool mousemove "$x" "$y" click 3
xtray_shot "$WORK/menu.png"
convert "$WORK/menu.png" -trim +repage "$shots/tray-menu.png"
# The menu's mnemonic opens the About box.
xdotool key a
about=$(xtray_wait_window '^About MyKestoMic$')
xtray_shot "$shots/about-box.png" "$about"
xdotool windowfocus --sync "$about" key Escape

xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
window=$(xtray_wait_window "$SETTINGS_WINDOW")
xtray_shot "$shots/settings-device-tab.png" "$window"
# No window manager: the window is at 0,0, so these are its own coordinates. The push button
# on the desk microphone's picture selects it and brings its actions up on the second tab.
xdotool mousemove 620 505 click 1
xtray_shot_changed "$shots/settings-configuration-tab.png" "$shots/settings-device-tab.png" "$window"
xdotool mousemove 213 162 click 1
xtray_shot_changed "$shots/settings-properties-tab.png" "$shots/settings-configuration-tab.png" "$window"
xtray_stop_program

# The action editor with each type editor. The device's own table is replaced before the
# program starts: the program then reads it as it reads any device's, with nothing of the
# editor driven to build it. The push button: a key combination (marked on the on-screen
# keyboard), a mouse, a joystick, a two-record text, an LED, a volume and a voice-command
# action; the microphone: a DSP action. The voice command is one of the sample commands.
# record BYTES...: one 12-byte record (object, index, event, type, then the payload).
record() { printf "$(printf '\\x%02x' "$@")"; }
{
  record 1 0 1 1 0 3 0xE0 0xE2 0x4C 0 0 0                  # Press: Ctrl+Alt+Del clicked
  record 1 0 2 2 1 10 20 0 0 0 0 0                         # Release: left button, X 10, Y 20
  record 1 0 3 3 0 0 0 0 0 0 4 0                           # Double click: joystick button 3
  record 1 0 9 4 0x8B 0x08 0x0F 0x0F 0x12 0x36 0x2C 0x1A   # Click: "Hello, w"
  record 1 0 9 4 0x12 0x15 0x0F 0x07 0x9E 0 0 0            #   "orld!"
  record 1 0 11 5 0 4 2 0 0 0 0 0                          # Hold: LED 1 red, blinking
  record 1 0 12 6 4 3 0 0 0 0 80 0                         # Hold End: mic level 80, speaker toggled
  record 1 0 1 9 1 0 2 0 0 0 0 0                           # Press: voice command 2
  record 2 0 5 19 1 2 3 4 0 0 0 0                          # Mic Mute: DSP
} >"$WORK/actions"
commands="$WORK/data/Vantrel Speech/MyKestoMic"
mkdir -p "$commands"
cp scripts/lib/screenshot-commands.dat "$commands/commands.dat"
xtray_start_program_with_actions "$WORK/actions" 0x7203 --configure
window=$(xtray_wait_window "$SETTINGS_WINDOW")
xtray_shot "$WORK/actions-device-tab.png" "$window"
# The push button's hot spot, then the first row; Down walks the rows in table order.
xdotool mousemove 620 505 click 1
xtray_shot_changed "$WORK/actions-button.png" "$WORK/actions-device-tab.png" "$window"
xdotool mousemove 60 270 click 1
xtray_shot_changed "$shots/settings-action-keyboard.png" "$WORK/actions-button.png" "$window"
previous=keyboard
for type in mouse joystick string led volume command; do
  xdotool key Down
  xtray_shot_changed "$shots/settings-action-$type.png" "$shots/settings-action-$previous.png" "$window"
  previous=$type
done
# The microphone's hot spot (the head), then its one row.
xdotool mousemove 620 260 click 1
xtray_shot_changed "$WORK/actions-mic.png" "$shots/settings-action-$previous.png" "$window"
xdotool mousemove 60 270 click 1
xtray_shot_changed "$shots/settings-action-dsp.png" "$WORK/actions-mic.png" "$window"
# "Add new action" opens the New Action dialog; Escape is its Cancel.
xdotool mousemove 460 255 click 1
dialog=$(xtray_wait_window '^New action for ')
xtray_shot "$shots/new-action.png" "$dialog"
xdotool windowfocus --sync "$dialog" key Escape
# "Create new profile" asks for the name.
xdotool mousemove 294 190 click 1
dialog=$(xtray_wait_window '^New Profile$')
xtray_shot "$shots/profile-name.png" "$dialog"
xdotool windowfocus --sync "$dialog" key Escape
xtray_stop_program

# The voice-command editor from the tray menu, over the sample commands copied above: the first, a script,
# shows the colouring of the command text.
xtray_start_program 0x7203
read -r x y < <(xtray_wait_icon)
xdotool mousemove "$x" "$y" click 3
# Taken only to wait until the menu is painted; its mnemonic then opens the editor.
xtray_shot "$WORK/menu-again.png"
xdotool key v
editor=$(xtray_wait_window '^Command Database$')
xtray_shot "$shots/command-editor.png" "$editor"
xtray_stop_program

# The firmware windows on a device of build 1's product, with two of its packages (one in a
# sub-folder) and a package of another product in the Firmware folder: the basic window
# (Control and Shift held on the firmware button), the update window, the update window
# during a download that the simulated bootloader slows down (every block answers busy for
# 20 ms first), and the screen with its success box.
cmake --build --preset default --target KestoFWF_7217_3.6.951 KestoFWF_7653_3.6.951 >/dev/null
firmware="$WORK/data/Vantrel Speech/MyKestoMic/Firmware"
mkdir -p "$firmware/Previous"
cp build/default/firmware/KestoFWF_7217_3.6.951.kfw build/default/firmware/KestoFWF_7653_3.6.951.kfw "$firmware/"
cp build/default/firmware/KestoFWF_7217_3.6.951.kfw "$firmware/Previous/KestoFWF_7217.kfw"
xtray_start_program 0x7217 --configure
window=$(xtray_wait_window "$SETTINGS_WINDOW")
# Taken only to wait until the window is painted.
xtray_shot "$WORK/settings-firmware.png" "$window"
# The ribbon's "Firmware Upgrade" button, in the window's own coordinates.
xdotool mousemove --window "$window" 210 90 keydown ctrl keydown shift click 1 keyup shift keyup ctrl
basic=$(xtray_wait_window '^Firmware Upgrade$')
xtray_shot "$shots/firmware-basic.png" "$basic"
# Its "..." button: the file dialog, with the user's and the shipped firmware folders in its side bar.
xdotool mousemove --window "$basic" 333 21 click 1
browse=$(xtray_wait_window '^Open$')
xtray_shot "$shots/firmware-basic-browse.png" "$browse"
xdotool windowfocus --sync "$browse" key Escape
xdotool windowfocus --sync "$basic" key Escape
xdotool mousemove --window "$window" 210 90 click 1
update=$(xtray_wait_window '^Firmware Update$')
xtray_shot "$shots/firmware-update.png" "$update"
echo "fault 0 busy ms 20 always 13" > "$CONTROL"
# Its Update button.
xdotool mousemove --window "$update" 380 370 click 1
# A few seconds in, the blocks are being written.
sleep 3
xtray_shot "$shots/firmware-update-downloading.png" "$update"
# The device back with the package's version: the success box over the window. The settings
# window is named "MyKestoMic" too while the device is away.
box=
for _ in $(seq 200); do
  box=$(xdotool search --onlyvisible --name '^MyKestoMic$' 2>/dev/null | grep -vx "$window" | head -n1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { echo "no success box appeared" >&2; exit 1; }
xtray_shot "$shots/firmware-update-done.png" root
xdotool windowfocus --sync "$box" key Return
xtray_stop_program

# The update dialog over a local update site: a new version offered, the "Update &Later"
# menu, the download, the restart offer, no newer version, a site without a control file, a
# signed control file that has expired, a site that does not answer (the dialog connecting,
# with its Cancel), and a build without an update key.
# The site signs its control files with a key it makes at start and prints (the build has
# none). The tray menu's third item is "Check for Updates"; the program reads the site's
# address and the key at every check.
cmake --build --preset default --target update_site_server >/dev/null
build/default/tests/configurator/update_site_server >"$WORK/site-port" &
SITE_PID=$!
trap 'kill $SITE_PID 2>/dev/null || true; xtray_cleanup' EXIT
for _ in $(seq 50); do [ "$(wc -l <"$WORK/site-port")" -ge 2 ] && break; sleep 0.1; done
site="http://127.0.0.1:$(sed -n 1p "$WORK/site-port")"
site_key=$(sed -n 2p "$WORK/site-port")
# use_site SITE [KEY]: the site below the server, and the key that checks it (default: the
# server's; empty: none).
use_site() {
  local key=${2-$site_key}
  write_settings "Vantrel%20Speech\\MyKestoMic\\Settings\\UpdateBaseURL=$site/$1"$'\n'"Vantrel%20Speech\\MyKestoMic\\Settings\\UpdatePublicKey=\"$key\""$'\n'
}
# Each check opens a new dialog: the last one must be gone before the next is looked for.
close_dialog() {
  xdotool windowfocus --sync "$1" key Escape
  for _ in $(seq 100); do xdotool search --name '^Check for Updates$' >/dev/null 2>&1 || return 0; sleep 0.1; done
}
check_for_updates() {
  xdotool mousemove "$x" "$y" click 3
  xtray_shot "$WORK/menu-update.png"
  xdotool key Down Down Down Return
  xtray_wait_window '^Check for Updates$'
}
use_site offer
xtray_start_program 0x7203
read -r x y < <(xtray_wait_icon)
dialog=$(check_for_updates)
xtray_shot "$shots/update-offer.png" "$dialog"
# "Update &Later" has the focus: its menu.
xdotool windowfocus --sync "$dialog" key space
sleep 0.5
xtray_shot "$shots/update-later-menu.png" root
xdotool key Escape
# "Update Now", the button after it.
xdotool windowfocus --sync "$dialog" key Tab space
# The file comes in about four seconds.
sleep 1
xtray_shot "$shots/update-downloading.png" "$dialog"
sleep 5
xtray_shot "$shots/update-restart.png" "$dialog"
close_dialog "$dialog"
use_site latest
dialog=$(check_for_updates)
xtray_shot "$shots/update-latest.png" "$dialog"
close_dialog "$dialog"
use_site missing
dialog=$(check_for_updates)
xtray_shot "$shots/update-error.png" "$dialog"
close_dialog "$dialog"
use_site expired
dialog=$(check_for_updates)
xtray_shot "$shots/update-refused.png" "$dialog"
close_dialog "$dialog"
# The silent site: the dialog shows that it connects; Escape is its Cancel and ends the check.
use_site silent
dialog=$(check_for_updates)
sleep 0.5
xtray_shot "$shots/update-connecting.png" "$dialog"
close_dialog "$dialog"
use_site offer ""
dialog=$(check_for_updates)
xtray_shot "$shots/update-no-key.png" "$dialog"
close_dialog "$dialog"
xtray_stop_program
kill $SITE_PID 2>/dev/null || true
trap xtray_cleanup EXIT

# Every device picture: the first product id of each picture class of the picture table.
grep -o '{0x[0-9A-Fa-f]*, "Tfm[A-Za-z]*"}' configurator/features/product/umcPictureTable.cpp |
  sed 's/{0x\([0-9A-Fa-f]*\), "\(Tfm[A-Za-z]*\)"}/\1 \2/' | awk '!seen[$2]++' >"$WORK/pictures"
while read -r pid class; do
  # A bootloader is shown by the product id its details record names (the application it
  # belongs to); with an empty record it is shown as itself. The stylus microphone's
  # bootloader always names its application, so its shot shows that picture, inactive.
  device="0x$pid" name="picture-$class-$pid"
  case $class in
    TfmDorvan) device="$device,details=zero" ;;
    TfmQuillonT) name="bootloader-$pid" ;;
  esac
  xtray_start_program "$device" --configure
  window=$(xtray_wait_window "$SETTINGS_WINDOW")
  xtray_shot "$shots/$name.png" "$window"
  xtray_stop_program
done <"$WORK/pictures"

# The README's two pictures, kept in git: the settings window with the device's picture and a
# button's actions, and the update window with packages listed. Stripped of the time stamps
# that would make every run a change.
mkdir -p doc/images
convert "$shots/settings-configuration-tab.png" -strip doc/images/settings.png
convert "$shots/firmware-update.png" -strip doc/images/firmware.png

echo "Screenshots in $shots/:"
ls -1 "$shots"/*.png | sed 's/^/  /'
echo "The README's two in doc/images/: settings.png, firmware.png"
