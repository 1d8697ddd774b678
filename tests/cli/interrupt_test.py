#!/usr/bin/env python3
"""nrv-fix told to stop at several points of a run (SIGINT, SIGTERM, SIGHUP,
SIGPIPE): it ends by the signal, an earlier good archive of the same name is
left exactly as it was, and no temporary file remains beside it.

usage: interrupt_test.py PATH-TO-nrv-fix
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile

import nrvfix
from nrvfix import END_RECORD, local_entry

GiB = 1 << 30


def mapped(pid, path):
    with open("/proc/%d/maps" % pid) as f:
        return path in f.read()


def output_written(pid, folder, at_least):
    """Whether the process holds a new file in folder (the archive not yet in
    place: it has no name, or a hidden one) with at least so many bytes in it."""
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith(folder + "/") and ("(deleted)" in target or ".nrv-" in target):
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                position = int(info.readline().split()[1])
            if position >= at_least:
                return True
    return False


class Interrupt(nrvfix.ScratchTest):
    @classmethod
    def setUpClass(cls):
        # 64 MiB of entries to write, then a long stretch without headers:
        # a run of a few seconds, most of it the input's digest.
        cls.shared = tempfile.mkdtemp(prefix="nrv-interrupt-")
        cls.big = os.path.join(cls.shared, "big.zip")
        with open(cls.big, "wb") as f:
            for i in range(8):
                f.write(local_entry(b"part%d.bin" % i, os.urandom(8 << 20)))
            f.seek(GiB)
            f.write(END_RECORD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared)

    def setUp(self):
        super().setUp()
        os.symlink(self.big, self.path("big.zip"))
        self.earlier = local_entry(b"earlier.txt", b"a good salvage of an earlier day") + END_RECORD
        self.write("big_NRV.zip", self.earlier)

    def run_until(self, point, sig, *args):
        """Starts nrv-fix on big.zip, waits until point(pid) holds, sends sig;
        returns the exit status."""
        proc = subprocess.Popen([nrvfix.PROGRAM, *args, "big.zip"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60  # a guard against a hang, not a measure of speed
        try:
            while not point(proc.pid):
                self.assertIsNone(proc.poll(), "the run ended before the point was reached")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
        except (FileNotFoundError, ProcessLookupError):
            self.fail("the run ended before the point was reached")
        proc.send_signal(sig)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(err, b"", "nothing to say: the signal says it")
        return proc.returncode

    def test_stopped_anywhere_before_the_archive_is_in_place(self):
        folder = os.path.realpath(self.dir)
        points = [
            ("once the input is mapped", lambda pid: mapped(pid, self.big)),
            ("with the new archive begun", lambda pid: output_written(pid, folder, 1)),
            ("with most of the new archive written", lambda pid: output_written(pid, folder, 48 << 20)),
        ]
        for what, point in points:
            for sig in (signal.SIGINT, signal.SIGTERM):
                for judge in ("--deep", "--structural"):
                    with self.subTest(what=what, signal=sig.name, judge=judge):
                        self.assertEqual(self.run_until(point, sig, judge), -sig)
                        self.assertEqual(sorted(os.listdir(self.dir)), ["big.zip", "big_NRV.zip"])
                        self.assertEqual(self.read("big_NRV.zip"), self.earlier)

    def test_every_signal_that_ends_it(self):
        for sig in (signal.SIGHUP, signal.SIGPIPE):
            with self.subTest(sig.name):
                self.assertEqual(self.run_until(lambda pid: mapped(pid, self.big), sig), -sig)
                self.assertEqual(sorted(os.listdir(self.dir)), ["big.zip", "big_NRV.zip"])
                self.assertEqual(self.read("big_NRV.zip"), self.earlier)

    def test_a_run_left_alone_replaces_the_earlier_archive(self):
        status, _, err = self.run_fix("-q", "big.zip")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(len(zipfile.ZipFile(self.path("big_NRV.zip")).namelist()), 8)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.zip", "big_NRV.zip"])


if __name__ == "__main__":
    nrvfix.main()
