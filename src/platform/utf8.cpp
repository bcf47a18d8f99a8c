/*
 * Checks UTF-8 and converts between it and wide strings. FirstNonUtf8 applies the strict rules;
 * WidenUtf8 does not call it and turns malformed input into characters too. In the other direction
 * NarrowUtf8 joins surrogate pairs and passes each code point to EncodeUtf8. Wide text is UTF-16
 * where wchar_t has two bytes, and one element per code point elsewhere.
 */
#include "platform/utf8.h"

namespace platform {

namespace {

/// Length of the UTF-8 sequence at `at`, or 0 when it is not one: a byte
/// that cannot start a sequence, a cut-short sequence, an overlong form, a
/// surrogate or a code point above U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  // C0 and C1 are left out: they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Below A0 the value would fit in two bytes; after ED, a second byte above 9F would give a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::size_t FirstNonUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::wstring WidenUtf8(std::string_view text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Without a complete sequence, a byte becomes the character of its own value: a cut-short E2
    // 82 gives 0xE2, then 0x82.
    if (extra == 0 || i + extra >= text.size()) {
      wide.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits. For E2 82 AC it is 0x0F, and the code grows from 2
    // to 0x82 to 0x20AC.
    char32_t code = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if constexpr (sizeof(wchar_t) == 2) {
      if (code >= 0x10000) {
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        code -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
      } else {
        wide.push_back(static_cast<wchar_t>(code));
      }
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
    i += 1 + extra;
  }
  return wide;
}

std::size_t EncodeUtf8(char32_t code, char* out) {
  constexpr char32_t kReplacement = 0xFFFD;
  // Surrogates have no UTF-8 form, so an unpaired one from NarrowUtf8 is replaced here.
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacement;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

std::string NarrowUtf8(std::wstring_view text) {
  std::string bytes;
  char out[kMaxUtf8Length];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char32_t>(text[i]);
    // Only a high half directly followed by a low one is joined, whatever the size of wchar_t.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // Arguments are evaluated before the call, so `out` is filled by the time append reads it.
    bytes.append(out, EncodeUtf8(code, out));
  }
  return bytes;
}

}  // namespace platform
