#include "integrity/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

std::string Digest(const std::string& message) {
  MD5 md5;
  md5.update(reinterpret_cast<const unsigned char*>(message.data()),
             static_cast<std::uint32_t>(message.size()));
  return md5.hexdigest();
}

std::string FileDigest(const fs::path& path) {
  DigestInput input(path);
  MD5 md5;
  md5.update(input.stream);
  return md5.hexdigest();
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(MD5Test, RfcSuiteInUpperCase) {
  struct Case {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.message), c.digest) << '"' << c.message << '"';
}

TEST(MD5Test, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::mt19937 random(1321);
  const std::string message = RandomBytes(random, 5000);
  const std::string whole = Digest(message);
  for (std::size_t piece : {1, 63, 64, 65, 1024}) {
    MD5 md5;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      const std::string part = message.substr(at, piece);
      md5.update(reinterpret_cast<const unsigned char*>(part.data()),
                 static_cast<std::uint32_t>(part.size()));
    }
    EXPECT_EQ(md5.hexdigest(), whole) << "pieces of " << piece;
  }
}

// A digest taken in the middle must not disturb the bytes still waiting for
// their block: with 56 to 63 of them the padding alone fills two blocks.
TEST(MD5Test, HexdigestLeavesTheRunningDigestAlone) {
  std::mt19937 random(1321);
  const std::string message = RandomBytes(random, 200);
  for (std::size_t first : {0, 1, 55, 56, 63, 64, 120}) {
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(message.data()), static_cast<std::uint32_t>(first));
    EXPECT_EQ(md5.hexdigest(), Digest(message.substr(0, first))) << first << " bytes";
    EXPECT_EQ(md5.hexdigest(), Digest(message.substr(0, first))) << first << " bytes, twice";
    md5.update(reinterpret_cast<const unsigned char*>(message.data() + first),
               static_cast<std::uint32_t>(message.size() - first));
    EXPECT_EQ(md5.hexdigest(), Digest(message)) << first << " bytes, then the rest";
  }
}

TEST(MD5StreamTest, FilesOfEdgeSizesMatchTheirBytes) {
  testing_support::ScopedTempDir dir;
  std::mt19937 random(7);
  // Empty, a multiple of the 1024-byte read (its last read returns nothing),
  // and one byte either side of it.
  for (std::size_t size : {0, 1023, 1024, 2048, 2049}) {
    const std::string bytes = RandomBytes(random, size);
    WriteFile(dir.Path() / "f", bytes);
    EXPECT_EQ(FileDigest(dir.Path() / "f"), Digest(bytes)) << size << " bytes";
  }
}

TEST(MD5StreamTest, ClosesTheStream) {
  testing_support::ScopedTempDir dir;
  WriteFile(dir.Path() / "f", "abc");
  DigestInput input(dir.Path() / "f");
  MD5 md5;
  md5.update(input.stream);
  EXPECT_FALSE(input.stream.is_open());
}

TEST(MD5StreamTest, UnreadableInputRaisesCodeTwoAndChangesNothing) {
  testing_support::ScopedTempDir dir;
  fs::create_directory(dir.Path() / "folder");
  // A missing file fails to open; a folder opens on Linux but cannot be read,
  // which must end the digest rather than loop for ever.
  for (const char* path : {"missing", "folder"}) {
    DigestInput input(dir.Path() / path);
    MD5 md5;
    try {
      md5.update(input.stream);
      ADD_FAILURE() << path << " was digested";
    } catch (const errortype& error) {
      EXPECT_EQ(error.code, GameFileAccessFailed) << path;
    }
    EXPECT_EQ(md5.hexdigest(), "D41D8CD98F00B204E9800998ECF8427E") << path;
  }
}

#ifndef _WIN32
// Random files of random sizes against coreutils' md5sum.
TEST(MD5StreamTest, AgreesWithMd5sumOnRandomFiles) {
  testing_support::ScopedTempDir dir;
  std::random_device seed;
  std::mt19937 random(seed());
  for (int i = 0; i < 20; ++i) {
    const std::size_t size = random() % 300000;
    const fs::path name = dir.Path() / ("r" + std::to_string(i));
    WriteFile(name, RandomBytes(random, size));
    std::FILE* pipe = popen(("md5sum '" + name.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[33] = {};
    ASSERT_EQ(std::fread(line, 1, 32, pipe), 32u);
    pclose(pipe);
    std::string expected(line);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FileDigest(name), expected) << size << " bytes";
  }
}
#endif

}  // namespace
