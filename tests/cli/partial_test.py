#!/usr/bin/env python3
"""nrv-fix --partial DIR: each damaged entry's readable bytes and their map,
checked against the original bytes (no byte marked decoded is wrong); the
JSON report's "partial" member; names that try to leave DIR; several inputs;
the refusals of DIR; the bounds on what hostile inputs make it write; and a
run without the option left as it was.

usage: partial_test.py PATH-TO-nrv-fix
"""
import json
import os
import random
import struct
import zlib

import nrvfix
from nrvfix import END_RECORD, local_entry

DEFLATED = 8


def text_bytes(size, seed=1):
    """Text of words drawn from a small vocabulary: it deflates as real text does."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def binary_bytes(size, seed=2):
    """Records of numbers, some repeated: binary data that deflates to about half."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += struct.pack("<IHH", rng.randrange(1 << 20), rng.randrange(64), 7) + bytes(rng.randrange(256) for _ in range(4))
    return bytes(out[:size])


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def deflated_entry(name, data, level=6):
    """A deflated entry's local header, name and data; returns (entry, offset of the data in it)."""
    packed = raw_deflate(data, level)
    header = struct.pack("<IHHHHHIIIHH", nrvfix.LOCAL_HEADER, 20, 0, DEFLATED, 0x6000, 0x5A21, zlib.crc32(data),
                         len(packed), len(data), len(name), 0)
    return header + name + packed, len(header) + len(name)


def read_map(path):
    """The ranges of a ddrescue mapfile: [(pos, size, status)], after its status line."""
    ranges, status_line_seen = [], False
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split()
            if not status_line_seen:
                status_line_seen = True
                continue
            ranges.append((int(fields[0], 16), int(fields[1], 16), fields[2]))
    return ranges


def json_lines(out):
    return [json.loads(line) for line in out.decode().splitlines()]


