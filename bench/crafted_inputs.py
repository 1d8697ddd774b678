#!/usr/bin/env python3
"""Writes hostile inputs for the salvage engine, each about SIZE MiB, into
FOLDER: the worst cases known for the deep judge's work and the engine's
memory. Each is a file name and what it does to a judge that does not bound
its work:

  unended-chain     bit-3 deflate headers inside the non-final stored blocks
                    of one another's streams: every stream runs on to the end
                    of the file, so every proof reads the rest of it
  corrupt-chain     the same with stated sizes and a broken last block: every
                    proof reads the rest of the file before the stream breaks
  every-4-bytes     "PK\\3\\4" repeated: a header every 4 bytes
  bombs             groups of 2,000 headers whose extra fields all end where
                    one deflate stream of 1 GiB of zeros begins, as many
                    groups as fit
  nested            a stored zip inside a stored zip, 48 deep, around 1 MiB of
                    random bytes with one byte flipped, so that no level's
                    CRC holds, padded with copies of itself
  stored-search     bit-3 stored headers without any descriptor: each search
                    for the data's end runs to the end of the file
  undecodable-search  the same for bzip2 headers, whose descriptor is found
                    by its signature
  misleading-extents  damaged headers whose stated extents all end in a long
                    stretch without headers, before one last header
  descriptor-crowd  bit-3 headers between data descriptor signatures that
                    stand every 4 bytes

usage: bench/crafted_inputs.py FOLDER [SIZE-MiB]   (default 64)
"""
import os
import struct
import sys
import zlib

FOLDER = sys.argv[1]
SIZE = int(sys.argv[2] if len(sys.argv) > 2 else 64) << 20


def header(name=b"a", flags=0, method=0, crc=0, csize=0, usize=0, extra_length=0, version=20):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x5A21, crc, csize, usize, len(name),
                       extra_length) + name


def chain(stated_sizes):
    """Headers whose deflate data are stored blocks that each end with the
    next header, so that every header's stream runs through all later ones:
    the stream of a header begins with the block that holds the next header,
    and all of them go on through the same blocks."""
    fill = b"e" * 33
    block_header = struct.pack("<BHH", 0, len(fill) + 31, 0xFFFF ^ (len(fill) + 31))  # not the last block
    unit = 31 + len(block_header) + len(fill)
    count = (SIZE - 32) // unit
    total = count * unit + 31 + 1  # and a last header with one byte of data
    out = bytearray()
    for i in range(count + 1):
        rest = total - (len(out) + 31)  # from this header's data to the end
        if stated_sizes:
            out += header(method=8, crc=1, csize=rest, usize=rest * 4)
        else:
            out += header(flags=8, method=8)
        if i < count:
            out += block_header + fill
    # The unended chain stops inside a block; the corrupt one ends with a
    # last block of the reserved type 3, where every stream breaks.
    out += b"\x07" if stated_sizes else b"e"
    return bytes(out)


def every_4_bytes():
    return b"PK\x03\x04" * (SIZE // 4)


def zeros_stream(length):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = bytes(16 << 20)
    out = [packer.compress(piece) for _ in range(length // len(piece))]
    return b"".join(out) + packer.flush()


def bombs():
    bomb = zeros_stream(1 << 30)
    group = 2000
    out = bytearray()
    while len(out) + group * 31 + len(bomb) <= SIZE or not out:
        start = len(out)
        bomb_at = start + group * 31
        for i in range(group):
            at = start + i * 31
            out += header(flags=8, method=8, extra_length=bomb_at - (at + 31))
        out += bomb
    return bytes(out)


def nested():
    import random
    rand = random.Random(15)
    inner = bytearray(rand.getrandbits(8) for _ in range(1 << 20))
    body = bytes(inner)
    spans = []  # (start, length) of each level's data, innermost first
    for level in range(48):
        name = b"level%02d.zip" % level
        crc = zlib.crc32(body)
        local = header(name, crc=crc, csize=len(body), usize=len(body))
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5A21, crc, len(body), len(body),
                              len(name), 0, 0, 0, 0, 0, 0) + name
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(body), 0)
        spans = [(s + len(local), n) for s, n in spans] + [(len(local), len(body))]
        body = local + body + central + end
    flipped = bytearray(body)
    flipped[spans[0][0] + spans[0][1] // 2] ^= 0x01  # the innermost data: no level's CRC holds
    copies = max(1, SIZE // len(flipped))
    return bytes(flipped) * copies


def crowd(flags, method, filler):
    block = header(flags=flags, method=method) + filler
    return block * (SIZE // len(block))


def misleading_extents():
    last = header(b"last.txt", crc=zlib.crc32(b"x"), csize=1, usize=1) + b"x"
    half = SIZE // 2
    out = bytearray()
    while len(out) + 31 <= half:
        at = len(out)
        target = half + (at % 4096)  # somewhere in the stretch without headers
        size = target - (at + 31)
        out += header(b"\x01", crc=0, csize=size, usize=size)  # a control byte in the name: rejected at once
    out += b"\x00" * (SIZE - len(out) - len(last))
    return bytes(out) + last


def descriptor_crowd():
    block = header(flags=8) + b"PK\x07\x08" * 8
    return block * (SIZE // len(block))


INPUTS = {
    "unended-chain": lambda: chain(False),
    "corrupt-chain": lambda: chain(True),
    "every-4-bytes": every_4_bytes,
    "bombs": bombs,
    "nested": nested,
    "stored-search": lambda: crowd(8, 0, b"x" * 20),
    "undecodable-search": lambda: crowd(8, 12, b"BZh91AY&SY" + b"x" * 10),
    "misleading-extents": misleading_extents,
    "descriptor-crowd": descriptor_crowd,
}


def main():
    os.makedirs(FOLDER, exist_ok=True)
    for name, make in INPUTS.items():
        data = make()
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
