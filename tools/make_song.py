#!/usr/bin/python3
"""Generate resources/song.mid, the installer's background music.

"Starlight over Velmarra": a slow orchestral piece in D minor of our own,
about 100 seconds long, that ends on the tonic chord at the bar line so
that it starts over seamlessly when the player loops it.

What the player and its tests rely on:
  * Standard MIDI File, format 1, 20 tracks, 480 ticks per quarter note;
  * every tempo event sits in the first (conductor) track, with values from
    740,741 to 1,666,667 microseconds per quarter note;
  * program changes and channel volume changes (controller 7) in the
    instrument tracks, channel volume fades in the coda;
  * running status throughout (note-offs are written as note-ons with
    velocity 0, so one status covers a whole phrase); never right after a
    system-exclusive event;
  * a General MIDI reset (system exclusive F0 7E 7F 09 01 F7) at the start;
  * every track ends with its end-of-track event on the final bar line;
  * exactly 83,828 bytes: a text event in the conductor track takes up
    what the music leaves.

Deterministic: the little variation there is comes from a fixed linear
congruential generator.  Standard library only.
"""

import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "song.mid")

TPQ = 480
BAR = 4 * TPQ
TOTAL_BYTES = 83828

# Harmony, one chord a bar: intro 4, A 8, B 8, A' 6, coda 3.
PROGRESSION = (["Dm", "Bb", "F", "C"]
               + ["Dm", "Bb", "F", "C", "Dm", "Bb", "Gm", "A"]
               + ["Bb", "C", "Am", "Dm", "Gm", "C", "F", "A"]
               + ["Dm", "Bb", "F", "C", "Gm", "A"]
               + ["Bb", "A", "Dm"])
BARS = len(PROGRESSION)
END = BARS * BAR
SECTIONS = {"intro": (0, 4), "A": (4, 12), "B": (12, 20), "A2": (20, 26), "coda": (26, 29)}

CHORDS = {  # pitch classes, root first
    "Dm": (2, 5, 9), "Bb": (10, 2, 5), "F": (5, 9, 0), "C": (0, 4, 7),
    "Gm": (7, 10, 2), "A": (9, 1, 4), "Am": (9, 0, 4),
}
SCALE = (2, 4, 5, 7, 9, 10, 0)  # D natural minor

# Microseconds per quarter note from the start of a bar on.
TEMPOS = [(0, 1000000), (2, 923077), (4, 857143), (12, 740741), (20, 800000),
          (26, 1000000), (27, 1250000), (28, 1666667)]


class Lcg:
    """A small fixed generator, so that the file never depends on Python's."""

    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self, name):
        self.events = []  # (tick, rank, sequence, bytes); note-offs rank first
        self.meta(0, 0x03, name.encode("ascii"))

    def _add(self, tick, data, rank=1):
        assert 0 <= tick <= END, tick
        self.events.append((tick, rank, len(self.events), bytes(data)))

    def meta(self, tick, kind, payload):
        self._add(tick, bytes([0xFF, kind]) + varlen(len(payload)) + payload)

    def sysex(self, tick, body):
        self._add(tick, bytes([0xF0]) + varlen(len(body)) + body)

    def program(self, tick, channel, program):
        self._add(tick, [0xC0 | channel, program])

    def control(self, tick, channel, controller, value):
        self._add(tick, [0xB0 | channel, controller, max(0, min(127, int(value)))])

    def note(self, tick, length, channel, key, velocity):
        velocity = max(1, min(127, int(velocity)))
        self._add(tick, [0x90 | channel, key, velocity])
        self._add(min(tick + length, END), [0x90 | channel, key, 0], rank=0)

    def encode(self):
        out = bytearray()
        now = 0
        running = None
        for tick, _, _, data in sorted(self.events):
            out += varlen(tick - now)
            now = tick
            status = data[0]
            if status < 0xF0:
                out += data[1:] if status == running else data
                running = status
            else:
                out += data
                if status != 0xFF:
                    running = None  # readers differ on running status after sysex
        out += varlen(END - now) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def chord_at(bar):
    return CHORDS[PROGRESSION[bar]]


def section(name):
    return range(*SECTIONS[name])


def keys_of(pitch_classes, low, high):
    return [k for k in range(low, high + 1) if k % 12 in pitch_classes]


def nearest(key, choices):
    return min(choices, key=lambda k: (abs(k - key), k))


