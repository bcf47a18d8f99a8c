#pragma once
// Gathers the facts of the start screen's status (driver/game_status.h) from
// the game folder: the data file's text area, found by the locator, and the
// ZIP directories of the manual's package, its backup and the book.  Only
// directories are read, never a whole package; the search of the data file
// stops at a deadline, so that a data file of any size costs the player no
// wait.  Nothing is written.

#include <chrono>
#include <filesystem>
#include <thread>

#include "driver/game_status.h"

using StatusClock = std::chrono::steady_clock;

/// True when `root` holds Velmarra_Data, Data or TechnicalManual: the
/// folders by which every choice finds the game.
bool LooksLikeGameFolder(const std::filesystem::path& root);

/// What the text area of the data file in `root` holds.  The search reads no
/// further once `deadline` has passed (UNKNOWN).  `testMode`: the tester's
/// table counts as the Chinese one, as choice 1 would write it.
TextState GatherTextState(const std::filesystem::path& root, bool testMode, StatusClock::time_point deadline);

/// The manual's facts in `root`, against the book that choice 3 would
/// install (the tester's in `testMode`).
ManualFacts GatherManualFacts(const std::filesystem::path& root, bool testMode);

/// Everything but the music, which the caller knows.  Never raises: a fact
/// that cannot be had is told as unknown or unreadable.
GameStatus GatherGameStatus(const std::filesystem::path& root, StatusClock::time_point deadline);

/// GatherGameStatus on a thread of its own, started at construction, so that
/// it runs while the notice is on the screen.  Take joins it; the result is
/// read only after the join, so nothing else is shared.
class StatusGathering {
 public:
  StatusGathering(std::filesystem::path root, StatusClock::time_point deadline);
  ~StatusGathering();
  StatusGathering(const StatusGathering&) = delete;
  StatusGathering& operator=(const StatusGathering&) = delete;

  /// Waits for the gathering (which ends by the deadline) and returns it.
  GameStatus Take();

 private:
  GameStatus status_;
  std::thread thread_;
};
