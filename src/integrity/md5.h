#pragma once
// Incremental MD5 (RFC 1321) over bytes in memory, with its result in the
// installer's fixed text form: 32 upper-case hex digits.  Pure: where the
// bytes come from, and what a failed read means, is the caller's business.

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
 public:
  MD5();

  /// Adds `length` bytes of message.
  void update(const unsigned char* input, std::uint32_t length);

  /// The digest of the message so far in upper-case hex.  Finishes a copy,
  /// so the running digest is left as it was: more input may follow.
  std::string hexdigest() const;

 private:
  /// Runs the block transform over `blockCount` consecutive 64-byte blocks.
  void Transform(const unsigned char* blocks, std::size_t blockCount);
  /// Pads the message, adds its length and stores the result in `digest`.
  void Finish();

  std::uint32_t state[4];    ///< A, B, C, D
  std::uint32_t count[2];    ///< message length in bits, low word first
  unsigned char buffer[64];  ///< input not yet transformed
  unsigned char digest[16];  ///< set by Finish()
};
