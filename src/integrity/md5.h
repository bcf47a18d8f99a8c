#pragma once
// Incremental MD5 (RFC 1321), fed from memory or from a file stream, with its
// result in the installer's fixed text form: 32 upper-case hex digits.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class MD5 {
 public:
  MD5();

  /// Adds `length` bytes of message.
  void update(const unsigned char* input, std::uint32_t length);

  /// Adds everything that remains in `stream`, read in blocks of 1024 bytes,
  /// then closes it.  Raises errortype GameFileAccessFailed when the stream is failed on
  /// entry (the file could not be opened) or when a read fails.
  void update(std::ifstream& stream);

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

/// A file opened for digesting: binary, with a read buffer large enough that
/// the 1024-byte reads of MD5::update seldom reach the operating system.
/// A file that cannot be opened leaves `stream` failed.
class DigestInput {
 public:
  explicit DigestInput(const std::filesystem::path& path);

 private:
  // Declared before the stream, so that it outlives it.
  std::unique_ptr<char[]> readBuffer_;

 public:
  std::ifstream stream;
};
