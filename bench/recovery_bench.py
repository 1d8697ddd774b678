#!/usr/bin/env python3
"""How much each tool rescues from damaged archives (not part of CTest).

Builds a corpus of 30 ZIP archives from real files of this machine (in /tmp,
removed afterwards), as ten kinds of writer make them: Info-ZIP's zip, zip
storing only, Python's zipfile on a pipe (deferred sizes, deflated and
stored), 200-byte names, data descriptors without signature, ZIP64 local
entries, ZIP64 on a pipe, a self-extracting stub in front, two archives with
garbage between. Damages each of them in eight ways, then hands every damaged
file to `nrv-fix`, `nrv-fix --deep`, `zip -FF` (its question answered by
`yes`), `bsdtar -x` and `7zz x`, and compares what each hands back with the
sources. Prints, per kind of damage, the share of the intact entries (those
whose bytes the damage left whole) that each tool hands back correct, and how
many entries it hands back damaged (a known name, other content) or invented
(a name that no source has). Every tool's output is read whatever version
its entries claim to need.

usage: bench/recovery_bench.py [PATH-TO-nrv-fix]    (default build/bin/nrv-fix)
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "engine"))
from zip_writers import (descriptors_without_signature, entry_spans, info_zip_archive, long_names,  # noqa: E402
                         self_extracting, zipfile_archive)

NRV_FIX = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin", "nrv-fix"))
SOURCES = ["/usr/share/doc", "/usr/lib/python3.11", "/usr/include", "/usr/share/man", "/usr/share/locale",
           "/usr/lib/x86_64-linux-gnu", "/usr/share/i18n", "/usr/share/perl5"]


# ---- the corpus -------------------------------------------------------------

def pick_files(rng, root, count, prefix):
    """About count readable files under root, as {archive name: bytes}."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) < 400_000:
                found.append(path)
        if len(found) > 20 * count:
            break
    files = {}
    for path in rng.sample(sorted(found), min(count, len(found))):
        try:
            with open(path, "rb") as f:
                files[prefix + os.path.relpath(path, "/")] = f.read()
        except OSError:
            pass
    return files


def corpus(work, rng):
    """30 archives: (kind, image, entry spans, central directory start, sources)."""
    kinds = ["zip", "zip -0", "zipfile on a pipe", "zipfile on a pipe, stored", "200-byte names",
             "descriptors without signature", "ZIP64 local", "ZIP64 on a pipe", "self-extracting", "concatenated"]
    out = []
    for n in range(30):
        kind = kinds[n % len(kinds)]
        files = pick_files(rng, SOURCES[n % len(SOURCES)], rng.randint(40, 120), "a/")
        if kind == "200-byte names":
            files = long_names(files)
        image = {
            "zip": lambda: info_zip_archive(work, files),
            "zip -0": lambda: info_zip_archive(work, files, ["-0"]),
            "zipfile on a pipe": lambda: zipfile_archive(files, seekable=False),
            "zipfile on a pipe, stored": lambda: zipfile_archive(files, False, zipfile.ZIP_STORED),
            "200-byte names": lambda: zipfile_archive(files),
            "descriptors without signature": lambda: descriptors_without_signature(files),
            "ZIP64 local": lambda: zipfile_archive(files, force_zip64=True),
            "ZIP64 on a pipe": lambda: zipfile_archive(files, seekable=False, force_zip64=True),
            "self-extracting": lambda: self_extracting(work, info_zip_archive(work, files)),
            "concatenated": lambda: None,
        }[kind]()
        if image is None:
            more = pick_files(rng, SOURCES[(n + 3) % len(SOURCES)], rng.randint(40, 120), "b/")
            first, second = zipfile_archive(files), zipfile_archive(more, seekable=False)
            garbage = bytes(rng.getrandbits(8) for _ in range(rng.randint(1000, 9000)))
            image = first + garbage + second
            s1, _ = entry_spans(first)
            s2, central = entry_spans(second, len(first) + len(garbage))
            out.append((kind, image, s1 + s2, central, {**files, **more}))
        else:
            s, central = entry_spans(image)
            out.append((kind, image, s, central, files))
    return out


# ---- the damages ------------------------------------------------------------

