#!/usr/bin/python3
"""Generate fuzz/corpus/zip/: small ZIP archives, whole and broken.

The whole ones are written by Python's zipfile (another writer than the
unit tests' builder): stored and deflated entries, a folder, a comment,
data descriptors, and ZIP64 records, which zipfile writes for small files
once its limits are set to zero; and some with bytes in front that their
offsets do not count (junk, a self-extractor's program), which zipfile
reads too.  Each broken one is a whole one with one
record cut or one field changed.  The list in expected.txt says what the
installer's ZIP reader makes of each, one line per file:

    <file name> read <entries>
    <file name> refused <the reader's failure text>

The unit tests walk this list; the fuzz target starts from these files.
Deterministic for one zlib; standard library only.
"""

import io
import os
import struct
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "zip")

WHEN = (2024, 1, 1, 12, 0, 0)
ENTRIES = [
    ("book/", b"", zipfile.ZIP_STORED),
    ("book/a.txt", b"a stored page\n", zipfile.ZIP_STORED),
    ("book/b.txt", b"a deflated page, " * 8, zipfile.ZIP_DEFLATED),
]
CENTRAL = b"PK\x01\x02"
CENTRAL_LENGTH = 46
END_LENGTH = 22


class Unseekable(io.RawIOBase):
    """A stream that cannot tell or seek, so that zipfile writes data
    descriptors after each entry's data."""

    def __init__(self):
        super().__init__()
        self.out = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.out += data
        return len(data)


def archive(comment=b"", descriptors=False, zip64=False, entries=ENTRIES):
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    if zip64:
        zipfile.ZIP64_LIMIT = zipfile.ZIP_FILECOUNT_LIMIT = 0
    try:
        stream = Unseekable() if descriptors else io.BytesIO()
        with zipfile.ZipFile(stream, "w") as z:
            for name, data, method in entries:
                info = zipfile.ZipInfo(name, WHEN)
                info.compress_type = method
                info.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else 0o100644 << 16
                z.writestr(info, data)
            z.comment = comment
        return bytes(stream.out if descriptors else stream.getvalue())
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


def patched(data, at, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, at, value)
    return bytes(out)


PLAIN = archive()
ZIP64 = archive(zip64=True)
END = len(PLAIN) - END_LENGTH  # no comment
DIRECTORY = PLAIN.index(CENTRAL)
LAST = PLAIN.rindex(CENTRAL)  # book/b.txt's central record
ZIP64_LAST = ZIP64.rindex(CENTRAL)
ZIP64_EXTRA = ZIP64_LAST + CENTRAL_LENGTH + len("book/b.txt")  # its ZIP64 extra field
ZIP64_LOCATOR = ZIP64.index(b"PK\x06\x07")
ZIP64_END = ZIP64.index(b"PK\x06\x06")
CUT = "the central directory is cut short"
# What a self-extractor's program puts in front of an archive: "MZ" and a few
# kilobytes that the archive's offsets do not count.
STUB = b"MZ" + bytes(range(256)) * 16
LOCAL_B = "the local header of book/b.txt is not where the directory says"

CASES = [
    # name, bytes, expectation
    ("plain", PLAIN, "read 3"),
    ("comment", archive(comment=b"a comment that holds PK\x05\x06 too"), "read 3"),
    ("descriptors", archive(descriptors=True), "read 3"),
    ("zip64", ZIP64, "read 3"),
    ("zip64-descriptors", archive(descriptors=True, zip64=True), "read 3"),
    ("empty", archive(entries=[]), "read 0"),
    ("junk-in-front", b"JUNK" + PLAIN, "read 3"),
    ("stub-in-front", STUB + PLAIN, "read 3"),
    ("zip64-junk-in-front", b"JUNK" + ZIP64, "read 3"),
    ("end-cut", PLAIN[:-1], "refused no end of central directory record"),
    ("no-directory", PLAIN[:DIRECTORY], "refused no end of central directory record"),
    ("two-disks", patched(PLAIN, END + 4, "<H", 1), "refused spans more than one disk"),
    ("one-entry-more", patched(patched(PLAIN, END + 8, "<H", 4), END + 10, "<H", 4),
     "refused holds 3 entries where its end record says 4"),
    ("directory-outside", patched(PLAIN, END + 16, "<I", len(PLAIN)),
     "refused the central directory lies outside the file"),
    ("directory-byte-short", patched(PLAIN, END + 12, "<I", END - DIRECTORY - 1), "refused " + CUT),
    ("directory-record-cut", patched(patched(PLAIN, END + 12, "<I", 20), END + 16, "<I", END - 20),
     "refused " + CUT + " or broken"),
    ("central-signature", patched(PLAIN, LAST, "<I", 0x09014B50), "refused " + CUT + " or broken"),
    ("name-past-directory", patched(PLAIN, LAST + 28, "<H", 0xFFFF), "refused " + CUT),
    ("local-header-elsewhere", patched(PLAIN, LAST + 42, "<I", 1), "refused " + LOCAL_B),
    ("local-header-in-directory", patched(PLAIN, LAST + 42, "<I", DIRECTORY - 29), "refused " + LOCAL_B),
    ("data-past-directory", patched(PLAIN, LAST + 20, "<I", 0xFFFFF),
     "refused the data of book/b.txt runs past its place"),
    ("zip64-locator-nowhere", patched(ZIP64, ZIP64_LOCATOR + 8, "<Q", len(ZIP64)),
     "refused the ZIP64 end record is not where its locator points"),
    ("zip64-end-on-locator", patched(ZIP64, ZIP64_LOCATOR + 8, "<Q", ZIP64_END + 1),
     "refused the ZIP64 end record is not where its locator points"),
    ("zip64-two-disks", patched(ZIP64, ZIP64_LOCATOR + 16, "<I", 2),
     "refused spans more than one disk (ZIP64 locator)"),
    ("zip64-extra-past-field", patched(ZIP64, ZIP64_EXTRA + 2, "<H", 0xFF),
     "refused the ZIP64 sizes of book/b.txt are missing"),
    ("zip64-extra-short", patched(ZIP64, ZIP64_EXTRA + 2, "<H", 8),
     "refused the ZIP64 sizes of book/b.txt are missing"),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".zip"):
            os.remove(os.path.join(OUT, old))
    lines = []
    for name, data, expectation in CASES:
        with open(os.path.join(OUT, name + ".zip"), "wb") as f:
            f.write(data)
        lines.append(name + ".zip " + expectation)
    with open(os.path.join(OUT, "expected.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d files" % (OUT, len(CASES)))


if __name__ == "__main__":
    main()
