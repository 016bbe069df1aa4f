# Sourced by the scripts that show the program without a desktop: a private X server (Xvfb)
# with a tray host (wmdocker), and helpers to wait for windows and take screenshots.
# Needs: Xvfb, wmdocker, xdotool, xwininfo, ImageMagick (scripts/install-deps.sh).

xtray_missing_tools() {
  local tool missing=()
  for tool in Xvfb wmdocker xdotool xwininfo import convert compare; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  echo "${missing[*]}"
}

# Starts both and exports DISPLAY; XTRAY_DOCK is the tray host's window. No window manager
# runs: windows open at 0,0 without frames, so the tray goes to the bottom right corner.
xtray_start() {
  local fdfile display
  fdfile=$(mktemp)
  # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XTRAY_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  display=$(head -n1 "$fdfile")
  rm -f "$fdfile"
  if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  wmdocker -iconsize 24 >/dev/null 2>&1 &
  XTRAY_DOCKER_PID=$!
  XTRAY_DOCK=$(timeout 10 xdotool search --sync --name '^Docker$' | head -n1)
  if [ -z "$XTRAY_DOCK" ]; then
    echo "the tray host did not start" >&2
    return 1
  fi
  # Until its window is mapped the tray counts as present but shows no icon.
  xdotool windowmap "$XTRAY_DOCK"
  xdotool windowmove "$XTRAY_DOCK" 990 736
}

xtray_stop() {
  [ -n "${XTRAY_DOCKER_PID:-}" ] && kill "$XTRAY_DOCKER_PID" 2>/dev/null
  [ -n "${XTRAY_XVFB_PID:-}" ] && kill "$XTRAY_XVFB_PID" 2>/dev/null
  wait "${XTRAY_DOCKER_PID:-}" "${XTRAY_XVFB_PID:-}" 2>/dev/null
  XTRAY_DOCKER_PID= XTRAY_XVFB_PID=
}

# Waits up to 20 s for a window whose name matches the pattern; prints its id.
# The settings window's title is its ribbon caption: with no device, one, or several.
SETTINGS_WINDOW='^Zuvurez KX Settings$| Configuration Program$|^MyKestoMic$'

xtray_wait_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "no window named '$1' appeared" >&2
  return 1
}

# Waits up to 20 s for an icon in the tray host; prints its centre as "X Y".
xtray_wait_icon() {
  local children
  for _ in $(seq 200); do
    children=$(xwininfo -children -id "$XTRAY_DOCK" 2>/dev/null | grep -c '^ *0x' || true)
    if [ "$children" -gt 0 ]; then
      eval "$(xdotool getwindowgeometry --shell "$XTRAY_DOCK")"
      echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
      return 0
    fi
    sleep 0.1
  done
  echo "no icon appeared in the tray" >&2
  return 1
}

# True when the picture is more than one flat colour.
xtray_not_blank() {
  local deviation
  deviation=$(convert "$1" -format '%[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'
}

# xtray_shot FILE [WINDOW]: the screen, or one window, to FILE; tries again for up to 5 s
# while the picture is still blank (a window that is mapped but not yet painted).
xtray_shot() {
  local file=$1 window=${2:-root}
  for _ in $(seq 25); do
    sleep 0.2
    import -window "$window" "$file" 2>/dev/null && xtray_not_blank "$file" && return 0
  done
  echo "blank screenshot: $file" >&2
  rm -f "$file"
  return 1
}

# xtray_shot_changed FILE REFERENCE [WINDOW]: as xtray_shot, once the picture differs from
# REFERENCE (the window has reacted to what the script did); up to 5 s.
xtray_shot_changed() {
  local file=$1 reference=$2 window=${3:-root}
  for _ in $(seq 25); do
    sleep 0.2
    import -window "$window" "$file" 2>/dev/null || continue
    [ "$(compare -metric AE "$file" "$reference" null: 2>&1 || true)" != 0 ] && xtray_not_blank "$file" && return 0
  done
  echo "the window did not change: $file" >&2
  return 1
}

# Ends the calling script when a tool is missing, naming it.
xtray_require_tools() {
  local missing
  missing=$(xtray_missing_tools)
  if [ -n "$missing" ]; then
    echo "Missing tools ($missing): run scripts/install-deps.sh." >&2
    exit 1
  fi
}

# xtray_prepare PRESET: builds MyKestoMic, the kit, kestoctl and kesto-devsim of PRESET and sets BIN,
# DEVSIM, WORK (a scratch folder: XTRAY_WORK if set, else a new one) and CONTROL (a FIFO there for kesto-devsim's commands).
xtray_prepare() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --target MyKestoMic kdk kestoctl kesto-devsim >/dev/null
  BIN=build/$1/bin
  DEVSIM=build/$1/sim/devsim/kesto-devsim
  if [ -n "${XTRAY_WORK:-}" ]; then
    # A fixed scratch folder, for pictures that show its paths and are kept in git.
    if [ -e "$XTRAY_WORK" ] || [ -L "$XTRAY_WORK" ]; then
      if [ -L "$XTRAY_WORK" ] || [ ! -O "$XTRAY_WORK" ]; then
        echo "$XTRAY_WORK exists and is not a folder of this user's" >&2
        exit 1
      fi
      rm -rf "$XTRAY_WORK"
    fi
    mkdir -m 700 "$XTRAY_WORK"
    WORK=$XTRAY_WORK
  else
    WORK=$(mktemp -d)
  fi
  CONTROL="$WORK/control"
  mkfifo -m 600 "$CONTROL"
  DEVSIM_PID=
}

# xtray_start_program PID [OPTIONS...]: MyKestoMic --no-splash OPTIONS under kesto-devsim on
# one simulated device, with settings and a runtime folder in WORK; its output goes to
# WORK/log. DEVSIM_PID is kesto-devsim's process, whose child the program is.
xtray_start_program() {
  local pid=$1
  shift
  xtray_run_under_devsim "$pid" "$BIN/MyKestoMic" --no-splash "$@"
}

# xtray_start_program_with_actions RECORDS PID [OPTIONS...]: as xtray_start_program, on a device
# whose action table kestoctl has replaced by RECORDS (12-byte records) before the program
# starts, so the program finds them as the device's own.
xtray_start_program_with_actions() {
  local records=$1 pid=$2
  shift 2
  xtray_run_under_devsim "$pid" scripts/lib/with-action-table.sh "$BIN/kestoctl" "$records" "$BIN/MyKestoMic" --no-splash "$@"
}

xtray_run_under_devsim() {
  local pid=$1
  shift
  XDG_RUNTIME_DIR="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
    "$DEVSIM" --device "$pid" --control "$CONTROL" -- "$@" >"$WORK/log" 2>&1 &
  DEVSIM_PID=$!
}

# Ends the program (kesto-devsim's quit ends its command first) and kesto-devsim.
xtray_stop_program() {
  if [ -n "${DEVSIM_PID:-}" ]; then
    echo quit > "$CONTROL"
    wait "$DEVSIM_PID" 2>/dev/null || true
    DEVSIM_PID=
  fi
}

# For a trap on EXIT: the program, the X server and the scratch folder.
xtray_cleanup() {
  xtray_stop_program
  xtray_stop
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
}
