#!/usr/bin/env bash
# Builds everything and runs every test: a short fuzzing run of the pedal parsers under
# AddressSanitizer, then the suites, each test that opens windows on a virtual display of its own
# (tests/support/own-display.sh, which ctest runs it through).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$jobs"
if [ -f tests/fuzz/CMakeLists.txt ]; then
    scripts/fuzz.sh
fi
cd build/release
ctest --output-on-failure -j"$jobs" --timeout 600
