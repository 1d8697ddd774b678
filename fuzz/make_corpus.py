#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus into the folder given (default
build-fuzz/corpus-seed): archives made by real tools (Info-ZIP zip, stored and
deflated; an unzipsfx stub with a zip behind it; Python's zipfile writing to a
pipe, so every entry carries a data descriptor, also in its ZIP64 form) and
small images built here for the edge cases of both judges."""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def local_header(name, data=b"", flags=0, crc=0, csize=None, usize=None, extra=b"", method=0):
    csize = len(data) if csize is None else csize
    usize = csize if usize is None else usize
    return (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6000, 0x5A21, crc,
                        csize, usize, len(name), len(extra)) + name + extra + data)


def descriptor(data, crc=0x12345678, csize=None, usize=None):
    csize = len(data) if csize is None else csize
    usize = csize if usize is None else usize
    return struct.pack("<IIII", 0x08074B50, crc, csize, usize)


def edge_cases():
    """The engine's edge cases, each a few dozen bytes."""
    a = local_header(b"a.txt", b"hello")
    b = local_header(b"b.txt", b"world")
    d = local_header(b"d.bin", b"data", flags=8, csize=0, usize=0) + descriptor(b"data")
    return {
        "empty": b"",
        "short": b"PK\x03",
        "smallest-intact": local_header(b"x"),
        "no-room": b"\0" + local_header(b"x")[:29],
        "two-stored": a + b,
        "stub-in-front": b"MZ" + b"\x90" * 100 + a + b,
        "overlap-pkpk": b"PK" + a,
        "name-80": local_header(b"n" * 80, b"z"),
        "name-81": local_header(b"n" * 81, b"z"),
        "name-zero": local_header(b"", b"z") + a,
        "name-control": local_header(b"a\x1fb", b"z") + a,
        "name-high": local_header(b"caf\xe9 \x7f", b"z"),
        "name-past-end": local_header(b"longname.txt")[:34],
        "data-past-end": local_header(b"a.txt", b"hello")[:-1],
        "sizes-ff": local_header(b"a.txt", b"hello", csize=0xFFFFFFFF, usize=0xFFFFFFFF) + b,
        "compressed-above": local_header(b"a.txt", b"hello", usize=4) + b,
        "descriptor": d + b"!",
        "descriptor-at-end": d,
        "descriptor-missing": local_header(b"d.bin", b"data", flags=8) + b"\0" * 20,
        "descriptor-sig-in-data": local_header(b"d.bin", b"xxPK\x07\x08yy", flags=8) + descriptor(b"xxPK\x07\x08yy") + b"!",
        "header-in-data": local_header(b"outer", local_header(b"inner", b"1")) + b,
        "header-in-damaged": local_header(b"outer", local_header(b"inner", b"1"), usize=1) + b,
        "header-overlaps-end": a[:-3] + b,
        "extra-field": local_header(b"e.txt", b"eee", extra=b"\x55\x54\x05\x00\x03abcd") + a,
        # More entries than the end record's 16-bit counts hold: a ZIP64 end
        # record and locator come first, and the central directory goes out
        # in several writes. Longer than the fuzzer's inputs: scripts/fuzz
        # runs it whole once.
        "many-entries": b"".join(local_header(b"%05x" % (i % 0x100000)) for i in range(65537)),
        "central-and-end": a + struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 5, 5,
                                           5, 0, 0, 0, 0, 0, 0) + b"a.txt" +
        struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 51, 35, 0),
    }


