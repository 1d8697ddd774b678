#!/usr/bin/env python3
"""nrv-fix's progress line: shown on a terminal (a pseudo-terminal here) for a
run long enough to need it, wiped when the run ends, kept below the report
when both share the terminal, and never written anywhere else.

usage: progress_test.py PATH-TO-nrv-fix
"""
import os
import pty
import re
import shutil
import subprocess
import tempfile

import nrvfix
from nrvfix import END_RECORD, local_entry

# Long enough for progress to show on any machine: digesting 1 GiB alone
# takes well over the half second a run stays quiet. Sparse, so it costs no disk.
BIG = 1 << 30
PROGRESS = re.compile(rb"nrv-fix: (digest|scan|write) \d{1,3}%")


def screen(shown):
    """The lines a terminal shows after these bytes: carriage returns go back
    to the line's start and overwrite, line feeds go down."""
    lines, row, col = [[]], 0, 0
    for byte in shown.decode("utf-8", "replace"):
        if byte == "\r":
            col = 0
        elif byte == "\n":
            row += 1
            if row == len(lines):
                lines.append([])
        else:
            line = lines[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = byte
            col += 1
    return ["".join(line).rstrip() for line in lines]


def untimed(lines):
    """The report's lines without the start and end times."""
    return [line.split(":")[0] if i in (0, len(lines) - 4) else line for i, line in enumerate(lines)]


class Progress(nrvfix.ScratchTest):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="nrv-progress-")
        cls.big = os.path.join(cls.shared, "big.zip")
        entry = local_entry(b"a.txt", b"hello")
        with open(cls.big, "wb") as f:
            f.write(entry)  # an entry line early in the scan, another at its end
            f.seek(BIG - len(entry) - len(END_RECORD))
            f.write(entry + END_RECORD)
        # With standard error in a pipe: no progress, and the report to compare with.
        r = subprocess.run([nrvfix.PROGRAM, cls.big], capture_output=True, stdin=subprocess.DEVNULL)
        assert (r.returncode, r.stderr) == (0, b""), r
        cls.report = untimed(r.stdout.decode().splitlines())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared)

    def run_on_terminal(self, *args, report_too=False):
        """nrv-fix with standard error on a pseudo-terminal, and standard output
        there too or in a file: (status, what the terminal got, the file's bytes)."""
        master, terminal = pty.openpty()
        with open(self.path("stdout"), "wb") as out:
            proc = subprocess.Popen([nrvfix.PROGRAM, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=terminal if report_too else out, stderr=terminal)
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the program's side is closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        return proc.wait(), shown, self.read("stdout")

    def test_shown_on_a_terminal_and_wiped(self):
        status, shown, report = self.run_on_terminal(self.big)
        self.assertEqual(status, 0)
        self.assertRegex(shown, PROGRESS)
        self.assertEqual([line for line in screen(shown) if line], [], "nothing of it remains")
        self.assertEqual(untimed(report.decode().splitlines()), self.report, "the report alone")

    def test_stays_below_the_report_on_the_same_terminal(self):
        status, shown, _ = self.run_on_terminal(self.big, report_too=True)
        self.assertEqual(status, 0)
        self.assertRegex(shown, PROGRESS)
        lines = screen(shown)  # the terminal turned each line feed into CR LF
        self.assertEqual(lines[-1], "", "the cursor ends on a fresh line")
        self.assertEqual(untimed(lines[:-1]), self.report)

    def test_never_when_not_wanted(self):
        for args in (["--quiet"], ["--json"]):
            with self.subTest(args[0]):
                status, shown, _ = self.run_on_terminal(*args, self.big)
                self.assertEqual((status, shown), (0, b""))


if __name__ == "__main__":
    nrvfix.main()
