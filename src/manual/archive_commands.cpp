#include "manual/archive_commands.h"

#include <fmt/format.h>

#include "platform/command.h"

namespace {

std::string FormatCommand(const char* format, const std::string& archiver, const std::string& archive,
                          const std::string& folder, const std::string& log) {
  return fmt::vformat(format, fmt::make_format_args(archiver, archive, folder, log));
}

}  // namespace

std::string MakeExtractCommand(const std::string& archiver, const std::string& archive,
                               const std::string& folder, const std::string& log) {
  return FormatCommand(platform::kExtractCommandFormat, archiver, archive, folder, log);
}

std::string MakeQuietAddCommand(const std::string& archiver, const std::string& archive,
                                const std::string& folder, const std::string& log) {
  return FormatCommand(platform::kQuietAddCommandFormat, archiver, archive, folder, log);
}

std::string MakeAddCommand(const std::string& archiver, const std::string& archive, const std::string& folder,
                           const std::string& log) {
  return FormatCommand(platform::kAddCommandFormat, archiver, archive, folder, log);
}

std::string MakeTestCommand(const std::string& archiver, const std::string& archive, const std::string& log) {
  return fmt::vformat(platform::kTestCommandFormat, fmt::make_format_args(archiver, archive, log));
}

std::string MakeListCommand(const std::string& archiver, const std::string& archive,
                            const std::string& listing, const std::string& log) {
  return FormatCommand(platform::kListCommandFormat, archiver, archive, listing, log);
}