def damage(kind, image, entry_spans, central, rng):
    """The damaged image and the names of the entries whose bytes it left whole."""
    n = len(image)
    inner = [s for s in entry_spans if s[2] - s[1] > 200]
    hit = rng.sample(inner, min(3, len(inner)))
    broken = set()
    data = bytearray(image)
    if kind == "truncated":
        cut = rng.randint(n // 2, central)
        data = data[:cut]
        broken = {s for s in entry_spans if s[2] > cut}
    elif kind == "central directory lost":
        data = data[:central]
    elif kind == "central directory zeroed":
        data[central:] = bytes(n - central)
    elif kind == "1 KiB over data":
        for s in hit:
            at = rng.randint(s[1] + 100, max(s[1] + 100, s[2] - 1024))
            data[at:at + 1024] = bytes(rng.getrandbits(8) for _ in range(min(1024, len(data) - at)))
            broken |= {t for t in entry_spans if t[1] < at + 1024 and at < t[2]}
    elif kind == "header fields hit":
        for s in hit:
            at = s[1] + rng.randint(4, 26)
            data[at:at + 4] = bytes(rng.getrandbits(8) for _ in range(4))
            broken.add(s)
    elif kind == "bytes inserted":
        points = sorted(rng.randint(0, central) for _ in range(3))
        for at in reversed(points):
            data[at:at] = bytes(rng.getrandbits(8) for _ in range(4096))
        broken = {s for s in entry_spans for at in points if s[1] < at < s[2]}
    elif kind == "bytes deleted":
        cuts = sorted(rng.randint(0, central - 1024) for _ in range(3))
        for at in reversed(cuts):
            del data[at:at + 1024]
        broken = {s for s in entry_spans for at in cuts if s[1] < at + 1024 and at < s[2]}
    elif kind == "bits flipped":  # in the data; a name with a bit flipped is a name like any other
        for _ in range(10):
            s = rng.choice(inner)
            name_length, extra_length = struct.unpack("<HH", image[s[1] + 26:s[1] + 30])
            at = rng.randint(min(s[1] + 30 + name_length + extra_length, s[2] - 1), s[2] - 1)
            data[at] ^= 1 << rng.randint(0, 7)
            broken.add(s)
    return bytes(data), [s[0] for s in entry_spans if s not in broken]


DAMAGES = ["truncated", "central directory lost", "central directory zeroed", "1 KiB over data",
           "header fields hit", "bytes inserted", "bytes deleted", "bits flipped"]


# ---- what the tools hand back -------------------------------------------------

def read_archive(path):
    """{name: content, or None where the data cannot be decoded} of an archive,
    whatever version its entries claim to need."""
    zipfile.MAX_EXTRACT_VERSION = 0xFFFF
    out = {}
    try:
        z = zipfile.ZipFile(path)
    except Exception:  # whatever a tool wrote that zipfile cannot open hands nothing back
        return out
    with open(path, "rb") as f:
        raw = f.read()
    for info in z.infolist():
        if info.is_dir():
            continue
        at = info.header_offset
        try:
            name_length, extra_length = struct.unpack("<HH", raw[at + 26:at + 30])
            body = raw[at + 30 + name_length + extra_length:][:info.compress_size]
            if info.compress_type == zipfile.ZIP_STORED:
                out[info.filename] = body
            elif info.compress_type == zipfile.ZIP_DEFLATED:
                out[info.filename] = zlib.decompressobj(-15).decompress(body)
            else:
                out[info.filename] = None
        except (zlib.error, struct.error, NotImplementedError):
            out[info.filename] = None
    return out


def read_tree(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def run_quietly(command, **options):
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, **options)


def handed_back(tool, work, damaged):
    src = os.path.join(work, "damaged.zip")
    with open(src, "wb") as f:
        f.write(damaged)
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if tool.startswith("nrv-fix"):
        run_quietly([NRV_FIX] + (["--deep"] if tool.endswith("--deep") else []) + [src])
        fixed = os.path.join(work, "damaged_NRV.zip")
        result = read_archive(fixed) if os.path.exists(fixed) else {}
        if os.path.exists(fixed):
            os.remove(fixed)
        return result
    if tool == "zip -FF":
        fixed = os.path.join(out, "fixed.zip")
        run_quietly(["sh", "-c", 'yes | zip -FF "$0" --out "$1"', src, fixed])
        return read_archive(fixed) if os.path.exists(fixed) else {}
    if tool == "bsdtar":
        run_quietly(["bsdtar", "-xf", src, "-C", out])
    elif tool == "7zz":
        run_quietly(["7zz", "x", "-y", "-o" + out, src])
    return read_tree(out)


TOOLS = ["nrv-fix", "nrv-fix --deep", "zip -FF", "bsdtar", "7zz"]


def main():
    for tool in ("zip", "unzipsfx", "bsdtar", "7zz"):
        if not shutil.which(tool):
            sys.exit("needs %s (packages zip, unzip, libarchive-tools, 7zip)" % tool)
    if not os.access(NRV_FIX, os.X_OK):
        sys.exit("build nrv-fix first (cmake --build build --target nrv-fix)")
    rng = random.Random(20261215)
    work = tempfile.mkdtemp(prefix="nrv-recovery-")
    try:
        archives = corpus(work, rng)
        print("corpus: %d archives, %d entries, %.1f MiB" % (
            len(archives), sum(len(a[2]) for a in archives), sum(len(a[1]) for a in archives) / 2 ** 20))
        totals = {(d, t): [0, 0, 0] for d in DAMAGES for t in TOOLS}  # correct, damaged, invented
        intact = {d: 0 for d in DAMAGES}
        for kind, image, entry_spans, central, files in archives:
            for name in DAMAGES:
                damaged, whole = damage(name, image, entry_spans, central, rng)
                intact[name] += len(whole)
                for tool in TOOLS:
                    counts = totals[(name, tool)]
                    for entry, content in handed_back(tool, work, damaged).items():
                        if entry not in files:
                            counts[2] += 1
                        elif content != files[entry]:
                            counts[1] += 1
                        elif entry in whole:
                            counts[0] += 1
        print("\nintact entries handed back correct; damaged / invented entries handed back\n")
        print("%-26s %7s" % ("damage", "intact") + "".join("%22s" % t for t in TOOLS))
        for name in DAMAGES:
            row = "%-26s %7d" % (name, intact[name])
            for tool in TOOLS:
                correct, bad, invented = totals[(name, tool)]
                row += "%22s" % ("%6.2f%% %5d/%-5d" % (100.0 * correct / max(1, intact[name]), bad, invented))
            print(row)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
