#!/usr/bin/env bash
# Runs the tests labelled asan under AddressSanitizer + UndefinedBehaviorSanitizer (an engine-only
# build, no JUCE, so it is quick), then the tests labelled tsan under ThreadSanitizer, with JUCE
# built with the same instrumentation: the engine's tests and the processor's (loads, renders
# and state saves on three threads at once). A suite joins a run by its CTest label alone
# (tests/CMakeLists.txt).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# run LABEL BUILD-TYPE CMAKE-OPTIONS...: configures build-LABEL, builds the programs that carry
# the label and runs their tests.
run() {
    local label="$1" type="$2"
    shift 2
    local build="$root/build-$label"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTESSALINE_BUILD_BENCH=OFF "$@" > /dev/null
    cmake --build "$build" --parallel "$(nproc)" --target "tests-$label"
    echo "== tests labelled $label"
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -L "^$label\$"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
run asan Debug -DTESSALINE_BUILD_PLUGIN=OFF -DTESSALINE_SANITIZE=ON
run tsan RelWithDebInfo -DTESSALINE_TSAN=ON
