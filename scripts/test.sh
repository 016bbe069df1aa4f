#!/usr/bin/env bash
# Builds and runs every test. With CI set, also runs the tests under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

run_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

run_preset default
if [ -n "${CI:-}" ]; then
  run_preset asan
fi
