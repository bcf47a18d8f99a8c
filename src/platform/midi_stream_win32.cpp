/*
 * Forwards the stream device interface to the Windows multimedia and event functions and keeps no
 * state of its own. Headers are handed to the system by pointer cast, so compile-time checks pin
 * their size, field offsets and the shared constants to the system's. The MIDI calls return the
 * system's result codes unchanged, while wait results are translated to EventWait. One device
 * object, made on first use, serves every caller.
 */
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <mmsystem.h>

#include <cstddef>

#include "platform/midi_stream.h"

namespace platform {
namespace {

// The header goes to the system as it is, so it must be a MIDIHDR.
static_assert(sizeof(MidiHeader) == sizeof(MIDIHDR), "MidiHeader must match MIDIHDR");
static_assert(offsetof(MidiHeader, data) == offsetof(MIDIHDR, lpData), "lpData");
static_assert(offsetof(MidiHeader, bufferLength) == offsetof(MIDIHDR, dwBufferLength), "dwBufferLength");
static_assert(offsetof(MidiHeader, bytesRecorded) == offsetof(MIDIHDR, dwBytesRecorded), "dwBytesRecorded");
static_assert(offsetof(MidiHeader, flags) == offsetof(MIDIHDR, dwFlags), "dwFlags");
static_assert(offsetof(MidiHeader, user) == offsetof(MIDIHDR, dwUser), "dwUser");
static_assert(offsetof(MidiHeader, next) == offsetof(MIDIHDR, lpNext), "lpNext");
static_assert(offsetof(MidiHeader, reserved) == offsetof(MIDIHDR, reserved), "reserved");
static_assert(offsetof(MidiHeader, offset) == offsetof(MIDIHDR, dwOffset), "dwOffset");
static_assert(offsetof(MidiHeader, reservedWords) == offsetof(MIDIHDR, dwReserved), "dwReserved");
// With 8-byte pointers the fields add up to 8 + 4 + 4 + 8 + 4 + 8 + 8 + 4 + 64 = 112 bytes;
// natural alignment would pad after dwFlags and dwOffset and give 120.
static_assert(sizeof(void*) == 8 ? sizeof(MIDIHDR) == 112 : sizeof(MIDIHDR) == 64, "MIDIHDR is byte-packed");
static_assert(MOM_POSITIONCB == kMomPositionCallback && MOM_DONE == kMomDone, "callback messages");
static_assert(MEVT_F_CALLBACK == kEventCallbackFlag && MIDI_MAPPER == kMidiMapper, "event flags");

HMIDISTRM AsStream(MidiStreamHandle stream) { return static_cast<HMIDISTRM>(stream); }
// The midiOut functions accept a stream handle cast to HMIDIOUT, which is how preparing,
// unpreparing and resetting reach the stream.
HMIDIOUT AsOut(MidiStreamHandle stream) { return reinterpret_cast<HMIDIOUT>(stream); }
MIDIHDR* AsHeader(MidiHeader* header) { return reinterpret_cast<MIDIHDR*>(header); }

class WindowsMidiStreamDevice final : public MidiStreamDevice {
 public:
  std::uint32_t StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId, MidiStreamCallback callback,
                           std::uintptr_t instance) override {
    HMIDISTRM handle = nullptr;
    UINT device = *deviceId;
    // The 1 is the number of device ids, which must be 1. CALLBACK_FUNCTION makes the system call
    // `callback` directly, so its signature and calling convention must fit what the system
    // expects; the cast keeps the compiler from checking that.
    MMRESULT result = midiStreamOpen(&handle, &device, 1, reinterpret_cast<DWORD_PTR>(callback),
                                     static_cast<DWORD_PTR>(instance), CALLBACK_FUNCTION);
    *deviceId = device;
    *stream = result == MMSYSERR_NOERROR ? handle : nullptr;
    return result;
  }
  std::uint32_t StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) override {
    // The structure must begin with its own size. The system takes a new time division only while
    // the stream is stopped, so set it before restarting.
    MIDIPROPTIMEDIV property{sizeof(MIDIPROPTIMEDIV), division};
    return midiStreamProperty(AsStream(stream), reinterpret_cast<LPBYTE>(&property),
                              MIDIPROP_SET | MIDIPROP_TIMEDIV);
  }
  std::uint32_t PrepareHeader(MidiStreamHandle stream, MidiHeader* header) override {
    return midiOutPrepareHeader(AsOut(stream), AsHeader(header), sizeof(MIDIHDR));
  }
  std::uint32_t UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) override {
    return midiOutUnprepareHeader(AsOut(stream), AsHeader(header), sizeof(MIDIHDR));
  }
  std::uint32_t StreamOut(MidiStreamHandle stream, MidiHeader* header) override {
    return midiStreamOut(AsStream(stream), AsHeader(header), sizeof(MIDIHDR));
  }
  std::uint32_t StreamRestart(MidiStreamHandle stream) override {
    return midiStreamRestart(AsStream(stream));
  }
  std::uint32_t StreamStop(MidiStreamHandle stream) override { return midiStreamStop(AsStream(stream)); }
  std::uint32_t Reset(MidiStreamHandle stream) override { return midiOutReset(AsOut(stream)); }
  std::uint32_t StreamClose(MidiStreamHandle stream) override { return midiStreamClose(AsStream(stream)); }

  MidiEventHandle CreateAutoResetEvent(const wchar_t* name) override {
    // Automatic reset, initially unsignalled. If the name already exists, the system opens that
    // event and ignores the initial state, so an earlier signal can still be pending.
    return CreateEventW(nullptr, FALSE, FALSE, name);
  }
  void SignalEvent(MidiEventHandle event) override { SetEvent(event); }
  EventWait WaitForEvent(MidiEventHandle event, std::uint32_t milliseconds) override {
    switch (WaitForSingleObject(event, milliseconds)) {
      case WAIT_OBJECT_0:
        return EventWait::SIGNALLED;
      case WAIT_TIMEOUT:
        return EventWait::TIMED_OUT;
      // WAIT_FAILED lands here, for instance after a null handle.
      default:
        return EventWait::FAILED;
    }
  }
  void CloseEvent(MidiEventHandle event) override { CloseHandle(event); }
};

}  // namespace

MidiStreamDevice& SystemMidiStreamDevice() {
  static WindowsMidiStreamDevice device;
  return device;
}

}  // namespace platform
