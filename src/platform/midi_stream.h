#pragma once
// The MIDI stream output device, in the shape of the Windows multimedia
// stream functions (midiStreamOpen and its family) and the event functions
// the player waits with.  Two implementations: the Windows calls, and a
// device with a clock of its own that plays through a synthesizer
// (platform/midi_synth.h): elsewhere FluidSynth where it is installed, and in
// the tests of every system one that records what it is sent
// (testing/software_midi_device.h).

#include <cstdint>

#ifdef _WIN32
#define ORVEL_MIDI_CALLBACK __stdcall
#else
#define ORVEL_MIDI_CALLBACK
#endif

namespace platform {

using MidiStreamHandle = void*;
using MidiEventHandle = void*;

/// The stream buffer header, laid out exactly as the Windows MIDIHDR so that
/// the Windows binding hands it to the system as it is.  The multimedia
/// headers declare MIDIHDR under 1-byte packing: on 32-bit Windows that
/// changes nothing, on 64-bit it leaves `next` and the words after it off
/// their natural alignment, so the mirror is packed the same way.
#pragma pack(push, 1)
struct MidiHeader {
  char* data;                   ///< lpData: the records
  std::uint32_t bufferLength;   ///< dwBufferLength
  std::uint32_t bytesRecorded;  ///< dwBytesRecorded: bytes of records to play
  std::uintptr_t user;          ///< dwUser
  std::uint32_t flags;          ///< dwFlags: MHDR_* bits, kept by the device
  MidiHeader* next;             ///< lpNext
  std::uintptr_t reserved;      ///< reserved
  std::uint32_t offset;         ///< dwOffset: the record reported by MOM_POSITIONCB
  std::uintptr_t reservedWords[8];
};
#pragma pack(pop)

/// Callback messages.
constexpr std::uint32_t kMomOpen = 0x3C7;
constexpr std::uint32_t kMomClose = 0x3C8;
constexpr std::uint32_t kMomDone = 0x3C9;
constexpr std::uint32_t kMomPositionCallback = 0x3CA;

/// Header flags.
constexpr std::uint32_t kHeaderDone = 0x1;
constexpr std::uint32_t kHeaderPrepared = 0x2;
constexpr std::uint32_t kHeaderInQueue = 0x4;

/// Stream record event words: the type sits in the top byte.
constexpr std::uint32_t kEventShortMessage = 0x00000000;
constexpr std::uint32_t kEventTempo = 0x01000000;
constexpr std::uint32_t kEventCallbackFlag = 0x40000000;
constexpr std::uint32_t kEventLongFlag = 0x80000000;

/// The device that opens the MIDI mapper.
constexpr std::uint32_t kMidiMapper = 0xFFFFFFFF;

/// Result codes; 0 is success.
constexpr std::uint32_t kMidiOk = 0;
constexpr std::uint32_t kMidiAllocated = 4;      // MMSYSERR_ALLOCATED
constexpr std::uint32_t kMidiInvalidHandle = 5;  // MMSYSERR_INVALHANDLE
constexpr std::uint32_t kMidiNoDriver = 6;       // MMSYSERR_NODRIVER
constexpr std::uint32_t kMidiInvalidParam = 11;  // MMSYSERR_INVALPARAM
constexpr std::uint32_t kMidiUnprepared = 64;    // MIDIERR_UNPREPARED
constexpr std::uint32_t kMidiStillPlaying = 65;  // MIDIERR_STILLPLAYING

/// The stream callback: handle, message, the instance given at open, and the
/// message's two parameters (the header for MOM_DONE and MOM_POSITIONCB).
using MidiStreamCallback = void(ORVEL_MIDI_CALLBACK*)(MidiStreamHandle stream, std::uint32_t message,
                                                      std::uintptr_t instance, std::uintptr_t param1,
                                                      std::uintptr_t param2);

/// How a wait for an event ended.
enum class EventWait { SIGNALLED, TIMED_OUT, FAILED };

/// One MIDI output stream device.  Every stream call returns 0 or a nonzero
/// result code, as the Windows functions do.  Callbacks arrive on a thread of
/// the device, one at a time and in order; buffers come back in the order
/// they were queued.
class MidiStreamDevice {
 public:
  virtual ~MidiStreamDevice() = default;

  /// midiStreamOpen on one device with a callback function; the stream
  /// starts paused.
  virtual std::uint32_t StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId,
                                   MidiStreamCallback callback, std::uintptr_t instance) = 0;
  /// midiStreamProperty setting the time division (ticks per quarter note).
  virtual std::uint32_t StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) = 0;
  virtual std::uint32_t PrepareHeader(MidiStreamHandle stream, MidiHeader* header) = 0;
  virtual std::uint32_t UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) = 0;
  /// midiStreamOut: queues a prepared buffer.
  virtual std::uint32_t StreamOut(MidiStreamHandle stream, MidiHeader* header) = 0;
  virtual std::uint32_t StreamRestart(MidiStreamHandle stream) = 0;
  /// midiStreamStop: stops playing and hands back every queued buffer.
  virtual std::uint32_t StreamStop(MidiStreamHandle stream) = 0;
  /// midiOutReset: silences the channels and hands back every queued buffer.
  virtual std::uint32_t Reset(MidiStreamHandle stream) = 0;
  virtual std::uint32_t StreamClose(MidiStreamHandle stream) = 0;

  /// An automatic-reset event, not signalled, of the given name (processes
  /// that name the same event share it on Windows).  Null on failure.
  virtual MidiEventHandle CreateAutoResetEvent(const wchar_t* name) = 0;
  virtual void SignalEvent(MidiEventHandle event) = 0;
  virtual EventWait WaitForEvent(MidiEventHandle event, std::uint32_t milliseconds) = 0;
  virtual void CloseEvent(MidiEventHandle event) = 0;
};

/// This system's device: the Windows multimedia functions on Windows; on
/// other systems FluidSynth through the clocked device, whose open fails
/// where FluidSynth or a SoundFont is missing, so that the program runs
/// silent as on a Windows machine without a MIDI device.
MidiStreamDevice& SystemMidiStreamDevice();

}  // namespace platform
