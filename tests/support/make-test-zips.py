#!/usr/bin/env python3
"""Writes the ZIP archives that the extraction tests read into the folder given as argument.

Each archive is made by a real tool (Python's zipfile, Info-ZIP's zip), so the tests meet the
layouts those tools really produce. The contents are fixed, so the tests can state what lands
on disk.
"""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

UNIX = 3  # "version made by" system of Unix


class Cp437Name(zipfile.ZipInfo):
    """An entry whose name is stored in code page 437, without the language-encoding flag."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits


def unix_entry(name, mode, method=zipfile.ZIP_DEFLATED, info_class=zipfile.ZipInfo):
    info = info_class(name, date_time=(2020, 1, 2, 3, 4, 6))
    info.create_system = UNIX
    info.external_attr = mode << 16
    info.compress_type = method
    return info


def runtime_bytes(size):
    """Compressible yet varied data, larger than one copy buffer."""
    return bytes((i * 7 + i // 251) % 256 for i in range(size))


def make_runtime(path):
    """A runtime laid out as the release archives are: one top folder holding everything."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("jre/", 0o40755, zipfile.ZIP_STORED), b"")
        archive.writestr(unix_entry("jre/bin/", 0o40755, zipfile.ZIP_STORED), b"")
        archive.writestr(unix_entry("jre/bin/java", 0o100755), b"#!/bin/sh\necho java\n")
        archive.writestr(unix_entry("jre/release", 0o100644, zipfile.ZIP_STORED),
                         b'JAVA_VERSION="1.8.0_232"\n')
        # No folder entries for these: extraction makes the parent folders itself.
        archive.writestr(unix_entry("jre/lib/rt/deep/data.bin", 0o100644, zipfile.ZIP_BZIP2),
                         runtime_bytes(300_000))
        with archive.open(unix_entry("jre/lib/zip64.bin", 0o100644), "w",
                          force_zip64=True) as entry:
            entry.write(runtime_bytes(70_000))
        archive.writestr(unix_entry("jre/lib/\u015dablono.txt", 0o100644), b"utf-8 name\n")
        archive.writestr(unix_entry("jre/lib/\u00e4\u00f6\u00fc.txt", 0o100644,
                                    info_class=Cp437Name), b"cp437 name\n")
        # Stored as the bytes C3 A4, which would read as UTF-8 "\u00e4" to a reader that
        # guesses; without the flag they are code page 437 all the same.
        archive.writestr(unix_entry("jre/lib/\u251c\u00f1.txt", 0o100644, info_class=Cp437Name),
                         b"cp437 name like utf-8\n")


def make_info_zip64(path, work):
    """Info-ZIP's zip forced to ZIP64: ZIP64 extra fields and end records throughout."""
    top = work / "top"
    (top / "bin").mkdir(parents=True)
    (top / "bin" / "tool").write_bytes(runtime_bytes(20_000))
    (top / "readme").write_bytes(b"made by zip -fz\n")
    subprocess.run(["zip", "-q", "-X", "-fz", "-r", str(path), "top"], cwd=work, check=True)


def make_encrypted(path, work):
    secret = work / "top" / "secret.txt"
    secret.parent.mkdir(parents=True, exist_ok=True)
    secret.write_bytes(b"classified\n")
    subprocess.run(["zip", "-q", "-X", "-P", "password", str(path), "top/secret.txt"],
                   cwd=work, check=True)


def make_corrupt(path):
    """A stored entry whose data no longer matches its recorded CRC-32."""
    content = b"the original content of this entry\n"
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("top/good.txt", 0o100644), b"fine\n")
        archive.writestr(unix_entry("top/bad.txt", 0o100644, zipfile.ZIP_STORED), content)
    data = bytearray(path.read_bytes())
    at = data.index(content)
    data[at] ^= 0x20
    path.write_bytes(bytes(data))


def make_understated(path):
    """A bzip2 entry that expands far beyond the size its headers record."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("top/big.bin", 0o100644, zipfile.ZIP_BZIP2), bytes(1 << 20))
    data = bytearray(path.read_bytes())
    recorded = struct.pack("<I", 100)
    data[22:26] = recorded  # local header's uncompressed size
    central = data.index(b"PK\x01\x02")
    data[central + 24:central + 28] = recorded
    path.write_bytes(bytes(data))


def make_lzma(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("top/lzma.txt", 0o100644, zipfile.ZIP_LZMA), b"lzma data\n")


def make_replaced(path):
    """Two entries that differ only in their top folder land on the same file."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("first/conf/settings", 0o100644), b"earlier\n")
        archive.writestr(unix_entry("second/conf/settings", 0o100644), b"later\n")


