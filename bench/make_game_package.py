#!/usr/bin/python3
"""Makes an English package of the game's own size for the manual benchmark.

The sample game's package.nw is about 2 MB; the game's is about 200 MB, most
of it images stored as they are and the rest deflated pages.  This program
lays out such a package, byte for byte the same on every run: the sample's
entries (so that every file the translation replaces has its English twin),
then stored images of seeded random bytes (three quarters of the size) and
deflated HTML pages of seeded random words (the last quarter, counted as
compressed).

    bench/make_game_package.py OUT [MEBIBYTES]     (256 by default)
"""

import random
import shutil
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "sample-game" / "TechnicalManual" / "package.nw"
IMAGE_SIZE = 128 * 1024
PAGE_WORDS = 12000
WHEN = (2020, 1, 1, 0, 0, 0)


def entry(name, method):
    info = zipfile.ZipInfo(name, WHEN)
    info.compress_type = method
    info.external_attr = 0o644 << 16
    return info


def main():
    out = Path(sys.argv[1])
    size = int(sys.argv[2]) * 1024 * 1024 if len(sys.argv) > 2 else 256 * 1024 * 1024
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".partial")
    shutil.copyfile(SAMPLE, partial)
    rng = random.Random(20201)
    images = size * 3 // 4 - SAMPLE.stat().st_size
    with zipfile.ZipFile(partial, "a", allowZip64=True) as archive:
        for n in range(max(0, images) // IMAGE_SIZE):
            archive.writestr(entry(f"textures/atlas/img-{n:05d}.png", zipfile.ZIP_STORED), rng.randbytes(IMAGE_SIZE))
        words = ["".join(rng.choice("etaoinshrdlucmfwypvbgk") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
        deflated, n = 0, 0
        while deflated < size // 4:
            body = " ".join(rng.choices(words, k=PAGE_WORDS))
            page = f"<!DOCTYPE html>\n<html><head><title>{n}</title></head><body><p>{body}</p></body></html>\n"
            archive.writestr(entry(f"archive/pages/{n // 100:03d}/page-{n % 100:02d}.html", zipfile.ZIP_DEFLATED), page)
            deflated += archive.getinfo(f"archive/pages/{n // 100:03d}/page-{n % 100:02d}.html").compress_size
            n += 1
    partial.rename(out)


if __name__ == "__main__":
    main()
