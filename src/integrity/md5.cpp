/*
 * Computes MD5 digests of a message that may arrive in pieces, as FileDigest feeds it one read at
 * a time. update() passes whole 64-byte blocks to Transform, which folds them into the four words
 * of `state`, and keeps the remainder in `buffer`. `count` is the number of message bytes so far,
 * and its low six bits say how much of `buffer` is waiting. hexdigest() pads and finishes a copy,
 * so the running object can take more input afterwards.
 */
#include "integrity/md5.h"

#include <cstring>

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of `bytes` matters: 01 02
// 03 04 gives 0x04030201. Each byte is widened before its shift, because a promoted int could
// overflow when shifted by 24.
inline std::uint32_t LoadLittleEndian(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void StoreLittleEndian(std::uint32_t word, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(word);
  bytes[1] = static_cast<unsigned char>(word >> 8);
  bytes[2] = static_cast<unsigned char>(word >> 16);
  bytes[3] = static_cast<unsigned char>(word >> 24);
}

// `n` must lie in 1..31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

MD5::MD5() : state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, count(0) {}

// Resumes from a 16-byte state in the byte order Finish() writes. `length` only sets the counter
// and puts nothing in `buffer`, so it must be a multiple of 64; otherwise update() would count
// bytes as waiting that were never supplied.
MD5 MD5::Continuing(const unsigned char (&chainingValue)[16], std::uint64_t length) {
  MD5 md5;
  for (int i = 0; i < 4; ++i) md5.state[i] = LoadLittleEndian(chainingValue + 4 * i);
  md5.count = length;
  return md5;
}

// RFC 1321's four rounds.  The step is arranged for a short dependency
// chain: the message word and the constant are added before the auxiliary
// function, which waits for the previous step's result, and each function
// is written so that the operands from earlier steps combine first.  G is
// split into two disjoint halves, (b AND d) and (c AND NOT d), whose sum
// equals their OR; the second half does not wait for b.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to several statements, so it cannot be the body of an unbraced if or loop. Only the
// first word argument is changed.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  (a) += (x) + (ac);                      \
  (a) += f((b), (c), (d));                \
  (a) = RotateLeft((a), (s)) + (b)
#define MD5_STEP_G(a, b, c, d, x, s, ac) \
  (a) += (x) + (ac) + ((c) & ~(d));      \
  (a) += (b) & (d);                      \
  (a) = RotateLeft((a), (s)) + (b)

// Reads blockCount * 64 bytes from `blocks`. A count of zero leaves `state` as it was, which
// update() relies on when no further whole block follows.
void MD5::Transform(const unsigned char* blocks, std::size_t blockCount) {
  // The chaining words stay in registers from one block to the next.
  std::uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  for (const unsigned char* block = blocks; blockCount != 0; --blockCount, block += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
    std::uint32_t a = a0, b = b0, c = c0, d = d0;

    // The word being replaced moves from a to d, c and b, so four steps renew all four. Counting i
    // from 0 in each round, the message word is x[i] here, then x[(5i + 1) % 16], x[(3i + 5) % 16]
    // and x[7i % 16] in the later rounds.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adds the block's result to the words it started from, modulo 2^32; the sums are the next
    // block's input.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_STEP_G
#undef MD5_F

void MD5::update(const unsigned char* input, std::uint32_t length) {
  // Taken before `count` moves on, as it is the offset of the first free byte in `buffer`.
  std::uint32_t index = static_cast<std::uint32_t>(count & 0x3F);
  count += length;

  const std::uint32_t partLength = 64 - index;
  std::uint32_t i = 0;
  // With 70 bytes counted and 200 arriving, index is 6: 58 bytes complete the buffered block, two
  // whole blocks go straight through, i becomes 186 and 14 bytes stay behind.
  if (length >= partLength) {
    std::memcpy(&buffer[index], input, partLength);
    Transform(buffer, 1);
    // Every further whole block straight from the caller's bytes.
    const std::uint32_t wholeBlocks = (length - partLength) / 64;
    Transform(&input[partLength], wholeBlocks);
    i = partLength + wholeBlocks * 64;
    index = 0;
  }
  // Fewer than 64 - index bytes are left, so they fit. If no block was completed, i is 0 and the
  // input is appended to what was waiting.
  std::memcpy(&buffer[index], &input[i], length - i);
}

void MD5::Finish() {
  // The length in bits, modulo 2^64, low word first.  Its 64 bits matter:
  // 512 MiB already have 2^32 bits.
  const std::uint64_t bitCount = count << 3;
  // Saved before the padding, because update() adds the padding to `count` too.
  unsigned char bits[8];
  StoreLittleEndian(static_cast<std::uint32_t>(bitCount), bits);
  StoreLittleEndian(static_cast<std::uint32_t>(bitCount >> 32), bits + 4);
  static const unsigned char kPadding[64] = {0x80};
  const std::uint32_t index = static_cast<std::uint32_t>(count & 0x3F);
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. Index 3 takes 53 bytes; index
  // 56 takes 64 and runs into another block. At least one byte is always added, never more than
  // kPadding holds.
  update(kPadding, index < 56 ? 56 - index : 120 - index);
  update(bits, 8);
  for (int i = 0; i < 4; ++i) StoreLittleEndian(state[i], digest + 4 * i);
}

std::string MD5::hexdigest() const {
  // Finished on a copy: the padding runs through `buffer`, where up to 63
  // bytes of the running message may still wait for their block.
  MD5 finished = *this;
  finished.Finish();

  // Upper case matters: CheckFileIntegrity compares the text exactly.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (unsigned char byte : finished.digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}
