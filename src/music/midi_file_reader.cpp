// Every read goes through the bounds-checked helpers below; nothing is read
// outside the image.

#include "music/midi_file_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kHeaderBytes = 14;
constexpr std::uint32_t kChunkHeaderBytes = 8;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kControllerVolume = 7;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t BigEndian16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

void PutLittleEndian32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::uint32_t Remaining(const MidiTrack& track) {
  return track.length - static_cast<std::uint32_t>(track.position - track.start);
}

bool ReadByte(MidiTrack& track, std::uint8_t& byte) {
  if (Remaining(track) == 0) return false;
  byte = *track.position++;
  return true;
}

// A variable-length number: seven bits a byte, high bit set on all but the
// last.  The value keeps its low 32 bits; running out of data fails.
bool ReadNumber(MidiTrack& track, std::uint32_t& value) {
  value = 0;
  for (;;) {
    std::uint8_t byte;
    if (!ReadByte(track, byte)) return false;
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
}

// Program change and channel pressure carry one data byte, the others two.
bool HasSecondDataByte(std::uint8_t status) { return status < 0xC0 || status >= 0xE0; }

void ReleasePayload(TrackEvent& event) {
  std::free(event.payload);
  event.payload = nullptr;
}

void ClearEvent(TrackEvent& event) {
  ReleasePayload(event);
  event = TrackEvent{};
}

// A tempo is read from three bytes, so it always fits below the type byte.
std::uint32_t TempoWord(std::uint32_t tempo) { return tempo | platform::kEventTempo; }

bool IsUsableTempo(const TrackEvent& event) {
  if (event.length < 3 || !event.payload) return false;
  return (event.payload[0] | event.payload[1] | event.payload[2]) != 0;
}

}  // namespace

MidiFileReader::~MidiFileReader() { std::free(m_event.payload); }

bool MidiFileReader::FailLoad() {
  m_tracks.clear();
  m_timeDivision = 0;
  return false;
}

void MidiFileReader::ReportTrackError(std::uint32_t track, const char* message) {
  if (m_hooks) m_hooks->OnTrackError(track, message);
}

bool MidiFileReader::StartTrack(MidiTrack& track) {
  if (track.length == 0) {
    track.flags |= kTrackEnded;
    return true;
  }
  return ReadNumber(track, track.nextTick);
}

bool MidiFileReader::Load(const std::uint8_t* data, std::uint32_t size) {
  if (m_data) return false;
  if (!data || size < kHeaderBytes || std::memcmp(data, "MThd", 4) != 0 || BigEndian32(data + 4) != 6) {
    return false;
  }
  // The format word is not looked at: every format plays as simultaneous tracks.
  m_timeDivision = BigEndian16(data + 12);
  m_tracks.assign(BigEndian16(data + 10), MidiTrack{});
  std::uint32_t offset = kHeaderBytes;
  for (MidiTrack& track : m_tracks) {
    if (size - offset < kChunkHeaderBytes || std::memcmp(data + offset, "MTrk", 4) != 0) return FailLoad();
    std::uint32_t length = BigEndian32(data + offset + 4);
    offset += kChunkHeaderBytes;
    if (length > size - offset) return FailLoad();
    track.start = track.position = data + offset;
    track.length = length;
    offset += length;
    if (!StartTrack(track)) return FailLoad();
  }
  m_data = data;
  m_passHasTime = false;
  return true;
}

bool MidiFileReader::RewindTracks() {
  if (!m_data) return false;
  for (MidiTrack& track : m_tracks) {
    track.position = track.start;
    track.runningStatus = 0;
    track.nextTick = 0;
    track.flags = 0;
    if (!StartTrack(track)) return false;
  }
  m_lastTick = 0;
  m_recordTick = 0;
  m_passHasTime = false;
  return true;
}

bool MidiFileReader::StartOver() {
  m_readerState = 0;
  return RewindTracks();
}

// Reads the length and the payload of a system-exclusive or meta event.  The
// length is checked against the track's data before anything is allocated,
// so that a bogus length cannot ask for gigabytes.
bool MidiFileReader::ReadPayload(std::uint32_t index, TrackEvent& event, bool systemExclusive) {
  MidiTrack& track = m_tracks[index];
  if (!ReadNumber(track, event.length)) {
    ReportTrackError(index,
                     systemExclusive ? "SysEx event truncated (length)" : "Meta event truncated (length)");
    return false;
  }
  if (event.length > Remaining(track)) {
    ReportTrackError(index, systemExclusive ? "SysEx event truncated" : "Meta event truncated");
    return false;
  }
  if (!systemExclusive && event.length == 0) return true;
  event.payload = static_cast<std::uint8_t*>(std::malloc(event.length ? event.length : 1));
  if (!event.payload) {
    ReportTrackError(index, "Out of memory during malloc call");
    return false;
  }
  std::memcpy(event.payload, track.position, event.length);
  track.position += event.length;
  return true;
}