HOSTILE_NAMES = {
    "absolute": "/etc/x",
    "drive": "C:/x",
    "parent": "../x",
    "climbing": "a/../../x",
    "top-parent": "top/../x",
    "backslash-parent": "top\\..\\x",
    "single-file": "x",
    # Read without its NUL, this would pass for a harmless name.
    "nul": "top/bin/java\0.exe",
    # Names that only Windows reads differently: a device, a stream, a trimmed dot.
    "device": "top/bin/CON",
    "stream": "top/x:y",
    "trailing-dot": "top/name.",
}


# Windows reads COM and LPT with a superscript one, two or three as devices too. Code page 437
# has only the two (byte FD), so the others come with the language-encoding flag.
CP437_HOSTILE_NAMES = {"device-superscript": "top/bin/COM\u00b2"}
HOSTILE_NAMES["device-superscript-utf8"] = "top/LPT\u00b9.txt"


def make_hostile(folder):
    """Each hostile name after a harmless entry, so extraction has begun when it meets it."""
    named = [(slug, name, zipfile.ZipInfo) for slug, name in HOSTILE_NAMES.items()]
    named += [(slug, name, Cp437Name) for slug, name in CP437_HOSTILE_NAMES.items()]
    for slug, name, info_class in named:
        with zipfile.ZipFile(folder / f"hostile-{slug}.zip", "w") as archive:
            archive.writestr(unix_entry("top/ok.txt", 0o100644), b"ok\n")
            entry = unix_entry(name, 0o100644, info_class=info_class)
            entry.filename = name  # ZipInfo cuts a name at a NUL; this one must keep it
            archive.writestr(entry, b"escaped\n")


def end_record(entries, directory_size, directory_offset, comment_length=0):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, directory_size,
                       directory_offset, comment_length)


def append_comment(path, comment):
    """Gives the archive's end record (the file's last 22 bytes) a comment of raw bytes."""
    data = bytearray(path.read_bytes())
    data[-2:] = struct.pack("<H", len(comment))
    path.write_bytes(bytes(data) + comment)


def directory_of(path):
    """The central directory's bytes, entry count and offset, from a comment-less end record."""
    data = path.read_bytes()
    _, _, _, _, entries, size, offset, _ = struct.unpack("<IHHHHIIH", data[-22:])
    return data[offset:offset + size], entries, offset


def make_small_runtime(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("top/", 0o40755, zipfile.ZIP_STORED), b"")
        archive.writestr(unix_entry("top/bin/java", 0o100755), b"#!/bin/sh\necho java\n")
        archive.writestr(unix_entry("top/release", 0o100644, zipfile.ZIP_STORED),
                         b'JAVA_VERSION="1.8.0_232"\n')


def make_apart(path):
    """Many small files whose places lie apart, so that two threads extract them."""
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(48):
            archive.writestr(unix_entry(f"top/d{i % 4}/f{i}.txt", 0o100644), b"x")


def make_fake_end_in_comment(path):
    """A valid archive whose comment ends with an end record of its own, one that names the
    start of the file as its directory: a reader that took the last record found no directory."""
    make_small_runtime(path)
    append_comment(path, b"made by a tool that keeps a record here" + end_record(1, 46, 0))


def make_info_zip64_fake_end_in_comment(path, work):
    """Info-ZIP's ZIP64 archive whose comment holds a whole fake ZIP64 trailer: record, locator
    and end record, all naming the start of the file."""
    make_info_zip64(path, work)
    size = path.stat().st_size
    record_offset = size + 8  # after the comment's own first bytes
    fake_record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, 46, 0)
    locator = struct.pack("<IIQI", 0x07064B50, 0, record_offset, 1)
    append_comment(path, b"comment:" + fake_record + locator + end_record(0xFFFF, 0xFFFFFFFF,
                                                                           0xFFFFFFFF))


