#!/usr/bin/env bash
# Runs the engine's tests under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer. Engine-only builds (no JUCE), so they are quick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

run() {
    local name="$1" option="$2"
    local build="$root/build-$name"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_BUILD_PLUGIN=OFF "$option" > /dev/null
    cmake --build "$build" --parallel "$(nproc)"
    echo "== engine tests under $name"
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
run asan -DTESSALINE_SANITIZE=ON
run tsan -DTESSALINE_TSAN=ON
