#!/usr/bin/env python3
"""The deep judge against real readers, as a table: archives as real writers
make them (Info-ZIP's zip, Python's zipfile on a pipe, 200-byte names, data
descriptors without their signature, ZIP64 local entries, a self-extracting
stub, two archives with garbage between), each damaged in the ways real files
are (cut short, central directory lost or zeroed, 1 KiB of random bytes over
one entry's data). Every rebuilt archive must pass `unzip -t` and Python's
zipfile, hold exactly the entries whose bytes survived, in order, each equal
to its source; the overwritten entry is rejected and its neighbours kept.

usage: deep_readers_test.py PATH-TO-engine_fix_file
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_readers_test as readers  # noqa: E402  (its writers and runner)

OVERWRITTEN = 1024


def source_files(rng, prefix="", long_names=False):
    """Text that compresses, random bytes that do not, empty files."""
    files = {}
    for i in range(10):
        kind = i % 3
        if kind == 0:
            data = bytes(rng.getrandbits(8) for _ in range(rng.randint(2000, 6000)))
        elif kind == 1:
            data = ("line %d of a text that compresses well\n" % i).encode() * rng.randint(50, 400)
        else:
            data = b""
        name = "%sdir%d/file%02d.%s" % (prefix, i % 2, i, ["bin", "txt", "dat"][kind])
        if long_names:
            name = name.replace("/", "/" + "n" * (200 - len(name)) + "/", 1)
        files[name] = data
    return files


def zipfile_archive(files, seekable=True, method=zipfile.ZIP_DEFLATED, force_zip64=False):
    sink = io.BytesIO() if seekable else readers.NonSeekable()
    with zipfile.ZipFile(sink, "w", compression=method) as z:
        for name, data in files.items():
            with z.open(name, "w", force_zip64=force_zip64) as entry:
                entry.write(data)
    return sink.getvalue() if seekable else bytes(sink.data)


def info_zip_archive(folder, files):
    tree = os.path.join(folder, "tree")
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    out = os.path.join(folder, "made-by-zip.zip")
    subprocess.run(["zip", "-q", "-X", out] + sorted(files), cwd=tree, check=True)
    shutil.rmtree(tree)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


def descriptors_without_signature(files):
    """A streaming writer's archive whose data descriptors lack their optional signature."""
    out, central = bytearray(), bytearray()
    for name, data in files.items():
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc, offset, raw = zlib.crc32(data), len(out), name.encode()
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x5A21, 0, 0, 0, len(raw), 0) + raw + packed
        out += struct.pack("<III", crc, len(packed), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 8, 0, 0x5A21, crc, len(packed),
                               len(data), len(raw), 0, 0, 0, 0, 0, offset) + raw
    start = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), start, 0)
    return bytes(out)


def self_extracting(folder, archive):
    path = os.path.join(folder, "sfx")
    with open(shutil.which("unzipsfx"), "rb") as stub, open(path, "wb") as f:
        f.write(stub.read() + archive)
    subprocess.run(["zip", "-q", "-A", path], check=True)  # offsets as a real self-extractor has them
    with open(path, "rb") as f:
        return f.read()


def entry_spans(archive, shift=0):
    """(name, start, end) of every entry of a sound archive, in file order; an
    entry ends where the next begins, the last where the central directory does."""
    z = zipfile.ZipFile(io.BytesIO(archive))
    infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
    return [(i.filename, i.header_offset + shift, end + shift) for i, end in zip(infos, ends)], z.start_dir + shift


class DeepRealReaders(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nrv-deep-readers-")
        self.rng = random.Random(4321)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def kinds(self):
        """name -> (image, spans, central directory start, the sources of its entries)."""
        rng = self.rng
        plain = source_files(rng)
        made = {
            "zip": (info_zip_archive(self.folder, plain), plain),
            "zipfile on a pipe, deflated": (zipfile_archive(plain, seekable=False), plain),
            "zipfile on a pipe, stored": (zipfile_archive(plain, False, zipfile.ZIP_STORED), plain),
            "200-byte names": (zipfile_archive(source_files(rng, long_names=True)), None),
            "descriptors without signature": (descriptors_without_signature(plain), plain),
            "ZIP64 local entries": (zipfile_archive(plain, force_zip64=True), plain),
            "ZIP64 on a pipe": (zipfile_archive(plain, seekable=False, force_zip64=True), plain),
            "self-extracting": (self_extracting(self.folder, info_zip_archive(self.folder, plain)), plain),
        }
        kinds = {}
        for kind, (image, files) in made.items():
            if files is None:
                files = {i.filename: zipfile.ZipFile(io.BytesIO(image)).read(i) for i in
                         zipfile.ZipFile(io.BytesIO(image)).infolist()}
            spans, central = entry_spans(image)
            kinds[kind] = (image, spans, central, files)

        first, second = source_files(rng, "a/"), source_files(rng, "b/")
        a, b = zipfile_archive(first), zipfile_archive(second, seekable=False)
        garbage = bytes(rng.getrandbits(8) for _ in range(3000))
        spans_a, _ = entry_spans(a)
        spans_b, central_b = entry_spans(b, len(a) + len(garbage))
        kinds["two archives with garbage between"] = (a + garbage + b, spans_a + spans_b, central_b,
                                                      {**first, **second})
        return kinds

    def damages(self, image, spans, central):
        """name -> (damaged image, names of the entries that survive)."""
        names = [s[0] for s in spans]
        victim = max((s for s in spans[1:-1]), key=lambda s: s[2] - s[1])  # the longest inner entry
        at = victim[1] + (victim[2] - victim[1] - OVERWRITTEN) // 2
        self.assertGreater(at, victim[1] + 230, "the random bytes fall on the data")
        overwritten = image[:at] + bytes(self.rng.getrandbits(8) for _ in range(OVERWRITTEN)) + \
            image[at + OVERWRITTEN:]
        cut = (spans[-3][1] + spans[-3][2]) // 2  # inside the third entry from the end
        return {
            "cut short": (image[:cut], [n for n, start, end in spans if end <= cut]),
            "central directory lost": (image[:central], names),
            "central directory zeroed": (image[:central] + bytes(len(image) - central), names),
            "1 KiB overwritten": (overwritten, [n for n in names if n != victim[0]]),
        }

    def test_every_intact_entry_is_kept_and_no_damaged_one(self):
        for kind, (image, spans, central, files) in self.kinds().items():
            for damage, (damaged, expected) in self.damages(image, spans, central).items():
                with self.subTest(archive=kind, damage=damage):
                    self.check_rebuilt(damaged, expected, files)

    def check_rebuilt(self, image, expected, files):
        reports, out_path, rebuilt = readers.run_fix(self.folder, image, deep=True)
        self.assertEqual([r[1] for r in reports if r[0] == "OK"], expected)
        self.assertTrue(all(r[3] == "proved" for r in reports if r[0] == "OK"), "stored and deflated data is proved")
        test = subprocess.run(["unzip", "-t", out_path], capture_output=True)
        self.assertEqual(test.returncode, 0, test.stdout.decode() + test.stderr.decode())
        z = zipfile.ZipFile(io.BytesIO(rebuilt))
        self.assertIsNone(z.testzip())
        self.assertEqual(z.namelist(), expected)
        for name in expected:
            self.assertEqual(z.read(name), files[name], name)


if __name__ == "__main__":
    readers.FIX_FILE = sys.argv.pop(1)
    unittest.main(verbosity=1)
