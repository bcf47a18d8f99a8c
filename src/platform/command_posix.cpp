#include "platform/command.h"

#include <cstdlib>
#include <iostream>

namespace platform {

// The archiver sits in the working folder, which is not on PATH here.  The
// wildcard is escaped so that the archiver expands it itself, as it does on
// Windows: the shell's glob would leave out names that begin with a dot.
const wchar_t kArchiverFileName[] = L"7za";
const char kExtractCommandFormat[] = "./{0} x ./{1} -o./{2} -aoa>/dev/null 2>>{3}";
const char kQuietAddCommandFormat[] = "./{0} a ./{1} ./{2}/\\*>/dev/null 2>>{3}";
const char kAddCommandFormat[] = "./{0} a ./{1} ./{2}/\\* 2>>{3}";

std::string NarrowCommandPath(const std::filesystem::path& path) { return path.u8string(); }

void RunCommandLine(const std::string& line) {
  std::wcout.flush();
  (void)!std::system(line.c_str());
}

}  // namespace platform
