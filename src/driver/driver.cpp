#include "driver/driver.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "core/game_folder.h"
#include "core/test_mode.h"
#include "driver/arguments.h"
#include "driver/game_status.h"
#include "driver/screen.h"
#include "driver/status_gathering.h"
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
// The gathering stops this long before the notice ends: its last block read
// and its join fit in it.
constexpr unsigned kStatusMargin = 300;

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
// the log's name, nor into a folder that is not the game's, which the
// player would find strewn with a file they never wanted there.
void LogFailedFile(const GameFolder& game, const errortype& error) {
  if (error.code == AnotherInstallerRunning || error.code == LockFileUnusable ||
      !LooksLikeGameFolder(game.root))
    return;
  LogFailure(game, error);
}

/// How a run ends, by who started it: a player at the menu reads the end
/// and presses a key; a script reads the exit code.
struct RunEnd {
  bool script = false;
};

// Exit codes of the script mode beyond the error numbers.
constexpr int kExitUsage = 64;     // an option not understood, or not in this mode
constexpr int kExitDeclined = 65;  // the MD5 question answered no: nothing changed

// The one place where errors are caught and reported: runs `body` in `game`
// and returns the exit code.
template <typename Body>
int RunGuarded(GameFolder& game, platform::Console& console, RunEnd end, Body&& body) {
  try {
    body();
    if (end.script) {
      console.Write(kScriptDone);
      console.Flush();
    } else {
      console.Write(kDone);
      console.WaitForKey();
    }
    return 0;
  } catch (const errortype& error) {
    LogFailedFile(game, error);
    ReportError(console, error);
    if (end.script) {
      console.Show(L"\n");
      return error.code;
    }
    console.Write(kPressKeyToExit);
    console.WaitForKey();
    return 1;
  } catch (const exittype&) {
    if (!end.script) return 0;
    console.Show(kScriptDeclined);
    return kExitDeclined;
  } catch (const RunAborted& abort) {
    // The operation has said what went wrong; the player stops on the way out.
    return abort.exitCode;
  } catch (const std::exception& failure) {
    // No operation lets a library failure through on purpose; should one
    // come (memory exhausted, say), the run still ends in order.
    console.Write(kUnexpectedError + platform::WidenUtf8(failure.what()));
    if (end.script) {
      console.Show(L"\n");
      return 1;
    }
    console.Write(kPressKeyToExit);
    console.WaitForKey();
    return 1;
  }
}

// Everything after the screen is cleared.  Returns the exit code.
int RunMenuAndOperation(platform::Console& console, StatusGathering& gathering, bool musicOff) {
  platform::InstanceLock folderLock;
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  // The working folder, which the player started us in, is the game folder.
  GameFolder game{std::filesystem::path(), false, &disk, &commands, &console};
  GameStatus status = gathering.Take();
  status.musicOff = musicOff;
  return RunGuarded(game, console, RunEnd{}, [&] {
    HoldGameFolder(folderLock, game);
    // Decided once, before the repair: in test mode a copy of the tester's
    // book.zip is a leftover of ours too.
    game.testMode = IsTestMode(game.root);
    // An install that was killed left the manual half changed: whatever the
    // player chooses now, the manual is whole first, as far as it can be
    // made so; what could not be done is said, and the menu follows.
    const bool repairSpoke = FinishInterruptedInstall(game);
    // What the repair finished, the status gathered before it did not see.
    if (repairSpoke && status.gameFolder) status.manual = GatherManualFacts(game.root, game.testMode);
    ShowBannerAndMenu(console, game.testMode, StatusLines(status), repairSpoke);
    Dispatch(ReadMenuChoice(console, game.testMode), game);
  });
}

/// The console of a run without a player: writes as the standard one does,
/// answers the one question there is (the MD5 check's) with a fixed answer
/// that it shows after it, and never waits for a key or reads the input.
class ScriptConsole final : public platform::Console {
 public:
  explicit ScriptConsole(char answer) : answer_(answer) {}
  void Write(std::wstring_view text) override { standard_.Write(text); }
  void Flush() override { standard_.Flush(); }
  void WriteError(std::wstring_view text) override { standard_.WriteError(text); }
  std::optional<char> ReadAnswer() override {
    standard_.Show(std::wstring(1, static_cast<wchar_t>(answer_)) + L"\n");
    return answer_;
  }
  void DiscardPendingInput() override {}
  void WaitForKey() override { standard_.Flush(); }

 private:
  platform::StandardConsole standard_;
  const char answer_;
};

// The status alone, with no notice to hide its time behind.
constexpr auto kScriptStatusBound = std::chrono::seconds(2);

int RunScriptedChoice(platform::Console& console, const ScriptRequest& request) {
  platform::InstanceLock folderLock;
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  GameFolder game{std::filesystem::path(), false, &disk, &commands, &console};
  return RunGuarded(game, console, RunEnd{true}, [&] {
    // Said before anything is made in it, the lock file included.
    if (!LooksLikeGameFolder(game.root))
      throw errortype{GameFileAccessFailed, {}, "holds none of the game's folders"};
    HoldGameFolder(folderLock, game);
    game.testMode = IsTestMode(game.root);
    // The menu of a test run offers no restore; a script is told so, by a
    // code of its own, and nothing is done.
    if (!IsAcceptedChoice(request.choice, game.testMode)) {
      console.Show(kScriptRestoreInTestMode);
      throw RunAborted{kExitUsage};
    }
    FinishInterruptedInstall(game);
    Dispatch(request.choice, game);
  });
}

}  // namespace

int RunScript(const ScriptRequest& request) {
  platform::InitConsoleOutput();
  ScriptConsole console(request.yes ? 'Y' : 'N');
  switch (request.action) {
    case ScriptAction::MENU:
      break;
    case ScriptAction::HELP:
      console.Show(kScriptHelp);
      return 0;
    case ScriptAction::REFUSED:
      console.Show(kScriptUnknownOption + platform::WidenUtf8(request.refused) + L"\n" + kScriptHelp);
      return kExitUsage;
    case ScriptAction::STATUS: {
      const GameStatus status =
          GatherGameStatus(std::filesystem::path(), StatusClock::now() + kScriptStatusBound);
      console.Show(StatusLines(status));
      return status.gameFolder ? 0 : GameFileAccessFailed;
    }
    case ScriptAction::CHOICE:
      return RunScriptedChoice(console, request);
  }
  return kExitUsage;
}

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

  // The status is gathered while the notice is on the screen, and by its
  // end, so that it costs the player no wait.
  StatusGathering gathering(
      std::filesystem::path(),
      StatusClock::now() + std::chrono::milliseconds(kNoticeMilliseconds - kStatusMargin));
  CMIDI player;
  if (music) {
    // A song that cannot be read leaves the run silent, as a missing one
    // does: music failures never reach the player.
    (void)player.Load(music->data(), static_cast<std::uint32_t>(music->size()));
    player.Play();
  }
  // Playing once started: the stream opened on a device.  Without one the
  // run goes on silent, and the status says so.
  const bool musicOff = !player.Player().Playing();
  platform::StandardConsole console;
  console.Write(kMemorialNotice);
  platform::SleepMilliseconds(kNoticeMilliseconds);
  platform::ClearScreen();
  return RunMenuAndOperation(console, gathering, musicOff);
}
