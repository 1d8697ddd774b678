#!/usr/bin/env python3
"""nrv-fix -o/--output and -q/--quiet: where the new archive goes, what the
report says about it, and what stays off the console.

usage: options_test.py PATH-TO-nrv-fix
"""
import os
import subprocess
import zipfile

import nrvfix
from nrvfix import BIT3, END_RECORD, local_entry

ARCHIVE = local_entry(b"a.txt", b"hello") + local_entry(b"b.txt", b"world", flags=BIT3) + END_RECORD


def fixed_name_lines(report):
    return [line for line in report.decode().splitlines() if line.startswith("Fixed file name: ")]


class Output(nrvfix.ScratchTest):
    def setUp(self):
        super().setUp()
        self.write("in/x.zip", ARCHIVE)
        self.write("in2/x.zip", local_entry(b"c.txt", b"more") + ARCHIVE)
        self.write("in/y.exe", b"MZ" + b"\x90" * 100 + ARCHIVE)
        os.makedirs(self.path("out"))
        # What the default runs write beside the inputs: every -o run must write the same bytes.
        self.usual = {}
        for name, input in (("x", "in/x.zip"), ("y", "in/y.exe")):
            status, _, err = self.run_fix(input)
            self.assertEqual(status, 0, err)
            fixed = "in/%s_NRV.zip" % name
            self.usual[name] = self.read(fixed)
            self.assertEqual(zipfile.ZipFile(self.path(fixed)).namelist(), ["a.txt", "b.txt"])
            os.remove(self.path(fixed))

    def test_where_the_archive_goes(self):
        cases = [
            # (what, arguments, archives written in order: path -> the default run whose bytes it holds)
            ("a folder takes the usual name", ["-o", "out", "in/x.zip"], {"out/x_NRV.zip": "x"}),
            ("a folder with a trailing slash", ["--output", "out/", "in/x.zip"], {"out/x_NRV.zip": "x"}),
            ("any other path is the name", ["-o", "out/saved.zip", "in/x.zip"], {"out/saved.zip": "x"}),
            ("--output=PATH", ["--output=out/saved.zip", "in/x.zip"], {"out/saved.zip": "x"}),
            ("-oPATH", ["-oout/saved.zip", "in/x.zip"], {"out/saved.zip": "x"}),
            ("a name without an extension is kept", ["-o", "out/saved", "in/x.zip"], {"out/saved": "x"}),
            ("several files into a folder", ["-o", "out", "in/x.zip", "in/y.exe"],
             {"out/x_NRV.zip": "x", "out/y_NRV.zip": "y"}),
            ("the option after the files", ["in/x.zip", "-o", "out"], {"out/x_NRV.zip": "x"}),
        ]
        for what, args, written in cases:
            with self.subTest(what):
                for name in os.listdir(self.path("out")):
                    os.remove(self.path("out", name))
                status, out, err = self.run_fix(*args)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(os.path.basename(p) for p in written))
                self.assertEqual(sorted(os.listdir(self.path("in"))), ["x.zip", "y.exe"], "nothing beside the inputs")
                for path, usual in written.items():
                    self.assertEqual(self.read(path), self.usual[usual], path)
                # Each run's report names the full path twice.
                self.assertEqual(fixed_name_lines(out),
                                 ["Fixed file name: " + self.path(p) for p in written for _ in range(2)])

    def test_paths_that_cannot_serve(self):
        cases = [
            # (what, arguments, exit status, standard error begins with)
            ("a name with several files", ["-o", "out/saved.zip", "in/x.zip", "in/y.exe"], 2,
             "nrv-fix: with more than one FILE, 'out/saved.zip' must be a folder\n"),
            ("two inputs salvaged into one name", ["-o", "out", "in/x.zip", "in2/x.zip"], 2,
             "nrv-fix: '%s' and '%s' would both be salvaged into '%s'\n" % (
                 self.path("in/x.zip"), self.path("in2/x.zip"), self.path("out/x_NRV.zip"))),
            ("-o without its path", ["in/x.zip", "-o"], 2, "nrv-fix: option '--output' needs a path\n"),
            ("an empty path", ["-o", "", "in/x.zip"], 2, "nrv-fix: option '--output' needs a path\n"),
            ("a folder that does not exist", ["-o", "missing/saved.zip", "in/x.zip"], 2,
             "nrv-fix: there is no folder '%s'\n" % self.path("missing")),
            ("a folder, with its slash, that does not exist", ["-o", "missing/", "in/x.zip"], 2,
             "nrv-fix: there is no folder 'missing/'\n"),
            ("the input itself", ["-o", "in/x.zip", "in/x.zip"], 2,
             "nrv-fix: '%s' is the input; the new archive needs a name of its own\n" % self.path("in/x.zip")),
            ("a link to the input", ["-o", "in/link.zip", "in/x.zip"], 2,
             "nrv-fix: '%s' is the input; the new archive needs a name of its own\n" % self.path("in/link.zip")),
            ("a device", ["-o", "/dev/null", "in/x.zip"], 2,
             "nrv-fix: '/dev/null' is neither a folder nor a regular file\n"),
        ]
        os.link(self.path("in/x.zip"), self.path("in/link.zip"))
        for what, args, status, err_start in cases:
            with self.subTest(what):
                got_status, out, err = self.run_fix(*args)
                self.assertEqual(got_status, status)
                self.assertTrue(err.decode().startswith(err_start), err)
                if status == 2:
                    self.assertEqual(out, b"", "a usage error salvages nothing")
                self.assertEqual(os.listdir(self.path("out")), [])
                self.assertEqual(sorted(os.listdir(self.path("in"))), ["link.zip", "x.zip", "y.exe"])
                self.assertEqual(self.read("in/x.zip"), ARCHIVE, "the input is never touched")

    def test_salvages_from_a_folder_that_cannot_be_written(self):
        os.chmod(self.path("in"), 0o555)
        subprocess.run(["chattr", "+i", self.path("in")], capture_output=True)  # refuses root too
        status, _, err = self.run_fix("in/x.zip")
        self.assertEqual(status, 1)
        self.assertIn(b"Cannot create file", err)
        status, _, err = self.run_fix("-o", "out", "in/x.zip")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.read("out/x_NRV.zip"), self.usual["x"])


