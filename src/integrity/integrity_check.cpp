#include "integrity/integrity_check.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "core/console_texts.h"
#include "core/errors.h"
#include "integrity/md5.h"
#include "platform/console.h"

namespace {

// Large enough that a 1 GiB package takes few reads; a read this size goes
// past the stream's own buffer straight into ours, so each byte is copied
// once on its way to the digest.
constexpr std::size_t kReadBlock = 256 * 1024;

// Reads answers until one is Y or N.  Input typed ahead is taken as it is:
// "3y" at the menu answers the question at once.
bool AskToProceed(platform::Console& console) {
  for (;;) {
    std::optional<char> answer = console.ReadAnswer();
    // Nobody left to answer: go no further, as after a refusal.
    if (!answer) return false;
    switch (*answer) {
      case 'Y':
      case 'y':
        return true;
      case 'N':
      case 'n':
        return false;
      default:
        console.Write(kInvalidAnswer);
    }
  }
}

}  // namespace

namespace {

// What the C runtime said of the read that failed, for the log.
[[noreturn]] void RaiseAccessFailed(const std::filesystem::path& path) {
  throw FileError(GameFileAccessFailed, path, platform::LastStreamError());
}

}  // namespace

std::string FileDigest(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream stream(path, std::ios::in | std::ios::binary);
  if (!stream) RaiseAccessFailed(path);
  const std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
  MD5 md5;
  while (!stream.eof()) {
    stream.read(reinterpret_cast<char*>(block.get()), kReadBlock);
    const auto got = static_cast<std::uint32_t>(stream.gcount());
    if (got != 0) md5.update(block.get(), got);
    // A failed read that is not the end of the file would never reach it
    // (a folder opens on Linux, and every read of it fails).
    if (stream.bad()) RaiseAccessFailed(path);
  }
  return md5.hexdigest();
}

bool CheckFileIntegrity(const GameFolder& game, const std::filesystem::path& path,
                        const std::string& expectedDigest, const std::wstring& prompt) {
  if (game.testMode) return false;
  // On the screen before the digest starts: a large file takes seconds.
  game.console->Show(kCheckingIntegrity);
  if (FileDigest(game.At(path)) == expectedDigest) return true;
  game.console->Write(prompt);
  if (!AskToProceed(*game.console)) throw exittype{};
  return false;
}
