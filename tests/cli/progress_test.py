#!/usr/bin/env python3
"""nrv-fix's progress line: shown on a terminal (a pseudo-terminal here) for a
run long enough to need it, with the file's name fitted to the terminal's
width, redrawn at most ten times a second, wiped when the run ends or is
interrupted, kept below the report when both share the terminal, and never
written anywhere else.

usage: progress_test.py PATH-TO-nrv-fix
"""
import os
import fcntl
import pty
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

import nrvfix
from nrvfix import END_RECORD, local_entry

# Long enough for progress to show on any machine: digesting 1 GiB alone
# takes well over the half second a run stays quiet. Sparse, so it costs no disk.
BIG = 1 << 30
PROGRESS = re.compile(rb"nrv-fix: ([^\r\n]*): (digest|scan|write) \d{1,3}%")
DRAW = re.compile(rb"\rnrv-fix: [^\r\n]*")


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

    def run_on_terminal(self, *args, report_too=False, columns=200, interrupt_after=None):
        """nrv-fix with standard error on a pseudo-terminal of so many columns,
        and standard output there too or in a file: (status, what the terminal
        got, the file's bytes, seconds the run took). With interrupt_after, a
        SIGINT goes to the program once the terminal has got that much."""
        master, terminal = pty.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        start = time.monotonic()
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
            if interrupt_after is not None and interrupt_after.search(shown):
                proc.send_signal(signal.SIGINT)
                interrupt_after = None
        os.close(master)
        status = proc.wait()
        return status, shown, self.read("stdout"), time.monotonic() - start

    def test_shown_on_a_terminal_and_wiped(self):
        status, shown, report, seconds = self.run_on_terminal(self.big)
        self.assertEqual(status, 0)
        self.assertEqual(PROGRESS.search(shown).group(1), self.big.encode())
        self.assertEqual([line for line in screen(shown) if line], [], "nothing of it remains")
        self.assertEqual(untimed(report.decode().splitlines()), self.report, "the report alone")
        self.assertLessEqual(len(DRAW.findall(shown)), 10 * seconds + 1, "at most ten redraws a second")
        self.assertGreater(len(set(re.findall(rb"\d+%", shown))), 2, "the percent moves")

    def test_many_report_lines_do_not_redraw_it(self):
        # 20,000 entries, each a report line on the terminal, behind a long
        # stretch that keeps the run going.
        entries = b"".join(local_entry(b"f%05d" % i, b"x") for i in range(20000))
        with open(self.path("many.zip"), "wb") as f:
            f.write(entries)
            f.seek(BIG)
            f.write(END_RECORD)
        status, shown, _, seconds = self.run_on_terminal("many.zip", report_too=True)
        self.assertEqual(status, 0)
        self.assertEqual(shown.count(b"File is OK"), 20000)
        self.assertLessEqual(len(DRAW.findall(shown)), 10 * seconds + 1)
        self.assertEqual(screen(shown)[-1], "")

    def test_names_fit_the_terminal(self):
        name = "a folder with a long name/" * 4 + "caf\u00e9 \x1b[31mred.zip"
        os.makedirs(self.path(os.path.dirname(name)))
        os.symlink(self.big, self.path(name))
        status, shown, _, _ = self.run_on_terminal(name, columns=60)
        self.assertEqual(status, 0)
        draws = DRAW.findall(shown)
        self.assertTrue(draws)
        for draw in draws:
            text = draw.decode()[1:].rstrip()
            self.assertLessEqual(len(text), 59, text)
            self.assertRegex(text, r"^nrv-fix: \.\.\..*caf\u00e9 \?\[31mred\.zip: \w+ \d+%$")

    def test_wiped_when_interrupted(self):
        earlier = local_entry(b"old.txt", b"an earlier salvage")
        with open(self.path("big_NRV.zip"), "wb") as f:
            f.write(earlier)
        os.symlink(self.big, self.path("big.zip"))
        status, shown, _, _ = self.run_on_terminal("big.zip", interrupt_after=PROGRESS)
        self.assertEqual(status, -signal.SIGINT)
        self.assertEqual([line for line in screen(shown) if line], [], "nothing of it remains")
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.zip", "big_NRV.zip", "stdout"])
        self.assertEqual(self.read("big_NRV.zip"), earlier)

    def test_stays_below_the_report_on_the_same_terminal(self):
        status, shown, _, _ = self.run_on_terminal(self.big, report_too=True)
        self.assertEqual(status, 0)
        self.assertRegex(shown, PROGRESS)
        lines = screen(shown)  # the terminal turned each line feed into CR LF
        self.assertEqual(lines[-1], "", "the cursor ends on a fresh line")
        self.assertEqual(untimed(lines[:-1]), self.report)

    def test_never_when_not_wanted(self):
        for args in (["--quiet"], ["--json"]):
            with self.subTest(args[0]):
                status, shown, _, _ = self.run_on_terminal(*args, self.big)
                self.assertEqual((status, shown), (0, b""))


if __name__ == "__main__":
    nrvfix.main()
