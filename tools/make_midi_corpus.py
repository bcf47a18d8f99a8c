#!/usr/bin/python3
"""Generate fuzz/corpus/midi/: malformed (and a few sound) MIDI files.

Each file is one way a Standard MIDI File can be broken; the music player
must turn every one away without reading outside the image.  The list in
expected.txt says what the player does with each, one line per file:

    <file name> <load|fill> <outcome> [<message given to the track-error hook>]

  load fail       Load returns false: the header or a chunk is bad.
  fill error      Load succeeds; a filling returns -101, the next -102.
  fill ok         Load succeeds and the song plays through.

The unit tests walk this list; the fuzz target starts from these files.
Deterministic; standard library only.
"""

import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "midi")

END_OF_TRACK = b"\x00\xFF\x2F\x00"


def header(tracks=1, length=6, tag=b"MThd", division=96, fmt=1):
    return tag + struct.pack(">I", length) + struct.pack(">HHH", fmt, tracks, division)[: max(0, length)]


def chunk(body, tag=b"MTrk", length=None):
    return tag + struct.pack(">I", len(body) if length is None else length) + body


def song(*bodies, division=96):
    return header(len(bodies), division=division) + b"".join(chunk(b) for b in bodies)


NOTE = b"\x00\x90\x3C\x40\x10\x80\x3C\x00"

CASES = [
    # name, bytes, expectation, message
    ("short-image", header()[:13], "load fail", None),
    ("wrong-tag", header(tag=b"MThx") + chunk(NOTE + END_OF_TRACK), "load fail", None),
    ("header-length-7", header(length=7) + b"\x00" + chunk(NOTE + END_OF_TRACK), "load fail", None),
    ("header-length-5", header(length=5) + chunk(NOTE + END_OF_TRACK), "load fail", None),
    ("chunk-not-mtrk", header() + chunk(NOTE + END_OF_TRACK, tag=b"MTrX"), "load fail", None),
    ("chunk-past-end", header() + chunk(NOTE + END_OF_TRACK, length=100), "load fail", None),
    ("chunk-length-huge", header() + chunk(NOTE + END_OF_TRACK, length=0xFFFFFFF0), "load fail", None),
    ("chunk-header-cut", header() + b"MTrk\x00\x00", "load fail", None),
    ("missing-track", header(tracks=2) + chunk(NOTE + END_OF_TRACK), "load fail", None),
    ("bad-first-delta", song(b"\x81\x82"), "load fail", None),
    ("missing-running-status", song(b"\x00\x3C\x40" + END_OF_TRACK), "fill error",
     "Reference to missing running status."),
    ("sysex-length-cut", song(b"\x00\xF0\x81"), "fill error", "SysEx event truncated (length)"),
    ("sysex-payload-cut", song(b"\x00\xF0\x05\x7E\x7F"), "fill error", "SysEx event truncated"),
    ("sysex-length-huge", song(b"\x00\xF0\x8F\xFF\xFF\xFF\x7F\x01\x02" + END_OF_TRACK), "fill error",
     "SysEx event truncated"),
    ("meta-type-missing", song(b"\x00\xFF"), "fill error", None),
    ("meta-length-cut", song(b"\x00\xFF\x01\x81"), "fill error", "Meta event truncated (length)"),
    ("meta-payload-cut", song(b"\x00\xFF\x01\x05AB"), "fill error", "Meta event truncated"),
    ("meta-length-huge", song(b"\x00\xFF\x01\x8F\xFF\xFF\xFF\x7F" + END_OF_TRACK), "fill error",
     "Meta event truncated"),
    ("tempo-zero", song(b"\x00\xFF\x51\x03\x00\x00\x00" + NOTE + END_OF_TRACK), "fill error",
     "Invalid tempo event"),
    ("tempo-short", song(b"\x00\xFF\x51\x02\x07\xA1" + NOTE + END_OF_TRACK), "fill error",
     "Invalid tempo event"),
    ("tempo-empty", song(b"\x00\xFF\x51\x00" + NOTE + END_OF_TRACK), "fill error", "Invalid tempo event"),
    ("undefined-status", song(b"\x00\xF4\x00" + END_OF_TRACK), "fill error", None),
    ("channel-message-cut", song(b"\x00\x90\x3C"), "fill error", None),
    ("program-change-cut", song(b"\x00\xC0"), "fill error", None),
    ("no-end-of-track", song(NOTE), "fill error", None),
    ("delta-cut-after-event", song(b"\x00\x90\x3C\x40\x81"), "fill error", None),
    ("error-in-second-track", song(NOTE + END_OF_TRACK, b"\x05\x3C\x40" + END_OF_TRACK), "fill error",
     "Reference to missing running status."),
    ("empty-track", song(b"", NOTE + END_OF_TRACK), "fill ok", None),
    ("no-tracks", header(tracks=0), "fill ok", None),
    ("tempo-long-payload", song(b"\x00\xFF\x51\x04\x07\xA1\x20\x00" + NOTE + END_OF_TRACK), "fill ok", None),
    ("sysex-empty", song(b"\x00\xF0\x00" + NOTE + END_OF_TRACK), "fill ok", None),
    ("smpte-division", song(NOTE + END_OF_TRACK, division=0xE728), "fill ok", None),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".mid"):
            os.remove(os.path.join(OUT, old))
    lines = []
    for name, data, expectation, message in CASES:
        with open(os.path.join(OUT, name + ".mid"), "wb") as f:
            f.write(data)
        lines.append(" ".join([name + ".mid", expectation] + ([message] if message else [])))
    with open(os.path.join(OUT, "expected.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d files" % (OUT, len(CASES)))


if __name__ == "__main__":
    main()
