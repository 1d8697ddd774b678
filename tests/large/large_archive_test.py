#!/usr/bin/env python3
"""nrv-fix on a damaged archive of about 4.6 GiB, whose last local parts lie
past 4 GiB: the input is mapped, positions are 64-bit and the new archive
needs ZIP64 fields. Every intact entry must come back and pass `unzip -t` and
Python's zipfile (CRC checked), and the program's anonymous memory must stay
small (the input is mapped, never copied).

The archive is made here from generated data (a sparse file), in the
temporary folder, and removed afterwards. Skipped (exit 77) where less than 12 GiB of disk is free.

usage: large_archive_test.py PATH-TO-nrv-fix
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

SKIP = 77
GiB = 1 << 30
BLOCK = 16 << 20          # the stored entries' size
HEAD = 4096               # of which this much is written, the rest a hole
BIG_ENTRIES = 294         # 294 x 16 MiB = 4.59 GiB
ANON_LIMIT_KIB = 128 << 10


def local_entry(name, data_crc, data_size, method=0, head=b""):
    """A local file header with its name and the first bytes of its data."""
    encoded = name.encode()
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x5A21, data_crc, data_size if method == 0
                       else len(head), data_size, len(encoded), 0) + encoded + head


def make_archive(path):
    """An archive whose central directory is lost, with its entries' names in
    order and those damaged on purpose. The big stored entries begin with
    bytes of their own and go on in zeros, left as holes in a sparse file, so
    the archive costs little to write."""
    zeros = bytes(BLOCK - HEAD)
    names, damaged, offsets = [], [], {}
    with open(path, "w+b") as f:
        for i in range(BIG_ENTRIES):
            name = "data/part-%03d.bin" % i
            head = os.urandom(HEAD)
            offsets[name] = f.tell()
            f.write(local_entry(name, zlib.crc32(zeros, zlib.crc32(head)), BLOCK, head=head))
            f.seek(BLOCK - HEAD, os.SEEK_CUR)
            names.append(name)
            if i % 50 == 0:  # small deflated entries between the big ones
                small = "notes/%03d.txt" % i
                text = (("note %d\n" % i) * 1000).encode()
                packer = zlib.compressobj(9, zlib.DEFLATED, -15)
                packed = packer.compress(text) + packer.flush()
                offsets[small] = f.tell()
                f.write(local_entry(small, zlib.crc32(text), len(text), method=8, head=packed))
                names.append(small)
        f.truncate(f.tell())  # the last entry's zeros
        # Damage: two entries get a byte of their data changed, one before 4 GiB
        # and one past it, so that only their CRC tells.
        for target in (2 * GiB, 4 * GiB + 100 * (1 << 20)):
            name = min((n for n in names if offsets[n] >= target), key=lambda n: offsets[n])
            f.seek(offsets[name] + 30 + len(name) + 5)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x55]))
            damaged.append(name)
    assert max(offsets.values()) > 4 * GiB, "the last local parts must lie past 4 GiB"
    return names, damaged


def peak_anon_kib(pid, stop, result):
    peak = 0
    while not stop.is_set():
        try:
            with open("/proc/%d/status" % pid) as status:
                for line in status:
                    if line.startswith("RssAnon:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            break
        time.sleep(0.02)
    result.append(peak)


def main():
    nrv_fix = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="nrv-large-")
    try:
        free = shutil.disk_usage(folder).free
        if free < 12 * GiB:
            print("SKIPPED: %.1f GiB free in %s, the test needs 12 GiB" % (free / GiB, folder))
            return SKIP
        source = os.path.join(folder, "big.zip")
        names, damaged = make_archive(source)
        print("input: %d bytes, %d entries, %d damaged" % (os.path.getsize(source), len(names), len(damaged)))

        run = subprocess.Popen([nrv_fix, source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stop, peak = threading.Event(), []
        watcher = threading.Thread(target=peak_anon_kib, args=(run.pid, stop, peak))
        watcher.start()
        out, err = run.communicate()
        stop.set()
        watcher.join()
        report = out.decode("latin-1").splitlines()
        assert run.returncode == 0, err.decode()
        expected_ok = len(names) - len(damaged)
        assert "%d of %d files were found OK" % (expected_ok, len(names)) in report, report[-12:]
        print("peak anonymous memory: %d KiB" % peak[0])
        assert peak[0] < ANON_LIMIT_KIB, "anonymous memory peaked at %d KiB" % peak[0]

        fixed = os.path.join(folder, "big_NRV.zip")
        os.remove(source)  # room for the readers
        subprocess.run(["unzip", "-tqq", fixed], check=True)
        with zipfile.ZipFile(fixed) as archive:
            kept = [i.filename for i in archive.infolist()]
            assert kept == [n for n in names if n not in damaged], "entries differ"
            assert max(i.header_offset for i in archive.infolist()) > 4 * GiB
            for info in archive.infolist():
                crc = 0
                with archive.open(info) as entry:  # zipfile checks the CRC at the end
                    while chunk := entry.read(1 << 22):
                        crc = zlib.crc32(chunk, crc)
                assert crc == info.CRC, info.filename
        print("ok: %d entries salvaged and read back with their CRC" % len(kept))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
