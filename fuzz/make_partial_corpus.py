#!/usr/bin/env python3
"""Writes seeds for the partial-recovery fuzz target into the folder given:
raw deflate streams of a short text and of noise, whole, cut, and with bytes
overwritten, each led by a selector byte for each way of stating the entry
(the size and CRC-32 none, the stream's own, or from its last bytes; the
compressed size stated or not)."""

import os
import random
import sys
import zlib

TEXT = b"".join(b"line %d of the seed, with words again and again\n" % (i % 37) for i in range(300))


def raw_deflate(data, level):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    noise = bytes(rng.randrange(256) for _ in range(3000))
    streams = []
    for data in (TEXT, noise, TEXT[:500] + noise[:500] + TEXT[500:1500]):
        for level in (1, 6, 9):
            whole = raw_deflate(data, level)
            streams.append(whole)
            streams.append(whole[:len(whole) * 2 // 3])
            hit = bytearray(whole)
            at = len(hit) // 2
            hit[at:at + 16] = bytes(rng.randrange(256) for _ in range(16))
            streams.append(bytes(hit))
    count = 0
    for stream in streams:
        for selector in (0x00, 0x04, 0x08, 0x0C, 0x10, 0x02):
            with open(os.path.join(folder, f"partial-{count:03d}"), "wb") as f:
                f.write(bytes([selector]) + stream)
            count += 1


if __name__ == "__main__":
    main()
