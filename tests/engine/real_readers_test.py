#!/usr/bin/env python3
"""Real archives, damaged in the ways real files are, rebuilt by the engine and
checked by real readers: Info-ZIP's `unzip -t` and Python's zipfile (every entry
read, its CRC checked). The rebuilt archive must hold exactly the entries whose
bytes survived, each local part byte for byte as it stood in the input. The
structural judge leaves out what it cannot judge by structure (long names,
entries longer than their data); the deep judge keeps every intact entry.

usage: real_readers_test.py PATH-TO-engine_fix_file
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
from zip_writers import NonSeekable  # noqa: E402

FIX_FILE = None


def source_files(folder, rng):
    """A small tree of files: text that compresses, random bytes that do not, an empty file."""
    files = {}
    for i in range(12):
        if i % 3 == 0:
            data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 6000)))
        elif i % 3 == 1:
            data = ("line %d of a text that compresses well\n" % i).encode() * rng.randint(1, 400)
        else:
            data = b""
        name = "docs/sub%d/file%02d.%s" % (i % 2, i, ["bin", "txt", "dat"][i % 3])
        files[name] = data
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def zip_with_info_zip(folder, names):
    out = os.path.join(folder, "made-by-zip.zip")
    subprocess.run(["zip", "-q", "-X", out] + names, cwd=folder, check=True)
    with open(out, "rb") as f:
        return f.read()


def zip_streaming(files, method):
    sink = NonSeekable()
    with zipfile.ZipFile(sink, "w", compression=method) as z:
        for name, data in files.items():
            with z.open(name, "w") as entry:
                entry.write(data)
    return bytes(sink.data)


def local_spans(archive):
    """(name, start, end, has descriptor, plausible) of every entry, from a sound
    archive. An entry whose data is longer than what it holds (deflate expands
    random bytes and empty files) is not plausible: the engine leaves it out."""
    z = zipfile.ZipFile(io.BytesIO(archive))
    infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    cd_offset = z.start_dir
    spans = []
    for k, info in enumerate(infos):
        end = infos[k + 1].header_offset if k + 1 < len(infos) else cd_offset
        spans.append((info.filename, info.header_offset, end, bool(info.flag_bits & 8),
                      info.compress_size <= info.file_size))
    return spans, cd_offset


def run_fix(folder, image, deep=False):
    """Reports as (verdict, name), with --deep (verdict, name, reason, proved)."""
    src = os.path.join(folder, "damaged.bin")
    out = os.path.join(folder, "rebuilt.zip")
    with open(src, "wb") as f:
        f.write(image)
    result = subprocess.run([FIX_FILE] + (["--deep"] if deep else []) + [src, out], capture_output=True, check=True)
    reports = [tuple(line.split("\t")) if deep else tuple(line.split("\t", 1))
               for line in result.stdout.decode("latin-1").splitlines()]
    with open(out, "rb") as f:
        return reports, out, f.read()


class RealReaders(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nrv-readers-")
        self.rng = random.Random(1234)
        self.files = source_files(self.folder, self.rng)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def archives(self):
        return {
            "zip": zip_with_info_zip(self.folder, sorted(self.files)),
            "streamed deflate": zip_streaming(self.files, zipfile.ZIP_DEFLATED),
            "streamed stored": zip_streaming(self.files, zipfile.ZIP_STORED),
        }

    def check_rebuilt(self, image, expected_names):
        reports, out_path, rebuilt = run_fix(self.folder, image)
        ok = [name for verdict, name in reports if verdict == "OK"]
        self.assertEqual(ok, expected_names)
        if not expected_names:
            self.assertEqual(rebuilt, b"", "nothing is written when nothing is intact")
            return
        test = subprocess.run(["unzip", "-t", out_path], capture_output=True)
        self.assertEqual(test.returncode, 0, test.stdout.decode() + test.stderr.decode())
        z = zipfile.ZipFile(io.BytesIO(rebuilt))
        self.assertIsNone(z.testzip())
        self.assertEqual(z.namelist(), expected_names)
        for info in z.infolist():
            self.assertEqual(z.read(info), self.files[info.filename], info.filename)
            # The local part, header to data end (descriptor included), stands in the input as it is.
            name_len, extra_len = int.from_bytes(rebuilt[info.header_offset + 26:info.header_offset + 28], "little"), \
                int.from_bytes(rebuilt[info.header_offset + 28:info.header_offset + 30], "little")
            length = 30 + name_len + extra_len + info.compress_size + (16 if info.flag_bits & 8 else 0)
            self.assertIn(rebuilt[info.header_offset:info.header_offset + length], image, info.filename)

    def test_damages(self):
        stub = open(shutil.which("unzipsfx"), "rb").read()
        for kind, archive in self.archives().items():
            spans, cd_offset = local_spans(archive)
            everything = [s[0] for s in spans if s[4]]
            middle = [s for s in spans if s[4]][len(everything) // 2]
            cut = (spans[-4][1] + spans[-4][2]) // 2  # inside the fourth entry from the end

            def survives_cut(span):
                name, start, end, descriptor, plausible = span
                return plausible and (end < cut if descriptor else end <= cut)

            garbage = bytes(self.rng.choice(b"abcdefghij\x00\xff") for _ in range(777))
            broken_name = bytearray(archive)
            broken_name[middle[1] + 26:middle[1] + 28] = b"\x00\x00"
            cases = {
                "as it is": (archive, everything),
                "central directory zeroed": (archive[:cd_offset] + bytes(len(archive) - cd_offset), everything),
                # A last descriptor that ends the file is found as well.
                "central directory gone": (archive[:cd_offset], everything),
                "truncated in an entry": (archive[:cut], [s[0] for s in spans if survives_cut(s)]),
                "self-extracting stub in front": (stub + archive, everything),
                "garbage between entries": (archive[:middle[1]] + garbage + archive[middle[1]:], everything),
                "a header loses its name": (bytes(broken_name), [n for n in everything if n != middle[0]]),
                "nothing but garbage": (garbage * 10, []),
            }
            for what, (image, expected) in cases.items():
                with self.subTest(archive=kind, damage=what):
                    self.check_rebuilt(image, expected)

    def test_more_than_65535_entries(self):
        count = 70000
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_STORED) as z:
            for i in range(count):
                z.writestr("f%05d" % i, b"")
        archive = buffer.getvalue()
        cd_offset = zipfile.ZipFile(io.BytesIO(archive)).start_dir
        reports, out_path, rebuilt = run_fix(self.folder, archive[:cd_offset])
        self.assertEqual(len(reports), count)
        self.assertEqual(len(zipfile.ZipFile(io.BytesIO(rebuilt)).namelist()), count)
        listing = subprocess.run(["unzip", "-l", out_path], capture_output=True)
        self.assertEqual(listing.returncode, 0, listing.stderr.decode())
        self.assertIn(b"%d files" % count, listing.stdout.splitlines()[-1])


if __name__ == "__main__":
    FIX_FILE = sys.argv.pop(1)
    unittest.main(verbosity=1)
