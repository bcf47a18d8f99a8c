// The Linux program carries its own C++ library, whose std::random_device
// refers to arc4random.  glibc has that only since 2.36, and the one reference
// would keep the program from starting on glibc 2.35 (Ubuntu 22.04, Linux
// Mint 21), where it otherwise runs.  The program's own definition below
// takes the reference instead.  The installer never makes a random_device;
// should anything ever draw from this, it gets the kernel's random bytes, and
// like glibc's it never returns without them.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t arc4random() {
  std::uint32_t value;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno != EINTR) std::abort();
  }
}
