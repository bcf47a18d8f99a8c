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

  /// Continues a message whose first `length` bytes, a whole number of
  /// 64-byte blocks, left the chaining words at `chainingValue` (low byte
  /// first, as a digest's bytes are).  Any digest is such a value: MD5(M)
  /// is the state after M and its padding.  It lets a test reach lengths
  /// whose bit count passes 32 bits (512 MiB) without digesting them.
  static MD5 Continuing(const unsigned char (&chainingValue)[16], std::uint64_t length);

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
  std::uint64_t count;       ///< message length in bytes
  unsigned char buffer[64];  ///< input not yet transformed
  unsigned char digest[16];  ///< set by Finish()
};
