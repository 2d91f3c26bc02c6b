#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s each),
# starting from seed corpora that the project's own writers make.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

if ! command -v clang++ > /dev/null; then
    echo "fuzz: clang++ not found; skipped"
    exit 0
fi

CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --parallel "$(nproc)"

rm -rf "$build/seeds" "$build/work"
mkdir -p "$build/seeds" "$build/work"
"$build/make_wave_corpus" "$build/seeds/wave" > /dev/null
"$build/make_instrument_corpus" "$build/seeds/instrument" > /dev/null
"$build/make_sf2_corpus" "$build/seeds/sf2" > /dev/null
"$build/make_layout_corpus" "$build/seeds/layout" > /dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in wave:fuzz_wave_file instrument:fuzz_instrument_file sf2:fuzz_sf2_file layout:fuzz_layout; do
    corpus="${target%%:*}"
    binary="${target#*:}"
    mkdir -p "$build/work/$corpus"
    echo "== fuzzing $binary for $seconds s"
    # New inputs go to the work folder; the seeds stay as the writers made them.
    if ! (cd "$build/work" && "$build/$binary" -max_total_time="$seconds" -rss_limit_mb=2048 \
            -print_final_stats=1 "$build/work/$corpus" "$build/seeds/$corpus" 2>&1 | tail -n 15); then
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "fuzz: no crash found"
exit "$status"
