#include <sstream>

#include "gtest/gtest.h"
#include "testing/midi_test_support.h"

using namespace music_test;

namespace {

// The reader on its own, without a device: the test drives FillBuffer itself.
class ReaderTest : public ::testing::Test {
 protected:
  void LoadUnarmed(Bytes bytes) {
    file_ = std::move(bytes);
    ASSERT_TRUE(reader_.Load(file_.data(), static_cast<std::uint32_t>(file_.size())));
    ASSERT_TRUE(reader_.Loaded());
  }

  /// Fills buffers from a reset until the reader reports the end (looping
  /// off) or `limit` buffers; returns their records.
  std::vector<std::vector<Record>> FillAll(int limit = 50) {
    std::vector<std::vector<Record>> out;
    for (int i = 0; i < limit; ++i) {
      OwnBuffer own;
      std::int32_t result = reader_.FillBuffer(i == 0, own.buffer);
      if (result == MidiFileReader::FILL_END_OF_DATA) break;
      EXPECT_EQ(result, 0) << "filling " << i;
      if (result != 0) break;
      out.push_back(own.Records());
    }
    return out;
  }

  RecordingHooks hooks_;
  Bytes file_;
  MidiFileReader reader_{&hooks_};
};

Bytes Note(std::uint8_t status, std::uint8_t key) { return {status, key, 0x40}; }

TEST_F(ReaderTest, EqualTicksGoInTrackOrderThenFileOrderAndEmptyTracksAreSkipped) {
  LoadUnarmed(MidiFile(96, {TrackBody().At(0, Note(0x90, 1)).At(0, Note(0x90, 2)).At(10, Note(0x90, 3)).End(),
                            Bytes{}, TrackBody().At(0, Note(0x91, 4)).At(10, Note(0x91, 5)).End()}));
  EXPECT_EQ(reader_.Tracks()[1].flags, kTrackEnded);
  auto buffers = FillAll();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0], (std::vector<Record>{{0, 0, Short(0x90, 1, 0x40)},
                                             {0, 0, Short(0x90, 2, 0x40)},
                                             {0, 0, Short(0x91, 4, 0x40)},
                                             {10, 0, Short(0x90, 3, 0x40)},
                                             {0, 0, Short(0x91, 5, 0x40)}}));
}

// Before any tempo the window is 0: the events at the buffer's first tick,
// the first event after it and one more; the next event opens a new buffer.
TEST_F(ReaderTest, WindowBeforeTheFirstTempoIsZeroTicks) {
  LoadUnarmed(MidiFile(96, {TrackBody()
                                .At(0, Note(0x90, 1))
                                .At(0, Note(0x90, 2))
                                .At(5, Note(0x90, 3))
                                .At(2, Note(0x90, 4))
                                .At(2, Note(0x90, 5))
                                .End()}));
  auto buffers = FillAll();
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0], (std::vector<Record>{{0, 0, Short(0x90, 1, 0x40)},
                                             {0, 0, Short(0x90, 2, 0x40)},
                                             {5, 0, Short(0x90, 3, 0x40)},
                                             {2, 0, Short(0x90, 4, 0x40)}}));
  EXPECT_EQ(buffers[1], (std::vector<Record>{{2, 0, Short(0x90, 5, 0x40)}}));
}

// 480 ticks a quarter at 500,000 us: 57 ticks in 60 ms.  The buffer takes
// events until the last one lies more than 57 ticks after its start, then
// one more.
TEST_F(ReaderTest, WindowAfterATempoIsSixtyMilliseconds) {
  LoadUnarmed(MidiFile(480, {TrackBody()
                                 .Tempo(0, 500000)
                                 .At(30, Note(0x90, 1))
                                 .At(27, Note(0x90, 2))
                                 .At(1, Note(0x90, 3))
                                 .At(2, Note(0x90, 4))
                                 .At(10, Note(0x90, 5))
                                 .End()}));
  auto buffers = FillAll();
  EXPECT_EQ(reader_.WindowTicks(), 57u);
  EXPECT_EQ(reader_.Tempo(), 500000u);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0], (std::vector<Record>{{0, 0, TempoWord(500000)},
                                             {30, 0, Short(0x90, 1, 0x40)},
                                             {27, 0, Short(0x90, 2, 0x40)},
                                             {1, 0, Short(0x90, 3, 0x40)},
                                             {2, 0, Short(0x90, 4, 0x40)}}));
  EXPECT_EQ(buffers[1], (std::vector<Record>{{10, 0, Short(0x90, 5, 0x40)}}));
}

