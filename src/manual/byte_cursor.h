#pragma once
// The one way the ZIP reader reads a record: little-endian numbers and runs
// of bytes taken in order from a span, with every bound checked.

#include <cstddef>
#include <cstdint>
#include <string>

/// A read position in `size` bytes at `data` (not owned).  A read that would
/// pass the end takes nothing, answers zero (or an empty run) and leaves the
/// cursor failed for good, so that a record is read field by field and
/// checked once, with Ok(), before any of its values is used.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  /// False once a read has run past the end.
  bool Ok() const { return ok_; }
  /// The bytes not read yet; none once failed.
  std::size_t Remaining() const { return ok_ ? size_ - at_ : 0; }

  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::uint64_t U64() { return Number(8); }
  void Skip(std::size_t length) { Claim(length); }

  /// The next `length` bytes as a cursor of their own, which cannot read
  /// past them; this one moves on.  A failed cursor when they are not there.
  ByteCursor Take(std::size_t length) {
    if (!Claim(length)) return Failed();
    return ByteCursor(data_ + at_ - length, length);
  }

  /// The next `length` bytes as text, or "" when they are not there.
  std::string Text(std::size_t length) {
    if (!Claim(length)) return {};
    return std::string(reinterpret_cast<const char*>(data_ + at_ - length), length);
  }

 private:
  static ByteCursor Failed() {
    ByteCursor cursor(nullptr, 0);
    cursor.ok_ = false;
    return cursor;
  }

  // Moves past `length` bytes when they are all there; else fails.
  bool Claim(std::size_t length) {
    if (!ok_ || length > size_ - at_) {
      ok_ = false;
      return false;
    }
    at_ += length;
    return true;
  }

  std::uint64_t Number(std::size_t width) {
    if (!Claim(width)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | data_[at_ - width + i];
    return value;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};
