#!/usr/bin/env bash
# Plays the same dense MIDI file through FluidSynth (from a SoundFont 2 bank) and through
# qse-render (from the same preset imported with qse-build --from-sf2), at equal polyphony, with
# 4-point interpolation on both sides, reverb and chorus off, and prints both realtime factors and
# their ratio. Whole commands are timed side by side by hyperfine, loading included.
#
# --equal-notes gives qse-render half FluidSynth's polyphony: a stereo preset costs FluidSynth two
# voices a note (one per channel) and qse-render one, so both then hold the same notes.
#
# usage: bench/fluidsynth_side_by_side.sh [--sf2 BANK.sf2] [--preset BANK:PROGRAM]
#                                         [--voices "32 64 256"] [--runs N] [--build DIR]
#                                         [--equal-notes]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
sf2=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -f "$sf2" ] || sf2=/usr/share/sounds/sf2/TimGM6mb.sf2
preset=0:0
voices="32 64 256"
runs=3
notes_per_voice=1

while [ $# -gt 0 ]; do
    case "$1" in
        --sf2) sf2="$2"; shift 2 ;;
        --preset) preset="$2"; shift 2 ;;
        --voices) voices="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --equal-notes) notes_per_voice=2; shift ;;
        *) echo "usage: $0 [--sf2 BANK.sf2] [--preset BANK:PROGRAM] [--voices \"32 64 256\"] [--runs N] [--build DIR] [--equal-notes]" >&2
           exit 2 ;;
    esac
done

for tool in fluidsynth hyperfine python3; do
    command -v "$tool" > /dev/null || { echo "side-by-side: $tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done
for tool in qse-build qse-render; do
    [ -x "$build/bin/$tool" ] || { echo "side-by-side: $build/bin/$tool not built (scripts/build.sh)" >&2; exit 1; }
done
[ -f "$sf2" ] || { echo "side-by-side: no SoundFont at $sf2" >&2; exit 1; }

work="$build/side-by-side"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/bench/make_dense_midi.py" "$work/dense.mid"
"$build/bin/qse-build" --from-sf2 "$sf2" --preset "$preset" -o "$work/imported.qse" 2> "$work/import-warnings.txt"

# FluidSynth's default interpolation is its 4th-order one; the command file makes that explicit
# (it is read even with the shell off). Its file renderer plays the MIDI file to its end.
printf 'interp 4\n' > "$work/fluidsynth.cfg"

echo "SoundFont $sf2, preset $preset, $(basename "$work/dense.mid") from bench/make_dense_midi.py"
commands=()
for n in $voices; do
    commands+=(-n "fluidsynth $n" "fluidsynth -q -n -i -f $work/fluidsynth.cfg -R 0 -C 0 -r 44100 -o synth.polyphony=$n -o synth.cpu-cores=1 -T wav -O s16 -F $work/fluidsynth-$n.wav $sf2 $work/dense.mid")
    ours=$((n / notes_per_voice))
    commands+=(-n "qse-render $n" "$build/bin/qse-render $work/imported.qse $work/dense.mid $work/tessaline-$n.wav --voices $ours --quality mid --tail 0 --format 16")
done
hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/times.json" "${commands[@]}" > "$work/hyperfine.txt"

python3 - "$work" "$voices" "$notes_per_voice" <<'EOF'
import json, sys, wave
work, voices, per_voice = sys.argv[1], sys.argv[2].split(), int(sys.argv[3])
times = {r["command"]: r for r in json.load(open(f"{work}/times.json"))["results"]}

def seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()

print(f"{'voices':>6}  {'ours':>6}  {'FluidSynth RTF':>14}  {'qse-render RTF':>14}  {'ratio':>6}")
for n in voices:
    f, q = times[f"fluidsynth {n}"], times[f"qse-render {n}"]
    f_rtf = seconds(f"{work}/fluidsynth-{n}.wav") / f["mean"]
    q_rtf = seconds(f"{work}/tessaline-{n}.wav") / q["mean"]
    print(f"{n:>6}  {int(n) // per_voice:>6}  {f_rtf:14.1f}  {q_rtf:14.1f}  {q_rtf / f_rtf:6.2f}")
print("voices = FluidSynth's polyphony, ours = qse-render's; realtime factor = seconds of audio"
      " written / mean wall seconds of the whole command; ratio = qse-render / FluidSynth")
EOF
