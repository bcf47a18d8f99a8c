/*
 * Forwards the runner interface to RunCommandLine, so callers given a CommandRunner reach the real
 * interpreter.
 */
#include "platform/command.h"

namespace platform {

CommandResult RealCommandRunner::Run(const std::string& line, const std::filesystem::path& folder,
                                     std::chrono::milliseconds bound) {
  return RunCommandLine(line, folder, bound);
}

}  // namespace platform
