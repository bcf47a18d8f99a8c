#include "driver/driver.h"

#include <exception>
#include <optional>
#include <string>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "core/game_folder.h"
#include "core/test_mode.h"
#include "driver/screen.h"
#include "gametext/game_text.h"
#include "integrity/integrity_check.h"
#include "manual/install_log.h"
#include "manual/manual.h"
#include "manual/own_entries.h"
#include "music/cmidi.h"
#include "platform/console.h"
#include "platform/instance_lock.h"
#include "platform/utf8.h"

namespace {

constexpr int kIconId = 120;
constexpr unsigned kNoticeMilliseconds = 6500;

bool IsAcceptedChoice(char choice, bool testMode) {
  switch (choice) {
    case '1':
    case '3':
      return true;
    case '2':
    case '4':
      return !testMode;  // a test run offers only the two installs
    default:
      return false;
  }
}

// Reads menu choices until one is accepted.  The end of input leaves the
// run as a declined operation does: quietly, nothing changed.
char ReadMenuChoice(platform::Console& console, bool testMode) {
  for (;;) {
    console.DiscardPendingInput();
    std::optional<char> choice = console.ReadAnswer();
    if (!choice) throw exittype{};
    if (IsAcceptedChoice(*choice, testMode)) return *choice;
    console.Write(kInvalidChoice);
  }
}

// Runs one operation in the game folder.
void Dispatch(char choice, const GameFolder& game) {
  switch (choice) {
    case '1':
      InstallGameText(game);
      break;
    case '2':
      RestoreGameText(game);
      break;
    case '3':
      InstallManual(game,
                    CheckFileIntegrity(game, ManualPackagePath(), ManualPackageMd5, kManualInstallPrompt));
      break;
    case '4':
      CheckFileIntegrity(game, ManualBackupPath(), ManualPackageMd5, kManualRestorePrompt);
      RestoreManual(game);
      break;
  }
}

// Two runs in one game folder would delete each other's scratch files while
// the archiver reads them: the folder is held from the menu to the end of
// the run.  Where no lock file exists and none can be made, nothing of the
// manual can be written either, and the run goes on; a lock file that
// exists but cannot be opened may be held by a run we cannot see.
void HoldGameFolder(platform::InstanceLock& lock, const GameFolder& game) {
  const std::filesystem::path file = game.At(layout::kLockFile);
  switch (lock.Acquire(file)) {
    case platform::LockResult::HELD_ELSEWHERE:
      throw errortype{AnotherInstallerRunning, file, "held by another run of the installer"};
    case platform::LockResult::UNUSABLE:
      throw errortype{LockFileUnusable, file, "exists but cannot be opened as the installer's lock file"};
    case platform::LockResult::ACQUIRED:
    case platform::LockResult::UNAVAILABLE:
      break;
  }
}

// A failed file operation is named in the log with the system's words, for
// the player or the pack's makers to find which file and why.  Not while
// another run holds the folder, or may (a lock file that cannot be opened):
// that run's verdict reads the log.  Nor through a link or into a folder of
// the log's name.
void LogFailedFile(const GameFolder& game, const errortype& error) {
  const std::string line = ErrorLogLine(error, game.root);
  if (line.empty() || error.code == AnotherInstallerRunning || error.code == LockFileUnusable ||
      !IsFreeOrOurs(game, LogFilePath()))
    return;
  AppendToLog(game, line);
}

// Everything after the screen is cleared: the one place where errors are
// caught and reported.  Returns the exit code.
int RunMenuAndOperation(platform::Console& console) {
  platform::InstanceLock folderLock;
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  // The working folder, which the player started us in, is the game folder.
  GameFolder game{std::filesystem::path(), false, &disk, &commands, &console};
  try {
    HoldGameFolder(folderLock, game);
    // Decided once, before the repair: in test mode a copy of the tester's
    // book.zip is a leftover of ours too.
    game.testMode = IsTestMode(game.root);
    // An install that was killed left the manual half changed: whatever the
    // player chooses now, the manual is whole first, as far as it can be
    // made so; what could not be done is said, and the menu follows.
    const bool repairSpoke = FinishInterruptedInstall(game);
    ShowBannerAndMenu(console, game.testMode, repairSpoke);
    Dispatch(ReadMenuChoice(console, game.testMode), game);
    console.Write(kDone);
    console.WaitForKey();
    return 0;
  } catch (const errortype& error) {
    LogFailedFile(game, error);
    ReportError(console, error);
    console.Write(kPressKeyToExit);
    console.WaitForKey();
    return 1;
  } catch (const exittype&) {
    return 0;
  } catch (const RunAborted& abort) {
    // The operation has said what went wrong; the player stops on the way out.
    return abort.exitCode;
  } catch (const std::exception& failure) {
    // No operation lets a library failure through on purpose; should one
    // come (memory exhausted, say), the run still ends in order.
    console.Write(kUnexpectedError + platform::WidenUtf8(failure.what()) + kPressKeyToExit);
    console.WaitForKey();
    return 1;
  }
}

}  // namespace

int RunInstaller() {
  platform::InitConsoleOutput();
  platform::SetConsoleIcon(kIconId);
  platform::SetConsoleTitleText(std::wstring(kTitlePrefix) + kVersion);

  // Music is a courtesy: without its resource the installer runs silent.
  std::optional<EmbeddedResource> music;
  try {
    music.emplace(MUSIC_ID);
  } catch (const errortype&) {
  }

  CMIDI player;
  if (music) {
    // A song that cannot be read leaves the run silent, as a missing one
    // does: music failures never reach the player.
    (void)player.Load(music->data(), static_cast<std::uint32_t>(music->size()));
    player.Play();
  }
  platform::StandardConsole console;
  console.Write(kMemorialNotice);
  platform::SleepMilliseconds(kNoticeMilliseconds);
  platform::ClearScreen();
  return RunMenuAndOperation(console);
}
