#!/usr/bin/env python3
"""nrv-fix --json: one JSON object per file, one a line, read back with
Python's json; every reason code made by a fixture that fails exactly that
check; names as the header holds them, also when they failed a check or are
not UTF-8; the facts of failed runs; a report that stays in proportion to
its input however its headers overlap.

usage: json_test.py PATH-TO-nrv-fix
"""
import datetime
import hashlib
import json
import os
import re
import zipfile

import nrvfix
from nrvfix import BIT3, END_RECORD, local_entry, truncated_header

GOOD = local_entry(b"a.txt", b"hello")


def json_lines(out):
    """Each line of standard output read as JSON; the output must end with a line break."""
    text = out.decode("utf-8")
    assert text.endswith("\n"), text
    return [json.loads(line) for line in text.splitlines()]


def entries(run):
    return [(e["name"], e["offset"], e["ok"], e["reason"]) for e in run["entries"]]


def name_bytes(entry):
    """The name's bytes as the entry gives them: from name_hex where there is one."""
    return bytes.fromhex(entry["name_hex"]) if "name_hex" in entry else entry["name"].encode()


class Json(nrvfix.ScratchTest):
    def test_each_reason_from_a_fixture_that_fails_exactly_its_check(self):
        n = len(GOOD)
        cases = [
            # (reason, the damaged entry after an intact one and before the end record, the name bytes
            #  reported, whether the name failed a check)
            ("name-missing", local_entry(b"", b"data"), b"", True),
            ("name-too-long", local_entry(b"n" * 81, b"data"), b"n" * 81, True),
            ("name-outside", truncated_header(50, 10), b"x" * 10 + END_RECORD, True),
            ("name-control", local_entry(b"tab\there.txt", b"data"), b"tab\there.txt", True),
            ("no-descriptor", local_entry(b"d.txt", b"data", flags=BIT3)[:-16], b"d.txt", False),
            ("descriptor-misplaced", local_entry(b"d.txt", b"data", flags=BIT3, descriptor_sizes=(3, 3)), b"d.txt",
             False),
            ("data-outside", local_entry(b"d.txt", b"data", sizes=(1000, 1000)), b"d.txt", False),
            ("sizes-implausible", local_entry(b"d.txt", b"data", sizes=(4, 3)), b"d.txt", False),
        ]
        for reason, damaged, name, failed in cases:
            with self.subTest(reason):
                self.write("x.zip", GOOD + damaged + END_RECORD)
                status, out, err = self.run_fix("--structural", "--json", "x.zip")
                self.assertEqual((status, err), (0, b""))
                [run] = json_lines(out)
                good, bad = run["entries"]
                self.assertEqual((good["name"], good["offset"], good["ok"], good["reason"]), ("a.txt", 0, True, None))
                self.assertNotIn("name_hex", good)
                self.assertEqual((bad["offset"], bad["ok"], bad["reason"]), (n, False, reason))
                self.assertEqual(bytes.fromhex(bad["name_hex"]) if failed else bad["name"].encode(), name)
                self.assertEqual("name_hex" in bad, failed, "both name and name_hex when the name failed")
                self.assertEqual(bad["name"], name.decode("utf-8", "replace"))
                self.assertEqual((run["found"], run["found_ok"]), (2, 1))
                self.assertEqual([e["proved"] for e in run["entries"]], [False, False])
                self.assertEqual(zipfile.ZipFile(self.path("x_NRV.zip")).namelist(), ["a.txt"])

    def test_entries_are_proved_by_default(self):
        self.write("x.zip", GOOD + local_entry(b"b.txt", b"world", crc=0) + END_RECORD)
        status, out, err = self.run_fix("--json", "x.zip")
        self.assertEqual((status, err), (0, b""))
        [run] = json_lines(out)
        self.assertEqual([(e["name"], e["ok"], e["proved"]) for e in run["entries"]],
                         [("a.txt", True, True), ("b.txt", False, True)])
        self.assertEqual(run["entries"][1]["reason"], "crc-mismatch")
        self.assertEqual(json_lines(self.run_fix("--deep", "--json", "x.zip")[1])[0]["entries"], run["entries"])

    def test_overlapping_names_keep_the_report_in_proportion(self):
        # A header every 4 bytes, each naming the 1,027 bytes after it (the
        # name length field reads 03 04): whole names would make about 100 MB
        # of JSON of this 64 KiB file, and a 16 MiB one would make 6 TB.
        data = b"PK\3\4" * (1 << 14)
        length = 0x0403
        self.write("x.zip", data)
        for judge in ("--structural", "--deep"):
            with self.subTest(judge):
                status, out, err = self.run_fix(judge, "--json", "x.zip")
                self.assertEqual((status, err), (0, b""))
                # Whole names up to the image's size and 1 MiB, then 32 bytes
                # of each, every byte at most 8 characters (\u0003 and hex).
                self.assertLess(len(out), 8 * (len(data) + (1 << 20)) + len(data) // 4 * (8 * 32 + 160))
                [run] = json_lines(out)
                self.assertEqual(run["found"], len(data) // 4 - 7)  # the last ones lack room for a header
                whole = [e for e in run["entries"] if not e.get("name_truncated")]
                cut = [e for e in run["entries"] if e.get("name_truncated")]
                self.assertGreater(len(whole), 0)
                self.assertGreater(len(cut), len(whole))
                for e in cut[:100]:
                    self.assertEqual(name_bytes(e), data[e["offset"] + 30:e["offset"] + 30 + 32])
                for e in whole[:100]:
                    self.assertEqual(name_bytes(e), data[e["offset"] + 30:e["offset"] + 30 + length])

    def test_a_finished_run_tells_its_facts(self):
        stub = b"MZ" + b"\x90" * 98
        data = stub + GOOD + local_entry(b"b.txt", b"world", flags=BIT3) + END_RECORD
        self.write("setup.exe", data)
        # A time zone with half hours shows the offset's minutes.
        status, out, err = self.run_fix("--json", "setup.exe", env=dict(os.environ, TZ="XST-5:30"))
        self.assertEqual((status, err), (0, b""))
        [run] = json_lines(out)
        # The entries come as they are found; what the run learns by its end, after them.
        self.assertEqual(list(run), ["input", "output", "started", "entries", "input_md5", "input_size",
                                     "output_md5", "output_size", "finished", "found", "found_ok", "error"])
        archive = self.read("setup_NRV.zip")
        self.assertEqual(run["input"], self.path("setup.exe"))
        self.assertEqual(run["input_md5"], hashlib.md5(data).hexdigest().upper())
        self.assertEqual(run["input_size"], len(data))
        self.assertEqual(run["output"], self.path("setup_NRV.zip"))
        self.assertEqual(run["output_md5"], hashlib.md5(archive).hexdigest().upper())
        self.assertEqual(run["output_size"], len(archive))
        self.assertEqual((run["found"], run["found_ok"], run["error"]), (2, 2, None))
        self.assertEqual(entries(run), [("a.txt", 100, True, None), ("b.txt", 100 + len(GOOD), True, None)])
        for key in ("started", "finished"):
            self.assertRegex(run[key], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30$")
            stamp = datetime.datetime.fromisoformat(run[key])
            self.assertLess(abs(stamp - datetime.datetime.now(datetime.timezone.utc)), datetime.timedelta(hours=1))
        self.assertEqual(json_lines(self.run_fix("--json", "setup.exe", env=dict(os.environ, TZ="YST3"))[1])[0]
                         ["started"][-6:], "-03:00")

    def test_names_that_are_not_utf8(self):
        latin1 = b"caf\xe9.txt"
        utf8 = "café.txt".encode()
        self.write(os.fsdecode(b"d\xff.zip"), local_entry(latin1, b"one") + local_entry(utf8, b"two"))
        status, out, err = self.run_fix("--json", os.fsdecode(b"d\xff.zip"))
        self.assertEqual((status, err), (0, b""))
        [run] = json_lines(out)
        first, second = run["entries"]
        self.assertEqual((first["name"], first["name_hex"]), ("caf\ufffd.txt", latin1.hex()))
        self.assertEqual(second["name"], "café.txt")
        self.assertNotIn("name_hex", second)
        self.assertEqual(run["input_hex"], os.fsencode(self.path(os.fsdecode(b"d\xff.zip"))).hex())
        self.assertEqual(run["output_hex"], os.fsencode(self.path(os.fsdecode(b"d\xff_NRV.zip"))).hex())
        self.assertEqual(zipfile.ZipFile(self.path(os.fsdecode(b"d\xff_NRV.zip"))).namelist(),
                         [latin1.decode("cp437"), utf8.decode("cp437")])  # names without the UTF-8 flag

    def test_failed_runs_tell_their_error(self):
        self.write("x.zip", GOOD)
        os.mkdir(self.path("x_NRV.zip"))
        cases = [
            # (what, arguments, error, what the run had learnt: input md5, output md5)
            ("a missing file", ["missing.zip"],
             'Cannot open file "%s". No such file or directory.' % self.path("missing.zip"), (False, False)),
            ("an output that cannot be created", ["x.zip"],
             'Cannot create file "%s". Is a directory.' % self.path("x_NRV.zip"), (True, False)),
        ]
        for what, args, error, known in cases:
            with self.subTest(what):
                status, out, err = self.run_fix("--json", *args)
                self.assertEqual(status, 1)
                self.assertEqual(err.decode(), "nrv-fix: " + error + "\n", "failures still go to standard error")
                [run] = json_lines(out)
                self.assertEqual(run["error"], error)
                self.assertEqual((run["input_md5"] is not None, run["output_md5"] is not None), known)
                self.assertEqual((run["input_size"] is not None, run["output_size"]), (known[0], None))
                self.assertEqual((run["finished"], run["found"], run["found_ok"], run["entries"]),
                                 (None, 0, 0, []))
                self.assertRegex(run["started"], r"^\d{4}-\d\d-\d\dT")

    def test_one_line_per_file_in_order(self):
        self.write("x.zip", GOOD)
        status, out, _ = self.run_fix("--json", "x.zip", "missing.zip", "x.zip")
        self.assertEqual(status, 1)
        runs = json_lines(out)
        self.assertEqual([(os.path.basename(r["input"]), r["error"] is None) for r in runs],
                         [("x.zip", True), ("missing.zip", False), ("x.zip", True)])
        self.assertFalse(re.search(rb"Archive test and fix", out), "no report beside the JSON")


if __name__ == "__main__":
    nrvfix.main()
