#!/usr/bin/env bash
# Runs the engine's tests under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer (engine-only builds, no JUCE, so they are quick), then the processor's tests
# under ThreadSanitizer: loads, renders and state saves on three threads at once, with JUCE
# built with the same instrumentation.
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

processor_build="$root/build-tsan-processor"
cmake -S "$root" -B "$processor_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_TSAN=ON \
    -DTESSALINE_BUILD_BENCH=OFF > /dev/null
cmake --build "$processor_build" --parallel "$(nproc)" --target plugin_tests
echo "== processor tests under tsan"
ctest --test-dir "$processor_build" --output-on-failure -R "^(CTLNTest|ConcurrencyTest|LibraryTest|StateTest|ParameterTest|ProcessingTest|DelegateTest|InstrumentFolderTest)\\."