def swell(track, channel, bar, low, high, step=20, controller=11):
    """A controller (expression by default) rising over a bar's first half, falling over the second."""
    for t in range(0, BAR, step):
        shape = 1 - abs(2 * t / BAR - 1)
        track.control(bar * BAR + t, channel, controller, low + (high - low) * shape)


def vibrato(track, channel, start, length, depth, step=20):
    """Pitch-bend vibrato of about five cycles a second, fading in over the note."""
    for t in range(0, length, step):
        fade = min(1.0, t / 480)
        bend = 8192 + int(depth * fade * math.sin(2 * math.pi * t / 110))
        track._add(start + t, [0xE0 | channel, bend & 0x7F, bend >> 7])
    track._add(start + length, [0xE0 | channel, 0x00, 0x40])


def setup(track, channel, program, volume, pan, reverb=60):
    track.program(0, channel, program)
    track.control(0, channel, 7, volume)
    track.control(0, channel, 10, pan)
    track.control(0, channel, 91, reverb)
    track.control(0, channel, 11, 100)


def conductor():
    t = Track("Starlight over Velmarra")
    t.sysex(0, bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7]))  # General MIDI on
    t.meta(0, 0x58, bytes([4, 2, 24, 8]))               # 4/4
    t.meta(0, 0x59, bytes([0xFF, 1]))                   # one flat, minor
    for bar, tempo in TEMPOS:
        t.meta(bar * BAR, 0x51, tempo.to_bytes(3, "big"))
    for name, (first, _) in SECTIONS.items():
        t.meta(first * BAR, 0x06, name.encode("ascii"))
    return t


def pad(rng):
    t = Track("Warm Pad")
    setup(t, 0, 89, 92, 40, 90)
    for bar in range(BARS):
        for key in keys_of(chord_at(bar), 50, 69):
            t.note(bar * BAR, BAR, 0, key, 70 + rng.next(8))
        swell(t, 0, bar, 70, 118)
        swell(t, 0, bar, 10, 50, 30, controller=1)
    for i, bar in enumerate(range(26, 29)):  # fade in the coda
        for step in range(8):
            t.control(bar * BAR + step * 240, 0, 7, 92 - (i * 8 + step) * 2)
    return t


