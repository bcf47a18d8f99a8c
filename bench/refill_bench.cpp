// How long one refill of a stream buffer takes on the device's callback
// thread: FillBuffer over the bundled song, looping, many passes.  Also
// counts the heap allocations made while filling: the only ones expected
// are the payload blocks of system-exclusive and meta events.
//
// Targets: median below 20 us and the 99.9th percentile below 200 us; and,
// against the clock the refill races, the share of the music's own time
// that a refill takes (a buffer holds about 60 ms of music).
//
// Exit code 1 when a target is missed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/embedded_resource.h"
#include "music/midi_file_reader.h"

namespace {

std::atomic<long> g_news{0};
std::atomic<long> g_mallocs{0};
std::atomic<bool> g_counting{false};

}  // namespace

// The replacements below allocate with malloc and release with free, which
// GCC cannot see through once they are inlined into the standard library.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (g_counting) ++g_news;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVEL_COUNT_MALLOC 1
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
  if (g_counting) ++g_mallocs;
  return __libc_malloc(size);
}
#endif

int main() {
  EmbeddedResource song(MUSIC_ID);
  // The reader alone: no device, so nothing plays and no thread runs.
  MidiFileReader reader;
  if (!reader.Load(song.data(), static_cast<std::uint32_t>(song.size()))) {
    std::fprintf(stderr, "the bundled song does not load\n");
    return 1;
  }
  reader.SetLooping(true);

  std::vector<char> block(MidiFileReader::kBufferBytes);
  StreamBuffer buffer{};
  buffer.header.data = block.data();
  buffer.header.bufferLength = MidiFileReader::kBufferBytes;

  constexpr int kFills = 300000;
  std::vector<double> micros(kFills);
  std::vector<double> musicMicros(kFills);
  long records = 0;
  g_counting = true;
  for (int i = 0; i < kFills; ++i) {
    buffer.capacity = MidiFileReader::kBufferBytes;
    buffer.firstTick = 0;
    buffer.windowExceeded = false;
    auto start = std::chrono::steady_clock::now();
    std::int32_t result = reader.FillBuffer(i == 0, buffer);
    auto stop = std::chrono::steady_clock::now();
    if (result != 0) {
      std::fprintf(stderr, "filling %d failed: %d\n", i, static_cast<int>(result));
      return 1;
    }
    micros[i] = std::chrono::duration<double, std::micro>(stop - start).count();
    // The music this buffer holds, at the tempo in force after it.
    double ticks = 0;
    for (std::uint32_t at = 0; at + 12 <= buffer.used; at += 12) {
      const auto* r = reinterpret_cast<const unsigned char*>(block.data() + at);
      ticks += r[0] | r[1] << 8 | r[2] << 16 | static_cast<std::uint32_t>(r[3]) << 24;
    }
    musicMicros[i] = ticks * reader.Tempo() / reader.TimeDivision();
    records += buffer.used / 12;
  }
  g_counting = false;
  const long news = g_news;
  const long mallocs = g_mallocs;

  std::vector<double> sorted = micros;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&sorted](double q) { return sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]; };
  double totalFill = 0, totalMusic = 0;
  for (int i = 0; i < kFills; ++i) {
    totalFill += micros[i];
    totalMusic += musicMicros[i];
  }
  const double median = at(0.5), p99 = at(0.99), p999 = at(0.999);
  std::printf("FillBuffer over the bundled song, %d fillings, %ld records (%.1f a filling)\n", kFills,
              records, double(records) / kFills);
  std::printf("  median %.2f us, p99 %.2f us, p99.9 %.2f us, max %.2f us\n", median, p99, p999,
              sorted.back());
  std::printf("  refill time / music time: %.5f%% (music per filling %.1f ms on average)\n",
              100.0 * totalFill / totalMusic, totalMusic / kFills / 1000.0);
  std::printf("  operator new calls while filling: %ld\n", news);
#ifdef ORVEL_COUNT_MALLOC
  std::printf("  malloc calls while filling (event payloads): %ld, %.2f per filling\n", mallocs - news,
              double(mallocs - news) / kFills);
#else
  (void)mallocs;
  std::printf("  malloc calls: not counted in this build\n");
#endif
  bool ok = median < 20.0 && p999 < 200.0 && news == 0;
  std::printf("%s: median < 20 us, p99.9 < 200 us, no allocation besides payloads\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
