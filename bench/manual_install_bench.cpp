// Times a whole manual install (menu choice 3: the digest check, then
// scratch files written, archiver runs, backup, checks, clean-up, log check)
// against the least that any install must do, done by hand in the same
// run: the same digest of the package, a byte copy of it flushed to the
// disk, and the same two archiver command lines through the same command
// interpreter, as someone would type them with the archiver and the
// translated files already in place.
//
//   manual_install_bench ENGLISH_PACKAGE [REPETITIONS]
//
// Works in folders below the current one.  Prints "install SECONDS" and
// "hand SECONDS" once per repetition.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/embedded_resource.h"
#include "core/errors.h"
#include "integrity/integrity_check.h"
#include "manual/archive_commands.h"
#include "manual/archiver_run.h"
#include "manual/install_log.h"
#include "manual/manual.h"
#include "manual/own_entries.h"
#include "platform/command.h"
#include "platform/files.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// A fresh game folder holding only the English package.
fs::path FreshGame(const fs::path& base, const char* name, const fs::path& package) {
  const fs::path root = base / name;
  fs::remove_all(root);
  fs::create_directories(root / ManualFolderPath());
  fs::copy_file(package, root / ManualPackagePath());
  return root;
}

double TimeInstall(const fs::path& root) {
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  testing_support::ScriptedConsole console;  // the screen is not timed
  const GameFolder game{root, false, &disk, &commands, &console};
  const auto begin = std::chrono::steady_clock::now();
  // The sample package cannot have the game's own English digest: the
  // digest is taken all the same, and the install goes on as after a match.
  (void)FileDigest(game.At(ManualPackagePath()));
  InstallManual(game, true);
  return SecondsSince(begin);
}

// Puts one of the installer's resources in the game folder, as the install
// does before its archiver runs.
void Release(std::uint16_t id, const fs::path& path) {
  const EmbeddedResource resource(id);
  if (platform::WriteNewFile(path, resource.data(), resource.size())) throw errortype{FileReleaseFailed};
}

double TimeHandRun(const fs::path& root) {
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  testing_support::ScriptedConsole console;
  const GameFolder game{root, false, &disk, &commands, &console};
  for (const ArchiverFile& file : ArchiverFiles()) Release(file.resource, root / file.path);
  Release(MANUAL_ARCHIVE_ID, root / BookArchivePath());
  auto narrow = [](const fs::path& path) { return platform::NarrowCommandPath(path); };
  const std::string archiver = narrow(ArchiverPath()), temp = narrow(TempFolderPath());
  const std::string log = narrow(LogFilePath());
  const auto begin = std::chrono::steady_clock::now();
  (void)FileDigest(game.At(ManualPackagePath()));
  if (platform::CopyToNewFile(root / ManualPackagePath(), root / ManualBackupPath()))
    throw errortype{BackupFailed};
  // Their statuses are not looked at: the log check below is the verdict.
  (void)platform::RunCommandLine(MakeExtractCommand(archiver, narrow(BookArchivePath()), temp, log), root,
                                 kArchiverTimeBound);
  (void)platform::RunCommandLine(MakeQuietAddCommand(archiver, narrow(ManualPackagePath()), temp, log), root,
                                 kArchiverTimeBound);
  const double seconds = SecondsSince(begin);
  CheckInstallLog(GameFolder{root});
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENGLISH_PACKAGE [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const fs::path package = fs::absolute(argv[1]);
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 1;
  const fs::path base = fs::current_path();
  try {
    for (int i = 0; i < repetitions; ++i) {
      std::printf("install %.6f\n", TimeInstall(FreshGame(base, "install", package)));
      std::printf("hand %.6f\n", TimeHandRun(FreshGame(base, "hand", package)));
      std::fflush(stdout);
    }
  } catch (const errortype& error) {
    std::fprintf(stderr, "error code %d\n", static_cast<int>(error.code));
    return 1;
  }
  return 0;
}
