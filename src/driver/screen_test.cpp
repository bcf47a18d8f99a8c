#include "driver/screen.h"

#include <gtest/gtest.h>

#include "core/embedded_resource.h"
#include "testing/test_support.h"

namespace {

TEST(PrintBannerTest, ShowsNineteenBlocksOfTheShippedArt) {
  EmbeddedResource art(BANNER_ID);
  // The art's shape, whatever it draws: 55 rows of 120 characters and CR LF,
  // then one of 151.  The screen cuts its blocks by these offsets.
  ASSERT_EQ(art.size(), 55u * 122 + 151);
  testing_support::ScriptedConsole console;
  PrintBanner(console, art.data(), static_cast<unsigned>(art.size()));
  const std::wstring shown = console.Text();
  ASSERT_EQ(shown.size(), 2299u);
  // Block 0 is row 0 with its CR but without its LF; block k starts 3k bytes
  // before row 3k, so every later block begins with the tail of a row.
  EXPECT_EQ(shown[119 + 1], L'\r');
  EXPECT_NE(shown[121], L'\n');
  for (unsigned k = 1; k < 19; ++k) {
    const unsigned rowStart = 3 * k * 122;
    EXPECT_EQ(shown[121 * k], static_cast<wchar_t>(art.data()[rowStart - 3 * k])) << k;
  }
  // The last block ends inside row 54: no line end of its own.
  EXPECT_NE(shown.back(), L'\n');
}

}  // namespace
