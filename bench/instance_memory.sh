#!/usr/bin/env bash
# Peak resident memory of several plug-in instances in one process: instance_memory run as a
# process of its own for 1, 8 and 16 instances of FluidR3_GM's piano and for 8 instances of 8
# different presets of the bank (imported with qse-build --from-sf2). Prints a table of the peak
# (VmHWM), the resident memory before the first instance, the peak above it per instance, and what
# each instance past the first adds to the peak of one piano instance; and the piano's file size
# beside the size of its sample data (the zones' frames, as qse-info shows them).
#
# usage: bench/instance_memory.sh [--build DIR] [--seconds S]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
seconds=4
bank=/usr/share/sounds/sf2/FluidR3_GM.sf2
presets=(0:0 0:4 0:16 0:24 0:32 0:40 0:48 0:56)

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--seconds S]" >&2; exit 2 ;;
    esac
done

for program in bin/qse-build bin/qse-info bench/instance_memory; do
    [ -x "$build/$program" ] || { echo "instance memory: $build/$program not built (scripts/build.sh)" >&2; exit 1; }
done
[ -f "$bank" ] || { echo "instance memory: $bank not found (Debian's fluid-soundfont-gm)" >&2; exit 1; }

work="$build/instance-memory"
rm -rf "$work"
mkdir -p "$work"
files=()
for preset in "${presets[@]}"; do
    file="$work/preset-${preset/:/-}.qse"
    "$build/bin/qse-build" --from-sf2 "$bank" --preset "$preset" -o "$file" 2> /dev/null
    files+=("$file")
done
cp "${files[0]}" "$work/piano.qse"
piano="$work/piano.qse"

# The piano's size on disk, and its sample data at the bytes per sample the engine keeps (16-bit,
# the setting the import writes): over every zone, and over the distinct sounds the zones share.
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "piano.qse: $(megabytes "$(stat -c %s "$piano")") MB on disk"
"$build/bin/qse-info" "$piano" | awk '
    /^ +zone [0-9]+:/ { name = $0; sub(/^ +zone [0-9]+: /, "", name) }
    /^ +sound:/ {
        for (i = 1; i <= NF; i++) {
            if ($i ~ /^channels?,?$/) channels = $(i - 1)
            if ($i == "frames") frames = $(i - 1)
        }
        bytes = frames * channels * 2
        zones++; total += bytes
        if (!((name, frames) in seen)) { seen[name, frames] = 1; distinct++; shared += bytes }
    }
    END {
        printf "piano sample data: %.1f MB summed over its %d zones, %.1f MB over the %d distinct sounds they play\n",
               total / 1048576, zones, shared / 1048576, distinct
    }'
for i in "${!presets[@]}"; do
    echo "preset ${presets[$i]}: $("$build/bin/qse-info" "${files[$i]}" | sed -n 's/^name: //p')"
done
echo

# One process per configuration: label, instances, files.
results="$work/results.txt"
: > "$results"
run() {
    local label="$1" count="$2" output
    shift 2
    if ! output="$("$build/bench/instance_memory" --instances "$count" --seconds "$seconds" "$@" 2>&1)"; then
        echo "$output" >&2
        echo "instance memory: the run of $label failed" >&2
        exit 1
    fi
    echo "$output" > "$work/$(echo "$label" | tr ' ' '-').txt"
    local peak baseline voices
    peak="$(sed -n 's/^peak resident (VmHWM): \([0-9.]*\) MB$/\1/p' <<< "$output")"
    baseline="$(sed -n 's/^baseline resident (before any instance): \([0-9.]*\) MB$/\1/p' <<< "$output")"
    voices="$(sed -n 's/^most voices sounding in one instance: \([0-9]*\);.*/\1/p' <<< "$output")"
    printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$count" "$peak" "$baseline" "$voices" >> "$results"
}
run "1 x piano" 1 "$piano"
run "8 x piano" 8 "$piano"
run "16 x piano" 16 "$piano"
run "8 x 8 presets" 8 "${files[@]}"

awk -F '\t' '
    NR == 1 { one = $3 }
    { rows[NR] = $0 }
    END {
        printf "%-16s %9s %9s %12s %16s %12s\n", "configuration", "peak MB", "base MB", "(peak-base)/n", "added/instance", "most voices"
        for (r = 1; r <= NR; r++) {
            split(rows[r], f, "\t")
            added = f[2] > 1 ? sprintf("%.1f", (f[3] - one) / (f[2] - 1)) : "-"
            printf "%-16s %9.1f %9.1f %12.1f %16s %12d\n", f[1], f[3], f[4], (f[3] - f[4]) / f[2], added, f[5]
        }
        print "added/instance: (peak - peak of 1 x piano) / (instances - 1), in MB"
    }' "$results"
