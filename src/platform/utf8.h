#pragma once
// UTF-8, the encoding of the pack's texts and of file names on Linux.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The offset of the first byte of `text` that is not valid UTF-8 (a byte
/// that cannot start a sequence, a cut-short sequence, an overlong form, a
/// surrogate or a code point above U+10FFFF), or npos.
std::size_t FirstNonUtf8(std::string_view text);

/// `text` from UTF-8 to the wide text that std::wcout prints.  A byte that
/// does not start a sequence passes as the character of its value.
std::wstring WidenUtf8(const std::string& text);

}  // namespace platform
