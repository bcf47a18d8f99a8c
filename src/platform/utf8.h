#pragma once
// UTF-8 read and written by the installer itself: the C library converts
// only under an installed UTF-8 locale, which a player's system may lack.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The offset of the first byte of `text` that is not valid UTF-8 (a byte
/// that cannot start a sequence, a cut-short sequence, an overlong form, a
/// surrogate or a code point above U+10FFFF), or npos.  Strict, unlike
/// WidenUtf8: it judges text that goes into the game, and file names that
/// the archiver must take.
std::size_t FirstNonUtf8(std::string_view text);

/// The UTF-8 `text` as wide characters: a code point above U+FFFF becomes a
/// surrogate pair where wchar_t has 16 bits.  Lenient, since the text comes
/// from messages the installer only shows: a byte that starts no sequence,
/// or one whose sequence the end cuts short, stands for itself (as in
/// Latin-1), and the bytes after a lead byte are taken as continuation bytes
/// without a check.
std::wstring WidenUtf8(std::string_view text);

/// The longest UTF-8 sequence that EncodeUtf8 writes.
constexpr std::size_t kMaxUtf8Length = 4;

/// Writes the UTF-8 sequence of `code` to `out`, which has room for
/// kMaxUtf8Length bytes, and returns its length.  A surrogate or a value
/// above U+10FFFF, which UTF-8 cannot carry, is written as U+FFFD.
std::size_t EncodeUtf8(char32_t code, char* out);

/// The wide `text` as UTF-8, the inverse of WidenUtf8 for text that came
/// from it: a surrogate pair (where wchar_t has 16 bits) becomes its code
/// point, and a lone surrogate U+FFFD.
std::string NarrowUtf8(std::wstring_view text);

}  // namespace platform
