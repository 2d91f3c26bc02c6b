#!/usr/bin/env bash
# Plays the same dense MIDI file through FluidSynth (from a SoundFont 2 bank) and through
# qse-render (from the same preset imported with qse-build --from-sf2), at equal polyphony, with
# 4-point interpolation on both sides, reverb and chorus off, and prints both realtime factors and
# their ratio. Whole commands are timed side by side by hyperfine, loading included.
#
# --equal-notes gives qse-render half FluidSynth's polyphony: a stereo preset costs FluidSynth two
# voices a note (one per channel) and qse-render one, so both then hold the same notes.
#
# --before DIR names a second build (of an earlier version, say): its qse-render, playing the
# preset as its own qse-build imports it, is timed in the same hyperfine run ("qse-render-before
# N" beside "qse-render N"), and its ratio against FluidSynth is printed as well.
#
# --sf2 may be given more than once: each bank is measured in turn, with a table of its own, as in
# --sf2 /usr/share/sounds/sf2/TimGM6mb.sf2 --sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2.
#
# usage: bench/fluidsynth_side_by_side.sh [--sf2 BANK.sf2]... [--preset BANK:PROGRAM]
#                                         [--voices "32 64 256"] [--runs N] [--build DIR]
#                                         [--before DIR] [--equal-notes]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
sf2s=()
before=""
preset=0:0
voices="32 64 256"
runs=3
notes_per_voice=1

while [ $# -gt 0 ]; do
    case "$1" in
        --sf2) sf2s+=("$2"); shift 2 ;;
        --preset) preset="$2"; shift 2 ;;
        --voices) voices="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        --equal-notes) notes_per_voice=2; shift ;;
        *) echo "usage: $0 [--sf2 BANK.sf2]... [--preset BANK:PROGRAM] [--voices \"32 64 256\"] [--runs N] [--build DIR] [--before DIR] [--equal-notes]" >&2
           exit 2 ;;
    esac
done
if [ ${#sf2s[@]} -eq 0 ]; then
    sf2s=(/usr/share/sounds/sf2/FluidR3_GM.sf2)
    [ -f "${sf2s[0]}" ] || sf2s=(/usr/share/sounds/sf2/TimGM6mb.sf2)
fi

for tool in fluidsynth hyperfine python3; do
    command -v "$tool" > /dev/null || { echo "side-by-side: $tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done
builds=("$build")
[ -n "$before" ] && builds+=("$before")
for dir in "${builds[@]}"; do
    for tool in qse-build qse-render; do
        [ -x "$dir/bin/$tool" ] || { echo "side-by-side: $dir/bin/$tool not built (scripts/build.sh)" >&2; exit 1; }
    done
done
for sf2 in "${sf2s[@]}"; do
    [ -f "$sf2" ] || { echo "side-by-side: no SoundFont at $sf2" >&2; exit 1; }
done

work="$build/side-by-side"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/bench/make_dense_midi.py" "$work/dense.mid"

# FluidSynth's default interpolation is its 4th-order one; the command file makes that explicit
# (it is read even with the shell off). Its file renderer plays the MIDI file to its end.
printf 'interp 4\n' > "$work/fluidsynth.cfg"

# One bank into the folder out: the preset imported by each build, every command timed in one
# hyperfine run, then the table.
measure() {
    local sf2="$1" out="$2"
    mkdir -p "$out"
    "$build/bin/qse-build" --from-sf2 "$sf2" --preset "$preset" -o "$out/imported.qse" 2> "$out/import-warnings.txt"
    if [ -n "$before" ]; then
        "$before/bin/qse-build" --from-sf2 "$sf2" --preset "$preset" -o "$out/imported-before.qse" \
            2> "$out/import-warnings-before.txt"
    fi

    echo "SoundFont $sf2, preset $preset, $(basename "$work/dense.mid") from bench/make_dense_midi.py"
    local commands=() n ours
    for n in $voices; do
        commands+=(-n "fluidsynth $n" "fluidsynth -q -n -i -f $work/fluidsynth.cfg -R 0 -C 0 -r 44100 -o synth.polyphony=$n -o synth.cpu-cores=1 -T wav -O s16 -F $out/fluidsynth-$n.wav $sf2 $work/dense.mid")
        ours=$((n / notes_per_voice))
        commands+=(-n "qse-render $n" "$build/bin/qse-render $out/imported.qse $work/dense.mid $out/tessaline-$n.wav --voices $ours --quality mid --tail 0 --format 16")
        if [ -n "$before" ]; then
            commands+=(-n "qse-render-before $n" "$before/bin/qse-render $out/imported-before.qse $work/dense.mid $out/tessaline-before-$n.wav --voices $ours --quality mid --tail 0 --format 16")
        fi
    done
    hyperfine -N --runs "$runs" --warmup 1 --export-json "$out/times.json" "${commands[@]}" > "$out/hyperfine.txt"

    python3 - "$out" "$voices" "$notes_per_voice" "${before:+before}" <<'EOF'
import json, sys, wave
out, voices, per_voice = sys.argv[1], sys.argv[2].split(), int(sys.argv[3])
with_before = sys.argv[4] == "before"
times = {r["command"]: r for r in json.load(open(f"{out}/times.json"))["results"]}

def rtf(command, wav):
    with wave.open(f"{out}/{wav}") as w:
        return w.getnframes() / w.getframerate() / times[command]["mean"]

header = f"{'voices':>6}  {'ours':>6}  {'FluidSynth RTF':>14}  {'qse-render RTF':>14}  {'ratio':>6}"
if with_before:
    header += f"  {'before RTF':>10}  {'before ratio':>12}"
print(header)
for n in voices:
    f_rtf = rtf(f"fluidsynth {n}", f"fluidsynth-{n}.wav")
    q_rtf = rtf(f"qse-render {n}", f"tessaline-{n}.wav")
    line = f"{n:>6}  {int(n) // per_voice:>6}  {f_rtf:14.1f}  {q_rtf:14.1f}  {q_rtf / f_rtf:6.2f}"
    if with_before:
        b_rtf = rtf(f"qse-render-before {n}", f"tessaline-before-{n}.wav")
        line += f"  {b_rtf:10.1f}  {b_rtf / f_rtf:12.2f}"
    print(line)
print("voices = FluidSynth's polyphony, ours = qse-render's; realtime factor = seconds of audio"
      " written / mean wall seconds of the whole command; ratio = qse-render / FluidSynth"
      + ("; before = the --before build's qse-render against FluidSynth" if with_before else ""))
EOF
}

# One bank keeps the folder as it always was; several get a folder each.
index=0
for sf2 in "${sf2s[@]}"; do
    [ "$index" -gt 0 ] && echo
    if [ ${#sf2s[@]} -eq 1 ]; then
        measure "$sf2" "$work"
    else
        measure "$sf2" "$work/$index-$(basename "$sf2" .sf2)"
    fi
    index=$((index + 1))
done
