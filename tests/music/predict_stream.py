#!/usr/bin/python3
"""Predicts the stream buffers the music player queues for a MIDI file.

The file is read with mido, not with the player's reader, and the player's
rules are applied to mido's events:

  * the tracks are merged by absolute tick; at equal ticks the earlier track
    goes first, and within a track the file order holds; a track ends at its
    end-of-track event, which is never converted;
  * one buffer holds at most 85 records of 12 bytes; once the span from the
    tick at which the buffer was begun to the last event handed to it exceeds
    the window (the ticks in 60 ms at the last tempo, 0 before the first
    tempo), the buffer takes one more event and closes at the next;
  * channel messages become short-message records (controller 7 with the
    callback flag), tempo events tempo records; system-exclusive and other
    meta events are dropped, but count as handed to the buffer;
  * a record's delta counts from the previous record; at the end of the song
    the next pass starts from tick 0, so the first records of a pass carry
    their own ticks;
  * two buffers are filled while the stream is armed, with looping off; then
    playback starts, looping turns on, and the next buffer that takes an
    event begins with a record of the current tempo.

Prints one line per record, "<buffer> <delta> <stream id> <event word>", an
empty buffer as "<buffer> empty", up to and including the first buffer of
pass `--passes` + 1.  Usage: predict_stream.py SONG.mid [--passes N]
"""

import argparse
import sys

import mido

CAPACITY = 1024
RECORD = 12
TEMPO_RECORD = 0x01000000
CALLBACK_FLAG = 0x40000000
WRAP = 1 << 32


def merged_events(midi):
    events = []
    for index, track in enumerate(midi.tracks):
        tick = 0
        for order, message in enumerate(track):
            tick += message.time
            if message.type == "end_of_track":
                break
            events.append((tick, index, order, message))
    events.sort(key=lambda e: e[:3])
    return [(tick, message) for tick, _, _, message in events]


class Buffer:
    def __init__(self):
        self.records = []
        self.first_tick = 0
        self.window_exceeded = False

    def has_room(self):
        return CAPACITY - RECORD * len(self.records) >= RECORD


class Player:
    def __init__(self, midi):
        self.division = midi.ticks_per_beat
        self.events = merged_events(midi)
        self.next = 0
        self.all_ended = False
        self.held = None
        self.last_tick = 0      # tick of the last event handed to a buffer
        self.record_tick = 0    # tick of the last record written
        self.window = 0
        self.tempo = 0
        self.insert_tempo = False
        self.looping = False
        self.passes_started = 1

    def fill(self, reset):
        """One buffer, or None at the end of the song with looping off."""
        buffer = Buffer()
        if reset:
            self.all_ended = False
            self.held = None
        if self.all_ended:
            if not self.looping:
                return None
            self.next = 0
            self.last_tick = self.record_tick = 0
            self.all_ended = False
            self.passes_started += 1
        elif self.held is not None:
            event, self.held = self.held, None
            if not self.convert(event, buffer):
                self.held = event
                return buffer
        while True:
            if self.next == len(self.events):
                self.all_ended = True
                return buffer
            event = self.events[self.next]
            self.next += 1
            if not self.convert(event, buffer):
                self.held = event
                return buffer

    def convert(self, event, buffer):
        """False when the event must wait for the next buffer."""
        tick, message = event
        if not buffer.records:
            buffer.first_tick = self.last_tick
        if (self.last_tick - buffer.first_tick) % WRAP > self.window:
            if buffer.window_exceeded:
                buffer.window_exceeded = False
                return False
            buffer.window_exceeded = True
        self.last_tick = tick
        delta = (tick - self.record_tick) % WRAP
        if self.insert_tempo:
            self.insert_tempo = False
            if not buffer.has_room():
                return False
            if self.tempo:
                buffer.records.append((0, TEMPO_RECORD | self.tempo))
        if not message.is_meta and message.type != "sysex":
            if not buffer.has_room():
                return False
            data = message.bytes() + [0, 0]
            word = data[0] | data[1] << 8 | data[2] << 16
            if message.type == "control_change" and message.control == 7:
                word |= CALLBACK_FLAG
            buffer.records.append((delta, word))
            self.record_tick = tick
            return True
        if message.type == "set_tempo":
            if not buffer.has_room():
                return False
            buffer.records.append((delta, TEMPO_RECORD | message.tempo))
            self.record_tick = tick
            self.tempo = message.tempo
            self.window = self.division * 60000 // message.tempo
        return True


def predict(path, passes):
    player = Player(mido.MidiFile(path))
    buffers = [player.fill(True)]
    second = player.fill(False)
    buffers.append(second if second is not None else Buffer())
    if second is None:
        return buffers
    player.insert_tempo = True
    player.looping = True
    while True:
        buffers.append(player.fill(False))
        if player.passes_started > passes:
            return buffers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("song")
    parser.add_argument("--passes", type=int, default=2)
    args = parser.parse_args()
    out = []
    for index, buffer in enumerate(predict(args.song, args.passes)):
        if not buffer.records:
            out.append("%d empty" % index)
        for delta, word in buffer.records:
            out.append("%d %d 0 %08x" % (index, delta, word))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
