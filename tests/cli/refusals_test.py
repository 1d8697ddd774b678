#!/usr/bin/env python3
"""What nrv-fix refuses, each with its message and exit status: inputs that
are not regular files or have no folder of their own for their archive,
clashes of --log with the run's files, and standard streams that cannot be
written. Nothing is ever created beside a device. With NRV_PROGRAM set, the
window program's own output is checked too.

usage: refusals_test.py PATH-TO-nrv-fix
"""
import glob
import os
import subprocess

import nrvfix
from nrvfix import END_RECORD, local_entry

ARCHIVE = local_entry(b"a.txt", b"hello") + END_RECORD
TRY = b"Try 'nrv-fix --help' for more information.\n"


def usage(text):
    return b"nrv-fix: " + text.encode() + b"\n" + TRY


class Refusals(nrvfix.ScratchTest):
    def setUp(self):
        super().setUp()
        self.write("x.zip", ARCHIVE)
        self.write("x_NRV.zip", b"an earlier archive")
        os.mkfifo(self.path("pipe"))
        self.devices_before = sorted(glob.glob("/dev/*_NRV.zip"))

    def tearDown(self):
        self.assertEqual(sorted(glob.glob("/dev/*_NRV.zip")), self.devices_before, "nothing made among devices")
        super().tearDown()

    def run_with(self, args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        r = subprocess.run([nrvfix.PROGRAM, *args], cwd=self.dir, stdin=stdin, stdout=stdout, stderr=stderr,
                           timeout=60)
        return r.returncode, r.stdout, r.stderr

    def test_inputs_and_files_that_cannot_serve(self):
        x = self.path("x.zip")
        cases = [
            # (what, arguments, exit status, standard error)
            ("standard input without -o", ["-"], 2,
             usage("standard input has no folder for its new archive; name one with -o")),
            ("standard input twice", ["-o", ".", "-", "-"], 2, usage("standard input can be read only once")),
            ("a pipe without -o", ["pipe"], 2,
             usage("'%s' is a pipe, with no folder for its new archive; name one with -o" % self.path("pipe"))),
            ("a file named through /dev", ["/dev/stdin"], 2,
             usage("'/dev/stdin' lies among the system's devices; name a place for its new archive with -o")),
            ("a file named through /proc", ["/proc/self/fd/0"], 2,
             usage("'/proc/self/fd/0' lies among the system's devices; name a place for its new archive with -o")),
            ("-o onto a device", ["-o", "/dev/null", "x.zip"], 2,
             usage("'/dev/null' is neither a folder nor a regular file")),
            ("--log onto an input", ["--log", "x.zip", "x.zip"], 2,
             usage("--log 'x.zip' names an archive or a program (*.zip, *.exe), not a report")),
            ("--log onto an input of another name", ["--log", "x.log", "x.log"], 2,
             usage("--log 'x.log' is one of the files to salvage")),
            ("--log onto a new archive", ["--log", "out/x.log", "-o", "out/x.log", "x.zip"], 2,
             usage("--log 'out/x.log' is where a new archive goes")),
            ("a forgotten --log value", ["--log", "x.zip", "other.zip"], 2,
             usage("--log 'x.zip' names an archive or a program (*.zip, *.exe), not a report")),
            ("a device", ["/dev/null"], 1, b'nrv-fix: Cannot open file "/dev/null". Not a regular file.\n'),
            ("a device that never ends", ["/dev/zero"], 1, b'nrv-fix: Cannot open file "/dev/zero". Not a regular file.\n'),
            ("a folder", ["out"], 1, b'nrv-fix: Cannot open file "%s". Is a directory.\n' % self.path("out").encode()),
        ]
        os.makedirs(self.path("out"))
        self.write("x.log", ARCHIVE)
        for what, args, status, err in cases:
            with self.subTest(what):
                with open(x, "rb") as stdin:
                    got_status, out, got_err = self.run_with(args, stdin=stdin)
                self.assertEqual((got_status, got_err), (status, err))
                self.assertEqual(len(out.splitlines()), 3 if status == 1 else 0, "a usage error salvages nothing")
                self.assertEqual(os.listdir(self.path("out")), [])
                self.assertEqual(self.read("x_NRV.zip"), b"an earlier archive")
                self.assertEqual(self.read("x.log"), ARCHIVE)

    def test_standard_input_and_pipes_into_o(self):
        status, _, err = self.run_with(["-q", "x.zip"])
        self.assertEqual((status, err), (0, b""))
        usual = self.read("x_NRV.zip")
        os.makedirs(self.path("out"))
        with open(self.path("x.zip"), "rb") as stdin:  # a file: mapped as any other
            status, out, err = self.run_with(["-o", "out/from-stdin.zip", "-"], stdin=stdin)
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"Corrupted file name: -\nMD5: ", out)
        self.assertIn(b"File size: %d bytes\n" % len(ARCHIVE), out)
        self.assertEqual(self.read("out/from-stdin.zip"), usual)
        self.assertEqual(self.run_with(["-q", "-o", "out", "-"], stdin=subprocess.PIPE)[::2], (0, b""))
        self.assertEqual(self.read("out/stdin_NRV.zip"), b"", "nothing read: an empty archive")
        feeder = subprocess.Popen(["sh", "-c", 'cat x.zip > pipe'], cwd=self.dir)
        status, out, err = self.run_with(["-o", "out/from-pipe.zip", "pipe"])
        feeder.wait()
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.read("out/from-pipe.zip"), usual)
        self.assertIn(b"Corrupted file name: %s\n" % self.path("pipe").encode(), out)
        self.assertIn(b"File size: %d bytes\n" % len(ARCHIVE), out)

    def test_standard_streams_that_cannot_be_written(self):
        full = "No space left on device"
        cases = [
            # (what, arguments, which stream goes to /dev/full, exit status, standard error)
            ("the report", ["x.zip"], "stdout", 1, "nrv-fix: Cannot write to standard output. %s.\n" % full),
            ("the JSON report", ["--json", "x.zip"], "stdout", 1,
             "nrv-fix: Cannot write to standard output. %s.\n" % full),
            ("--help", ["--help"], "stdout", 1, "nrv-fix: Cannot write to standard output. %s.\n" % full),
            ("--version", ["--version"], "stdout", 1, "nrv-fix: Cannot write to standard output. %s.\n" % full),
            ("a quiet run writes nothing there", ["-q", "x.zip"], "stdout", 0, ""),
            ("a failure's message", ["missing.zip"], "stderr", 1, None),
            ("a usage error's message", ["--bogus"], "stderr", 2, None),
        ]
        for what, args, stream, status, err in cases:
            with self.subTest(what):
                self.write("x_NRV.zip", b"an earlier archive")
                with open("/dev/full", "wb") as full_device:
                    streams = {"stdout": full_device} if stream == "stdout" else {"stderr": full_device}
                    got = self.run_with(args, **streams)
                self.assertEqual(got[0], status)
                if err is not None:
                    self.assertEqual(got[2].decode(), err)
                if stream == "stdout" and status == 1 and args[-1] == "x.zip":
                    self.assertEqual(self.read("x_NRV.zip"), b"an earlier archive",
                                     "a report that cannot be written fails the run before the archive is replaced")

    def test_the_window_program_tells_when_its_text_cannot_be_written(self):
        nrv = os.environ.get("NRV_PROGRAM")
        if not nrv:
            self.skipTest("the window program is not built")
        for args in (["--help"], ["--version"]):
            with self.subTest(args[0]):
                with open("/dev/full", "wb") as full_device:
                    r = subprocess.run([nrv, *args], stdout=full_device, capture_output=False, stderr=subprocess.PIPE,
                                       timeout=60)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, b"nrv: Cannot write to standard output. No space left on device.\n"))


if __name__ == "__main__":
    nrvfix.main()