bool MidiFileReader::ReadNextEvent(std::uint32_t index, TrackEvent& event) {
  ClearEvent(event);
  if (index >= m_tracks.size()) return false;
  MidiTrack& track = m_tracks[index];
  if ((track.flags & kTrackEnded) || Remaining(track) == 0) return false;

  std::uint8_t byte = *track.position++;
  if (byte < 0x80) {
    if (track.runningStatus == 0) {
      ReportTrackError(index, "Reference to missing running status.");
      return false;
    }
    event.status = track.runningStatus;
    event.data1 = byte;
    event.length = 2;
    if (HasSecondDataByte(event.status)) {
      if (!ReadByte(track, event.data2)) return false;
      event.length = 3;
    }
  } else if (byte < 0xF0) {
    event.status = track.runningStatus = byte;
    if (!ReadByte(track, event.data1)) return false;
    event.length = 2;
    if (HasSecondDataByte(event.status)) {
      if (!ReadByte(track, event.data2)) return false;
      event.length = 3;
    }
  } else if (byte == 0xF0 || byte == 0xF7) {
    event.status = byte;
    if (!ReadPayload(index, event, true)) return false;
  } else if (byte == 0xFF) {
    event.status = byte;
    if (!ReadByte(track, event.data1)) return false;
    if (!ReadPayload(index, event, false)) return false;
    // A tempo the stream cannot use (too short to hold one, or zero, which
    // would divide by zero) is bad track data like any other.
    if (event.data1 == kMetaTempo && !IsUsableTempo(event)) {
      ReportTrackError(index, "Invalid tempo event");
      return false;
    }
    if (event.data1 == kMetaEndOfTrack) track.flags |= kTrackEnded;
  } else {
    return false;
  }

  event.tick = track.nextTick;
  if (!(track.flags & kTrackEnded)) {
    std::uint32_t delta;
    if (!ReadNumber(track, delta)) return false;
    track.nextTick += delta;
  }
  return true;
}

// The track whose next event comes first; at equal ticks the earlier track.
int MidiFileReader::NextTrack() const {
  int chosen = -1;
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    const MidiTrack& track = m_tracks[i];
    if (track.flags & kTrackEnded) continue;
    if (chosen < 0 || track.nextTick < m_tracks[chosen].nextTick) chosen = static_cast<int>(i);
  }
  return chosen;
}

std::int32_t MidiFileReader::FillBuffer(bool reset, StreamBuffer& buffer) {
  buffer.used = 0;
  if (reset) {
    m_readerState = 0;
    ClearEvent(m_event);
  }
  if (m_readerState & READER_ALL_ENDED) {
    if (!m_looping || !m_passHasTime) return FILL_END_OF_DATA;
    if (!StartOver()) {
      m_readerState = READER_FAILED;
      return FILL_READ_ERROR;
    }
  } else if (m_readerState & READER_FAILED) {
    return FILL_FAILED_BEFORE;
  } else if (m_readerState & READER_HELD) {
    m_readerState &= ~READER_HELD;
    if (ConvertEvent(m_event, buffer) == CONVERT_BUFFER_FULL) {
      m_readerState |= READER_HELD;
      return 0;
    }
  }
  for (;;) {
    int index = NextTrack();
    if (index < 0) {
      m_readerState |= READER_ALL_ENDED;
      return 0;
    }
    if (!ReadNextEvent(static_cast<std::uint32_t>(index), m_event)) {
      m_readerState |= READER_FAILED;
      return FILL_READ_ERROR;
    }
    if (m_event.status == 0xFF && m_event.data1 == kMetaEndOfTrack) {
      ReleasePayload(m_event);
      continue;
    }
    if (ConvertEvent(m_event, buffer) == CONVERT_BUFFER_FULL) {
      m_readerState |= READER_HELD;
      return 0;
    }
  }
}

void MidiFileReader::WriteRecord(StreamBuffer& buffer, std::uint32_t delta, std::uint32_t word) {
  char* record = buffer.header.data + buffer.used;
  PutLittleEndian32(record, delta);
  PutLittleEndian32(record + 4, 0);
  PutLittleEndian32(record + 8, word);
  buffer.used += kRecordBytes;
  if (delta != 0) m_passHasTime = true;
}

std::int32_t MidiFileReader::ConvertEvent(TrackEvent& event, StreamBuffer& buffer) {
  if (buffer.used == 0) buffer.firstTick = m_lastTick;
  // The buffer takes one more event once its span has passed the window,
  // and closes at the next.
  if (m_lastTick - buffer.firstTick > m_windowTicks) {
    if (buffer.windowExceeded) {
      buffer.windowExceeded = false;
      return CONVERT_BUFFER_FULL;
    }
    buffer.windowExceeded = true;
  }
  m_lastTick = event.tick;
  // A record's delta counts from the previous record, so that the ticks up
  // to a dropped event, or to an event turned away for lack of room, are
  // still played.
  const std::uint32_t delta = event.tick - m_recordTick;
  auto hasRoom = [&buffer] { return buffer.capacity - buffer.used >= kRecordBytes; };

  if (m_insertTempo.exchange(false)) {
    if (!hasRoom()) return CONVERT_BUFFER_FULL;
    if (m_tempo != 0) WriteRecord(buffer, 0, TempoWord(m_tempo));
  }
  if (event.status < 0xF0) {
    if (!hasRoom()) return CONVERT_BUFFER_FULL;
    std::uint32_t word = event.status | std::uint32_t{event.data1} << 8 | std::uint32_t{event.data2} << 16;
    if ((event.status & 0xF0) == 0xB0 && event.data1 == kControllerVolume)
      word |= platform::kEventCallbackFlag;
    WriteRecord(buffer, delta, word);
    m_recordTick = event.tick;
    return 0;
  }
  if (event.status == 0xF0 || event.status == 0xF7) {
    ReleasePayload(event);
    return 0;
  }
  if (event.data1 != kMetaTempo || !IsUsableTempo(event)) {
    ReleasePayload(event);
    return CONVERT_SKIPPED;
  }
  if (!hasRoom()) return CONVERT_BUFFER_FULL;
  std::uint32_t tempo =
      std::uint32_t{event.payload[0]} << 16 | std::uint32_t{event.payload[1]} << 8 | event.payload[2];
  WriteRecord(buffer, delta, TempoWord(tempo));
  m_recordTick = event.tick;
  m_tempo = tempo;
  m_windowTicks = m_timeDivision * 60000 / tempo;
  ReleasePayload(event);
  return 0;
}
