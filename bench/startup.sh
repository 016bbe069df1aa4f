#!/usr/bin/env bash
# Start-up cost of MyKestoMic (Release build of the bench preset, --no-splash) on one
# simulated desk microphone, on a private X server with a tray host: the time from the
# process's start until the tray icon is shown (the program's own log line), and its resident
# memory (VmRSS) two seconds later. Ten runs (RUNS=n for another count); prints each run,
# the median and the maximum. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xtray.sh
xtray_require_tools
xtray_prepare bench
trap xtray_cleanup EXIT
runs=${RUNS:-10}
xtray_start

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -n | tail -n1; }

: >"$WORK/times"
: >"$WORK/rss"
printf '%-4s %14s %10s\n' run 'tray icon (ms)' 'VmRSS (kB)'
for run in $(seq "$runs"); do
  xtray_start_program 0x7203 -v
  ms=
  for _ in $(seq 200); do
    ms=$(sed -n 's/.*tray icon shown after \([0-9]*\) ms.*/\1/p' "$WORK/log")
    [ -n "$ms" ] && break
    sleep 0.1
  done
  if [ -z "$ms" ]; then
    echo "run $run: no 'tray icon shown' line; the log:" >&2
    cat "$WORK/log" >&2
    exit 1
  fi
  program=$(pgrep -P "$DEVSIM_PID" -x MyKestoMic)
  sleep 2
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program/status")
  printf '%-4s %14s %10s\n' "$run" "$ms" "$rss"
  echo "$ms" >>"$WORK/times"
  echo "$rss" >>"$WORK/rss"
  xtray_stop_program
done
echo
printf '%-7s %14s %10s\n' median "$(median <"$WORK/times")" "$(median <"$WORK/rss")"
printf '%-7s %14s %10s\n' max "$(maximum <"$WORK/times")" "$(maximum <"$WORK/rss")"
