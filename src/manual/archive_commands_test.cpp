#include "manual/archive_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "manual/install_log.h"
#include "manual/manual.h"
#include "manual/own_entries.h"
#include "platform/command.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(const fs::path& path) { return platform::NarrowCommandPath(path); }

// The lines exactly as the install builds them from its paths, for the
// interpreter of each build: one table, two columns.
TEST(ArchiveCommandsTest, LinesOfAnInstall) {
  const std::string archiver = Narrow(ArchiverPath());
  const std::string book = Narrow(BookArchivePath());
  const std::string package = Narrow(ManualPackagePath());
  const std::string result = Narrow(ManualNewPackagePath());
  const std::string temp = Narrow(TempFolderPath());
  const std::string log = Narrow(LogFilePath());
  const struct {
    std::string line;
    const char* windows;
    const char* posix;
  } cases[] = {
      {MakeExtractCommand(archiver, book, temp, log),
       "7za.exe x -tzip -p- .\\book.zip -o.\\temp -aoa>nul 2>>orvel.log",
       "./7za x -tzip -p- ./book.zip -o./temp -aoa>/dev/null 2>>orvel.log"},
      {MakeQuietAddCommand(archiver, package, result, temp, log),
       "7za.exe a -tzip -mmt2 .\\TechnicalManual\\package.nw -u- -up1q1r2x2y2z2w2!.\\TechnicalManual\\package.nw.new "
       ".\\temp\\* -x!.orvel-scratch>nul 2>>orvel.log",
       "./7za a -tzip -mmt2 ./TechnicalManual/package.nw -u- -up1q1r2x2y2z2w2!./TechnicalManual/package.nw.new "
       "./temp/\\* -x!.orvel-scratch>/dev/null 2>>orvel.log"},
      {MakeAddCommand(archiver, package, result, temp, log),
       "7za.exe a -tzip -mmt2 .\\TechnicalManual\\package.nw -u- -up1q1r2x2y2z2w2!.\\TechnicalManual\\package.nw.new "
       ".\\temp\\* -x!.orvel-scratch 2>>orvel.log",
       "./7za a -tzip -mmt2 ./TechnicalManual/package.nw -u- -up1q1r2x2y2z2w2!./TechnicalManual/package.nw.new "
       "./temp/\\* -x!.orvel-scratch 2>>orvel.log"},
      // No quoting, escaping or fill, and braces in an argument stay text.
      {MakeExtractCommand("A", "B C", "{1}", "D\"E"), "A x -tzip -p- .\\B C -o.\\{1} -aoa>nul 2>>D\"E",
       "./A x -tzip -p- ./B C -o./{1} -aoa>/dev/null 2>>D\"E"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(c.line, c.windows);
#else
    EXPECT_EQ(c.line, c.posix);
#endif
  }
}

// Through the real command interpreter: with no archiver in the folder each
// line leaves the interpreter's complaint in the log, appended, not replaced.
TEST(ArchiveCommandsTest, ErrorsOfEveryRunAccumulateInTheLog) {
  testing_support::ScopedTempDir dir;
  const std::string line = MakeExtractCommand(Narrow(ArchiverPath()), "book.zip", "temp", "orvel.log");
  using namespace std::chrono_literals;
  EXPECT_FALSE(platform::RunCommandLine(line, dir.Path(), 60s).Succeeded());
  const auto once = fs::file_size(dir.Path() / "orvel.log");
  EXPECT_GT(once, 0u);
  EXPECT_FALSE(platform::RunCommandLine(line, dir.Path(), 60s).Succeeded());
  EXPECT_EQ(fs::file_size(dir.Path() / "orvel.log"), 2 * once);
}

}  // namespace
