#!/usr/bin/env python3
"""What comes back of a damaged entry: nrv-fix --partial against 7zz x,
bsdtar -x and unzip, on one-file archives (zip -6) of real files of this
machine: text (/usr/share/doc), binaries (/usr/lib), images (PNG, JPEG) and
already-compressed files (.gz), each entry MiB bytes long (the files joined
end to end). Damage: the archive cut at 50 and 90 % of its length, and 1 KiB
overwritten at 10, 20, ..., 90 % of the entry's data.

For each tool and case, of the entry's bytes: right (handed back at their
place with their value), wrong (handed back with another value) and missing
(not handed back); for cuts also the right bytes of those that the data
before the cut decodes to ("of cut %"). A peer hands back the bytes of the file it leaves; nrv-fix
hands back the bytes its map marks decoded (+) or unproved (*), and "+wrong"
counts the bytes marked decoded that are wrong (it must be 0).

usage: bench/partial_peers.py PATH-TO-nrv-fix [MiB]   (default 4)
"""
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

KINDS = {
    "text": ["/usr/share/doc/**/*.txt", "/usr/share/doc/**/README*", "/usr/share/doc/**/copyright",
             "/usr/share/common-licenses/*"],
    "binaries": ["/usr/lib/x86_64-linux-gnu/*.so*", "/usr/bin/*"],
    "images": ["/usr/share/**/*.png", "/usr/share/**/*.jpg", "/root/**/*.png"],
    "compressed": ["/usr/share/doc/**/*.gz", "/usr/share/man/man1/*.gz"],
}
NAME = "entry.bin"


def joined_files(patterns, size):
    """Real files of a kind, joined end to end up to size bytes."""
    out = bytearray()
    for pattern in patterns:
        for path in sorted(glob.glob(pattern, recursive=True)):
            if len(out) >= size:
                return bytes(out[:size])
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    out += f.read(size - len(out))
    return bytes(out[:size])


def scores(got, original, handed):
    """(right, wrong, decoded-but-wrong) over the ranges handed: [(pos, size, decoded)]."""
    right = wrong = decoded_wrong = 0
    for pos, size, decoded in handed:
        a, b = got[pos:pos + size], original[pos:pos + size]
        size = min(len(a), len(b))
        bad = 0
        for i in range(0, size, 4096):
            x, y = a[i:i + 4096], b[i:i + 4096]
            if x != y:
                bad += sum(p != q for p, q in zip(x, y))
        right += size - bad
        wrong += bad
        if decoded:
            decoded_wrong += bad
    return right, wrong, decoded_wrong


def read_map(path):
    ranges, status_seen = [], False
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            if not status_seen:
                status_seen = True
                continue
            pos, size, status = line.split()
            ranges.append((int(pos, 16), int(size, 16), status))
    return ranges


def run_tool(tool, nrv, archive, out):
    """Runs one tool into the folder out; returns (file bytes or None, ranges handed back)."""
    commands = {
        "nrv-fix": [nrv, "-q", "-o", os.path.join(out, "salvaged.zip"), "--partial", out, archive],
        "7zz x": ["7zz", "x", "-y", "-o" + out, archive],
        "bsdtar -x": ["bsdtar", "-x", "-f", archive, "-C", out],
        "unzip": ["unzip", "-o", "-q", archive, "-d", out],
    }
    subprocess.run(commands[tool], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    path = os.path.join(out, NAME)
    if not os.path.exists(path):
        return None, []
    with open(path, "rb") as f:
        got = f.read()
    if tool == "nrv-fix":
        return got, [(p, s, st == "+") for p, s, st in read_map(path + ".map") if st != "-"]
    return got, [(0, len(got), False)]


def main():
    nrv = os.path.abspath(sys.argv[1])
    size = int(sys.argv[2] if len(sys.argv) > 2 else 4) << 20
    tools = ["nrv-fix", "7zz x", "bsdtar -x", "unzip"]
    work = tempfile.mkdtemp(prefix="nrv-partial-peers-")
    totals = {t: [0, 0, 0, 0] for t in tools}
    # By kind and damage ("cut" or "overwrite") and tool: right, wrong, bytes in all.
    by_kind = {}
    try:
        print(f"{'kind':<11}{'damage':<16}{'tool':<10}{'right %':>9}{'wrong':>9}{'missing %':>10}{'+wrong':>8}"
              f"{'of cut %':>10}")
        for kind, patterns in KINDS.items():
            original = joined_files(patterns, size)
            if len(original) < size:
                print(f"{kind}: only {len(original)} bytes of such files here; skipped")
                continue
            source = os.path.join(work, NAME)
            with open(source, "wb") as f:
                f.write(original)
            archive = os.path.join(work, "a.zip")
            if os.path.exists(archive):
                os.remove(archive)
            subprocess.run(["zip", "-q", "-6", "-j", archive, source], check=True)
            with open(archive, "rb") as f:
                whole = f.read()
            data_at = 30 + len(NAME) + int.from_bytes(whole[28:30], "little")
            data_length = int.from_bytes(whole[18:22], "little")
            cases = [(f"cut {p} %", whole[:len(whole) * p // 100]) for p in (50, 90)]
            # What the data before each cut decodes to.
            before_cut = {what: len(zlib.decompressobj(-15).decompress(image[data_at:data_at + data_length]))
                          for what, image in cases}
            for p in range(10, 100, 10):
                at = data_at + data_length * p // 100
                noise = bytes(random.Random(p).randrange(256) for _ in range(1024))
                cases.append((f"1 KiB at {p} %", whole[:at] + noise + whole[at + 1024:]))
            for what, image in cases:
                damaged = os.path.join(work, "damaged.zip")
                with open(damaged, "wb") as f:
                    f.write(image)
                for tool in tools:
                    out = os.path.join(work, "out")
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    got, handed = run_tool(tool, nrv, damaged, out)
                    right, wrong, decoded_wrong = scores(got, original, handed) if got is not None else (0, 0, 0)
                    missing = len(original) - right - wrong
                    for i, v in enumerate((right, wrong, missing, decoded_wrong)):
                        totals[tool][i] += v
                    damage = "cut" if what in before_cut else "overwrite"
                    sums = by_kind.setdefault((kind, damage, tool), [0, 0, 0])
                    sums[0] += right
                    sums[1] += wrong
                    sums[2] += before_cut[what] if what in before_cut else len(original)
                    of_cut = f"{100 * right / max(1, before_cut[what]):10.2f}" if what in before_cut else ""
                    print(f"{kind:<11}{what:<16}{tool:<10}{100 * right / len(original):9.2f}{wrong:9d}"
                          f"{100 * missing / len(original):10.2f}{decoded_wrong if tool == 'nrv-fix' else '':>8}{of_cut}")
        print()
        print("right % of the bytes before the cuts, and of the entries around the overwrites; wrong bytes")
        for (kind, damage, tool), (right, wrong, total) in by_kind.items():
            print(f"{kind:<11}{damage:<10}{tool:<10}{100 * right / max(1, total):9.2f}{wrong:10d}")
        print()
        for tool, (right, wrong, missing, decoded_wrong) in totals.items():
            all_bytes = right + wrong + missing or 1
            print(f"all {tool:<10} right {100 * right / all_bytes:6.2f} %  wrong {wrong:9d}  "
                  f"missing {100 * missing / all_bytes:6.2f} %" + (f"  +wrong {decoded_wrong}" if tool == "nrv-fix" else ""))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
