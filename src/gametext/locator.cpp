#include "gametext/locator.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/errors.h"

namespace {

const char kFirstKey[] = "English";
const char kSecondKey[] = "French";
constexpr std::int64_t kStartOffset = 12;
constexpr std::int64_t kLengthCorrection = 14;

// The first i < count at which `pattern` begins in `data`, or count when
// there is none.  `data` holds count + pattern.size() - 1 bytes.
std::size_t FindInBlock(const char* data, std::size_t count, const std::string& pattern) {
  const std::size_t n = pattern.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Compare the first and the last byte of the pattern at 16 places at once;
  // only where both agree is the whole pattern compared.  The C library's
  // memchr of some tool chains goes byte by byte.
  const __m128i first = _mm_set1_epi8(pattern[0]);
  const __m128i last = _mm_set1_epi8(pattern[n - 1]);
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + at, pattern.data(), n) == 0) return at;
      mask &= mask - 1;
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

// The console shows offsets as lower-case hexadecimal without leading
// zeros; a negative number as its 64-bit two's complement.  Formatted here
// so that the console stream's own flags stay untouched.
std::wstring Hex(std::int64_t value) {
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  return digits;
}

}  // namespace

std::int64_t FindInStream(std::istream& stream, const std::string& pattern) {
  const std::size_t n = pattern.size();
  if (n == 0) return 0;
  // The stream is read in blocks; the last n - 1 bytes of a block stay at
  // the front of the buffer so that a match across two blocks is found.
  std::vector<char> buffer(n - 1 + kLocatorBlockSize);
  std::streambuf& source = *stream.rdbuf();
  std::size_t kept = 0;
  std::int64_t bufferOffset = 0;  // stream offset of buffer[0]
  for (;;) {
    // Read through the stream buffer: its end of file is no stream failure,
    // while a read error still raises the stream's exception.
    const std::streamsize got = source.sgetn(buffer.data() + kept, kLocatorBlockSize);
    const std::size_t avail = kept + static_cast<std::size_t>(got);
    if (avail >= n) {
      const std::size_t count = avail - n + 1;
      const std::size_t at = FindInBlock(buffer.data(), count, pattern);
      if (at < count) {
        const std::streamoff readAhead = static_cast<std::streamoff>(avail - at - n);
        if (readAhead != 0) stream.seekg(-readAhead, std::ios::cur);
        return bufferOffset + static_cast<std::int64_t>(at);
      }
      std::memmove(buffer.data(), buffer.data() + count, n - 1);
      bufferOffset += static_cast<std::int64_t>(count);
      kept = n - 1;
    } else {
      kept = avail;
    }
    if (got == 0) throw errortype{TextSegmentNotFound};
  }
}

TextSegment LocateTextSegment(std::iostream& stream) {
  // Flushed at once: the search may take long, and the user should know why.
  std::wcout << L"正在定位文本字段位置，这可能需要较长时间，请坐和放宽^_^\n" << std::flush;
  TextSegment segment{};
  segment.start = FindInStream(stream, kFirstKey) + kStartOffset;
  std::wcout << L"找到文本起始点：0x" << Hex(segment.start) << std::endl;
  segment.length = FindInStream(stream, kSecondKey) - kLengthCorrection;
  std::wcout << L"找到文本长度：0x" << Hex(segment.length) << std::endl;
  return segment;
}
