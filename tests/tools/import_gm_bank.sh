#!/usr/bin/env bash
# Imports a whole General MIDI SoundFont bank (Debian's fluid-soundfont-gm by default; a SoundFont
# 3 bank such as fluidr3mono-gm-soundfont's works the same) with qse-build --from-sf2 --all, checks
# that every preset became an instrument, and plays each one with qse-render: every render must
# succeed and make sound. Prints the import's time and peak memory.
#
# usage: import_gm_bank.sh BIN_DIR SOURCE_DIR [BANK.sf2|BANK.sf3 [PACKAGE]]
set -euo pipefail
bin="$1"
source_dir="$2"
bank="${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
package="${4:-fluid-soundfont-gm}"
[ -f "$bank" ] || { echo "no bank at $bank: scripts/setup.sh installs $package" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

presets="$(python3 - "$bank" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 12
while at + 8 <= len(data):
    tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if tag == b"LIST" and data[at + 8:at + 12] == b"pdta":
        inner = at + 12
        while inner + 8 <= at + 8 + size:
            sub, length = data[inner:inner + 4], struct.unpack("<I", data[inner + 4:inner + 8])[0]
            if sub == b"phdr":
                print(length // 38 - 1)  # the last record only closes the list
            inner += 8 + length + (length & 1)
    # An odd chunk has a pad byte after it, which SoundFont 3 writers leave out.
    following = at + 8 + size
    at = following + (1 if size & 1 and not data[following:following + 4].isalpha() else 0)
EOF
)"

start=$(date +%s.%N)
if ! /usr/bin/time -f "%M %U %S" -o "$work/resources.txt" \
        "$bin/qse-build" --from-sf2 "$bank" --all -o "$work/bank" 2> "$work/warnings.txt"; then
    cat "$work/warnings.txt" >&2
    exit 1
fi
end=$(date +%s.%N)
read -r peak_kb user_s system_s < "$work/resources.txt"
made=$(find "$work/bank" -name '*.qse' | wc -l)
echo "imported $made of $presets presets in $(awk "BEGIN { printf \"%.1f\", $end - $start }") s" \
     "($(awk "BEGIN { printf \"%.1f\", $user_s + $system_s }") s of processor time)," \
     "peak memory $((peak_kb / 1024)) MB, $(du -sh "$work/bank" | cut -f1)," \
     "$(grep -c warning "$work/warnings.txt" || true) warning lines"
[ "$made" -eq "$presets" ] || { echo "expected $presets instruments, found $made" >&2; exit 1; }

python3 "$source_dir/bench/make_dense_midi.py" "$work/song.mid" --seconds 1.5 > /dev/null
silent=0
while IFS= read -r -d '' instrument; do
    "$bin/qse-render" "$instrument" "$work/song.mid" "$work/out.wav" --tail 0.5 --format 16 > /dev/null
    peak=$(python3 -c '
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = array.array("h", w.readframes(w.getnframes()))
print(max((abs(x) for x in frames), default=0))' "$work/out.wav")
    if [ "$peak" -eq 0 ]; then
        echo "silent: $(basename "$instrument")" >&2
        silent=$((silent + 1))
    fi
done < <(find "$work/bank" -name '*.qse' -print0)
[ "$silent" -eq 0 ] || { echo "$silent instruments played nothing" >&2; exit 1; }
echo "all $made instruments play"
