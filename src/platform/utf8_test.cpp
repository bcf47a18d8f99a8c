#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encoded(char32_t code) {
  char out[platform::kMaxUtf8Length];
  return std::string(out, platform::EncodeUtf8(code, out));
}

// Each length at both of its bounds, and what UTF-8 cannot carry.
TEST(Utf8Test, EncodesEveryLengthAndReplacesWhatUtf8CannotCarry) {
  const struct {
    char32_t code;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x4E2D, "\xE4\xB8\xAD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.code), c.bytes) << static_cast<unsigned long>(c.code);
}

// What the encoder writes reads back as the same text, a code point beyond
// the 16-bit range included (as a surrogate pair where wchar_t has 16 bits).
TEST(Utf8Test, WhatIsEncodedWidensBack) {
  const std::u32string text = U"A\u00E9\u4E2D\u6587\U0001F600z";
  std::string bytes;
  for (char32_t code : text) bytes += Encoded(code);
  std::wstring expected;
  for (char32_t code : text) {
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
      expected.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      expected.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      expected.push_back(static_cast<wchar_t>(code));
    }
  }
  EXPECT_EQ(platform::WidenUtf8(bytes), expected);
  EXPECT_EQ(platform::NarrowUtf8(expected), bytes);
}

// The text comes from messages that are only shown: bytes that are no
// sequence stand for themselves instead of stopping the message.
TEST(Utf8Test, WidensBytesThatAreNoSequenceAsThemselves) {
  const struct {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"\x80z", L"\x80z"},                  // a continuation byte without a lead
      {"a\xE4\xB8", L"a\xE4\xB8"},          // a sequence that the end cuts short
      {"\xE4\xB8\xAD\xC3", L"\x4E2D\xC3"},  // a lead byte at the very end
      {"\xC3\xA9\xFF", L"\xE9\xFF"},        // the last byte starts a sequence of four
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WidenUtf8(c.bytes), c.wide) << c.bytes;
}

}  // namespace
