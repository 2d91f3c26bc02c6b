#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from seed
# corpora: those the project's own writers make and those kept in tests/fuzz/corpus.
#   scripts/fuzz.sh [SECONDS [RUNS]]
# SECONDS per target (default 60); RUNS, when given, also ends each target after that many inputs
# (-runs=N), for longer campaigns. FUZZ_TARGETS="sfz_file state_blob" runs only the targets named
# (the names below). New inputs a run finds are kept in build-fuzz/work/<name>, crashes there too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
runs="${2:-}"
build="$root/build-fuzz"
corpus="$root/tests/fuzz/corpus"

if ! command -v clang++ > /dev/null; then
    echo "fuzz: clang++ not found; skipped"
    exit 0
fi

CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --parallel "$(nproc)"

rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/work"
"$build/make_wave_corpus" "$build/seeds/wave" > /dev/null
"$build/make_instrument_corpus" "$build/seeds/instrument" > /dev/null
"$build/make_sf2_corpus" "$build/seeds/sf2" > /dev/null
"$build/make_layout_corpus" "$build/seeds/layout" > /dev/null

# name:binary:seed folders (relative to build-fuzz/seeds, or corpus/ for the kept ones)
targets=(
    "wave:fuzz_wave_file:wave"
    "instrument:fuzz_instrument_file:instrument,corpus/instrument"
    "instrument_reader:fuzz_instrument_reader:instrument,corpus/instrument_reader"
    "sf2:fuzz_sf2_file:sf2"
    "sfz_file:fuzz_sfz_file:corpus/sfz_file"
    "json_description:fuzz_json_description:corpus/json_description"
    "layout:fuzz_layout:layout,corpus/layout"
    "layout_parser:fuzz_layout_parser:layout,corpus/layout,corpus/layout_parser"
    "state_blob:fuzz_state_blob:corpus/state_blob"
)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${targets[@]}"; do
    IFS=: read -r name binary seeds <<< "$target"
    if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
        continue
    fi
    folders=("$build/work/$name")
    IFS=, read -r -a seedNames <<< "$seeds"
    for seed in "${seedNames[@]}"; do
        case "$seed" in
            corpus/*) folders+=("$corpus/${seed#corpus/}") ;;
            *) folders+=("$build/seeds/$seed") ;;
        esac
    done
    mkdir -p "$build/work/$name"
    options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1)
    [ -n "$runs" ] && options+=(-runs="$runs")
    echo "== fuzzing $binary for $seconds s${runs:+ or $runs runs}"
    # New inputs go to the work folder; the seeds stay as they are.
    log="$build/work/$name.log"
    if (cd "$build/work" && "$build/$binary" "${options[@]}" "${folders[@]}" > "$log" 2>&1); then
        tail -n 15 "$log"
    else
        tail -n 80 "$log"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "fuzz: no crash found"
exit "$status"
