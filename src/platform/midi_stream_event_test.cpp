#include "platform/midi_stream_event.h"

#include "gtest/gtest.h"

using platform::EventWait;
using platform::PortableEvents;

namespace {

// The player's event is named, so a stale signal on another handle of that
// name reaches it, as on Windows; its tests count on the device sharing it.
TEST(PortableEventsTest, HandlesOfOneNameShareOneAutoResetEvent) {
  PortableEvents events;
  platform::MidiEventHandle first = events.Create(L"Wait For Buffer Return");
  platform::MidiEventHandle second = events.Create(L"Wait For Buffer Return");
  platform::MidiEventHandle other = events.Create(L"Another");
  platform::MidiEventHandle unnamed = events.Create(nullptr);
  platform::MidiEventHandle unnamedToo = events.Create(nullptr);

  PortableEvents::Signal(first);
  PortableEvents::Signal(unnamed);
  EXPECT_EQ(PortableEvents::Wait(other, 0), EventWait::TIMED_OUT);
  EXPECT_EQ(PortableEvents::Wait(unnamedToo, 0), EventWait::TIMED_OUT);
  EXPECT_EQ(PortableEvents::Wait(second, 0), EventWait::SIGNALLED);
  EXPECT_EQ(PortableEvents::Wait(first, 0), EventWait::TIMED_OUT) << "the wait consumes the signal";
  EXPECT_EQ(PortableEvents::Wait(unnamed, 0), EventWait::SIGNALLED);
  EXPECT_EQ(PortableEvents::Wait(nullptr, 0), EventWait::FAILED);

  // Once every handle of a name is closed, the name makes a new event.
  PortableEvents::Signal(first);
  PortableEvents::Close(first);
  PortableEvents::Close(second);
  platform::MidiEventHandle again = events.Create(L"Wait For Buffer Return");
  EXPECT_EQ(PortableEvents::Wait(again, 0), EventWait::TIMED_OUT);
  for (platform::MidiEventHandle event : {other, unnamed, unnamedToo, again}) PortableEvents::Close(event);
}

}  // namespace
