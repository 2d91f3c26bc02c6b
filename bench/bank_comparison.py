#!/usr/bin/env python3
"""Whole banks against FluidSynth: every melodic preset of bank 0 of each SoundFont bank, imported
preset by preset with qse-build --from-sf2 and played by qse-render, against the same bank played
by FluidSynth (reverb and chorus off), note by note. For each (preset, note, velocity) case it
compares the level (RMS over the note's first 0.3 s) and the onset (the first sample within 20 dB
of the window's peak); for preset 0 it also sweeps the velocity from 20 to 127 at note 60 and
checks that where FluidSynth's level rises with velocity, ours does too. Prints a table a bank:
the share of cases within 2 dB, the cases beyond 10 dB, the worst cases, the sweep's largest
difference and the inversions.

usage: bench/bank_comparison.py [--build DIR] [--before DIR] [--bank BANK.sf2|.sf3 ...] [--jobs N]
                                [--work DIR] [--worst N] [--check]
"""
import argparse
import array
import concurrent.futures
import math
import os
import struct
import subprocess
import sys
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BANKS = [
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3",
    "/usr/share/sounds/sf3/MuseScore_General.sf3",
]
RATE = 44100
CASES = [(48, 100), (60, 64), (60, 100), (72, 127)]
SWEEP = [20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 127]
SPACING = 2.0  # seconds from one note to the next
HELD = 0.5  # seconds a note is held
WINDOW = 0.3  # seconds of each note measured
SILENT_DB = -80.0
# What --check holds every bank to.
AIM_SHARE = 95.0
AIM_SWEEP_DB = 3.0