class Usage(nrvfix.ScratchTest):
    def test_how_options_are_read(self):
        self.write("x.zip", ARCHIVE)
        os.makedirs(self.path("out"))
        cases = [
            # (what, arguments, exit status, standard error)
            ("short options together", ["-qo", "out", "x.zip"], 0, b""),
            ("a long option shortened", ["--qui", "--out", "out", "x.zip"], 0, b""),
            ("a value for an option that takes none", ["--json=yes", "x.zip"], 2,
             b"nrv-fix: option '--json' takes no value\n"),
            ("an unknown short option among others", ["-qz", "x.zip"], 2, b"nrv-fix: unknown option '-z'\n"),
            ("--log without its file", ["x.zip", "--log="], 2, b"nrv-fix: option '--log' needs a file name\n"),
        ]
        for what, args, status, err in cases:
            with self.subTest(what):
                got_status, out, got_err = self.run_fix(*args)
                self.assertEqual((got_status, got_err.split(b"\n")[0] + b"\n" if got_err else b""), (status, err))
                self.assertEqual(out, b"")
                self.assertEqual(os.listdir(self.path("out")), ["x_NRV.zip"] if status == 0 else [])
                for name in os.listdir(self.path("out")):
                    os.remove(self.path("out", name))


class Quiet(nrvfix.ScratchTest):
    def test_no_report_failures_still_shown(self):
        self.write("x.zip", ARCHIVE)
        cases = [
            # (what, arguments, exit status, standard error)
            ("one good run", ["-q", "x.zip"], 0, b""),
            ("--quiet", ["--quiet", "x.zip"], 0, b""),
            ("a missing file, then a good one", ["-q", "missing.zip", "x.zip"], 1,
             b'nrv-fix: Cannot open file "%s". No such file or directory.\n' % self.path("missing.zip").encode()),
            ("a log that cannot be written", ["-q", "x.zip", "--log", "/dev/full"], 1,
             b'nrv-fix: Cannot write file "/dev/full". No space left on device.\n'),
        ]
        for what, args, status, err in cases:
            with self.subTest(what):
                if os.path.exists(self.path("x_NRV.zip")):
                    os.remove(self.path("x_NRV.zip"))
                self.assertEqual(self.run_fix(*args), (status, b"", err))
                self.assertEqual(zipfile.ZipFile(self.path("x_NRV.zip")).namelist(), ["a.txt", "b.txt"])

    def test_the_log_is_still_saved(self):
        self.write("x.zip", ARCHIVE)
        _, report, _ = self.run_fix("x.zip")
        self.assertEqual(self.run_fix("-q", "x.zip", "--log", "saved.log"), (0, b"", b""))
        saved = self.read("saved.log").split(b"\r\n")
        printed = report.split(b"\n")
        self.assertEqual(len(saved), len(printed))
        # All but the two lines that tell the time.
        self.assertEqual([l for i, l in enumerate(saved) if i not in (0, len(saved) - 5)],
                         [l for i, l in enumerate(printed) if i not in (0, len(printed) - 5)])


if __name__ == "__main__":
    nrvfix.main()
