#!/usr/bin/env bash
# Builds everything and starts the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
echo
echo "Built. The program MyKestoMic does not exist yet; what there is to run:"
echo "  ctest --preset default          # the tests"
echo "  build/default/tests/core/core_tests --gtest_list_tests"