def deflated(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def zip64_extra(usize, csize):
    return struct.pack("<HHQQ", 1, 16, usize, csize)


def chain(count):
    """Deferred deflate headers inside the non-final stored blocks of one
    another's streams: every stream runs on to the end."""
    fill = b"c" * 20
    block = struct.pack("<BHH", 0, len(fill) + 31, 0xFFFF ^ (len(fill) + 31))
    return b"".join(local_header(b"a", flags=8, method=8, csize=0, usize=0) + block + fill for _ in range(count))


def bomb(count):
    """Headers whose extra fields all end where one stream of 4 MiB of zeros
    begins."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = packer.compress(bytes(4 << 20)) + packer.flush()
    headers = b"".join(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0, 0, 0, 0, 1, (count - 1 - i) * 31) + b"a"
                       for i in range(count))
    return headers + zeros


def deep_cases():
    """The deep judge's edge cases: real CRCs, deflate, every descriptor form,
    ZIP64 sizes, streams that never end, encryption."""
    text = b"deep judge seed text " * 20
    packed = deflated(text)
    crc = zlib.crc32(text)
    after = local_header(b"after.txt", b"x", crc=zlib.crc32(b"x"))

    def deferred(name, content, method, form, extra=b""):
        data = deflated(content) if method == 8 else content
        crc, usize = zlib.crc32(content), len(content)
        head = local_header(name, data, flags=8, csize=0, usize=0, extra=extra, method=method)
        tail = {"s32": struct.pack("<IIII", 0x08074B50, crc, len(data), usize),
                "s64": struct.pack("<IIQQ", 0x08074B50, crc, len(data), usize),
                "b32": struct.pack("<III", crc, len(data), usize),
                "b64": struct.pack("<IQQ", crc, len(data), usize)}[form]
        return head + tail

    endless = b"".join(b"\x00" + struct.pack("<HH", 512, 0xFFFF ^ 512) + b"e" * 512 for _ in range(6))
    return {
        "deep-stored": local_header(b"s.txt", text, crc=crc) + after,
        "deep-deflated": local_header(b"d.txt", packed, crc=crc, usize=len(text), method=8) + after,
        "deep-empty-deflated": local_header(b"e", deflated(b""), crc=0, usize=0, method=8) + after,
        "deep-long-name": local_header(b"n" * 200, text, crc=crc),
        "deep-crc-wrong": local_header(b"d.txt", packed, crc=crc ^ 1, usize=len(text), method=8) + after,
        "deep-deferred-forms": b"".join(deferred(b"f" + f.encode(), text, 8, f) for f in ("s32", "s64", "b32", "b64")),
        "deep-deferred-stored": b"".join(deferred(b"g" + f.encode(), text, 0, f) for f in ("s32", "b32", "b64")),
        "deep-zip64-local": local_header(b"z.txt", packed, crc=crc, csize=0xFFFFFFFF, usize=0xFFFFFFFF, method=8,
                                         extra=zip64_extra(len(text), len(packed))) + after,
        "deep-zip64-4gib": local_header(b"z.txt", packed, crc=crc, csize=0xFFFFFFFF, usize=0xFFFFFFFF, method=8,
                                        extra=zip64_extra(1 << 32, 1 << 32)) + after,
        "deep-zip64-deferred": deferred(b"z", text, 8, "s64", extra=zip64_extra(0, 0)) + after,
        "deep-endless-stream": local_header(b"x.bin", endless, flags=8, csize=0, usize=0, method=8),
        "deep-zeros-stored-deferred": deferred(b"zeros", b"\0" * 40, 0, "b32") + after,
        "deep-traditional": local_header(b"t", b"\x11" * 62, flags=1, csize=62, usize=50, method=8) + after,
        "deep-aes": local_header(b"a", b"\x22" * 78, flags=1, csize=78, usize=50, method=99,
                                 extra=struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, 8)) + after,
        "deep-bzip2": local_header(b"b", b"BZh91AY&SY", usize=10, method=12) + after,
        # Stored data with descriptors: a false one inside the data, a header
        # that states the sizes and CRC, data that looks like an empty entry.
        "stored-false-descriptor": deferred(b"f", b"x" * 29 + struct.pack("<IIII", 0x08074B50, zlib.crc32(b"x" * 29),
                                                                          29, 29) + b"more", 0, "s32") + after,
        "stored-states-sizes": local_header(b"s", text, flags=8, crc=crc, csize=len(text), usize=len(text)) +
        struct.pack("<IIII", 0x08074B50, crc, len(text), len(text)) + after,
        "stored-empty-lookalike": deferred(b"z", b"\0" * 12 + b"PK\x03\x04", 0, "b32") + after,
        # A stored zip inside an entry whose CRC fails: its members belong to it.
        "inside-entry": local_header(b"outer.zip", after + after, crc=1) + after,
        "inside-entry-unconfirmed": local_header(b"outer.zip", after + after, crc=1) + b"!" + after,
        # A name with control bytes, proved by its data.
        "control-name": local_header(b"tab\there", text, crc=crc) + after,
        # Sizes of all ones with the true ones in a ZIP64 extra field, for
        # the structural judge; an entry of exactly all ones uncompressed.
        "zip64-small": local_header(b"z.txt", b"hello", crc=zlib.crc32(b"hello"), csize=0xFFFFFFFF, usize=0xFFFFFFFF,
                                    extra=zip64_extra(5, 5)) + after,
        "usize-all-ones": local_header(b"u.txt", b"hello", usize=0xFFFFFFFF) + after,
        # Work that must be charged: deflate data running on through the
        # stored blocks that hold the next headers, and headers whose extra
        # fields all reach one stream that decodes to far more than it is.
        "chain": chain(40),
        "bomb": bomb(30),
    }


def tool_archives(work):
    """Archives written by real tools."""
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    files = {"readme.txt": b"Norvane seed corpus\n" * 20, "sub/data.bin": bytes(range(256)) * 4,
             "sub/empty.txt": b"", "sub/caf\xc3\xa9.txt": b"accented name\n"}
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    out = {}
    for label, options in (("zip-deflated", ["-9"]), ("zip-stored", ["-0"])):
        target = os.path.join(work, label + ".zip")
        subprocess.run(["zip", "-q", "-X", "-r"] + options + [target, "."], cwd=src, check=True)
        out[label] = open(target, "rb").read()

    stub = shutil.which("unzipsfx")
    if stub:
        sfx = os.path.join(work, "sfx")
        with open(sfx, "wb") as f:
            f.write(open(stub, "rb").read() + out["zip-stored"])
        subprocess.run(["zip", "-q", "-A", sfx], check=True)  # fix the offsets as a real sfx has them
        out["unzipsfx"] = open(sfx, "rb").read()
        # The same with only the stub's last 2 KiB, small enough for the
        # fuzzer's input length limit.
        with open(sfx, "wb") as f:
            f.write(open(stub, "rb").read()[-2048:] + out["zip-stored"])
        subprocess.run(["zip", "-q", "-A", sfx], check=True)
        out["unzipsfx-tail"] = open(sfx, "rb").read()

    # zipfile writes data descriptors when its output cannot seek.
    writer = ("import sys, zipfile\n"
              "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    z.writestr('streamed/a.txt', b'streamed ' * 50)\n"
              "    z.writestr(zipfile.ZipInfo('streamed/b.bin'), bytes(range(64)))\n")
    piped = subprocess.run([sys.executable, "-c", writer], stdout=subprocess.PIPE, check=True).stdout
    out["zipfile-pipe"] = piped

    # The same with ZIP64 data descriptors.
    writer64 = ("import sys, zipfile\n"
                "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    for name in ('wide/a.txt', 'wide/b.txt'):\n"
                "        with z.open(name, 'w', force_zip64=True) as f:\n"
                "            f.write(name.encode() * 40)\n")
    out["zipfile-pipe-zip64"] = subprocess.run([sys.executable, "-c", writer64], stdout=subprocess.PIPE,
                                               check=True).stdout

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr("c.txt", b"comment follows")
        z.comment = b"archive comment"
    out["zipfile-comment"] = buffer.getvalue()

    # Damaged forms of the real archives: cut, and central directory torn off.
    stored = out["zip-stored"]
    out["zip-stored-cut"] = stored[: len(stored) * 2 // 3]
    out["zip-stored-no-central"] = stored[: stored.find(b"PK\x01\x02")]
    out["zipfile-pipe-cut"] = piped[: len(piped) // 2]
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build-fuzz", "corpus-seed")
    os.makedirs(target, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        seeds = {**edge_cases(), **deep_cases(), **tool_archives(work)}
    for name, data in seeds.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {target}")


if __name__ == "__main__":
    main()