// 85 records fill a buffer.  The 86th goes first into the next one and still
// carries the ticks since the record before it.
TEST_F(ReaderTest, TheEightySixthRecordOpensTheNextBufferWithItsTicksKept) {
  TrackBody body;
  for (int i = 0; i < 85; ++i) body.At(0, Note(0x90, static_cast<std::uint8_t>(i)));
  body.At(100, Note(0x90, 100)).At(0, Note(0x90, 101));
  LoadUnarmed(MidiFile(96, {body.End()}));
  auto buffers = FillAll();
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].size(), 85u);
  EXPECT_EQ(buffers[1],
            (std::vector<Record>{{100, 0, Short(0x90, 100, 0x40)}, {0, 0, Short(0x90, 101, 0x40)}}));
}

// Dropped events (meta, system exclusive) leave no record, and the next
// record still counts its delta from the last one written.
TEST_F(ReaderTest, DroppedEventsKeepTheirTicksAndRunningStatusOutlivesThem) {
  LoadUnarmed(MidiFile(96, {TrackBody()
                                .At(0, Note(0x90, 1))
                                .At(3, {0xFF, 0x01, 0x01, 'x'})
                                .At(0, {0x02, 0x40})  // running status after a meta event
                                .At(4, {0xF0, 0x01, 0xF7})
                                .At(0, {0x03, 0x40})  // and after a system-exclusive one
                                .End()}));
  auto buffers = FillAll();
  std::vector<Record> all;
  for (auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(all,
            (std::vector<Record>{
                {0, 0, Short(0x90, 1, 0x40)}, {3, 0, Short(0x90, 2, 0x40)}, {4, 0, Short(0x90, 3, 0x40)}}));
}

// Program change and channel pressure take one data byte (with running
// status too), the others two; only controller 7 asks to be reported back.
TEST_F(ReaderTest, DataByteCountsAndTheVolumeCallbackFlag) {
  LoadUnarmed(MidiFile(96, {TrackBody()
                                .At(0, {0xC0, 0x05})
                                .At(0, {0x06})
                                .At(0, {0xD1, 0x30})
                                .At(0, {0xE2, 0x00, 0x40})
                                .At(0, {0xA3, 0x3C, 0x10})
                                .At(0, {0xB4, 0x07, 0x64})
                                .At(0, {0x0A, 0x20})
                                .At(0, {0xB5, 0x07, 0x7F})
                                .At(0, {0x97, 0x07, 0x40})
                                .End()}));
  auto buffers = FillAll();
  ASSERT_EQ(buffers.size(), 1u);
  std::vector<std::uint32_t> words;
  for (const Record& r : buffers[0]) words.push_back(r.event);
  EXPECT_EQ(words,
            (std::vector<std::uint32_t>{Short(0xC0, 5), Short(0xC0, 6), Short(0xD1, 0x30),
                                        Short(0xE2, 0, 0x40), Short(0xA3, 0x3C, 0x10), Volume(4, 0x64),
                                        Short(0xB4, 0x0A, 0x20), Volume(5, 0x7F), Short(0x97, 7, 0x40)}));
}

// With looping on, the filling after the end rewinds: the first records of
// the song carry their own ticks, and the ticks between the last event and
// the end-of-track are not played.  With looping off the reader reports the end.
TEST_F(ReaderTest, LoopStartsOverWithTheSongsOwnTicks) {
  LoadUnarmed(MidiFile(96, {TrackBody().At(10, Note(0x90, 1)).At(10, Note(0x90, 2)).End(30)}));
  reader_.SetLooping(true);
  std::vector<std::vector<Record>> buffers;
  for (int i = 0; i < 4; ++i) {
    OwnBuffer own;
    ASSERT_EQ(reader_.FillBuffer(i == 0, own.buffer), 0);
    buffers.push_back(own.Records());
  }
  const std::vector<Record> pass{{10, 0, Short(0x90, 1, 0x40)}, {10, 0, Short(0x90, 2, 0x40)}};
  EXPECT_EQ(buffers, (std::vector<std::vector<Record>>{pass, pass, pass, pass}));

  reader_.SetLooping(false);
  OwnBuffer own;
  EXPECT_EQ(reader_.FillBuffer(false, own.buffer), MidiFileReader::FILL_END_OF_DATA);
}

// A song that takes no time would loop without end on the device's thread.
TEST_F(ReaderTest, ASongWithoutDurationDoesNotLoop) {
  LoadUnarmed(MidiFile(96, {TrackBody().At(0, Note(0x90, 1)).At(0, {0xFF, 0x01, 0x01, 'x'}).End(50)}));
  reader_.SetLooping(true);
  OwnBuffer first;
  ASSERT_EQ(reader_.FillBuffer(true, first.buffer), 0);
  OwnBuffer second;
  EXPECT_EQ(reader_.FillBuffer(false, second.buffer), MidiFileReader::FILL_END_OF_DATA);
}

TEST_F(ReaderTest, PlayRequestsOneTempoRecordAtTheHeadOfTheNextBuffer) {
  // A window of 48 ticks: the fourth note opens the second buffer.
  LoadUnarmed(MidiFile(480, {TrackBody()
                                 .Tempo(0, 600000)
                                 .At(0, Note(0x90, 1))
                                 .At(100, Note(0x90, 2))
                                 .At(100, Note(0x90, 3))
                                 .At(100, Note(0x90, 4))
                                 .End()}));
  OwnBuffer first;
  ASSERT_EQ(reader_.FillBuffer(true, first.buffer), 0);
  EXPECT_EQ(first.Records().size(), 4u);
  reader_.RequestTempo();
  OwnBuffer second;
  ASSERT_EQ(reader_.FillBuffer(false, second.buffer), 0);
  EXPECT_EQ(second.Records(),
            (std::vector<Record>{{0, 0, TempoWord(600000)}, {100, 0, Short(0x90, 4, 0x40)}}));
  EXPECT_FALSE(reader_.TempoRequested());
}

TEST_F(ReaderTest, LoadRefusesASecondFile) {
  LoadUnarmed(MidiFile(96, {TrackBody().At(0, Note(0x90, 1)).End()}));
  Bytes other = MidiFile(96, {TrackBody().End()});
  EXPECT_FALSE(reader_.Load(other.data(), static_cast<std::uint32_t>(other.size())));
  EXPECT_EQ(reader_.Tracks()[0].start, file_.data() + 22);
}

// The malformed corpus: every file is turned away as expected.txt says,
// without reading outside the image (the sanitizer builds watch that) and
// without allocating what a bogus length asks for.
struct CorpusCase {
  std::string file;
  std::string stage;    // load | fill
  std::string outcome;  // fail | error | ok
  std::string message;
};

std::vector<CorpusCase> CorpusCases() {
  std::ifstream list(std::string(ORVEL_SOURCE_DIR) + "/fuzz/corpus/midi/expected.txt");
  std::vector<CorpusCase> cases;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    CorpusCase c;
    fields >> c.file >> c.stage >> c.outcome;
    std::getline(fields >> std::ws, c.message);
    cases.push_back(c);
  }
  return cases;
}

