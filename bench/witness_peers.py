#!/usr/bin/env python3
"""What the old central directory gives back as a second witness: nrv-fix (the
deep judge, which reads it) and nrv-fix --structural (which does not) against
7zz x, unzip and bsdtar -x, on archives that zip -r (default level) makes of
real trees of this machine: text (/usr/share/doc), Python sources
(/usr/lib/python3*), binaries (ELF files of /usr/lib/x86_64-linux-gnu), and the
text archive behind a program stub (/usr/bin/true's bytes in front, so every
offset in the directory is short by the stub's length).

Damage, one case each: in every 100th local header (the positions from the
intact archive's own central directory) the name length set to 0xFFFF, the
signature, the method or the compressed size overwritten with other bytes, or
the name's bytes themselves; and the archive cut at 70 % of its length, which
takes its central directory with it.

For each archive, damage and tool, over the archive's files (folders are not
counted): files hit (for a cut: not whole before it), files handed back right
(the source file's name and bytes), of those the hit ones, and files handed
back wrong (another name or other bytes). nrv-fix is run with --json -o and its
new archive read with zipfile; "kept" and "witness" count the entries its
report keeps and of those the ones kept through the central directory. With
the directory whole, every entry must come back from nrv-fix, proved and
right; after the cut, nrv-fix must keep exactly the entries whose data is
whole before the cut, none through a witness. What breaks these is listed at
the end.

usage: bench/witness_peers.py PATH-TO-nrv-fix
"""
import glob
import io
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

MiB = 1 << 20
STUB = "/usr/bin/true"
HIT_EVERY = 100
CUT_PERCENT = 70
TOOLS = ["nrv-fix", "nrv-fix --structural", "7zz x", "unzip", "bsdtar -x"]
DEEP, STRUCTURAL = TOOLS[0], TOOLS[1]


def is_text(path):
    with open(path, "rb") as f:
        return b"\0" not in f.read(4096)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


# kind: (roots, file filter, at most this many files, at most this many bytes, no file above this)
KINDS = {
    "text": (["/usr/share/doc"], is_text, 2000, 16 * MiB, 1 * MiB),
    "python": (sorted(glob.glob("/usr/lib/python3*")), lambda p: p.endswith(".py"), 2000, 24 * MiB, 1 * MiB),
    "binaries": (["/usr/lib/x86_64-linux-gnu"], is_elf, 1000, 32 * MiB, MiB // 4),
}


def stage_tree(roots, wanted, max_files, max_bytes, max_file, into):
    """Copies up to max_files regular files of roots (up to max_bytes in all)
    into the folder into, each under its path from the roots' parent."""
    files = total = 0
    for root in roots:
        parent = os.path.dirname(root.rstrip("/"))
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                    if not stat.S_ISREG(st.st_mode) or st.st_size > max_file or not wanted(path):
                        continue
                except OSError:
                    continue
                if files >= max_files or total + st.st_size > max_bytes:
                    return
                target = os.path.join(into, os.path.relpath(path, parent))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(path, target)
                files += 1
                total += st.st_size


def source_files(tree):
    """The staged files by their names in the archive."""
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, tree).replace(os.sep, "/")] = f.read()
    return files


def member_name(info):
    """A member's name as the file system names it: zipfile reads names without
    the UTF-8 flag as CP437, whatever bytes they are."""
    if info.flag_bits & 0x800:
        return info.filename
    return info.filename.encode("cp437").decode("utf-8", "surrogateescape")


def report_name(entry):
    """An entry's name in nrv-fix's JSON report, as member_name gives it."""
    if "name_hex" in entry:
        return bytes.fromhex(entry["name_hex"]).decode("utf-8", "surrogateescape")
    return entry["name"]


def layout(data):
    """(name, local header position, end of its data, is a folder) of every entry, in order of position."""
    entries = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            at = info.header_offset
            name_length = int.from_bytes(data[at + 26:at + 28], "little")
            extra_length = int.from_bytes(data[at + 28:at + 30], "little")
            entries.append((member_name(info), at, at + 30 + name_length + extra_length + info.compress_size,
                            info.is_dir()))
    return sorted(entries, key=lambda e: e[1])


def other_bytes(rng, old):
    """Random bytes as many as old, never old itself."""
    while True:
        new = rng.randbytes(len(old))
        if new != old:
            return new


def overwrite(field):
    """A damage that overwrites one field of a local header at position at."""
    def damage(image, at, rng):
        if field == "name length":
            image[at + 26:at + 28] = b"\xff\xff"
            return
        if field == "name":
            start, size = at + 30, int.from_bytes(image[at + 26:at + 28], "little")
        else:
            start, size = {"signature": (at, 4), "method": (at + 8, 2), "compressed size": (at + 18, 4)}[field]
        image[start:start + size] = other_bytes(rng, bytes(image[start:start + size]))
    return damage


