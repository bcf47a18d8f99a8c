#include "gametext/locator.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gametext/test_util.h"
#include "gtest/gtest.h"

namespace {

std::stringstream StreamOf(const std::string& bytes) {
  std::stringstream stream(bytes, std::ios::in | std::ios::out | std::ios::binary);
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  return stream;
}

// The byte-at-a-time Knuth-Morris-Pratt search that the block search must
// agree with, in its plainest form.  Returns the offset of the match from
// `from`, and moves `from` just behind the last byte read.
std::optional<std::int64_t> ReferenceFind(const std::string& data, std::size_t& from, const std::string& p) {
  const std::size_t n = p.size();
  std::vector<std::int32_t> f(n);
  std::size_t k = 0;
  for (std::size_t i = 1; i < n;) {
    if (p[i] == p[k]) {
      f[i++] = static_cast<std::int32_t>(++k);
    } else if (k == 0) {
      f[i++] = 0;
    } else {
      k = static_cast<std::size_t>(f[k - 1]);
    }
  }
  std::int64_t pos = 0;
  k = 0;
  if (from >= data.size()) return std::nullopt;
  char c = data[from++];
  for (;;) {
    if (c == p[k] && k == n - 1) return pos - static_cast<std::int64_t>(k);
    if (c == p[k] || k == 0) {
      if (c == p[k]) ++k;
      ++pos;
      if (from >= data.size()) return std::nullopt;
      c = data[from++];
    } else {
      k = static_cast<std::size_t>(f[k - 1]);
    }
  }
}

// Which search fails: none, the first (no first name) or the second.
enum class Missing { NONE, FIRST, SECOND };

TEST(LocatorTest, FindsTheTwoNamesOneAfterTheOther) {
  const std::string dots(30, '.');
  const struct {
    const char* name;
    std::string data;
    Missing missing;
    std::int64_t start;
    std::int64_t length;
  } cases[] = {
      {"file begins with the first key", "English" + dots + "French", Missing::NONE, 12, 16},
      {"doubled capital E restarts the partial match", "EEnglish" + dots + "French", Missing::NONE, 13, 16},
      {"only the first English counts",
       "x"
       "English"
       "aEnglish"
       "French",
       Missing::NONE, 13, -6},
      {"second key right behind the first", "EnglishFrench", Missing::NONE, 12, -14},
      {"partial second key restarts", "EnglishFrFrench", Missing::NONE, 12, -12},
      {"offsets beyond one digit",
       std::string(1000, 'n') + "English" + std::string(4096, 'r') + "French" + "tail", Missing::NONE, 1012,
       4082},
      {"other letter cases do not match", "ENGLISH english French", Missing::FIRST, 0, 0},
      {"second key only before the first", "French English", Missing::SECOND, 19, 0},
      {"second key in another case", "English french FRENCH Frenc", Missing::SECOND, 12, 0},
      {"first key cut off by the end", "Frenc Englis", Missing::FIRST, 0, 0},
      {"empty file", "", Missing::FIRST, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stringstream stream = StreamOf(c.data);
    if (c.missing == Missing::FIRST) {
      EXPECT_EQ(testing_support::CodeOf([&] { LocateSegmentStart(stream); }), TextSegmentNotFound);
      continue;
    }
    EXPECT_EQ(LocateSegmentStart(stream), c.start);
    if (c.missing == Missing::SECOND) {
      EXPECT_EQ(testing_support::CodeOf([&] { LocateSegmentLength(stream); }), TextSegmentNotFound);
      continue;
    }
    EXPECT_EQ(LocateSegmentLength(stream), c.length);
    // Just behind "French": F = length + start + 9, plus its 6 bytes.
    EXPECT_EQ(static_cast<std::int64_t>(stream.tellg()), c.length + c.start + 9 + 6);
  }
}

TEST(LocatorTest, NumbersShowAsTheConsoleShowsThem) {
  const struct {
    std::int64_t value;
    const wchar_t* shown;
  } cases[] = {{0, L"0"}, {12, L"c"}, {4082, L"ff2"}, {-6, L"fffffffffffffffa"}, {-14, L"fffffffffffffff2"}};
  for (const auto& c : cases) EXPECT_EQ(SegmentNumberText(c.value), c.shown) << c.value;
}

// A read error is the stream's own failure, not a missing name.
TEST(LocatorTest, ReadFailurePassesUpAsTheStreamsException) {
  class FailingBuffer : public std::streambuf {
   protected:
    int_type underflow() override { throw std::ios_base::failure("read failed"); }
    std::streamsize xsgetn(char*, std::streamsize) override { throw std::ios_base::failure("read failed"); }
  } buffer;
  std::iostream stream(&buffer);
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  EXPECT_THROW(LocateSegmentStart(stream), std::ios_base::failure);
}

// Random data with matches and near-matches put on and around the block
// boundaries; two searches one behind the other, from a position that is
// not the stream's first byte.
TEST(FindInStreamTest, AgreesWithTheByteAtATimeSearch) {
  const std::string patterns[] = {"English", "French", "abab", "aabaa", "a", "zz"};
  const std::size_t block = kLocatorBlockSize;
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 90; ++trial) {
    const std::string& pattern = patterns[trial % std::size(patterns)];
    const std::size_t n = pattern.size();
    const std::size_t size = block * (random() % 3) + random() % (block / 2 + 1) + random() % 40;
    std::string data(size, 'q');
    // Sparse pattern bytes, so that partial matches occur everywhere.
    for (std::size_t i = 0; i < size; i += 1 + random() % 64) data[i] = pattern[random() % n];
    const std::size_t from = random() % 2 ? random() % (n + 3) : block - random() % (n + 3);
    for (std::size_t edge = block; edge < size + block; edge += block) {
      for (int piece = 0; piece < 2; ++piece) {
        // A prefix of the pattern, or the whole of it, ending a few bytes
        // either side of the edge (the edge as the search sees it, counted
        // from `from`).
        const std::size_t take = random() % 3 ? random() % n + 1 : n;
        const std::size_t end = edge + from + random() % (2 * n + 2);
        if (end > size || end < take + n) continue;
        data.replace(end - take - (random() % 2) * n, take, pattern.substr(0, take));
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", pattern " + pattern + ", size " +
                 std::to_string(size) + ", from " + std::to_string(from));
    if (from > size) continue;
    std::stringstream stream = StreamOf(data);
    stream.seekg(static_cast<std::streamoff>(from));
    std::size_t referencePosition = from;
    for (int call = 0; call < 2; ++call) {
      const std::optional<std::int64_t> expected = ReferenceFind(data, referencePosition, pattern);
      if (!expected) {
        EXPECT_THROW(FindInStream(stream, pattern), errortype);
        break;
      }
      ASSERT_EQ(FindInStream(stream, pattern), *expected) << "call " << call;
      ASSERT_EQ(static_cast<std::size_t>(stream.tellg()), referencePosition) << "call " << call;
    }
  }
}

// Every offset of a match relative to the block boundary.
TEST(FindInStreamTest, FindsAMatchAtEachPlaceAroundABlockBoundary) {
  const std::string pattern = "English";
  const std::size_t block = kLocatorBlockSize;
  for (std::size_t at = block - pattern.size() - 1; at <= block + 1; ++at) {
    std::string data(block + 64, 'E');
    data.replace(at, pattern.size(), pattern);
    std::stringstream stream = StreamOf(data);
    std::size_t position = 0;
    EXPECT_EQ(FindInStream(stream, pattern), ReferenceFind(data, position, pattern).value());
    EXPECT_EQ(static_cast<std::size_t>(stream.tellg()), at + pattern.size());
  }
}

class FindInStreamFileTest : public gametext_test::ScopedTempFolder {};

// Offsets and the stream's position stay right past 4 GiB; the file is
// sparse, so only the bytes around the boundary are read.
TEST_F(FindInStreamFileTest, WorksBeyondFourGibibytes) {
  const std::int64_t fourGiB = std::int64_t{1} << 32;
  const std::filesystem::path big = Root() / "big.assets";
  {
    std::fstream file(big, std::ios::out | std::ios::binary | std::ios::trunc);
    file.seekp(fourGiB - 3);
    file << "English";  // across the 4 GiB boundary
    file.seekp(fourGiB + 300);
    file << "French";
  }
  std::fstream file;
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file.open(big, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(fourGiB - 100);
  EXPECT_EQ(FindInStream(file, "English"), 97);
  EXPECT_EQ(static_cast<std::int64_t>(file.tellg()), fourGiB + 4);
  EXPECT_EQ(FindInStream(file, "French"), 296);
  EXPECT_EQ(static_cast<std::int64_t>(file.tellg()), fourGiB + 306);
  file.seekp(fourGiB + 9);
  file << "text";
  file.close();

  std::ifstream check(big, std::ios::binary);
  check.seekg(fourGiB - 3);
  std::string bytes(16, '\0');
  check.read(&bytes[0], 16);
  EXPECT_EQ(bytes, std::string("English\0\0\0\0\0text", 16));
}

}  // namespace
