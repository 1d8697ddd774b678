#!/usr/bin/env python3
"""Writes seeds for the decoders' fuzz target into the folder given: for each
decoder a valid stream of a short text (Python's zlib, bz2 and lzma; zstd and
Deflate64 from the zstd command and 7zz, where installed), each input led by
the target's selector byte and a chunk-size byte."""

import bz2
import lzma
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

# The target's order of methods: stored, deflate, Deflate64, bzip2, LZMA, xz, zstd.
STORED, DEFLATE, DEFLATE64, BZIP2, LZMA, XZ, ZSTD = range(7)
TEXT = b"".join(b"line %d of the seed, with words again and again\n" % (i % 37) for i in range(400))


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def zip_lzma(data):
    """ZIP's LZMA: version, length of the properties, properties, raw LZMA1 with its end marker."""
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}]
    props = lzma._encode_filter_properties(filters[0])
    return b"\x09\x14\x05\x00" + props + lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def deflate64(data):
    if not shutil.which("7zz"):
        return None
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "t.txt"), "wb") as f:
            f.write(data)
        subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "t.zip", "t.txt"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(os.path.join(folder, "t.zip")) as z:
            info = z.infolist()[0]
        raw = open(os.path.join(folder, "t.zip"), "rb").read()
        start = info.header_offset + 30 + int.from_bytes(raw[info.header_offset + 26:info.header_offset + 28], "little") \
            + int.from_bytes(raw[info.header_offset + 28:info.header_offset + 30], "little")
        return raw[start:start + info.compress_size]


def zstd(data):
    if not shutil.which("zstd"):
        return None
    return subprocess.run(["zstd", "-c", "-q"], input=data, stdout=subprocess.PIPE, check=True).stdout


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build-fuzz/decoder-seed"
    os.makedirs(folder, exist_ok=True)
    streams = {
        STORED: TEXT[:300],
        DEFLATE: raw_deflate(TEXT),
        DEFLATE64: deflate64(TEXT),
        BZIP2: bz2.compress(TEXT),
        LZMA: zip_lzma(TEXT),
        XZ: lzma.compress(TEXT),
        ZSTD: zstd(TEXT),
    }
    for selector, stream in streams.items():
        if stream is None:
            continue
        flags = 0x80 if selector == LZMA else 0  # LZMA's end marker flagged
        for chunk in (0, 6, 63):
            with open(os.path.join(folder, "seed-%d-%d" % (selector, chunk)), "wb") as f:
                f.write(bytes([selector | flags, chunk]) + stream)


if __name__ == "__main__":
    main()
