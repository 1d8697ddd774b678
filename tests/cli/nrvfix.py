"""Helpers of the nrv-fix tests: the program under test, scratch folders, and
tiny builders of ZIP local entries (header, name, data, data descriptor)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PROGRAM = None  # the nrv-fix under test, from the command line
ARGS = {}       # the test's further arguments, by name

LOCAL_HEADER = 0x04034B50
DATA_DESCRIPTOR = 0x08074B50
BIT3 = 0x0008  # sizes and CRC in a data descriptor after the data

# An empty end of central directory record, as real archives end: a data
# descriptor counts only with more bytes behind it.
END_RECORD = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)


def local_entry(name, data, flags=0, crc=None, sizes=None, descriptor_sizes=None):
    """A stored entry's local header, name and data, and with BIT3 a data
    descriptor. crc is the data's CRC-32 unless given. sizes (compressed,
    uncompressed) go into the header instead of the data's length;
    descriptor_sizes likewise into the descriptor."""
    size = len(data)
    crc = zlib.crc32(data) if crc is None else crc
    header_sizes = (0, 0) if flags & BIT3 else (sizes or (size, size))
    entry = struct.pack("<IHHHHHIIIHH", LOCAL_HEADER, 20, flags, 0, 0x6000, 0x5A21,
                        0 if flags & BIT3 else crc, *header_sizes, len(name), 0)
    entry += name + data
    if flags & BIT3:
        entry += struct.pack("<IIII", DATA_DESCRIPTOR, crc, *(descriptor_sizes or (size, size)))
    return entry


def truncated_header(name_length, bytes_after):
    """A local header that promises a name of name_length bytes with only
    bytes_after bytes left behind it."""
    return struct.pack("<IHHHHHIIIHH", LOCAL_HEADER, 20, 0, 0, 0x6000, 0x5A21, 0, 5, 5, name_length, 0) + \
        b"x" * bytes_after


class ScratchTest(unittest.TestCase):
    """Each test in a fresh folder, removed afterwards even where it was made
    immutable."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nrv-cli-")

    def tearDown(self):
        subprocess.run(["chattr", "-R", "-i", self.dir], capture_output=True)
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_fix(self, *args, cwd=None, env=None):
        """nrv-fix with args in the scratch folder: (status, stdout, stderr) as bytes."""
        r = subprocess.run([PROGRAM, *args], cwd=cwd or self.dir, env=env, capture_output=True, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout, r.stderr


def main(*names):
    """Runs the tests of the calling module: usage: TEST.py PATH-TO-nrv-fix
    [one argument for each of names]."""
    global PROGRAM
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    for name in names:
        ARGS[name] = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)
