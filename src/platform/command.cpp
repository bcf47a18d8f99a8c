#include "platform/command.h"

namespace platform {

CommandRunner g_commandRunner = RunCommandLine;

}  // namespace platform