DAMAGES = ["name length", "signature", "method", "compressed size", "name"]


def remove_tree(path):
    """Removes path, also where an extraction left a folder without write permission."""
    def writable(func, failed, _):
        os.chmod(os.path.dirname(failed), 0o700)
        func(failed)
    shutil.rmtree(path, onerror=writable)


def run_nrv(nrv, options, image, out):
    """nrv-fix's JSON report and what its new archive hands back: {name: bytes
    or None when unreadable, a name handed back twice under a key of its own},
    [names handed back twice], [folder names]."""
    salvaged = os.path.join(out, "salvaged.zip")
    r = subprocess.run([nrv, "--json", *options, "-o", salvaged, image], capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    lines = [line for line in r.stdout.split(b"\n") if line]
    report = json.loads(lines[0]) if len(lines) == 1 else {"entries": [], "error": r.stderr.decode(errors="replace")}
    handed, twice, folders = {}, [], []
    if os.path.exists(salvaged):
        try:
            z = zipfile.ZipFile(salvaged)
        except zipfile.BadZipFile as e:
            return report, {f"\0unreadable archive: {e}": None}, twice, folders
        with z:
            for info in z.infolist():
                name = member_name(info)
                if info.is_dir():
                    folders.append(name)
                    continue
                if name in handed:
                    twice.append(name)
                    name += f"\0twice {len(twice)}"
                try:
                    handed[name] = z.read(info)
                except Exception:  # noqa: BLE001 - any failure to read the member counts as wrong
                    handed[name] = None
    return report, handed, twice, folders


def run_peer(tool, image, out):
    """The files a peer extracts: {name: bytes, or None for what is not a regular file}."""
    commands = {
        "7zz x": ["7zz", "x", "-y", "-bso0", "-bse0", "-bsp0", "-o" + out, image],
        "unzip": ["unzip", "-o", "-q", image, "-d", out],
        "bsdtar -x": ["bsdtar", "-x", "-f", image, "-C", out],
    }
    subprocess.run(commands[tool], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=600)
    handed = {}
    for folder, dirs, names in os.walk(out):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, out).replace(os.sep, "/")
            if os.path.islink(path) or not os.path.isfile(path):
                handed[rel] = None
                continue
            os.chmod(path, 0o600)
            with open(path, "rb") as f:
                handed[rel] = f.read()
    return handed


def score(handed, files, hit):
    """(right, right among hit, wrong, names of files not handed back right)."""
    right = {name for name, data in handed.items() if name in files and data == files[name]}
    wrong = len(handed) - len(right)
    return len(right), len(right & hit), wrong, sorted(set(files) - right)


def damaged_images(front, data, entries, files, cut, whole_before_cut):
    """(damage, image, names of the files hit) for each damage: the header
    fields of every 100th entry overwritten, and the cut."""
    for n, what in enumerate(DAMAGES):
        image = bytearray(front + data)
        rng = random.Random(n)
        hit = set()
        for name, at, _, is_dir in entries[HIT_EVERY - 1::HIT_EVERY]:
            overwrite(what)(image, len(front) + at, rng)
            if not is_dir:
                hit.add(name)
        yield what, bytes(image), hit
    yield f"cut {CUT_PERCENT} %", (front + data)[:cut], set(files) - whole_before_cut


def header_damage_fault(report, entries, shift, lost, wrong, out_folders):
    """What is wrong with nrv-fix's salvage of an archive whose central
    directory is whole: every entry must be reported, kept proved and handed
    back right; None when nothing is."""
    ok = [e for e in report["entries"] if e.get("ok")]
    unproved = [report_name(e) for e in ok if not e.get("proved")]
    reported = {e["offset"] for e in report["entries"]}
    unreported = [name for name, at, _, _ in entries if shift + at not in reported]
    folders_lost = sorted({name for name, _, _, is_dir in entries if is_dir} - set(out_folders))
    if not (lost or wrong or unproved or unreported or folders_lost):
        return None
    return (f"{len(lost)} files not back right {lost[:5]}, {wrong} wrong, {len(unproved)} kept unproved, "
            f"{len(unreported)} entries not in the report {unreported[:5]}, {len(folders_lost)} folders lost "
            f"{folders_lost[:5]}")


