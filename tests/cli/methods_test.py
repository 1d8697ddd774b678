#!/usr/bin/env python3
"""Entries of every method and encryption that real writers make, as a table:
7-Zip (Deflate, Deflate64, BZip2, LZMA, PPMd; ZipCrypto, AES-128, AES-256),
Info-ZIP's zip -P (from files and from a pipe), bsdtar's zipcrypt, aes128 and
aes256, Python's zipfile with bzip2 and lzma, and xz and zstd entries from a
small writer here (no installed archiver puts them in a ZIP). Each archive is
salvaged intact, cut short, with its central directory zeroed and with 1 KiB
overwritten inside one entry; with the password every intact entry is proved
and kept and the overwritten one left out, without it every intact entry is
kept (encrypted ones unproved), and a wrong password is its own verdict. Real
readers test every archive that should be sound: 7zz t, and bsdtar (which
reads WinZip AES from the local headers) for AES.

usage: methods_test.py PATH-TO-nrv-fix
"""
import io
import json
import lzma
import os
import random
import shutil
import struct
import subprocess
import zipfile
import zlib

import nrvfix

PASSWORD = "pass word 7"
OVERWRITTEN = 1024
# The methods that the deep judge decodes, by the names the JSON report gives.
DECODABLE = {"stored", "deflate", "deflate64", "bzip2", "lzma", "xz", "zstd"}


def source_files():
    """Text that compresses, random bytes that do not, a tiny file; each
    large enough to be overwritten in its middle."""
    rng = random.Random(20)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    text = " ".join(rng.choice(words) + str(rng.randrange(100)) for _ in range(6000)).encode()
    return {
        "a/text.txt": text,
        "a/random.bin": bytes(rng.getrandbits(8) for _ in range(12000)),
        "b/more.txt": text[::-1][:20000],
        "b/note.txt": b"nine byte",
    }


def have(tool):
    return shutil.which(tool) is not None


def bsdtar_knows(option):
    """Whether the installed libarchive takes this zip writer option."""
    probe = subprocess.run(["bsdtar", "--format", "zip", "--options", option, "--passphrase", "x", "-cf", "-",
                            "/dev/null"], capture_output=True)
    return probe.returncode == 0


def local_archive(files, method, compress):
    """An archive of entries that the installed archivers cannot write: its
    local headers, data and central directory by hand."""
    out, central = b"", b""
    for name, data in files.items():
        packed = compress(data)
        header = struct.pack("<HHHHHIIIHH", 63, 0, method, 0x6000, 0x5A21, zlib.crc32(data), len(packed),
                             len(data), len(name), 0)
        central += struct.pack("<IHH", 0x02014B50, 0x031E, 0) + header[2:] + \
            struct.pack("<HHHII", 0, 0, 0, 0o100644 << 16, len(out)) + name.encode()
        out += struct.pack("<I", 0x04034B50) + header + name.encode() + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), len(out), 0)
    return out + central + end


def zstd_frame(data):
    return subprocess.run(["zstd", "-q", "-c", "-19"], input=data, capture_output=True, check=True).stdout


def xz_stream(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)


def entry_spans(archive):
    """(name, start, end) of each entry in file order, and where the central
    directory begins."""
    z = zipfile.ZipFile(io.BytesIO(archive))
    infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
    return [(i.filename, i.header_offset, end) for i, end in zip(infos, ends)], z.start_dir