TEST(MalformedMidiTest, EveryCorpusFileIsTurnedAwayAsExpected) {
  auto cases = CorpusCases();
  ASSERT_GE(cases.size(), 20u) << "fuzz/corpus/midi/expected.txt missing";
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes image = ReadWholeFile(std::string(ORVEL_SOURCE_DIR) + "/fuzz/corpus/midi/" + c.file);
    // An exact-size copy, so that the sanitizers catch any read past the end.
    std::vector<std::uint8_t> exact(image.begin(), image.end());
    exact.shrink_to_fit();
    RecordingHooks hooks;
    MidiFileReader reader(&hooks);
    const bool loaded =
        reader.Load(exact.empty() ? nullptr : exact.data(), static_cast<std::uint32_t>(exact.size()));
    EXPECT_EQ(loaded, reader.Loaded());
    if (c.stage == "load") {
      EXPECT_FALSE(reader.Loaded());
      EXPECT_TRUE(reader.Tracks().empty());
      continue;
    }
    ASSERT_TRUE(reader.Loaded());
    reader.SetLooping(c.outcome == "ok");
    std::vector<std::int32_t> results;
    for (int i = 0; i < 20; ++i) {
      OwnBuffer own;
      results.push_back(reader.FillBuffer(i == 0, own.buffer));
      if (results.back() == MidiFileReader::FILL_FAILED_BEFORE ||
          results.back() == MidiFileReader::FILL_END_OF_DATA)
        break;
    }
    if (c.outcome == "error") {
      ASSERT_GE(results.size(), 2u);
      EXPECT_EQ(results[results.size() - 2], MidiFileReader::FILL_READ_ERROR);
      EXPECT_EQ(results.back(), MidiFileReader::FILL_FAILED_BEFORE);
      if (c.message.empty()) {
        EXPECT_TRUE(hooks.trackErrors.empty());
      } else {
        ASSERT_EQ(hooks.trackErrors.size(), 1u);
        EXPECT_EQ(hooks.trackErrors[0].second, c.message);
      }
    } else {
      for (std::int32_t r : results) EXPECT_NE(r, MidiFileReader::FILL_READ_ERROR);
      EXPECT_TRUE(hooks.trackErrors.empty());
    }
  }
}

}  // namespace
