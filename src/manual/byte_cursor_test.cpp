/*
 * Runs the cursor over small arrays to pin byte order, lasting failure and the bounds of a cut-out
 * part; each vector outlives its cursors, which only point into it.
 */
#include "manual/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(ByteCursorTest, ReadsLittleEndianInOrder) {
  // Used up exactly: 2 + 4 + 8 bytes as numbers, 2 skipped, 2 as text; reaching the end is no
  // failure.
  const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                           0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 'a',  'b'};
  ByteCursor in(bytes.data(), bytes.size());
  EXPECT_EQ(in.U16(), 0x0201u);
  EXPECT_EQ(in.U32(), 0x06050403u);
  EXPECT_EQ(in.U64(), 0x0E0D0C0B0A090807u);
  in.Skip(2);
  EXPECT_EQ(in.Text(2), "ab");
  EXPECT_TRUE(in.Ok());
  EXPECT_EQ(in.Remaining(), 0u);
}

// Whatever read runs past the end, it answers zero or nothing, and every
// read after it fails too, even one that would have fitted.
TEST(ByteCursorTest, AReadPastTheEndFailsForGood) {
  // All 0xFF, so that bytes taken by mistake could not pass for a failed read's zero.
  const std::vector<std::uint8_t> bytes(6, 0xFF);
  // From position 1 this would wrap round to 0 and seem to fit; Claim compares it with the 5 bytes
  // left instead.
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  const struct {
    const char* what;
    std::size_t skipFirst;
    std::uint64_t (*read)(ByteCursor&);
  } cases[] = {
      {"a number straddling the end", 3, [](ByteCursor& in) -> std::uint64_t { return in.U32(); }},
      {"a number at the end", 6, [](ByteCursor& in) -> std::uint64_t { return in.U16(); }},
      {"eight bytes of six", 0, [](ByteCursor& in) { return in.U64(); }},
      {"a run one byte too long", 2, [](ByteCursor& in) -> std::uint64_t { return in.Text(5).size(); }},
      {"a skip whose end overflows", 1,
       [](ByteCursor& in) -> std::uint64_t {
         in.Skip(kHuge);
         return 0;
       }},
      {"a part longer than the rest", 4,
       [](ByteCursor& in) -> std::uint64_t { return in.Take(kHuge - 1).Remaining(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteCursor in(bytes.data(), bytes.size());
    in.Skip(c.skipFirst);
    ASSERT_TRUE(in.Ok());
    EXPECT_EQ(c.read(in), 0u);
    EXPECT_FALSE(in.Ok());
    EXPECT_EQ(in.Remaining(), 0u);
    // In the first case three bytes are still unread: only the lasting failure makes this zero.
    EXPECT_EQ(in.U16(), 0u);
    EXPECT_EQ(in.Text(0), "");
    EXPECT_FALSE(in.Ok());
  }
}

// A part taken out reads its own bytes only, though its parent holds more;
// the parent goes on after the part.
TEST(ByteCursorTest, APartEndsWhereItWasCut) {
  const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ByteCursor in(bytes.data(), bytes.size());
  in.Skip(1);
  ByteCursor part = in.Take(3);
  EXPECT_EQ(in.U16(), 0x6655u);
  EXPECT_TRUE(in.Ok());
  // The part holds 0x22, 0x33 and 0x44: this read leaves one byte, so the next fails rather than
  // borrow 0x55.
  EXPECT_EQ(part.U16(), 0x3322u);
  EXPECT_EQ(part.U16(), 0u);
  EXPECT_FALSE(part.Ok());

  // Nothing is left to take, so the new cursor starts out failed, not merely empty.
  ByteCursor failed = in.Take(1);
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Text(0), "");
}

}  // namespace
