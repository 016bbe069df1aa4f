#!/usr/bin/env bash
# with-action-table.sh KESTOCTL RECORDS PROGRAM [ARGS...]: run in kesto-devsim's test bed, gives
# its first device the action table RECORDS (the 12-byte records, without the closing zero
# block) through kestoctl, then runs PROGRAM in its place. The profile file kestoctl writes
# keeps the header of the device's own table; only its data size changes.
set -euo pipefail
kestoctl=$1 records=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$kestoctl" read 0 "$scratch/device.kpo" </dev/null
cp "$records" "$scratch/data"
# The closing zero block, as long as the first action's device form (never a text here).
head -c 12 /dev/zero >>"$scratch/data"
size=$(stat -c %s "$scratch/data")
{
  head -c 20 "$scratch/device.kpo"
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $((size >> 8 & 255)) $((size >> 16 & 255)) $((size >> 24 & 255)))"
  head -c 76 "$scratch/device.kpo" | tail -c +25
  cat "$scratch/data"
} >"$scratch/table.kpo"
"$kestoctl" write 0 "$scratch/table.kpo" </dev/null
rm -rf "$scratch"
trap - EXIT
exec "$@"
