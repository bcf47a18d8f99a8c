#pragma once
// The background music player: reads a Standard MIDI File straight from the
// caller's memory, merges its tracks into stream records one 1024-byte
// buffer at a time, and plays them in a loop through a MIDI stream device
// with two buffers that alternate between the reader and the device.
//
// Threads: the owner's thread constructs, loads, plays, stops and destroys;
// the device's thread calls back when a buffer is done and refills it.  No
// lock is taken.  The owner's thread fills buffers only while the stream is
// paused or stopped, and the words both threads touch are atomics whose
// order of update carries the hand-over (see Stop and OnBufferDone).

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/midi_stream.h"

/// One track chunk's read cursor.
struct MidiTrack {
  std::uint32_t flags;              ///< kTrackEnded once end-of-track was read (or the chunk is empty)
  std::uint32_t length;             ///< bytes in the chunk body
  const std::uint8_t* start;        ///< first byte of the body
  const std::uint8_t* position;     ///< next byte to read
  std::uint32_t nextTick;           ///< absolute tick of the next event (its delta already read)
  std::uint8_t runningStatus;       ///< last channel status byte of this track; 0 = none
};
constexpr std::uint32_t kTrackEnded = 1;

/// One decoded event.  A payload block belongs to the event and is released
/// by the player when the event has been written or dropped.
struct TrackEvent {
  std::uint32_t tick;
  std::uint8_t status;   ///< 0x80-0xEF channel message, 0xF0/0xF7 system exclusive, 0xFF meta
  std::uint8_t data1;    ///< first data byte; the type of a meta event
  std::uint8_t data2;
  std::uint32_t length;  ///< channel message: 2 or 3 bytes; otherwise the payload length
  std::uint8_t* payload; ///< system-exclusive or meta payload, or null
};

/// One of the two stream buffers.
struct StreamBuffer {
  platform::MidiHeader header;
  std::uint32_t capacity;
  std::uint32_t used;
  std::uint32_t firstTick;   ///< reader's last tick when this filling began
  bool windowExceeded;       ///< one event has already gone in past the time window
};

class CMIDI {
 public:
  enum : std::uint32_t { READER_ALL_ENDED = 1, READER_FAILED = 2, READER_HELD = 4 };
  enum : std::int32_t { STATUS_NORMAL = 0, STATUS_STOPPING = 100, STATUS_STOPPED = 200 };
  enum : std::int32_t {
    FILL_READ_ERROR = -101,
    FILL_FAILED_BEFORE = -102,
    FILL_END_OF_DATA = -103,
    CONVERT_BUFFER_FULL = -104,
    CONVERT_SKIPPED = -105,
  };
  static constexpr std::uint32_t kBufferBytes = 1024;
  static constexpr std::uint32_t kRecordBytes = 12;
  static constexpr std::uint32_t kStopWaitMilliseconds = 2000;

  /// A player on this system's MIDI device (the MIDI mapper on Windows).
  CMIDI();
  /// A player on the given device, which must outlive it.
  explicit CMIDI(platform::MidiStreamDevice& device);
  /// Stops the music, waits for the device to hand back its buffers (at
  /// most kStopWaitMilliseconds) and releases the stream and the event.
  virtual ~CMIDI();
  CMIDI(const CMIDI&) = delete;
  CMIDI& operator=(const CMIDI&) = delete;

  /// Checks the file image and sets up the tracks, then arms the stream.
  /// The bytes are not copied: they must outlive the player.
  bool Load(const std::uint8_t* data, std::uint32_t size);
  /// Puts every track back to its beginning.
  bool RewindTracks();
  /// Fills `buffer` from empty: 0 (ready to queue, maybe without records) or
  /// one of the FILL_ codes.
  std::int32_t FillBuffer(bool reset, StreamBuffer& buffer);
  /// Decodes the next event of track `track` into `event`.
  bool ReadNextEvent(std::uint32_t track, TrackEvent& event);
  /// Writes the records of one event into `buffer`: 0, CONVERT_BUFFER_FULL
  /// (the event waits for the next buffer) or CONVERT_SKIPPED.
  std::int32_t ConvertEvent(TrackEvent& event, StreamBuffer& buffer);

  /// Opens the stream if needed and queues the first two buffers, paused.
  bool ArmStream();
  /// Starts looping playback.
  void Play();
  /// Stops playback and releases the device; with `rearm` opens and arms
  /// the stream again, paused.
  bool Stop(bool rearm);

  /// The function the device calls back; `instance` is the player.
  static void ORVEL_MIDI_CALLBACK StreamCallback(platform::MidiStreamHandle stream, std::uint32_t message,
                                                 std::uintptr_t instance, std::uintptr_t param1,
                                                 std::uintptr_t param2);

 protected:
  virtual void OnDeviceError(std::uint32_t /*code*/) {}
  virtual void OnTrackError(std::uint32_t /*track*/, const char* /*message*/) {}
  virtual void OnStreamOpen() {}
  virtual void OnStreamClose() {}
  /// A buffer is back from the device: count it, or refill and requeue.
  virtual void OnBufferDone(platform::MidiHeader* header);
  /// The device reached a record with the callback flag: a channel volume.
  virtual void OnPositionEvent(platform::MidiHeader* header, const std::uint8_t* record);

  /// What the destructor does first: Stop, and when Stop gives up with the
  /// stream still open, reset and release it regardless.  A class derived
  /// from CMIDI calls it in its own destructor, so that no callback meets a
  /// half-destroyed object.
  void Shutdown();

  // The reading half.
  const std::uint8_t* m_data = nullptr;
  std::uint32_t m_size = 0;
  std::uint32_t m_trackCount = 0;
  std::uint32_t m_timeDivision = 0;
  std::vector<MidiTrack> m_tracks;
  std::uint32_t m_readerState = 0;
  TrackEvent m_event{};
  std::uint32_t m_lastTick = 0;
  std::uint32_t m_windowTicks = 0;
  std::uint32_t m_tempo = 0;
  std::uint32_t m_tempoPercent = 100;
  std::atomic<bool> m_insertTempo{false};
  std::atomic<bool> m_looping{false};

  // The playing half.
  std::atomic<bool> m_playing{false};
  std::atomic<platform::MidiStreamHandle> m_stream{nullptr};
  bool m_headersPrepared = false;
  std::atomic<std::uint32_t> m_currentBuffer{0};
  std::uint32_t m_deviceId = platform::kMidiMapper;
  std::atomic<std::int32_t> m_buffersReturned{0};
  std::atomic<std::int32_t> m_status{STATUS_NORMAL};
  platform::MidiEventHandle m_bufferEvent = nullptr;
  std::vector<std::uint32_t> m_channelVolumes;
  std::vector<StreamBuffer> m_buffers;

 private:
  bool FailLoad();
  bool StartTrack(MidiTrack& track);
  int NextTrack() const;
  bool ReadPayload(std::uint32_t track, TrackEvent& event, bool systemExclusive);
  void WriteRecord(StreamBuffer& buffer, std::uint32_t delta, std::uint32_t word);
  std::uint32_t TempoWord(std::uint32_t tempo) const;
  bool WaitForBuffers();
  void ReleaseStream(bool buffersBack);

  platform::MidiStreamDevice* m_device;
  /// Absolute tick of the last record written; the next record's delta
  /// counts from it.
  std::uint32_t m_recordTick = 0;
  /// A record with a nonzero delta was written since the last rewind: a
  /// pass without one takes no time, and looping it would spin.
  bool m_passHasTime = false;
};
