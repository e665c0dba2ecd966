#!/usr/bin/env bash
# Every suite once more with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
# Not part of the test command: it doubles the build. Reports of the framework's own code that
# are known and harmless are listed in tests/sanitizer-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
san="-fsanitize=address,undefined -fno-omit-frame-pointer"
# g++ 12 warns falsely inside <regex> with the sanitizers on, so warnings stay warnings here.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIFFVAULT_WERROR=OFF -DRIFFVAULT_BENCH=OFF \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build/asan -j"$jobs"
cd build/asan
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS="suppressions=$PWD/../../tests/sanitizer-suppressions.txt:print_stacktrace=1:halt_on_error=1" \
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j"$jobs" --output-on-failure --timeout 900