def presets_of(bank_path):
    """(program, name) of every preset of bank 0, from the bank's preset headers."""
    data = open(bank_path, "rb").read()
    found = []
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"LIST" and data[at + 8:at + 12] == b"pdta":
            inner = at + 12
            while inner + 8 <= at + 8 + size:
                sub, length = data[inner:inner + 4], struct.unpack("<I", data[inner + 4:inner + 8])[0]
                if sub == b"phdr":
                    for r in range(length // 38 - 1):  # the last record only closes the list
                        record = data[inner + 8 + 38 * r:inner + 8 + 38 * (r + 1)]
                        name = record[:20].split(b"\0")[0].decode("latin-1").strip()
                        program, bank = struct.unpack("<HH", record[20:24])
                        if bank == 0 and program < 128:
                            found.append((program, name))
                inner += 8 + length + (length & 1)
        # Some banks leave out the pad byte after a chunk of odd size.
        at += 8 + size + (size & 1 if data[at + 8 + size:at + 12 + size] != b"LIST" else 0)
    return sorted(set(found))


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, segments):
    """segments: [(program or None, [(note, velocity), ...]), ...] one after the other on channel
    1, a note every SPACING seconds, held HELD seconds; a program change opens a segment."""
    ticks = 480  # per quarter note, at 120 beats a minute: 960 ticks a second
    per_second = ticks * 2
    events = []  # (tick, bytes)
    t = 0.0
    for program, notes in segments:
        if program is not None:
            events.append((int(t * per_second), bytes([0xC0, program])))
        for note, velocity in notes:
            events.append((int((t + 0.01) * per_second), bytes([0x90, note, velocity])))
            events.append((int((t + 0.01 + HELD) * per_second), bytes([0x80, note, 0])))
            t += SPACING
    events.append((int(t * per_second), bytes([0xB0, 123, 0])))
    events.sort(key=lambda e: e[0])
    track = b""
    last = 0
    for tick, body in events:
        track += variable_length(tick - last) + body
        last = tick
    track += variable_length(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_wav(path):
    """The 16-bit frames, interleaved, and the channel count."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getframerate() == RATE, path
        channels = w.getnchannels()
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples, channels


def measure(recording, start_seconds):
    """The level (dB full scale, RMS over every channel) and onset (ms after the note: the first
    sample within 20 dB of the window's peak) of the note that starts at start_seconds."""
    samples, channels = recording
    first = int((start_seconds + 0.01) * RATE) * channels
    window = samples[first:first + int(WINDOW * RATE) * channels]
    if not window:
        return -200.0, None
    power = sum(x * x for x in window) / len(window)
    level = 10.0 * math.log10(power / (32768.0 * 32768.0)) if power > 0 else -200.0
    peak = max(abs(x) for x in window)
    onset = None
    if peak > 0:
        for i, x in enumerate(window):
            if abs(x) * 10 >= peak:
                onset = 1000.0 * (i // channels) / RATE
                break
    return level, onset


def run(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def ours(build, bank, program, notes_midi, folder):
    """Imports the preset and plays it; the WAV's path, or None when the import failed."""
    instrument = os.path.join(folder, "%03d.qse" % program)
    rendered = os.path.join(folder, "%03d.wav" % program)
    if run([os.path.join(build, "bin", "qse-build"), "--from-sf2", bank, "--preset", "0:%d" % program, "-o",
            instrument]) != 0:
        return None
    if run([os.path.join(build, "bin", "qse-render"), instrument, notes_midi, rendered, "--tail", "0", "--format",
            "16", "--quality", "mid"]) != 0:
        return None
    return rendered


def compare(label, build, bank, presets, reference, work, jobs):
    """Every case of every preset: [(program, name, note, velocity, fluidsynth dB, ours dB,
    onset difference ms)], and the preset 0 sweep as [(velocity, fluidsynth dB, ours dB)]."""
    folder = os.path.join(work, label + "-" + os.path.basename(bank))
    os.makedirs(folder, exist_ok=True)
    notes_midi = os.path.join(folder, "notes.mid")
    sweep_midi = os.path.join(folder, "sweep.mid")
    write_midi(notes_midi, [(None, CASES)])
    write_midi(sweep_midi, [(None, [(60, v) for v in SWEEP])])
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        renders = dict(zip([p for p, _ in presets],
                           pool.map(lambda p: ours(build, bank, p[0], notes_midi, folder), presets)))
    ref_recording, ref_start = reference
    cases = []
    for (program, name), segment_start in zip(presets, ref_start):
        rendered = renders[program]
        mine = read_wav(rendered) if rendered else None
        for i, (note, velocity) in enumerate(CASES):
            theirs_db, theirs_onset = measure(ref_recording, segment_start + i * SPACING)
            if mine is None:
                ours_db, ours_onset = -200.0, None
            else:
                ours_db, ours_onset = measure(mine, i * SPACING)
            onset = None if theirs_onset is None or ours_onset is None else ours_onset - theirs_onset
            cases.append((program, name, note, velocity, theirs_db, ours_db, onset))

    sweep = []
    instrument = os.path.join(folder, "%03d.qse" % presets[0][0])
    rendered = os.path.join(folder, "sweep.wav")
    if renders[presets[0][0]] and run([os.path.join(build, "bin", "qse-render"), instrument, sweep_midi, rendered,
                                       "--tail", "0", "--format", "16", "--quality", "mid"]) == 0:
        mine = read_wav(rendered)
        ref = reference_sweep(bank, work)
        for i, velocity in enumerate(SWEEP):
            sweep.append((velocity, measure(ref, i * SPACING)[0], measure(mine, i * SPACING)[0]))
    return cases, sweep


def fluidsynth(bank, midi, out):
    subprocess.run(["fluidsynth", "-q", "-n", "-i", "-R", "0", "-C", "0", "-r", str(RATE), "-T", "wav", "-O", "s16",
                    "-F", out, bank, midi], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_wav(out)


def reference_cases(bank, presets, work):
    """FluidSynth playing every preset's notes, one segment a preset: the recording and where
    each segment starts."""
    folder = os.path.join(work, "fluidsynth-" + os.path.basename(bank))
    os.makedirs(folder, exist_ok=True)
    midi = os.path.join(folder, "all.mid")
    write_midi(midi, [(program, CASES) for program, _ in presets])
    recording = fluidsynth(bank, midi, os.path.join(folder, "all.wav"))
    starts = [i * len(CASES) * SPACING for i in range(len(presets))]
    return recording, starts


def reference_sweep(bank, work):
    folder = os.path.join(work, "fluidsynth-" + os.path.basename(bank))
    midi = os.path.join(folder, "sweep.mid")
    program = presets_of(bank)[0][0]
    write_midi(midi, [(program, [(60, v) for v in SWEEP])])
    return fluidsynth(bank, midi, os.path.join(folder, "sweep.wav"))


def summary(cases, sweep):
    """The figures of one build on one bank."""
    measured = [c for c in cases if not (c[4] < SILENT_DB and c[5] < SILENT_DB)]
    differences = [c[5] - c[4] for c in measured]
    within = sum(1 for d in differences if abs(d) <= 2.0)
    beyond = sum(1 for d in differences if abs(d) > 10.0)
    onsets = sorted(abs(c[6]) for c in measured if c[6] is not None)
    sweep_worst = max((abs(o - t) for _, t, o in sweep), default=float("nan"))
    inversions = 0
    for (_, t0, o0), (_, t1, o1) in zip(sweep, sweep[1:]):
        if t1 - t0 >= 0.5 and o1 - o0 <= -0.5:
            inversions += 1
    return {
        "cases": len(measured),
        "within": within,
        "share": 100.0 * within / len(measured) if measured else float("nan"),
        "beyond": beyond,
        "worst": max((abs(d) for d in differences), default=float("nan")),
        "onset_median": onsets[len(onsets) // 2] if onsets else float("nan"),
        "onset_worst": onsets[-1] if onsets else float("nan"),
        "sweep_worst": sweep_worst,
        "inversions": inversions,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before", help="a second build, compared in the same run")
    parser.add_argument("--bank", action="append", help="a SoundFont bank (repeatable; default: the four Debian banks)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--work", help="where imports and renders go (default: BUILD/bank-comparison)")
    parser.add_argument("--worst", type=int, default=8, help="worst cases listed a bank")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 unless every bank of this build meets the aims: at least %.0f%% of its cases"
                             " within 2 dB, none beyond 10 dB, preset 0's sweep within %.0f dB, no inversion"
                             % (AIM_SHARE, AIM_SWEEP_DB))
    args = parser.parse_args()
    banks = args.bank or DEFAULT_BANKS
    builds = [("this", args.build)] + ([("before", args.before)] if args.before else [])
    work = args.work or os.path.join(args.build, "bank-comparison")
    for name, build in builds:
        for tool in ("qse-build", "qse-render"):
            if not os.access(os.path.join(build, "bin", tool), os.X_OK):
                sys.exit("bank comparison: %s/bin/%s is not built (scripts/build.sh)" % (build, tool))
    rows = []
    for bank in banks:
        if not os.path.isfile(bank):
            print("bank comparison: no bank at %s (scripts/setup.sh installs it)" % bank, file=sys.stderr)
            continue
        presets = presets_of(bank)
        reference = reference_cases(bank, presets, work)
        print("%s: %d presets of bank 0, notes/velocities %s, FluidSynth with reverb and chorus off"
              % (os.path.basename(bank), len(presets), " ".join("%d/%d" % c for c in CASES)))
        for name, build in builds:
            cases, sweep = compare(name, build, bank, presets, reference, work, args.jobs)
            s = summary(cases, sweep)
            rows.append((os.path.basename(bank), name, s))
            worst = sorted((c for c in cases if not (c[4] < SILENT_DB and c[5] < SILENT_DB)),
                           key=lambda c: -abs(c[5] - c[4]))[:args.worst]
            print("  %s: worst cases (ours - FluidSynth):" % name)
            for program, preset, note, velocity, theirs, mine, _ in worst:
                print("    %3d %-24s %3d/%-3d %+6.1f dB  (FluidSynth %6.1f dBFS)"
                      % (program, preset[:24], note, velocity, mine - theirs, theirs))
            if sweep:
                print("  %s: preset %d's velocity sweep at note 60, ours - FluidSynth: %s"
                      % (name, presets[0][0], " ".join("%d:%+.1f" % (v, o - t) for v, t, o in sweep)))
    print()
    print("%-24s %-7s %6s %8s %9s %8s %10s %10s %9s %11s" % ("bank", "build", "cases", "<=2 dB", "share",
                                                             ">10 dB", "worst dB", "onset ms", "sweep dB",
                                                             "inversions"))
    for bank, name, s in rows:
        print("%-24s %-7s %6d %8d %8.1f%% %8d %10.1f %10s %9.1f %11d"
              % (bank, name, s["cases"], s["within"], s["share"], s["beyond"], s["worst"],
                 "%.1f/%.1f" % (s["onset_median"], s["onset_worst"]), s["sweep_worst"], s["inversions"]))
    print("cases: (preset, note, velocity) where either player sounds; share within 2 dB of FluidSynth's level"
          " (RMS over the first %.1f s); onset ms: median/worst |ours - FluidSynth|; sweep: preset 0 at note 60,"
          " velocities %d to %d, largest |difference|; inversions: steps where FluidSynth rises and ours falls"
          % (WINDOW, SWEEP[0], SWEEP[-1]))
    if args.check:
        missed = [bank for bank, name, s in rows if name == "this" and not (
            s["share"] >= AIM_SHARE and s["beyond"] == 0 and s["sweep_worst"] <= AIM_SWEEP_DB and s["inversions"] == 0)]
        if missed or not rows:
            sys.exit("bank comparison: aims missed for %s" % (", ".join(missed) or "every bank (none was compared)"))
        print("bank comparison: every bank meets the aims")


if __name__ == "__main__":
    main()
