#!/usr/bin/env python3
"""Writes the dense MIDI file the side-by-side benchmark plays: one channel, 60 seconds, notes
overlapping more and more so that from a few dozen to several hundred are held at once.

The notes come from a fixed-seed generator, so every run (and every machine) gets the same file.

usage: make_dense_midi.py OUT.mid [--seconds S] [--channel C]
"""
import argparse
import random
import struct

TICKS_PER_BEAT = 480
TEMPO_US = 500000                      # 120 beats a minute: 960 ticks a second
TICKS_PER_SECOND = TICKS_PER_BEAT * 1_000_000 // TEMPO_US


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def notes(seconds, seed=20261213):
    """(start s, length s, key, velocity): the onset rate climbs from 8 to 90 notes a second and
    notes last 1 to 5 s, so the number held climbs from about 24 to about 270."""
    rng = random.Random(seed)
    t = 0.0
    result = []
    while t < seconds:
        rate = 8.0 + 82.0 * (t / seconds)
        length = rng.uniform(1.0, 5.0)
        key = rng.randint(28, 100)
        velocity = rng.randint(40, 120)
        result.append((t, min(length, seconds - t + 0.5), key, velocity))
        t += rng.expovariate(rate)
    return result


def track(events_bytes):
    return b"MTrk" + struct.pack(">I", len(events_bytes)) + events_bytes


def write(path, seconds, channel):
    events = []  # (tick, order, bytes): note-offs sort before note-ons at the same tick
    for start, length, key, velocity in notes(seconds):
        on = round(start * TICKS_PER_SECOND)
        off = max(on + 1, round((start + length) * TICKS_PER_SECOND))
        events.append((on, 1, bytes([0x90 | channel, key, velocity])))
        events.append((off, 0, bytes([0x80 | channel, key, 0])))
    events.sort(key=lambda e: (e[0], e[1]))

    body = bytearray()
    body += variable_length(0) + b"\xff\x51\x03" + TEMPO_US.to_bytes(3, "big")
    body += variable_length(0) + bytes([0xC0 | channel, 0])   # program 0
    last = 0
    for tick, _, data in events:
        body += variable_length(tick - last) + data
        last = tick
    body += variable_length(0) + b"\xff\x2f\x00"

    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT)
    with open(path, "wb") as out:
        out.write(header + track(bytes(body)))
    return len(events) // 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--channel", type=int, default=0, help="0-based MIDI channel")
    args = parser.parse_args()
    count = write(args.output, args.seconds, args.channel)
    print(f"{args.output}: {count} notes over {args.seconds:g} s")


if __name__ == "__main__":
    main()
