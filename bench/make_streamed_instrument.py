#!/usr/bin/env python3
"""Writes the instrument the streaming side-by-side benchmark plays: 24 looped stereo 16-bit WAV
files (a sine at the zone's root key with a little noise, its two sides a little apart, a loop
over the last three of its four seconds) and two descriptions for qse-build that differ only in
disk streaming: streamed-on.json and streamed-off.json.

The zones split keys 28 to 100 (those make_dense_midi.py plays) between them, so a dense passage
keeps most of them sounding. The noise comes from a fixed-seed generator: every run writes the
same files.

usage: make_streamed_instrument.py OUT_FOLDER [--seconds S] [--voices N]
"""
import argparse
import json
import math
import os
import random
import struct

RATE = 44100
ZONES = 24
LOWEST, HIGHEST = 28, 100


def smpl_chunk(root_key, loop_start, loop_end):
    """The sampler chunk: root key and one forward loop (end inclusive, as the format has it)."""
    header = struct.pack("<9I", 0, 0, round(1e9 / RATE), root_key, 0, 0, 0, 1, 0)
    loop = struct.pack("<6I", 0, 0, loop_start, loop_end, 0, 0)
    body = header + loop
    return b"smpl" + struct.pack("<I", len(body)) + body


def write_wav(path, frames, root_key, loop_start, loop_end):
    data = struct.pack(f"<{len(frames)}h", *frames)
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"data" + struct.pack("<I", len(data)) + data
    chunks += smpl_chunk(root_key, loop_start, loop_end)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def sound(root_key, seconds, rng):
    """Interleaved stereo frames: the key's sine, the right side detuned a little, plus noise."""
    hz = 440.0 * 2.0 ** ((root_key - 69) / 12.0)
    count = int(seconds * RATE)
    frames = []
    for i in range(count):
        t = i / RATE
        left = 0.6 * math.sin(2 * math.pi * hz * t) + 0.05 * rng.uniform(-1.0, 1.0)
        right = 0.6 * math.sin(2 * math.pi * hz * 1.003 * t) + 0.05 * rng.uniform(-1.0, 1.0)
        frames.append(int(max(-1.0, min(1.0, left)) * 32767))
        frames.append(int(max(-1.0, min(1.0, right)) * 32767))
    return frames, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--seconds", type=float, default=4.0, help="length of each sound")
    parser.add_argument("--voices", type=int, default=256, help="the descriptions' voice count")
    args = parser.parse_args()

    os.makedirs(os.path.join(args.output, "samples"), exist_ok=True)
    rng = random.Random(20260104)
    span = (HIGHEST - LOWEST + 1) / ZONES
    zones = []
    for z in range(ZONES):
        low = LOWEST + round(z * span)
        high = LOWEST + round((z + 1) * span) - 1
        root = (low + high) // 2
        frames, count = sound(root, args.seconds, rng)
        loop_start, loop_end = RATE, count - 1
        name = f"samples/zone-{z:02d}.wav"
        write_wav(os.path.join(args.output, name), frames, root, loop_start, loop_end)
        zones.append({"sample": name, "rootKey": root, "keyLow": 0 if z == 0 else low,
                      "keyHigh": 127 if z == ZONES - 1 else high, "velocityLow": 0, "velocityHigh": 127,
                      "loopMode": "Forward", "loopStart": loop_start, "loopEnd": loop_end,
                      "attack": 2.0, "release": 300.0})

    for streaming in (1, 0):
        description = {
            "name": f"Streamed sines ({'streaming' if streaming else 'in memory'})",
            "interpolation": "High",
            "requestedVoiceCount": args.voices,
            "requestedSixteenBitStorage": 1,
            "requestedDiskStreaming": streaming,
            "groups": [{"name": "Sines", "zones": zones}],
        }
        path = os.path.join(args.output, f"streamed-{'on' if streaming else 'off'}.json")
        with open(path, "w") as out:
            json.dump(description, out, indent=1)
    print(f"{args.output}: {ZONES} looped stereo 16-bit sounds of {args.seconds:g} s, "
          "streamed-on.json and streamed-off.json")


if __name__ == "__main__":
    main()
