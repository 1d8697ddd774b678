#!/usr/bin/env python3
"""What the archive's own central directory gives nrv-fix: entries whose local
header was hit, recovered through it (on real archives from zip, plain and
behind a program stub); names, modes and symbolic links that unzip, 7zz and
bsdtar extract as the source tree had them; AES entries that 7zz can decrypt;
split archives (zip -s, 7zz -v) salvaged as one.

usage: central_test.py PATH-TO-nrv-fix
"""
import io
import json
import os
import random
import shutil
import stat
import subprocess
import zipfile

import nrvfix

PASSWORD = "correct horse"
UNICODE_NAME = "ünïcødé_名前.txt"


def license_text():
    with open("/usr/share/common-licenses/GPL-3", "rb") as f:
        return f.read()


def json_run(out):
    [run] = [json.loads(line) for line in out.split(b"\n") if line]
    return run


def local_header_positions(data):
    """Where the archive's local headers stand, by its own central directory."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return sorted(i.header_offset for i in z.infolist())


def tree_facts(root):
    """Every path under root with its kind, link target or contents, and permission bits."""
    facts = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                facts[rel] = ("link", os.readlink(path), None)
            elif stat.S_ISDIR(st.st_mode):
                facts[rel] = ("dir", None, stat.S_IMODE(st.st_mode))
            else:
                with open(path, "rb") as f:
                    facts[rel] = ("file", f.read(), stat.S_IMODE(st.st_mode))
    return facts


def extract(reader, archive, into):
    os.makedirs(into)
    commands = {
        "unzip": ["unzip", "-q", "-o", archive, "-d", into],
        "7zz": ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + into, archive],
        "bsdtar": ["bsdtar", "-xpf", archive, "-C", into],
    }
    r = subprocess.run(commands[reader], capture_output=True)
    return r.returncode, r.stdout + r.stderr


class CentralWitness(nrvfix.ScratchTest):
    def make_tree(self, count):
        rng = random.Random(5)
        words = license_text()
        for i in range(count):
            if i % 7 == 3:
                data = rng.randbytes(rng.randrange(0, 3000))  # stored: deflate would not shrink it
            else:
                start = rng.randrange(0, len(words) - 5000)
                data = words[start:start + rng.randrange(0, 5000)]
            self.write(f"src/d{i // 50}/f{i}.txt", data)

    def zip_tree(self, name="a.zip"):
        subprocess.run(["zip", "-qr", "-y", os.path.join("..", name), "."], cwd=self.path("src"), check=True)
        return self.read(name)

    def check_salvage(self, image, hit):
        """nrv-fix over image keeps every entry of the tree, proved, and those
        whose local header was hit through the central directory."""
        self.write("hit.zip", image)
        status, out, err = self.run_fix("--json", "-o", "out.zip", "hit.zip")
        self.assertEqual(status, 0, err)
        run = json_run(out)
        kept = [e for e in run["entries"] if e["ok"]]
        self.assertTrue(all(e["proved"] for e in kept))
        witnessed = sorted(e["offset"] for e in kept if e.get("witness") == "central")
        self.assertEqual(witnessed, hit)
        with zipfile.ZipFile(self.path("a.zip")) as source, zipfile.ZipFile(self.path("out.zip")) as out_zip:
            self.assertEqual(sorted(out_zip.namelist()), sorted(source.namelist()))
            for info in source.infolist():
                self.assertEqual(out_zip.read(info.filename), source.read(info.filename), info.filename)
        r = subprocess.run(["7zz", "t", self.path("out.zip")], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_every_hundredth_name_length_overwritten_comes_back_proved(self):
        self.make_tree(420)
        data = bytearray(self.zip_tree())
        hit = local_header_positions(data)[99::100]
        for at in hit:
            data[at + 26:at + 28] = b"\xff\xff"
        self.check_salvage(bytes(data), hit)
        with self.subTest("behind a program stub, which shifts every offset"):
            stub = b"\x7fELF" + bytes(4092)
            self.check_salvage(stub + bytes(data), [at + len(stub) for at in hit])

    def test_hit_folder_headers_and_names_come_back_under_their_names(self):
        """A folder's empty data proves nothing of its name, so a hit name
        length cannot keep a name that swallows the headers after it; a
        file's hit name gives way to the name that the whole directory gives."""
        self.make_tree(420)
        source = self.zip_tree()
        with zipfile.ZipFile(self.path("a.zip")) as z:
            positions = {i.filename: i.header_offset for i in z.infolist()}
        folder, file = positions["d3/"], positions["d5/f260.txt"]
        cases = [("a folder's name length", folder, 26, b"\xff\xff"),
                 ("a folder's name", folder, 30, b"\x01"),
                 ("a file's name, with control bytes", file, 30, b"\x01\x02\x03"),
                 ("a file's name, printable", file, 30, b"XYZ")]
        for what, at, field, value in cases:
            with self.subTest(what):
                data = bytearray(source)
                data[at + field:at + field + len(value)] = value
                self.check_salvage(bytes(data), [at])

    def test_cut_archive_without_central_directory_keeps_only_local_entries(self):
        self.make_tree(120)
        data = self.zip_tree()
        with zipfile.ZipFile(self.path("a.zip")) as z:
            directory = min(i.header_offset for i in z.infolist()) + sum(
                30 + len(i.orig_filename.encode()) + len(i.extra) + i.compress_size for i in z.infolist())
        image = bytearray(data[:directory * 9 // 10])
        at = local_header_positions(data)[10]
        image[at + 26:at + 28] = b"\xff\xff"
        self.write("cut.zip", bytes(image))
        status, out, err = self.run_fix("--json", "-o", "out.zip", "cut.zip")
        self.assertEqual(status, 0, err)
        run = json_run(out)
        self.assertFalse([e for e in run["entries"] if "witness" in e])
        self.assertNotIn(at, [e["offset"] for e in run["entries"] if e["ok"]])


class NamesModesLinks(nrvfix.ScratchTest):
    """zip -r -y of a tree with UTF-8 names, modes 0600 and 0755 and a
    symbolic link, salvaged and extracted by each reader."""

    def setUp(self):
        super().setUp()
        os.umask(0o022)
        self.write(f"src/{UNICODE_NAME}", b"private\n")
        os.chmod(self.path("src", UNICODE_NAME), 0o600)
        self.write("src/世界/run.sh", b"#!/bin/sh\necho hi\n")
        os.chmod(self.path("src", "世界", "run.sh"), 0o755)
        os.chmod(self.path("src", "世界"), 0o755)
        os.symlink(UNICODE_NAME, self.path("src", "link"))
        subprocess.run(["zip", "-qr", "-y", "../a.zip", "."], cwd=self.path("src"), check=True)
        self.source = tree_facts(self.path("src"))

    def salvaged_facts(self, archive, *options):
        status, _, err = self.run_fix("-q", *options, "-o", "out.zip", archive)
        self.assertEqual(status, 0, err)
        results = {}
        for reader in ("unzip", "7zz", "bsdtar"):
            into = self.path("x", reader)
            status, said = extract(reader, self.path("out.zip"), into)
            self.assertEqual(status, 0, (reader, said))
            results[reader] = tree_facts(into)
        shutil.rmtree(self.path("x"))
        return results

    def test_with_the_central_directory_everything_as_the_source(self):
        for reader, facts in self.salvaged_facts("a.zip").items():
            self.assertEqual(facts, self.source, reader)

    def test_without_it_names_as_the_source_and_ordinary_modes(self):
        data = self.read("a.zip")
        with zipfile.ZipFile(self.path("a.zip")) as z:
            end = max(i.header_offset + 30 + len(i.orig_filename.encode()) + len(i.extra) + i.compress_size
                      for i in z.infolist())
        self.write("cut.zip", data[:end])
        expected = {name: (kind, value if kind != "link" else self.source[UNICODE_NAME][1],
                           0o755 if kind == "dir" else 0o644)
                    for name, (kind, value, _) in self.source.items()}
        expected["link"] = ("file", UNICODE_NAME.encode(), 0o644)  # a link's target, as the data says
        for reader, facts in self.salvaged_facts("cut.zip").items():
            self.assertEqual(facts, expected, reader)

    def test_structural_judge_names_as_the_source(self):
        for reader, facts in self.salvaged_facts("a.zip", "--structural").items():
            self.assertEqual(sorted(facts), sorted(self.source), reader)


class AesEntries(nrvfix.ScratchTest):
    def test_7zz_decrypts_the_salvage_of_either_judge(self):
        self.write("src/a.txt", b"alpha " * 1000)
        self.write("src/b.bin", bytes(range(256)) * 20)  # compressible: the structural judge wants no growth
        subprocess.run(["7zz", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD, "-bso0", "../aes.zip", "a.txt", "b.bin"],
                       cwd=self.path("src"), check=True)
        for judge in ([], ["--structural"]):
            with self.subTest(judge=judge):
                status, _, err = self.run_fix("-q", *judge, "-o", "out.zip", "aes.zip")
                self.assertEqual(status, 0, err)
                r = subprocess.run(["7zz", "t", "-p" + PASSWORD, self.path("out.zip")], capture_output=True)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertIn(b"Files: 2", r.stdout)


class SplitArchives(nrvfix.ScratchTest):
    def setUp(self):
        super().setUp()
        rng = random.Random(3)
        text = license_text()
        for i in range(40):
            self.write(f"src/f{i:02}.dat", rng.randbytes(rng.randrange(1000, 20000)) if i % 2 else text[:rng.randrange(0, len(text))])
        self.names = sorted(f"f{i:02}.dat" for i in range(40))

    def salvage(self, argument, *options):
        status, out, err = self.run_fix("--json", *options, "-o", "out.zip", argument)
        self.assertEqual(status, 0, err)
        if not json_run(out)["output_size"]:
            return []
        with zipfile.ZipFile(self.path("out.zip")) as z:
            for name in z.namelist():
                self.assertEqual(z.read(name), self.read(os.path.join("src", name)), name)
            return sorted(z.namelist())

    def test_zip_split_salvaged_as_one(self):
        subprocess.run(["zip", "-q", "-s", "64k", "../s.zip", *self.names], cwd=self.path("src"), check=True)
        self.assertTrue(os.path.exists(self.path("s.z03")))
        self.assertEqual(self.salvage("s.zip"), self.names)
        with self.subTest("the structural judge reads the file named alone"):
            self.assertLess(len(self.salvage("s.zip", "--structural")), len(self.names))
        with self.subTest("a missing part costs only the entries that touch it"):
            os.remove(self.path("s.z02"))
            kept = self.salvage("s.zip")
            self.assertLess(len(kept), len(self.names))
            self.assertGreater(len(kept), len(self.names) // 2)

    def test_7zip_volumes_salvaged_as_one(self):
        subprocess.run(["7zz", "a", "-tzip", "-v64k", "-bso0", "../v.zip", *self.names], cwd=self.path("src"), check=True)
        self.assertTrue(os.path.exists(self.path("v.zip.003")))
        for argument in ("v.zip.001", "v.zip"):
            with self.subTest(argument=argument):
                self.assertEqual(self.salvage(argument), self.names)


if __name__ == "__main__":
    nrvfix.main()
