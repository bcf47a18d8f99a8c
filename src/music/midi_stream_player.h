#pragma once
// The playing half of the music: the output stream, its two buffers that
// alternate between the reader and the device, and the callback through
// which the device hands finished buffers back on its own thread.
//
// Threads: the owner's thread constructs, arms, plays, stops and destroys;
// the device's thread calls back when a buffer is done and refills it.  No
// lock is taken.  The owner's thread fills buffers only while the stream is
// paused or stopped, and the words both threads touch are atomics whose
// order of update carries the hand-over (see Stop and OnBufferDone).

#include <atomic>
#include <cstdint>
#include <vector>

#include "music/midi_error_hooks.h"
#include "music/midi_file_reader.h"
#include "platform/midi_stream.h"

class MidiStreamPlayer {
 public:
  enum : std::int32_t { STATUS_NORMAL = 0, STATUS_STOPPING = 100, STATUS_STOPPED = 200 };
  static constexpr std::uint32_t kStopWaitMilliseconds = 2000;

  /// A player of `reader`'s song on `device`.  Both, and `hooks` when given,
  /// must outlive the player.
  MidiStreamPlayer(platform::MidiStreamDevice& device, MidiFileReader& reader,
                   MidiErrorHooks* hooks = nullptr);
  /// Stops the stream first, so that no callback comes after this returns
  /// (waiting at most kStopWaitMilliseconds for the device to hand back its
  /// buffers), then releases the stream and the event.
  ~MidiStreamPlayer();
  MidiStreamPlayer(const MidiStreamPlayer&) = delete;
  MidiStreamPlayer& operator=(const MidiStreamPlayer&) = delete;

  /// Opens the stream if needed and queues the first two buffers, paused.
  bool ArmStream();
  /// Starts looping playback.
  void Play();
  /// Stops playback and releases the device.  False when the device refused
  /// to stop.
  bool Stop();

  std::int32_t Status() const { return m_status; }
  bool Playing() const { return m_playing; }
  platform::MidiStreamHandle Stream() const { return m_stream; }
  bool HeadersPrepared() const { return m_headersPrepared; }
  const std::vector<StreamBuffer>& Buffers() const { return m_buffers; }

 private:
  /// The function the device calls back; `instance` is the player.
  static void ORVEL_MIDI_CALLBACK StreamCallback(platform::MidiStreamHandle stream, std::uint32_t message,
                                                 std::uintptr_t instance, std::uintptr_t param1,
                                                 std::uintptr_t param2);
  /// A buffer is back from the device: count it, or refill and requeue.
  void OnBufferDone();
  void ReportDeviceError(std::uint32_t code);
  bool WaitForBuffers();
  void ReleaseStream(bool buffersBack);
  void Shutdown();

  platform::MidiStreamDevice* const m_device;
  MidiFileReader& m_reader;
  MidiErrorHooks* const m_hooks;
  std::atomic<bool> m_playing{false};
  std::atomic<platform::MidiStreamHandle> m_stream{nullptr};
  bool m_headersPrepared = false;
  std::atomic<std::uint32_t> m_currentBuffer{0};
  std::uint32_t m_deviceId = platform::kMidiMapper;
  std::atomic<std::int32_t> m_buffersReturned{0};
  std::atomic<std::int32_t> m_status{STATUS_NORMAL};
  platform::MidiEventHandle m_bufferEvent = nullptr;
  std::vector<StreamBuffer> m_buffers;
};