def strings(rng, name, channel, setup_it, low, high, bars):
    t = Track(name)
    if setup_it:
        setup(t, channel, 48, 100, 72, 80)
    for bar in bars:
        keys = keys_of(chord_at(bar), low, high)
        for key in keys[:3]:
            t.note(bar * BAR, BAR // 2, channel, key, 64 + rng.next(10))
        for key in keys[-3:]:
            t.note(bar * BAR + BAR // 2, BAR // 2, channel, key, 60 + rng.next(10))
        if setup_it:
            swell(t, channel, bar, 76, 120)
            swell(t, channel, bar, 20, 64, 30, controller=1)
    return t


def choir(rng):
    t = Track("Choir")
    setup(t, 2, 52, 84, 64, 100)
    for bar in list(section("B")) + list(section("A2")) + list(section("coda")):
        for key in keys_of(chord_at(bar), 55, 72)[:4]:
            t.note(bar * BAR, BAR, 2, key, 58 + rng.next(12))
        swell(t, 2, bar, 60, 110)
        swell(t, 2, bar, 0, 40, 30, controller=1)
    return t


def harp(rng):
    t = Track("Harp")
    setup(t, 3, 46, 96, 30, 70)
    for bar in range(BARS):
        keys = keys_of(chord_at(bar), 50, 86)[:8]
        pattern = keys + keys[-2:0:-1]
        for i in range(16):
            accent = 14 if i % 4 == 0 else 0
            t.note(bar * BAR + i * 120, 240, 3, pattern[i % len(pattern)], 62 + accent + rng.next(10))
    return t


def glissando(track, channel, at, keys, velocity):
    """A sweep up through the keys, one every 30 ticks."""
    for i, key in enumerate(keys):
        track.note(at + i * 30, 360, channel, key, velocity + i // 2)


def harp_low(rng):
    t = Track("Harp Low")
    for name in ("A", "B", "A2", "coda"):
        bar = SECTIONS[name][0] - 1
        glissando(t, 3, bar * BAR + 3 * TPQ, keys_of(SCALE, 50, 98)[:16], 50 + rng.next(8))
    for bar in range(BARS):
        keys = keys_of(chord_at(bar), 38, 57)[:4]
        for i in range(8):
            t.note(bar * BAR + i * 240, 360, 3, keys[(0, 2, 1, 3)[i % 4] % len(keys)], 58 + rng.next(8))
    return t


def celesta(rng):
    t = Track("Celesta")
    setup(t, 4, 8, 78, 96, 90)
    for bar in range(4, BARS - 1):
        keys = keys_of(chord_at(bar), 72, 96)
        for i in range(8):
            if rng.next(4) == 0:
                continue
            t.note(bar * BAR + i * 240, 200, 4, keys[rng.next(len(keys))], 50 + rng.next(20))
    return t


def melody(rng, name, channel, program, volume, pan, bars, low, high, rhythm):
    """A line that moves by step around the chord tones, one rhythm a bar."""
    t = Track(name)
    setup(t, channel, program, volume, pan, 70)
    scale = keys_of(SCALE, low, high)
    key = scale[len(scale) // 2]
    for bar in bars:
        chord_tones = keys_of(chord_at(bar), low, high)
        at = bar * BAR
        for n, length in enumerate(rhythm[bar % len(rhythm)]):
            if n == 0:
                key = nearest(key, chord_tones)
            else:
                i = scale.index(nearest(key, scale)) + (-1, 1, 1, 2, -2)[rng.next(5)]
                key = scale[max(0, min(len(scale) - 1, i))]
            t.note(at, length - 20, channel, key, 78 + rng.next(18))
            if length >= TPQ:
                vibrato(t, channel, at, length - 20, 180)
            at += length
        swell(t, channel, bar, 90, 124, 40)  # breath
    return t


def horn(rng):
    t = Track("Horn")
    setup(t, 7, 60, 86, 52, 80)
    for bar in list(section("B")) + list(section("A2")) + list(section("coda")):
        swell(t, 7, bar, 64, 112)
        root = keys_of(chord_at(bar)[:1], 41, 52)[0]
        fifth = keys_of(chord_at(bar)[2:], root + 1, root + 12)[0]
        t.note(bar * BAR, BAR // 2, 7, root, 70 + rng.next(10))
        t.note(bar * BAR + BAR // 2, BAR // 2, 7, fifth, 66 + rng.next(10))
    return t


def bass(rng):
    t = Track("Contrabass")
    setup(t, 8, 43, 100, 64, 50)
    for bar in range(BARS):
        root = keys_of(chord_at(bar)[:1], 28, 39)[0]
        fifth = keys_of(chord_at(bar)[2:], root, root + 12)[0]
        for beat, key in enumerate((root, root, fifth, root + 12 if bar % 2 else fifth)):
            t.note(bar * BAR + beat * TPQ, TPQ - 40, 8, key, 80 + rng.next(12))
    return t


def drums(rng):
    t = Track("Drums")
    setup(t, 9, 48, 78, 64, 60)  # orchestra kit
    for bar in range(4, BARS - 1):
        if bar in (4, 12, 20):
            t.note(bar * BAR, TPQ, 9, 49, 90)
        for i in range(8):
            t.note(bar * BAR + i * 240, 120, 9, 51 if 12 <= bar < 20 else 42, 48 + (16 if i % 2 == 0 else 0) + rng.next(8))
        t.note(bar * BAR, 120, 9, 36, 92)
        t.note(bar * BAR + 2 * TPQ, 120, 9, 36, 80)
        if rng.next(3) == 0:
            t.note(bar * BAR + 3 * TPQ + 240, 120, 9, 38, 56)
    t.note((BARS - 1) * BAR, BAR, 9, 49, 76)
    return t


def shaker(rng):
    t = Track("Shaker")
    for bar in list(section("B")) + list(section("A2")):
        for i in range(16):
            t.note(bar * BAR + i * 120, 60, 9, 70, 30 + (18 if i % 4 == 2 else 0) + rng.next(10))
    return t


def marimba(rng):
    t = Track("Marimba")
    setup(t, 10, 12, 82, 80, 60)
    for bar in list(section("A")) + list(section("B")):
        swell(t, 10, bar, 84, 116, 120)
        keys = keys_of(chord_at(bar), 62, 81)
        for i in range(8):
            t.note(bar * BAR + i * 240, 180, 10, keys[(0, 2, 1, 3, 2, 4, 1, 2)[i] % len(keys)], 56 + rng.next(14))
    return t


def crystal(rng):
    t = Track("Crystal")
    setup(t, 11, 98, 68, 20, 110)
    for bar in range(BARS):
        for step in range(0, BAR, 30):  # a slow sweep across the stereo field
            t.control(bar * BAR + step, 11, 10, 64 + 50 * math.sin(2 * math.pi * (bar * BAR + step) / (4 * BAR)))
        keys = keys_of(chord_at(bar), 79, 100)
        for i in range(16):
            if rng.next(3) == 0:
                t.note(bar * BAR + i * 120 + 60, 300, 11, keys[rng.next(len(keys))], 40 + rng.next(30))
    return t


def timpani(rng):
    t = Track("Timpani")
    setup(t, 12, 47, 90, 64, 70)
    for bar in (11, 19, 25, 27):
        root = keys_of(chord_at(bar)[:1], 38, 49)[0]
        for i in range(32):  # a roll growing over the bar
            t.note(bar * BAR + i * 60, 50, 12, root, 40 + i * 2 + rng.next(6))
    for bar in range(12, 20, 2):
        t.note(bar * BAR, TPQ, 12, keys_of(chord_at(bar)[:1], 38, 49)[0], 96)
    t.note((BARS - 1) * BAR, BAR, 12, 38, 100)
    return t


def piano(rng):
    t = Track("Piano")
    setup(t, 14, 0, 84, 58, 60)
    for bar in list(section("intro")) + list(section("A2")) + list(section("coda")):
        keys = keys_of(chord_at(bar), 50, 77)
        for i in range(16):
            t.note(bar * BAR + i * 120, 240, 14, keys[(0, 2, 4, 2, 1, 3, 5, 3)[i % 8] % len(keys)], 50 + rng.next(20))
    return t


def vibraphone(rng):
    t = Track("Vibraphone")
    setup(t, 15, 11, 74, 100, 90)
    for bar in range(4, BARS):
        keys = keys_of(chord_at(bar), 65, 79)[:3]
        for beat in (1, 3):
            for key in keys:
                t.note(bar * BAR + beat * TPQ, TPQ, 15, key, 48 + rng.next(16))
        t.control(bar * BAR, 15, 1, 30 + rng.next(40))  # motor speed
    return t


def compose():
    rng = Lcg(0x5EED)
    flute_rhythms = [[TPQ, 240, 240, 2 * TPQ], [3 * TPQ // 2, 240, TPQ, TPQ],
                     [TPQ, TPQ, TPQ, TPQ], [2 * TPQ, TPQ, 240, 240]]
    oboe_rhythms = [[2 * TPQ, TPQ, TPQ], [TPQ, 240, 240, 2 * TPQ]]
    cello_rhythms = [[TPQ, TPQ, TPQ, TPQ], [2 * TPQ, 2 * TPQ]]
    return [
        conductor(),
        pad(rng),
        strings(rng, "Strings", 1, True, 48, 72, range(4, BARS)),
        strings(rng, "Violins II", 1, False, 67, 88, list(section("B")) + list(section("A2"))),
        choir(rng),
        harp(rng),
        harp_low(rng),
        celesta(rng),
        melody(rng, "Flute", 5, 73, 100, 76, list(section("A")) + list(section("A2")), 69, 91, flute_rhythms),
        melody(rng, "Oboe", 6, 68, 92, 44, section("B"), 62, 81, oboe_rhythms),
        horn(rng),
        bass(rng),
        drums(rng),
        shaker(rng),
        marimba(rng),
        crystal(rng),
        timpani(rng),
        melody(rng, "Cello", 13, 42, 94, 36, list(section("B")) + list(section("A2")), 45, 64, cello_rhythms),
        piano(rng),
        vibraphone(rng),
    ]


def render(tracks, filler):
    conductor_track = tracks[0]
    saved = list(conductor_track.events)
    if filler:
        conductor_track.meta(0, 0x01, filler)
    body = b"".join(t.encode() for t in tracks)
    conductor_track.events = saved
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TPQ) + body


def main():
    tracks = compose()
    assert len(tracks) == 20
    bare = len(render(tracks, b""))
    # The text event's own header (FF 01 and the length) counts too.
    note = (b"Starlight over Velmarra. Background music of the ORVEL localisation pack: a slow piece in "
            b"D minor for pad, strings, choir, harp, winds and soft percussion. It ends on the tonic at "
            b"the final bar line, so that it starts over without a seam. Made by tools/make_song.py. ")
    for length in range(TOTAL_BYTES - bare, 0, -1):
        filler = (note * (length // len(note) + 1))[:length]
        data = render(tracks, filler)
        if len(data) == TOTAL_BYTES:
            break
    else:
        raise SystemExit("the music alone takes %d bytes, more than %d" % (bare, TOTAL_BYTES))
    with open(OUT, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %d tracks, %d bars" % (OUT, len(data), len(tracks), BARS))


if __name__ == "__main__":
    main()
