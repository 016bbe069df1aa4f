#!/usr/bin/env bash
# Start-up cost of MyKestoMic (Release build of the bench preset, --no-splash) on one
# simulated desk microphone, on a private X server with a tray host: the time from the
# process's start until the tray icon is shown (the program's own log line), and its resident
# memory (VmRSS) two seconds later. Ten runs (RUNS=n for another count); prints each run,
# the median and the maximum. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xtray.sh
missing=$(xtray_missing_tools)
if [ -n "$missing" ]; then
  echo "Missing tools ($missing): run scripts/install-deps.sh." >&2
  exit 1
fi
cmake --preset bench >/dev/null
cmake --build --preset bench --target MyKestoMic kdk kesto-devsim >/dev/null

bin=build/bench/bin
devsim=build/bench/sim/devsim/kesto-devsim
runs=${RUNS:-10}
work=$(mktemp -d)
control="$work/control"
mkfifo -m 600 "$control"
devsim_pid=
cleanup() {
  if [ -n "$devsim_pid" ]; then
    echo quit > "$control"
    wait "$devsim_pid" 2>/dev/null || true
  fi
  xtray_stop
  rm -rf "$work"
}
trap cleanup EXIT
xtray_start

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -n | tail -n1; }

: >"$work/times"
: >"$work/rss"
printf '%-4s %14s %10s\n' run 'tray icon (ms)' 'VmRSS (kB)'
for run in $(seq "$runs"); do
  XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    "$devsim" --device 0x7203 --control "$control" -- "$bin/MyKestoMic" --no-splash -v >"$work/log" 2>&1 &
  devsim_pid=$!
  ms=
  for _ in $(seq 200); do
    ms=$(sed -n 's/.*tray icon shown after \([0-9]*\) ms.*/\1/p' "$work/log")
    [ -n "$ms" ] && break
    sleep 0.1
  done
  if [ -z "$ms" ]; then
    echo "run $run: no 'tray icon shown' line; the log:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  # kesto-devsim starts the program as its child.
  program=$(pgrep -P "$devsim_pid" -x MyKestoMic)
  sleep 2
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program/status")
  printf '%-4s %14s %10s\n' "$run" "$ms" "$rss"
  echo "$ms" >>"$work/times"
  echo "$rss" >>"$work/rss"
  echo quit > "$control"
  wait "$devsim_pid" 2>/dev/null || true
  devsim_pid=
done
echo
printf '%-7s %14s %10s\n' median "$(median <"$work/times")" "$(median <"$work/rss")"
printf '%-7s %14s %10s\n' max "$(maximum <"$work/times")" "$(maximum <"$work/rss")"
