#!/usr/bin/env bash
# Builds and runs every test. With CI set, also runs the tests under ASan+UBSan, and the
# tests that start threads (label "threads") under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths below the checkout are hashed relative to it, so that a fresh clone elsewhere reuses
# what an earlier build put in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"

run_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" ${2:+--target "$2"}
  ctest --preset "$1" ${3:+-L "$3"}
}

run_preset default
if [ -n "${CI:-}" ]; then
  run_preset asan
  # Only the programs of those tests are built: ThreadSanitizer builds and runs slowly.
  run_preset tsan thread_tests threads
fi