def main():
    nrv = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="nrv-witness-peers-")
    with open(STUB, "rb") as f:
        stub = f.read()
    totals = {}
    faults, cut_checks = [], []
    try:
        archives = []
        for kind, (roots, wanted, max_files, max_bytes, max_file) in KINDS.items():
            tree = os.path.join(work, "tree-" + kind)
            os.mkdir(tree)
            stage_tree(roots, wanted, max_files, max_bytes, max_file, tree)
            archive = os.path.join(work, kind + ".zip")
            subprocess.run(["zip", "-q", "-r", archive, "."], cwd=tree, check=True)
            with open(archive, "rb") as f:
                data = f.read()
            files = source_files(tree)
            remove_tree(tree)
            archives.append((kind, b"", data, files))
            if kind == "text":
                archives.append(("text + stub", stub, data, files))
        for kind, front, data, files in archives:
            print(f"{kind}: {len(front) + len(data)} bytes, {len(layout(data))} entries, {len(files)} of them files"
                  + (f", behind a stub of {len(front)} bytes" if front else ""))
        print()
        print(f"{'archive':<13}{'damage':<17}{'tool':<22}{'files':>6}{'hit':>5}{'right':>7}{'hit right':>10}"
              f"{'wrong':>7}{'kept':>7}{'witness':>8}")
        for kind, front, data, files in archives:
            entries = layout(data)
            folders = {name for name, _, _, is_dir in entries if is_dir}
            directory_at = len(front) + max(end for _, _, end, _ in entries)
            cut = (len(front) + len(data)) * CUT_PERCENT // 100
            whole_before_cut = {name for name, at, end, _ in entries if len(front) + end <= cut}
            for what, image, hit in damaged_images(front, data, entries, files, cut, whole_before_cut):
                damaged = os.path.join(work, "damaged.zip")
                with open(damaged, "wb") as f:
                    f.write(image)
                for tool in TOOLS:
                    out = os.path.join(work, "out")
                    os.mkdir(out)
                    kept = witnessed = ""
                    if tool.startswith("nrv-fix"):
                        report, handed, twice, out_folders = run_nrv(nrv, tool.split()[1:], damaged, out)
                        ok = [e for e in report["entries"] if e.get("ok")]
                        kept, witnessed = len(ok), sum(e.get("witness") == "central" for e in ok)
                    else:
                        handed = run_peer(tool, damaged, out)
                    remove_tree(out)
                    right, hit_right, wrong, lost = score(handed, files, hit)
                    row = totals.setdefault((what, tool), [0] * 5)
                    for i, v in enumerate((len(files), len(hit), right, hit_right, wrong)):
                        row[i] += v
                    print(f"{kind:<13}{what:<17}{tool:<22}{len(files):6d}{len(hit):5d}{right:7d}{hit_right:10d}"
                          f"{wrong:7d}{kept:>7}{witnessed:>8}")
                    if tool != DEEP:
                        continue
                    where = f"{kind}, {what}:"
                    if report.get("error"):
                        faults.append(f"{where} the run failed: {report['error']}")
                    if twice:
                        faults.append(f"{where} handed back twice: {twice[:5]}")
                    if what in DAMAGES:
                        fault = header_damage_fault(report, entries, len(front), lost, wrong, out_folders)
                        if fault:
                            faults.append(f"{where} {fault}")
                        continue
                    kept_names = {report_name(e) for e in ok}
                    same = (kept_names == whole_before_cut and not witnessed and not wrong
                            and set(handed) == whole_before_cut - folders and cut <= directory_at)
                    cut_checks.append(f"{where} the central directory starts at {directory_at}, the cut at {cut}; "
                                      f"nrv-fix keeps {len(kept_names)} of the {len(whole_before_cut)} entries "
                                      f"whole before the cut, {len(kept_names - whole_before_cut)} others, "
                                      f"{witnessed} through the witness: "
                                      + ("the same as without the witness" if same else "NOT the same"))
                    if not same:
                        faults.append(f"{where} kept {sorted(kept_names ^ whole_before_cut)[:5]} differ from "
                                      f"the entries whole before the cut")
        print()
        print(f"{'all archives':<30}{'tool':<22}{'files':>6}{'hit':>5}{'right':>7}{'hit right':>10}{'wrong':>7}")
        for what in DAMAGES + [f"cut {CUT_PERCENT} %"]:
            for tool in TOOLS:
                files, hit, right, hit_right, wrong = totals[(what, tool)]
                print(f"{what:<30}{tool:<22}{files:6d}{hit:5d}{right:7d}{hit_right:10d}{wrong:7d}")
        print()
        for tool in TOOLS:
            header = [sum(totals[(what, tool)][i] for what in DAMAGES) for i in range(5)]
            print(f"{'header damage, all':<30}{tool:<22}{header[0]:6d}{header[1]:5d}{header[2]:7d}{header[3]:10d}"
                  f"{header[4]:7d}  (hit right {100 * header[3] / max(1, header[1]):.1f} %)")
        print()
        for line in cut_checks:
            print(line)
        print()
        print("nrv-fix faults:" if faults else "nrv-fix faults: none")
        for line in faults:
            print("  " + line)
    finally:
        remove_tree(work)


if __name__ == "__main__":
    main()
