"""Archives as real writers make them, for the real-reader tests and the
recovery benchmark: Info-ZIP's zip, Python's zipfile (seekable or on a pipe,
ZIP64 when asked), a streaming writer whose data descriptors lack their
signature, a self-extracting stub in front; and the extent of each entry."""
import io
import os
import shutil
import struct
import subprocess
import zipfile
import zlib


class NonSeekable(io.RawIOBase):
    """A write-only stream that cannot seek, so zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def zipfile_archive(files, seekable=True, method=zipfile.ZIP_DEFLATED, force_zip64=False):
    sink = io.BytesIO() if seekable else NonSeekable()
    with zipfile.ZipFile(sink, "w", compression=method) as z:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            with z.open(info, "w", force_zip64=force_zip64) as entry:
                entry.write(data)
    return sink.getvalue() if seekable else bytes(sink.data)


def info_zip_archive(folder, files, options=()):
    """Info-ZIP's zip over the files, written out in a tree under folder for it."""
    tree = os.path.join(folder, "tree")
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    out = os.path.join(folder, "made-by-zip.zip")
    subprocess.run(["zip", "-q", "-X", *options, out, "-@"], cwd=tree, input="\n".join(files).encode(), check=True)
    shutil.rmtree(tree)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


def descriptors_without_signature(files):
    """A streaming writer's archive whose data descriptors lack their optional signature."""
    out, central = bytearray(), bytearray()
    for name, data in files.items():
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc, offset, raw = zlib.crc32(data), len(out), name.encode()
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x5A21, 0, 0, 0, len(raw), 0) + raw + packed
        out += struct.pack("<III", crc, len(packed), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 8, 0, 0x5A21, crc, len(packed),
                               len(data), len(raw), 0, 0, 0, 0, 0, offset) + raw
    start = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), start, 0)
    return bytes(out)


def self_extracting(folder, archive):
    """Info-ZIP's unzipsfx stub with the archive behind it, offsets adjusted as zip -A does."""
    path = os.path.join(folder, "sfx")
    with open(shutil.which("unzipsfx"), "rb") as stub, open(path, "wb") as f:
        f.write(stub.read() + archive)
    subprocess.run(["zip", "-q", "-A", path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def long_names(files, length=200):
    """The same files under names of the given length."""
    return {name.replace("/", "/" + "n" * max(1, length - len(name) - 1) + "/", 1): data
            for name, data in files.items()}


def entry_spans(archive, shift=0):
    """(name, start, end) of every entry of a sound archive, in file order, and
    where its central directory begins; an entry ends where the next begins,
    the last where the central directory does. Positions are moved by shift."""
    z = zipfile.ZipFile(io.BytesIO(archive))
    infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
    return [(i.filename, i.header_offset + shift, end + shift) for i, end in zip(infos, ends)], z.start_dir + shift