def make_directory_size_off(path, change):
    """An end record whose directory size is off by `change` bytes: longer, it runs into the
    record itself; shorter, the last entry lies beyond it."""
    make_small_runtime(path)
    data = bytearray(path.read_bytes())
    size = struct.unpack("<I", data[-10:-6])[0]
    data[-10:-6] = struct.pack("<I", size + change)
    path.write_bytes(bytes(data))


def make_info_zip64_record_apart(path, work):
    """Info-ZIP's ZIP64 archive whose ZIP64 end record claims to be longer than the room left
    before its locator."""
    make_info_zip64(path, work)
    data = bytearray(path.read_bytes())
    record = data.rindex(b"PK\x06\x06")
    size = struct.unpack("<Q", data[record + 4:record + 12])[0]
    data[record + 4:record + 12] = struct.pack("<Q", size + 8)
    path.write_bytes(bytes(data))


def make_hidden_nul(path, after_the_end):
    """An entry whose name holds a NUL, and a copy of the directory with that NUL made "_" plus
    an end record naming the copy, either inside the real end record's comment or appended after
    it. A reader that took the last end record saw only the harmless copy, while libzip read the
    NUL as a blank and extracted "a b"."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(unix_entry("top/ok.txt", 0o100644), b"ok\n")
        entry = unix_entry("top/bin/a\0b", 0o100644)
        entry.filename = "top/bin/a\0b"
        archive.writestr(entry, b"escaped\n")
    directory, entries, _ = directory_of(path)
    size = path.stat().st_size
    copy = directory.replace(b"a\0b", b"a_b")
    decoy = copy + end_record(entries, len(copy), size)
    if after_the_end:
        path.write_bytes(path.read_bytes() + decoy)
    else:
        append_comment(path, decoy)


def make_unicode_path_field(path):
    """A name recorded in the writer's own code page (866), with an Info-ZIP Unicode path field
    that gives it in UTF-8, as archivers on a Russian Windows write it."""
    name = "top/\u0444\u0430\u0439\u043b.txt"

    class Cp866Name(zipfile.ZipInfo):
        def _encodeFilenameFlags(self):
            return self.filename.encode("cp866"), self.flag_bits

    entry = unix_entry(name, 0o100644, info_class=Cp866Name)
    unicode_name = name.encode("utf-8")
    entry.extra = struct.pack("<HHBI", 0x7075, 5 + len(unicode_name), 1,
                              zlib.crc32(name.encode("cp866"))) + unicode_name
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(entry, b"named in code page 866\n")


def make_backslash_folders(path):
    """Folder entries as some Windows tools write them, ending in a backslash."""
    def windows_entry(name, attributes):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        info.create_system = 0  # MS-DOS
        info.external_attr = attributes
        return info

    folder, normal = 0x10, 0x20
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(windows_entry("top\\", folder), b"")
        archive.writestr(windows_entry("top\\bin\\", folder), b"")
        archive.writestr(windows_entry("top\\bin\\java.exe", normal), b"MZ java\n")
        archive.writestr(windows_entry("top\\empty\\", folder), b"")


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    make_runtime(out / "runtime.zip")
    zipfile.ZipFile(out / "empty.zip", "w").close()
    make_corrupt(out / "corrupt-crc.zip")
    make_lzma(out / "lzma.zip")
    make_understated(out / "understated-size.zip")
    make_replaced(out / "replaced.zip")
    make_apart(out / "apart.zip")
    make_hostile(out)
    make_fake_end_in_comment(out / "fake-end-in-comment.zip")
    make_hidden_nul(out / "hidden-nul-in-comment.zip", after_the_end=False)
    make_hidden_nul(out / "hidden-nul-after-end.zip", after_the_end=True)
    make_backslash_folders(out / "backslash-folders.zip")
    make_unicode_path_field(out / "unicode-path-field.zip")
    make_directory_size_off(out / "directory-past-its-end.zip", 1)
    make_directory_size_off(out / "directory-short.zip", -1)
    for maker, name in ((make_info_zip64, "info-zip64.zip"), (make_encrypted, "encrypted.zip"),
                        (make_info_zip64_fake_end_in_comment,
                         "info-zip64-fake-end-in-comment.zip"),
                        (make_info_zip64_record_apart, "info-zip64-record-apart.zip")):
        target = out / name
        target.unlink(missing_ok=True)
        with tempfile.TemporaryDirectory() as work:
            maker(target, pathlib.Path(work))
    (out / "stamp").write_text("")


if __name__ == "__main__":
    main()
