#include "integrity/integrity_check.h"

#include <optional>

#include "core/console_texts.h"
#include "core/errors.h"
#include "integrity/md5.h"
#include "platform/console.h"

namespace {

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

bool CheckFileIntegrity(const GameFolder& game, const std::filesystem::path& path,
                        const std::string& expectedDigest, const std::wstring& prompt) {
  if (game.testMode) return false;
  DigestInput input(game.At(path));
  // On the screen before the digest starts: a large file takes seconds.
  game.console->Show(kCheckingIntegrity);
  MD5 md5;
  md5.update(input.stream);
  if (md5.hexdigest() == expectedDigest) return true;
  game.console->Write(prompt);
  if (!AskToProceed(*game.console)) throw exittype{};
  return false;
}
