#!/usr/bin/env bash
# Builds the application and starts it; arguments are passed on (for example --volume PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$(nproc)" --target Riffvault
exec build/release/app/Riffvault_artefacts/RelWithDebInfo/Riffvault "$@"
