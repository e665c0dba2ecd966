#!/usr/bin/env bash
# A short libFuzzer run over each parser of the pedal library, under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRIFFVAULT_FUZZ=ON -DRIFFVAULT_TESTS=OFF -DRIFFVAULT_BENCH=OFF
cmake --build build/fuzz -j"$(nproc)"
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    corpus="build/fuzz/corpus/$(basename "$fuzzer")"
    mkdir -p "$corpus"
    # Inputs that once found a fault are run first, every time.
    seeds="tests/fuzz/seeds/$(basename "$fuzzer" | sed 's/^fuzz_//')"
    [ -d "$seeds" ] || seeds=
    echo "fuzzing $(basename "$fuzzer") for ${seconds}s"
    "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$corpus" $seeds > "build/fuzz/$(basename "$fuzzer").log" 2>&1 \
        || { tail -50 "build/fuzz/$(basename "$fuzzer").log"; exit 1; }
done
