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
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_readers_test as readers  # noqa: E402  (its runner)
from zip_writers import (descriptors_without_signature, entry_spans, info_zip_archive, long_names,  # noqa: E402
                         self_extracting, zipfile_archive)

OVERWRITTEN = 1024


def source_files(rng, prefix="", long=False):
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
        files["%sdir%d/file%02d.%s" % (prefix, i % 2, i, ["bin", "txt", "dat"][kind])] = data
    return long_names(files) if long else files


class DeepRealReaders(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nrv-deep-readers-")
        self.rng = random.Random(4321)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def kinds(self):
        """name -> (image, spans, central directory start, the sources of its entries)."""
        rng = self.rng
        plain, long = source_files(rng), source_files(rng, long=True)
        made = {
            "zip": (info_zip_archive(self.folder, plain), plain),
            "zipfile on a pipe, deflated": (zipfile_archive(plain, seekable=False), plain),
            "zipfile on a pipe, stored": (zipfile_archive(plain, False, zipfile.ZIP_STORED), plain),
            "200-byte names": (zipfile_archive(long), long),
            "descriptors without signature": (descriptors_without_signature(plain), plain),
            "ZIP64 local entries": (zipfile_archive(plain, force_zip64=True), plain),
            "ZIP64 on a pipe": (zipfile_archive(plain, seekable=False, force_zip64=True), plain),
            "self-extracting": (self_extracting(self.folder, info_zip_archive(self.folder, plain)), plain),
        }
        kinds = {}
        for kind, (image, files) in made.items():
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
