#include "gametext/locator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"

namespace {

constexpr std::size_t kPage = 4096;

const char* const kFirstKey = kSegmentKeys[0];
const char* const kSecondKey = kSegmentKeys[1];
// In the data file the table is the text of the object that the first key
// names, and the object that the second key names stands right behind it.
// The text starts 12 bytes into the first key: its seven letters, one byte
// that pads the name to a multiple of four, and the text's 32-bit length.
constexpr std::int64_t kStartOffset = 12;
// The second search counts from just behind the first key.  Of the bytes up
// to the second key the table may take all but 14: the 5 in front of the
// text (the pad byte and the length) and the 9 behind its room (5 bytes of
// the second object's own fields, then its name's 32-bit length).
constexpr std::int64_t kLengthCorrection = 14;

#if defined(__SSE2__)
// Marks the places among the 16 from `at` where the pattern's first and
// last bytes (`first`, `last`, n bytes apart less one) both agree.
inline __m128i Candidates(const char* at, std::size_t n, __m128i first, __m128i last) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1));
  return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
}
#endif

// The first i < count at which `pattern` begins in `data`, or count when
// there is none.  `data` holds count + pattern.size() - 1 bytes.
std::size_t FindInBlock(const char* data, std::size_t count, const std::string& pattern) {
  const std::size_t n = pattern.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Compare the first and the last byte of the pattern at 64 places at once;
  // only where both agree is the whole pattern compared.  (The C library's
  // memchr of some tool chains goes byte by byte.)
  const __m128i first = _mm_set1_epi8(pattern[0]);
  const __m128i last = _mm_set1_epi8(pattern[n - 1]);
  for (; i + 64 <= count; i += 64) {
    const __m128i any = _mm_or_si128(
        _mm_or_si128(Candidates(data + i, n, first, last), Candidates(data + i + 16, n, first, last)),
        _mm_or_si128(Candidates(data + i + 32, n, first, last), Candidates(data + i + 48, n, first, last)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (std::size_t part = i; part < i + 64; part += 16) {
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(Candidates(data + part, n, first, last)));
      while (mask != 0) {
        const std::size_t at = part + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(data + at, pattern.data(), n) == 0) return at;
        mask &= mask - 1;
      }
    }
  }
#endif
  while (i < count) {
    const void* hit = std::memchr(data + i, pattern[0], count - i);
    if (hit == nullptr) return count;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (std::memcmp(data + i, pattern.data(), n) == 0) return i;
    ++i;
  }
  return count;
}

}  // namespace

std::int64_t FindInStream(std::istream& stream, const std::string& pattern) {
  const std::size_t n = pattern.size();
  if (n == 0) return 0;
  // Each block is read to `target`, which lies on a page boundary: the
  // system copies much faster into aligned memory.  The last bytes of the
  // block before, too few to hold a match, are kept just in front of it so
  // that a match across two blocks is found.
  const std::size_t front = (n - 1 + kPage - 1) / kPage * kPage;
  std::vector<char> storage(kPage + front + kLocatorBlockSize);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % kPage;
  char* const target = storage.data() + (kPage - misalignment) + front;
  std::streambuf& source = *stream.rdbuf();
  std::size_t kept = 0;         // bytes kept in front of `target`
  std::int64_t keptOffset = 0;  // stream offset of the first kept byte
  for (;;) {
    // Read through the stream buffer: its end of file is no stream failure,
    // while a read error still raises the stream's exception.
    const std::streamsize got = source.sgetn(target, kLocatorBlockSize);
    const char* const begin = target - kept;
    const std::size_t avail = kept + static_cast<std::size_t>(got);
    if (avail >= n) {
      const std::size_t count = avail - n + 1;
      const std::size_t at = FindInBlock(begin, count, pattern);
      if (at < count) {
        const std::streamoff readAhead = static_cast<std::streamoff>(avail - at - n);
        if (readAhead != 0) stream.seekg(-readAhead, std::ios::cur);
        return keptOffset + static_cast<std::int64_t>(at);
      }
      keptOffset += static_cast<std::int64_t>(count);
      kept = n - 1;
    } else {
      kept = avail;
    }
    std::memmove(target - kept, begin + avail - kept, kept);
    if (got == 0) throw errortype{TextSegmentNotFound};
  }
}

bool HoldsSegmentKey(const std::string& text) { return text.find(kSecondKey) != std::string::npos; }

std::int64_t LocateSegmentStart(std::istream& stream) {
  return FindInStream(stream, kFirstKey) + kStartOffset;
}

std::int64_t LocateSegmentLength(std::istream& stream) {
  return FindInStream(stream, kSecondKey) - kLengthCorrection;
}

// Formatted here, not with the stream's flags, so that the console's own
// stream state stays untouched.
std::wstring SegmentNumberText(std::int64_t value) {
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  return digits;
}
