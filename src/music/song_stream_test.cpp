// The bundled song played on the software device for two whole passes: every
// record the device receives, with its buffer, must be what an independent
// decoding of the same file predicts (tests/music/predict_stream.py, which
// reads the file with mido and applies the player's rules to its events).

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/embedded_resource.h"
#include "gtest/gtest.h"
#include "music/cmidi.h"
#include "testing/midi_test_support.h"

using namespace music_test;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The prediction: from the file named by ORVEL_MIDI_PREDICTION when set (the
// Windows build under Wine gets it that way), else from running the script.
bool Prediction(std::string& text) {
  if (const char* path = std::getenv("ORVEL_MIDI_PREDICTION")) {
    Bytes bytes = ReadWholeFile(path);
    text.assign(bytes.begin(), bytes.end());
    return !text.empty();
  }
#ifdef _WIN32
  return false;
#else
  std::string command = std::string("/usr/bin/python3 '") + ORVEL_SOURCE_DIR +
                        "/tests/music/predict_stream.py' '" + ORVEL_RESOURCE_DIR + "/song.mid'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  return pclose(pipe) == 0 && !text.empty();
#endif
}

std::string Describe(std::size_t index, const Record& record) {
  char line[64];
  std::snprintf(line, sizeof line, "%zu %u %u %08x", index, static_cast<unsigned>(record.delta),
                static_cast<unsigned>(record.streamId), static_cast<unsigned>(record.event));
  return line;
}

TEST(SongStreamTest, TwoPassesOfTheBundledSongMatchAnIndependentDecoding) {
  std::string text;
  if (!Prediction(text)) {
#ifdef _WIN32
    GTEST_SKIP() << "set ORVEL_MIDI_PREDICTION to the output of tests/music/predict_stream.py";
#else
    FAIL() << "tests/music/predict_stream.py did not run (needs /usr/bin/python3 with mido)";
#endif
  }
  std::vector<std::string> expected = Lines(text);
  ASSERT_FALSE(expected.empty());
  std::size_t buffers = std::stoul(expected.back().substr(0, expected.back().find(' '))) + 1;

  EmbeddedResource song(MUSIC_ID);
  SoftwareMidiDevice device(0);  // as fast as the player refills
  {
    RecordingHooks hooks;
    CMIDI player(device, &hooks);
    ASSERT_TRUE(player.Load(song.data(), static_cast<std::uint32_t>(song.size())));
    player.Play();
    ASSERT_TRUE(device.WaitForBuffersPlayed(buffers, std::chrono::seconds(120)));
    EXPECT_TRUE(hooks.trackErrors.empty());
  }
  auto queued = device.QueuedBuffers();
  ASSERT_GE(queued.size(), buffers);
  std::vector<std::string> actual;
  for (std::size_t i = 0; i < buffers; ++i) {
    if (queued[i].empty()) actual.push_back(std::to_string(i) + " empty");
    for (const Record& record : queued[i]) actual.push_back(Describe(i, record));
  }
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "record line " << i << " (buffer record delta stream-id event)";
  }
}

}  // namespace
