#!/usr/bin/env python3
"""Makes a transfer of a tape from a clean raw DV source, as a deck that could not read every
frame gives it: a run of the source's frames (from FIRST, COUNT of them), frames skipped or
given twice where the deck lost the tape, and the format's own damage marks planted at known
blocks of known frames. Frames are named by their number in the source.

  plant_dv_damage.py SOURCE.dv OUT.dv [--first N] [--count N] [--skip N]... [--repeat N]...
                     [MARK]...

A MARK is FRAME:KIND:SEQUENCE:INDEX[:VALUE], INDEX counting within the DIF sequence:
  sta      video block INDEX (0-134) gets the error status VALUE (hex: 2, A, F, ...)
  sample   audio block INDEX (0-8) gets the error code 0x8000 in sample VALUE (0-35)
  nopack   audio block INDEX (0-8) has its pack blanked (0xFF bytes)
  zero     block INDEX (0-149) is zeros
  ff       block INDEX (0-149) is 0xFF bytes
  garble   block INDEX (0-149) is other bytes, its ID naming another block
  notdv    the whole frame is zeros (SEQUENCE and INDEX are 0)
"""
import argparse
import random
import sys

BLOCK = 80
SEQUENCE = 150 * BLOCK


def frame_size(data):
    return 144000 if data[3] & 0x80 else 120000


def video_block(v):
    return 7 + v + v // 15


def audio_block(a):
    return 6 + a * 16


def plant(frame, kind, sequence, index, value):
    def at(block):
        return sequence * SEQUENCE + block * BLOCK

    if kind == "sta":
        o = at(video_block(index))
        frame[o + 3] = (int(value, 16) << 4) | (frame[o + 3] & 0x0F)
    elif kind == "sample":
        o = at(audio_block(index)) + 8 + 2 * int(value)
        frame[o:o + 2] = b"\x80\x00"
    elif kind == "nopack":
        o = at(audio_block(index)) + 3
        frame[o:o + 5] = b"\xff" * 5
    elif kind in ("zero", "ff"):
        o = at(index)
        frame[o:o + BLOCK] = (b"\x00" if kind == "zero" else b"\xff") * BLOCK
    elif kind == "garble":
        o = at(index)
        rng = random.Random(o)
        garbled = bytes(rng.randrange(256) for _ in range(BLOCK))
        frame[o:o + BLOCK] = garbled
        # A video block's ID of this sequence, with a number no block of a sequence has.
        frame[o:o + 3] = bytes([0x9F, (sequence << 4) | 0x07, 200])
    elif kind == "notdv":
        frame[:] = bytes(len(frame))
    else:
        sys.exit("unknown mark kind " + kind)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--skip", type=int, action="append", default=[])
    parser.add_argument("--repeat", type=int, action="append", default=[])
    parser.add_argument("marks", nargs="*")
    args = parser.parse_intermixed_args()
    data = open(args.source, "rb").read()
    size = frame_size(data)
    frames = len(data) // size
    last = frames if args.count == 0 else min(frames, args.first + args.count)
    marks = {}
    for mark in args.marks:
        fields = mark.split(":")
        marks.setdefault(int(fields[0]), []).append(
            (fields[1], int(fields[2]), int(fields[3]), fields[4] if len(fields) > 4 else "0"))
    with open(args.out, "wb") as out:
        for n in range(args.first, last):
            if n in args.skip:
                continue
            frame = bytearray(data[n * size:(n + 1) * size])
            for kind, sequence, index, value in marks.get(n, []):
                plant(frame, kind, sequence, index, value)
            out.write(frame)
            if n in args.repeat:
                out.write(frame)


main()
