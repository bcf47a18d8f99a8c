#include "integrity/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string Digest(const std::string& message) {
  MD5 md5;
  md5.update(reinterpret_cast<const unsigned char*>(message.data()),
             static_cast<std::uint32_t>(message.size()));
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

// Around the padding's boundary: up to 55 bytes the padding and the length
// fit in the message's last block, from 56 on they need a block of their
// own; 64 and 120 put the message itself across whole blocks.  Message i is
// the bytes 0, 1, 2, ... i-1; the answers are Python's hashlib, an
// independent implementation:
//   hashlib.md5(bytes(range(i))).hexdigest().upper()
TEST(MD5Test, KnownAnswersAtThePaddingBoundary) {
  struct Case {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {55, "6912EE65FFF2D9F9CE2508CDDF8BCDA0"},  {56, "51FDD1ACDA72405DFDFA03FCB85896D7"},
      {57, "5320EF4C17EF34A0CF2DB763338D25EB"},  {63, "48A6295221902E8E0938F773A7185E72"},
      {64, "B2D3F56BC197FD985D5965079B5E7148"},  {65, "8BD7053801C768420FAF816FADBA971C"},
      {119, "1C772251899A7FF007400B888D6B2042"}, {120, "B7BA1EFC6022E9ED272F00B8831E26E6"},
  };
  for (const Case& c : cases) {
    std::string message(c.length, '\0');
    for (std::size_t i = 0; i < c.length; ++i) message[i] = static_cast<char>(i);
    EXPECT_EQ(Digest(message), c.digest) << c.length << " bytes";
  }
}

// The bit count that ends the padding passes 32 bits at 512 MiB: a count
// that loses its carry there gives every larger package a wrong digest.
// Digesting 512 MiB costs seconds under the sanitizers and far more under
// an emulated Wine, so the message is taken up near its end: its first
// 2^29 - 64 bytes are 2^29 - 73 zero bytes and their padding, which leave
// the chaining words at the digest of those zero bytes.  Then n bytes 0, 1,
// 2, ... n-1 follow; from n = 64 on the message has 2^32 bits or more.
// Every value is Python's hashlib over the whole message (md5sum agrees):
//   m0 = bytes(2**29 - 73); whole = m0 + b"\x80" + struct.pack("<Q", len(m0) * 8)
//   hashlib.md5(m0).hexdigest().upper()                           # the chaining value
//   hashlib.md5(whole + bytes(range(n))).hexdigest().upper()      # the digest
TEST(MD5Test, KnownAnswersPastABitCountOf32Bits) {
  const std::string chainingHex = "62BC480A1F0DB90283354C903908E43F";
  unsigned char chainingValue[16];
  for (int i = 0; i < 16; ++i)
    chainingValue[i] = static_cast<unsigned char>(std::stoi(chainingHex.substr(2 * i, 2), nullptr, 16));
  struct Case {
    std::size_t n;
    const char* digest;
  } cases[] = {
      {0, "BB7AEC3A966244AD3C3303B5B4F6E926"},
      {63, "76D5D4651168C96D3B58FE59DAEB1957"},
      {64, "D3883EED067B233933E6A77376A4B49B"},  // 2^32 bits exactly
      {120, "AEFB4D7B372BF8FC2D7D34392BF5136C"},
  };
  for (const Case& c : cases) {
    std::string tail(c.n, '\0');
    for (std::size_t i = 0; i < c.n; ++i) tail[i] = static_cast<char>(i);
    MD5 md5 = MD5::Continuing(chainingValue, (std::uint64_t{1} << 29) - 64);
    md5.update(reinterpret_cast<const unsigned char*>(tail.data()), static_cast<std::uint32_t>(tail.size()));
    EXPECT_EQ(md5.hexdigest(), c.digest) << c.n << " bytes after the first 2^29 - 64";
  }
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

}  // namespace
