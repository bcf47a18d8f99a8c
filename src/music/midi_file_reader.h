#pragma once
// The reading half of the music: checks a Standard MIDI File image in the
// caller's memory, keeps a cursor in each track, merges the tracks by time
// and turns their events into stream records, one buffer at a time.
//
// Threads: the owner's thread loads and makes the first fillings; later
// fillings run on the device's callback thread.  The reader takes no lock:
// its player fills only while the stream is paused or stopped, so two
// fillings never overlap.  The two switches the owner's thread sets while
// the device may be filling (looping, the tempo request) are atomics.

#include <atomic>
#include <cstdint>
#include <vector>

#include "music/midi_error_hooks.h"
#include "platform/midi_stream.h"

/// One track chunk's read cursor.
struct MidiTrack {
  std::uint32_t flags;           ///< kTrackEnded once end-of-track was read (or the chunk is empty)
  std::uint32_t length;          ///< bytes in the chunk body
  const std::uint8_t* start;     ///< first byte of the body
  const std::uint8_t* position;  ///< next byte to read
  std::uint32_t nextTick;        ///< absolute tick of the next event (its delta already read)
  std::uint8_t runningStatus;    ///< last channel status byte of this track; 0 = none
};
constexpr std::uint32_t kTrackEnded = 1;

/// One decoded event.  A payload block belongs to the event and is released
/// by the reader when the event has been written or dropped.
struct TrackEvent {
  std::uint32_t tick;
  std::uint8_t status;  ///< 0x80-0xEF channel message, 0xF0/0xF7 system exclusive, 0xFF meta
  std::uint8_t data1;   ///< first data byte; the type of a meta event
  std::uint8_t data2;
  std::uint32_t length;   ///< channel message: 2 or 3 bytes; otherwise the payload length
  std::uint8_t* payload;  ///< system-exclusive or meta payload, or null
};

/// A stream buffer: the header the device plays, and how far it is filled.
/// The block behind header.data belongs to whoever set it up.
struct StreamBuffer {
  platform::MidiHeader header;
  std::uint32_t capacity;
  std::uint32_t used;
  std::uint32_t firstTick;  ///< reader's last tick when this filling began
  bool windowExceeded;      ///< one event has already gone in past the time window
};

class MidiFileReader {
 public:
  enum : std::uint32_t { READER_ALL_ENDED = 1, READER_FAILED = 2, READER_HELD = 4 };
  enum : std::int32_t {
    FILL_READ_ERROR = -101,
    FILL_FAILED_BEFORE = -102,
    FILL_END_OF_DATA = -103,
    CONVERT_BUFFER_FULL = -104,
    CONVERT_SKIPPED = -105,
  };
  static constexpr std::uint32_t kBufferBytes = 1024;
  static constexpr std::uint32_t kRecordBytes = 12;

  /// `hooks`, when given, hears of bad track data and must outlive the reader.
  explicit MidiFileReader(MidiErrorHooks* hooks = nullptr) : m_hooks(hooks) {}
  ~MidiFileReader();
  MidiFileReader(const MidiFileReader&) = delete;
  MidiFileReader& operator=(const MidiFileReader&) = delete;

  /// Checks the file image and sets up the tracks.  The bytes are not
  /// copied: they must outlive the reader.  False for a second load (the
  /// first file stays) and for an image it cannot play (it stays unloaded).
  bool Load(const std::uint8_t* data, std::uint32_t size);
  /// Puts every track back to its beginning.
  bool RewindTracks();
  /// RewindTracks, and forgets a read failure or a held-over event.
  bool StartOver();
  /// Fills `buffer` from empty: 0 (ready to queue, maybe without records) or
  /// one of the FILL_ codes.
  std::int32_t FillBuffer(bool reset, StreamBuffer& buffer);
  /// Decodes the next event of track `track` into `event`.
  bool ReadNextEvent(std::uint32_t track, TrackEvent& event);
  /// Writes the records of one event into `buffer`: 0, CONVERT_BUFFER_FULL
  /// (the event waits for the next buffer) or CONVERT_SKIPPED.
  std::int32_t ConvertEvent(TrackEvent& event, StreamBuffer& buffer);

  /// With looping on, the filling after the last track has ended starts the
  /// song again; with it off, it reports FILL_END_OF_DATA.
  void SetLooping(bool looping) { m_looping = looping; }
  bool Looping() const { return m_looping; }
  /// Puts a record of the current tempo at the head of the next buffer.
  void RequestTempo() { m_insertTempo = true; }
  bool TempoRequested() const { return m_insertTempo; }

  bool Loaded() const { return m_data != nullptr; }
  /// The header's division word, taken as ticks per quarter note.
  std::uint32_t TimeDivision() const { return m_timeDivision; }
  /// The last tempo read, in microseconds per quarter note; 0 before any.
  std::uint32_t Tempo() const { return m_tempo; }
  /// How many ticks one buffer may span (60 ms at the last tempo).
  std::uint32_t WindowTicks() const { return m_windowTicks; }
  std::uint32_t LastTick() const { return m_lastTick; }
  std::uint32_t ReaderState() const { return m_readerState; }
  const std::vector<MidiTrack>& Tracks() const { return m_tracks; }

 private:
  bool FailLoad();
  bool StartTrack(MidiTrack& track);
  int NextTrack() const;
  bool ReadPayload(std::uint32_t track, TrackEvent& event, bool systemExclusive);
  void WriteRecord(StreamBuffer& buffer, std::uint32_t delta, std::uint32_t word);
  void ReportTrackError(std::uint32_t track, const char* message);

  MidiErrorHooks* const m_hooks;
  const std::uint8_t* m_data = nullptr;
  std::uint32_t m_timeDivision = 0;
  std::vector<MidiTrack> m_tracks;
  std::uint32_t m_readerState = 0;
  TrackEvent m_event{};
  std::uint32_t m_lastTick = 0;
  std::uint32_t m_windowTicks = 0;
  std::uint32_t m_tempo = 0;
  std::atomic<bool> m_insertTempo{false};
  std::atomic<bool> m_looping{false};
  /// Absolute tick of the last record written; the next record's delta
  /// counts from it.
  std::uint32_t m_recordTick = 0;
  /// A record with a nonzero delta was written since the last rewind: a
  /// pass without one takes no time, and looping it would spin.
  bool m_passHasTime = false;
};