class Methods(nrvfix.ScratchTest):
    def setUp(self):
        super().setUp()
        self.files = source_files()
        self.src = self.path("src")
        for name, data in self.files.items():
            os.makedirs(os.path.dirname(os.path.join(self.src, name)), exist_ok=True)
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)
        with open(self.path("password"), "w") as f:
            f.write(PASSWORD + "\n")

    def tool(self, args, cwd=None, stdin=None):
        subprocess.run(args, cwd=cwd or self.src, check=True, capture_output=True, input=stdin)

    def writers(self):
        """name -> (a function that makes the archive, encrypted?, AES? (None:
        no reader to test its salvage))."""
        names = sorted(self.files)
        out = self.path("made.zip")

        def sevenzip(*options):
            return lambda: self.tool(["7zz", "a", "-tzip", *options, out, *names])

        rows = {}
        if have("7zz"):
            for method in ("Deflate", "Deflate64", "BZip2", "LZMA", "PPMd"):
                rows["7zz " + method] = (sevenzip("-mm=" + method), False, False)
            rows["7zz ZipCrypto"] = (sevenzip("-p" + PASSWORD, "-mem=ZipCrypto"), True, False)
            rows["7zz AES128"] = (sevenzip("-p" + PASSWORD, "-mem=AES128"), True, True)
            rows["7zz AES256"] = (sevenzip("-p" + PASSWORD, "-mem=AES256"), True, True)
            # No reader here opens bzip2 inside AES: bsdtar fails on 7-Zip's own archive.
            rows["7zz AES256 BZip2"] = (sevenzip("-p" + PASSWORD, "-mem=AES256", "-mm=BZip2"), True, None)
        if have("zip"):
            rows["zip -P"] = (lambda: self.tool(["zip", "-q", "-P", PASSWORD, out, *names]), True, False)
            rows["zip -P from a pipe"] = (
                lambda: self.tool(["zip", "-q", "-P", PASSWORD, out, "-"], stdin=self.files["a/random.bin"]),
                True, False)
        if have("bsdtar"):
            for option, aes in (("zipcrypt", False), ("aes128", True), ("aes256", True)):
                if bsdtar_knows("zip:encryption=" + option):
                    rows["bsdtar " + option] = (
                        lambda o=option: self.tool(["bsdtar", "--format", "zip", "--options", "zip:encryption=" + o,
                                                    "--passphrase", PASSWORD, "-cf", out, *names]), True, aes)
            for method in ("bzip2", "lzma", "xz", "zstd"):
                if bsdtar_knows("zip:compression=" + method):
                    rows["bsdtar " + method] = (
                        lambda m=method: self.tool(["bsdtar", "--format", "zip", "--options", "zip:compression=" + m,
                                                    "-cf", out, *names]), False, False)

        def python_zipfile(method):
            def make():
                with zipfile.ZipFile(out, "w", method) as z:
                    for name in names:
                        z.writestr(name, self.files[name])
            return make

        rows["zipfile bzip2"] = (python_zipfile(zipfile.ZIP_BZIP2), False, False)
        rows["zipfile lzma"] = (python_zipfile(zipfile.ZIP_LZMA), False, False)

        def by_hand(method, compress):
            def make():
                with open(out, "wb") as f:
                    f.write(local_archive({n: self.files[n] for n in names}, method, compress))
            return make

        rows["xz entries"] = (by_hand(95, xz_stream), False, False)
        if have("zstd"):
            rows["zstd entries"] = (by_hand(93, zstd_frame), False, False)
        return rows

    def make(self, writer):
        if os.path.exists(self.path("made.zip")):
            os.remove(self.path("made.zip"))
        writer()
        with open(self.path("made.zip"), "rb") as f:
            return f.read()

    def damages(self, image):
        """name -> (damaged image, names of the entries whose bytes survive)."""
        spans, central = entry_spans(image)
        names = [s[0] for s in spans]
        victim = max(spans[1:-1] or spans, key=lambda s: s[2] - s[1])
        self.assertGreater(victim[2] - victim[1], OVERWRITTEN + 200, "an entry large enough to overwrite")
        at = victim[1] + (victim[2] - victim[1] - OVERWRITTEN) // 2 + 50
        noise = random.Random(7).randbytes(OVERWRITTEN)
        cut = (spans[-1][1] + spans[-1][2]) // 2
        rows = {
            "intact": (image, names),
            "cut short": (image[:cut], names[:-1]),
            "central directory zeroed": (image[:central] + bytes(len(image) - central), names),
        }
        if len(spans) > 1:
            rows["1 KiB overwritten"] = (image[:at] + noise + image[at + OVERWRITTEN:],
                                         [n for n in names if n != victim[0]])
        return rows

    def salvage(self, image, *options, env=None):
        with open(self.path("in.zip"), "wb") as f:
            f.write(image)
        status, out, err = self.run_fix("--json", "-o", "out.zip", *options, "in.zip", env=env)
        self.assertEqual((status, err), (0, b""))
        [run] = [json.loads(line) for line in out.decode().splitlines()]
        return run["entries"]

    def check_readers(self, aes):
        """The salvaged archive passes the readers that know its methods."""
        path = self.path("out.zip")
        if not os.path.getsize(path) or aes is None:
            return
        if aes:  # read from its local headers, where the AES extra field is
            with open(path, "rb") as f:
                test = subprocess.run(["bsdtar", "-xOf", "-", "--passphrase", PASSWORD], stdin=f,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        else:
            test = subprocess.run(["7zz", "t", "-p" + PASSWORD, path], capture_output=True)
        self.assertEqual(test.returncode, 0, (test.stdout or b"").decode(errors="replace") + test.stderr.decode())

    def test_every_intact_entry_is_kept_and_no_damaged_one(self):
        for writer, (make, encrypted, aes) in self.writers().items():
            image = self.make(make)
            for damage, (damaged, survivors) in self.damages(image).items():
                with self.subTest(writer=writer, damage=damage):
                    entries = self.salvage(damaged, "--password-file", "password")
                    kept = [e for e in entries if e["ok"]]
                    methods = {e["name"]: e["method"] for e in entries}
                    undecodable = [n for n in methods if methods[n] not in DECODABLE]
                    overwritten = set(n for n in methods if n not in survivors and damage == "1 KiB overwritten")
                    # What cannot be decoded is judged by structure, which keeps overwritten data.
                    expected = [n for n in methods if n in survivors or (n in overwritten and n in undecodable)]
                    self.assertEqual([e["name"] for e in kept], expected)
                    self.assertEqual(set(survivors) - set(e["name"] for e in kept), set())
                    for e in kept:
                        self.assertEqual(e["proved"], e["method"] in DECODABLE, e)
                        self.assertEqual(e["encrypted"] != "none", encrypted, e)
                    if not overwritten & set(undecodable):
                        self.check_readers(aes)

                    entries = self.salvage(damaged, env={"NRV_PASSWORD": ""})
                    kept = [e for e in entries if e["ok"]]
                    self.assertEqual(set(survivors) - set(e["name"] for e in kept), set(), "kept without password")
                    for e in kept:
                        self.assertEqual(e["proved"], not encrypted and e["method"] in DECODABLE, e)

            if encrypted:
                with self.subTest(writer=writer, damage="wrong password"):
                    entries = self.salvage(image, env={"NRV_PASSWORD": PASSWORD + "x"})
                    self.assertEqual({e["reason"] for e in entries}, {"password-wrong"})

    def test_password_comes_from_the_environment_or_the_first_line_of_a_file(self):
        if not have("zip"):
            self.skipTest("zip is not installed")
        self.tool(["zip", "-q", "-P", PASSWORD, self.path("made.zip"), "a/text.txt"])
        with open(self.path("made.zip"), "rb") as f:
            image = f.read()
        for lines in (PASSWORD + "\r\nsecond line\n", PASSWORD):
            with self.subTest(repr(lines)):
                with open(self.path("password"), "w", newline="") as f:
                    f.write(lines)
                [entry] = self.salvage(image, "--password-file", "password", env={"NRV_PASSWORD": "wrong"})
                self.assertEqual((entry["ok"], entry["proved"], entry["encrypted"]), (True, True, "zipcrypto"))
        [entry] = self.salvage(image, env={"NRV_PASSWORD": PASSWORD})
        self.assertEqual((entry["ok"], entry["proved"]), (True, True))
        with open(self.path("in.zip"), "wb") as f:
            f.write(image)
        status, out, err = self.run_fix("--password-file", "missing", "in.zip")
        self.assertEqual(status, 2)
        self.assertIn(b'password file "missing"', err)
        status, out, err = self.run_fix("--log", "report.txt", "--password-file", "password", "in.zip",
                                        env={"NRV_PASSWORD": PASSWORD})
        self.assertEqual(status, 0)
        with open(self.path("report.txt"), "rb") as f:
            report = f.read()
        for text in (out, err, report):
            self.assertNotIn(PASSWORD.encode(), text, "the password is never shown")


if __name__ == "__main__":
    nrvfix.main()
