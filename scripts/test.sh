#!/usr/bin/env bash
# Builds everything and runs every test: the suites under a virtual display, then a short
# fuzzing run of the pedal parsers under AddressSanitizer.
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
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$jobs" --timeout 600