class Partial(nrvfix.ScratchTest):
    def salvage(self, image, *extra, name="x.zip"):
        """nrv-fix --json --partial DIR on image: the JSON entries."""
        self.write(name, image)
        status, out, err = self.run_fix("--json", "--partial", "out", *extra, name)
        self.assertEqual((status, err), (0, b""))
        [run] = json_lines(out)
        return run["entries"]

    def check_against(self, partial, original):
        """The map covers the file; every decoded byte is the original's; missing bytes are zeros. Returns the
        counts by status, and under "right" the bytes handed back (decoded or unproved) that are the original's."""
        ranges = read_map(partial["path"] + ".map")
        with open(partial["path"], "rb") as f:
            got = f.read()
        self.assertEqual(len(got), partial["bytes"])
        counts = {"+": 0, "*": 0, "-": 0, "right": 0}
        at = 0
        for pos, size, status in ranges:
            self.assertEqual(pos, at, "ranges follow each other")
            at += size
            counts[status] += size
            if status == "+":
                self.assertEqual(got[pos:pos + size], original[pos:pos + size], f"decoded range {pos:#x}+{size:#x}")
            if status == "-":
                self.assertEqual(got[pos:pos + size], bytes(size), "missing bytes are zeros")
            else:
                counts["right"] += sum(a == b for a, b in zip(got[pos:pos + size], original[pos:pos + size]))
        self.assertEqual(at, len(got))
        self.assertEqual((counts["+"], counts["-"]), (partial["decoded"], partial["missing"]))
        return counts

    def test_damaged_entries_come_back_with_no_wrong_byte_marked_decoded(self):
        text, binary = text_bytes(600_000), binary_bytes(400_000)
        stored = local_entry(b"s.txt", text[:50_000])
        deflated, at = deflated_entry(b"d.txt", text)
        binary_entry, binary_at = deflated_entry(b"b.bin", binary)
        plain, plain_at = deflated_entry(b"p.txt", text[:200_000], level=0)  # stored deflate blocks

        def overwrite(entry, start):
            rng = random.Random(start)
            return entry[:start] + bytes(rng.randrange(256) for _ in range(1024)) + entry[start + 1024:]

        packed_length = len(deflated) - at
        cases = [
            # (what, image, original content, least share handed back right, most share missing)
            ("stored, cut at 60 %", stored[:30 + 5 + 30_000], text[:50_000], 0.59, 0.41),
            ("stored, one byte flipped", stored[:5000] + b"#" + stored[5001:] + END_RECORD, text[:50_000], 0.99, 0),
            ("deflated, cut at 50 %", deflated[:at + packed_length // 2], text, 0.45, 0.55),
            ("deflated, cut at 90 %", deflated[:at + packed_length * 9 // 10], text, 0.85, 0.15),
            ("deflated, 1 KiB overwritten at the start", overwrite(deflated, at + 200) + END_RECORD, text, 0.02, 1),
            ("deflated, 1 KiB overwritten in the middle", overwrite(deflated, at + packed_length // 2) + END_RECORD,
             text, 0.45, 0.55),
            ("deflated, 1 KiB overwritten at the end", overwrite(deflated, len(deflated) - 1500) + END_RECORD, text,
             0.6, 0.4),
            ("binary, 1 KiB overwritten in the middle",
             overwrite(binary_entry, binary_at + (len(binary_entry) - binary_at) // 2) + END_RECORD, binary, 0.45, 0.55),
            ("damage inside a stored deflate block", overwrite(plain, plain_at + 100_000) + END_RECORD,
             text[:200_000], 0.99, 0),
            # Sizes hit that run past the file's end: the entry seems cut, but
            # the records after it are no part of it.
            ("stored, sizes hit, running on into the next entry",
             local_entry(b"s.txt", text[:50_000], sizes=(3_000_000, 3_000_000)) + deflated + END_RECORD,
             text[:50_000], 0.99, 100),
        ]
        for what, image, original, least_right, most_missing in cases:
            with self.subTest(what):
                nrvfix.shutil.rmtree(self.path("out"), ignore_errors=True)
                [entry] = [e for e in self.salvage(image) if not e["ok"]]
                self.assertIn("partial", entry)
                self.assertEqual(entry["partial"]["path"], self.path("out", entry["name"]))
                counts = self.check_against(entry["partial"], original)
                self.assertGreaterEqual(counts["right"], least_right * len(original), counts)
                self.assertLessEqual(counts["-"], most_missing * len(original) + 1, counts)
                if what in ("stored, one byte flipped", "damage inside a stored deflate block"):
                    # Nothing tells where in the data the damage lies: all of it comes back, unproved.
                    self.assertEqual((counts["+"], counts["*"], counts["-"]), (0, len(original), 0))
                    self.assertGreaterEqual(counts["right"], len(original) - 1024)

    def test_kept_entries_and_unreadable_ones_get_no_file(self):
        good = local_entry(b"good.txt", b"hello")
        encrypted = bytearray(local_entry(b"e.txt", b"secret-data-here"))
        encrypted[6] = 1  # bit 0: encrypted
        cut_in_name = local_entry(b"cut-in-its-name.txt", b"data")[:35]
        entries = self.salvage(good + bytes(encrypted[:-3]) + cut_in_name)
        self.assertEqual([e["name"] for e in entries if "partial" in e], [])
        self.assertEqual(sorted(os.listdir(self.path("out"))), [])

    def test_names_stay_inside_the_folder(self):
        outside = self.path("outside")
        os.mkdir(outside)
        os.mkdir(self.path("out"))
        os.symlink(outside, self.path("out", "link"))
        self.write("out/taken.txt", b"earlier")
        names = [b"../../escape.txt", b"/abs/olute.txt", b"link/through.txt", b"taken.txt", b"a/./../b.txt",
                 b"tab\there.txt", b"", b"dir/", b"x/" * 40 + b"deep.txt"]
        image = b"".join(local_entry(n, b"content of %d" % i, crc=1) for i, n in enumerate(names)) + END_RECORD
        entries = self.salvage(image)
        paths = [e["partial"]["path"] for e in entries if "partial" in e]
        self.assertEqual(len(paths), len(names))
        root = os.path.realpath(self.path("out")) + os.sep
        for path in paths:
            self.assertTrue(os.path.realpath(path).startswith(root), path)
            self.assertFalse(os.path.islink(path))
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(self.read("out/taken.txt"), b"earlier")
        self.assertIn(self.path("out", "escape.txt"), paths)
        self.assertIn(self.path("out", "abs", "olute.txt"), paths)
        self.assertIn(self.path("out", "link~1", "through.txt"), paths)
        self.assertIn(self.path("out", "taken~1.txt"), paths)
        self.assertIn(self.path("out", "tab_here.txt"), paths)

    def test_several_inputs_each_get_a_folder_of_their_own(self):
        damaged = local_entry(b"a.txt", b"payload", crc=1) + END_RECORD
        for folder in ("one", "two"):
            self.write(f"{folder}/x.zip", damaged)
        self.write("y.zip", damaged)
        status, out, err = self.run_fix("--json", "--partial", "out", "one/x.zip", "two/x.zip", "y.zip")
        self.assertEqual((status, err), (0, b""))
        paths = [e["partial"]["path"] for run in json_lines(out) for e in run["entries"]]
        self.assertEqual(paths, [self.path("out", "x.zip", "a.txt"), self.path("out", "x.zip~1", "a.txt"),
                                 self.path("out", "y.zip", "a.txt")])

    def test_refusals_of_the_folder(self):
        self.write("x.zip", local_entry(b"a.txt", b"payload") + END_RECORD)
        self.write("file", b"")
        cases = [
            (["--partial", "x.zip", "x.zip"], b"--partial 'x.zip' is one of the files to salvage"),
            (["--partial", "file", "x.zip"], b"--partial 'file' is not a folder"),
            (["--partial", "x_NRV.zip", "x.zip"], b"--partial 'x_NRV.zip' is where a new archive goes"),
            (["--partial", "no/such", "x.zip"], b"there is no folder '" + self.path("no").encode() + b"'"),
            (["--partial", "/dev/partial", "x.zip"], b"lies among the system's devices"),
            (["--partial=", "x.zip"], b"option '--partial' needs a folder"),
            (["x.zip", "--partial"], b"option '--partial' needs a folder"),
        ]
        if os.geteuid() != 0:  # the superuser writes anywhere
            os.mkdir(self.path("locked"), 0o500)
            cases.append((["--partial", "locked", "x.zip"], b"cannot write into"))
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = self.run_fix(*args)
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.path("x_NRV.zip")))
                self.assertFalse(os.path.exists("/dev/partial"))

    def test_hostile_headers_stop_at_the_bounds(self):
        cases = [
            # (what, image, the bound named on standard error)
            ("headers stating 4 GiB each", b"".join(
                struct.pack("<IHHHHHIIIHH", nrvfix.LOCAL_HEADER, 20, 0, DEFLATED, 0, 0, 1, 0xFFFFFFF0, 0xFFFFFFF0, 1, 0)
                + b"n" + raw_deflate(b"z" * 1000) for _ in range(300)), b"limit of bytes"),
            ("twelve thousand damaged entries", b"".join(local_entry(b"a", b"d", crc=1) for _ in range(12_000)),
             b"limit of entries"),
        ]
        for what, image, bound in cases:
            with self.subTest(what):
                nrvfix.shutil.rmtree(self.path("out"), ignore_errors=True)
                self.write("x.zip", image)
                status, out, err = self.run_fix("-q", "--partial", "out", "x.zip")
                self.assertEqual(status, 0)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertIn(bound, err)
                files, length = 0, 0
                for folder, _, names in os.walk(self.path("out")):
                    files += len(names)
                    length += sum(os.path.getsize(os.path.join(folder, n)) for n in names)
                self.assertLessEqual(files, 2 * 10_000)
                self.assertLessEqual(length, 8 * len(image) + (256 << 20))

    def test_a_run_without_the_option_is_unchanged_by_it(self):
        text = text_bytes(100_000)
        deflated, at = deflated_entry(b"d.txt", text)
        image = local_entry(b"a.txt", b"hello") + deflated[:at + 5000] + b"junk" + deflated + END_RECORD
        self.write("x.zip", image)
        outputs = []
        for extra in ([], ["--partial", "out"]):
            status, out, err = self.run_fix("--json", *extra, "x.zip")
            self.assertEqual((status, err), (0, b""))
            [run] = json_lines(out)
            for entry in run["entries"]:
                entry.pop("partial", None)
            for key in ("started", "finished"):
                run.pop(key)
            outputs.append((run, self.read("x_NRV.zip")))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(len(os.listdir(self.path("out"))), 2)  # the cut entry's file and its map


if __name__ == "__main__":
    nrvfix.main()
