#!/usr/bin/env bash
# Builds everything and runs what there is to run: until the MyKestoMic program exists, the
# command-line client lists the devices, under the device simulator when no device is present.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/default/bin
devsim=build/default/sim/devsim/kesto-devsim
echo
# A list with more than its heading line has a real device in it.
if [ "$("$bin/kestoctl" list 2>/dev/null | wc -l)" -gt 1 ]; then
  "$bin/kestoctl" list
else
  echo "No device found: listing a simulated one."
  "$devsim" --device 0x7203 -- "$bin/kestoctl" list
fi
echo
echo "More to run:"
echo "  $bin/kestoctl --help    (the command-line client of the kit)"
echo "  $devsim --help    (simulated devices for any program)"
echo "  ctest --preset default    (the tests)"
