#!/usr/bin/env bash
# What disk streaming costs an offline render: the dense MIDI file of make_dense_midi.py played
# by qse-render on 24 looped stereo 16-bit zones (make_streamed_instrument.py), once with disk
# streaming on and once with the whole sounds in memory, whole commands timed side by side by
# hyperfine. Prints both times and the ratio streaming on / off.
#
# --before DIR names a second build (of an earlier version, say), whose qse-build and qse-render
# make and play the same two instruments in the same hyperfine run ("... before" rows).
#
# usage: bench/streaming_side_by_side.sh [--runs N] [--build DIR] [--before DIR] [--voices N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
before=""
runs=5
voices=256

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        --voices) voices="$2"; shift 2 ;;
        *) echo "usage: $0 [--runs N] [--build DIR] [--before DIR] [--voices N]" >&2; exit 2 ;;
    esac
done

command -v hyperfine > /dev/null || { echo "streaming side-by-side: hyperfine not found (scripts/setup.sh installs it)" >&2; exit 1; }
builds=("$build")
[ -n "$before" ] && builds+=("$before")
for dir in "${builds[@]}"; do
    for tool in qse-build qse-render; do
        [ -x "$dir/bin/$tool" ] || { echo "streaming side-by-side: $dir/bin/$tool not built (scripts/build.sh)" >&2; exit 1; }
    done
done

work="$build/streaming-side-by-side"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/bench/make_dense_midi.py" "$work/dense.mid"
python3 "$root/bench/make_streamed_instrument.py" "$work" --voices "$voices"

commands=()
add() {  # label, build folder, suffix of the files
    local label="$1" dir="$2" suffix="$3" mode
    for mode in on off; do
        "$dir/bin/qse-build" "$work/streamed-$mode.json" -o "$work/streamed-$mode$suffix.qse"
        commands+=(-n "streaming $mode$label" "$dir/bin/qse-render $work/streamed-$mode$suffix.qse $work/dense.mid $work/out-$mode$suffix.wav --tail 0 --format 16")
    done
}
add "" "$build" ""
[ -n "$before" ] && add " before" "$before" "-before"
hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/times.json" "${commands[@]}" > "$work/hyperfine.txt"

python3 - "$work" "${before:+before}" <<'EOF'
import json, sys
work, with_before = sys.argv[1], sys.argv[2] == "before"
times = {r["command"]: r for r in json.load(open(f"{work}/times.json"))["results"]}
print(f"{'build':>8}  {'streaming on (s)':>16}  {'streaming off (s)':>17}  {'on / off':>8}")
for label in [""] + ([" before"] if with_before else []):
    on, off = times[f"streaming on{label}"], times[f"streaming off{label}"]
    print(f"{label.strip() or 'this':>8}  {on['mean']:9.3f} ± {on['stddev']:.3f}  {off['mean']:10.3f} ± {off['stddev']:.3f}"
          f"  {on['mean'] / off['mean']:8.2f}")
print("mean wall seconds of the whole command over the runs (loading included); hyperfine's own"
      f" report is in {work}/hyperfine.txt")
EOF
