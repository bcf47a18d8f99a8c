// Times a whole manual install (menu choice 3: the digest check, then
// scratch files written, archiver runs, backup, checks, clean-up, log check)
// against the least that someone doing it safely by hand must do, in the
// same run, on every path a player meets:
//   first     a first install whose digest matched the English package;
//   first-y   a first install whose digest differed, and the player said Y;
//   reinstall an install over our own, its backup there.
// By hand: the same digest of the package, a byte copy of it flushed to the
// disk as the backup (not on a reinstall, which has one), and the two
// archiver command lines that unpack the book and add it in place, through
// the same command interpreter, with the archiver and the translated files
// already in place.
//
//   manual_install_bench ENGLISH_PACKAGE [REPETITIONS] [cold]
//
// Works in folders below the current one.  Prints "install PATH SECONDS"
// and "hand PATH SECONDS" once per path and repetition, each followed by its
// phases ("phase install-PATH NAME SECONDS"): the digest, each copy and
// flush, each archiver run by its command (unpack, add, test), the scratch
// files written, and the rest (the install's own reads and checks of the
// ZIP directories and entries, its renames and removals).  "cold" empties the
// page cache before each timed run (root only: /proc/sys/vm/drop_caches),
// as after a reboot, when the package is read from the disk.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The seconds spent in each phase of one timed run, in the order first met.
class Phases {
 public:
  void Add(const std::string& name, double seconds) {
    if (seconds_.find(name) == seconds_.end()) order_.push_back(name);
    seconds_[name] += seconds;
  }
  template <typename Step>
  auto Time(const std::string& name, Step&& step) {
    const auto begin = Clock::now();
    struct Note {
      Phases& phases;
      const std::string& name;
      Clock::time_point begin;
      ~Note() { phases.Add(name, SecondsSince(begin)); }
    } note{*this, name, begin};
    return step();
  }
  void Print(const char* run, double whole) const {
    double named = 0;
    for (const std::string& name : order_) {
      std::printf("phase %s %s %.6f\n", run, name.c_str(), seconds_.at(name));
      named += seconds_.at(name);
    }
    std::printf("phase %s rest %.6f\n", run, whole - named);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, double> seconds_;
};

// The real disk, each change timed as a phase.
class TimedDisk : public platform::Disk {
 public:
  explicit TimedDisk(Phases& phases) : phases_(phases) {}
  void WriteNewFile(const fs::path& path, const std::uint8_t* data, std::size_t size) override {
    phases_.Time("write-scratch", [&] { disk_.WriteNewFile(path, data, size); });
  }
  void CopyToNewFile(const fs::path& from, const fs::path& to) override {
    phases_.Time("copy", [&] { disk_.CopyToNewFile(from, to); });
  }
  void FlushToDisk(const fs::path& path) override {
    phases_.Time("flush", [&] { disk_.FlushToDisk(path); });
  }
  void RenameOver(const fs::path& from, const fs::path& to) override { disk_.RenameOver(from, to); }
  void Link(const fs::path& from, const fs::path& to) override { disk_.Link(from, to); }
  void MakeFolder(const fs::path& path) override { disk_.MakeFolder(path); }
  void Remove(const fs::path& path) override { disk_.Remove(path); }
  void RemoveBelow(const fs::path& root, const fs::path& relative) override {
    disk_.RemoveBelow(root, relative);
  }
  void AppendLine(const fs::path& path, const std::string& line) override { disk_.AppendLine(path, line); }
  std::unique_ptr<std::fstream> OpenForUpdate(const fs::path& path) override {
    return disk_.OpenForUpdate(path);
  }

 private:
  Phases& phases_;
  platform::RealDisk disk_;
};

// The archiver's runs, each timed as a phase named by its command.
class TimedCommands : public platform::CommandRunner {
 public:
  explicit TimedCommands(Phases& phases) : phases_(phases) {}
  platform::CommandResult Run(const std::string& line, const fs::path& folder,
                              std::chrono::milliseconds bound) override {
    return phases_.Time(PhaseOf(line), [&] { return commands_.Run(line, folder, bound); });
  }

 private:
  static std::string PhaseOf(const std::string& line) {
    const std::size_t verb = line.find(' ') + 1;
    switch (verb < line.size() ? line[verb] : '?') {
      case 'x':
        return "archiver-unpack";
      case 'a':
        return "archiver-add";
      case 't':
        return "archiver-test";
      default:
        return "archiver-other";
    }
  }
  Phases& phases_;
  platform::RealCommandRunner commands_;
};

// Puts on the disk what the folders made for the runs have left in the page
// cache: otherwise a run pays for the writing back of files that it did not
// write (a reinstall's folder holds 768 MiB of new files when its timing
// starts).  Under Wine there is no such call: its runs are noisier.
void WriteBackDirtyPages() {
#ifndef _WIN32
  sync();
#endif
}

// Empties the page cache, so that the next run reads the package from the
// disk; false where the system does not let it (and under Wine, whose
// programs cannot write the files back first).
bool DropPageCache() {
#ifdef _WIN32
  return false;
#else
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  return static_cast<bool>(drop << "3" << std::flush);
#endif
}

// A fresh game folder holding only the English package.
fs::path FreshGame(const fs::path& base, const char* name, const fs::path& package) {
  const fs::path root = base / name;
  fs::remove_all(root);
  fs::create_directories(root / ManualFolderPath());
  fs::copy_file(package, root / ManualPackagePath());
  return root;
}

// An install on `root` by the installer, `englishByDigest` as the digest
// check found.
double TimeInstall(const fs::path& root, const std::string& path, bool englishByDigest) {
  Phases phases;
  TimedDisk disk(phases);
  TimedCommands commands(phases);
  testing_support::ScriptedConsole console;  // the screen is not timed
  const GameFolder game{root, false, &disk, &commands, &console};
  const auto begin = Clock::now();
  // The sample package cannot have the game's own English digest: the
  // digest is taken all the same, and the install goes on as the path says.
  phases.Time("digest", [&] { return FileDigest(game.At(ManualPackagePath())); });
  InstallManual(game, englishByDigest);
  const double whole = SecondsSince(begin);
  std::printf("install %s %.6f\n", path.c_str(), whole);
  phases.Print(("install-" + path).c_str(), whole);
  return whole;
}

// Puts one of the installer's resources in the game folder, as the install
// does before its archiver runs.
void Release(std::uint16_t id, const fs::path& path) {
  const EmbeddedResource resource(id);
  if (platform::WriteNewFile(path, resource.data(), resource.size())) throw errortype{FileReleaseFailed};
}

// The add as someone would type it: into the package itself.
std::string InPlaceAdd(const std::string& archiver, const std::string& package, const std::string& folder,
                       const std::string& log) {
  return platform::WorkingFolderProgram(archiver) + " a -tzip " + platform::WorkingFolderArgument(package) +
         " " + platform::EveryEntryArgument(folder) + " -x!" +
         platform::NarrowCommandPath(layout::kScratchMarker) + ">" + platform::kNullDevice + " 2>>" + log;
}

// The same by hand, the archiver and the book already written out; a
// backup copied first where `backup`.
double TimeHandRun(const fs::path& root, const std::string& path, bool backup) {
  const auto narrow = [](const fs::path& p) { return platform::NarrowCommandPath(p); };
  for (const ArchiverFile& file : ArchiverFiles()) Release(file.resource, root / file.path);
  Release(MANUAL_ARCHIVE_ID, root / BookArchivePath());
  const std::string archiver = narrow(ArchiverPath());
  const std::string temp = narrow(TempFolderPath());
  const std::string log = narrow(LogFilePath());
  Phases phases;
  TimedDisk disk(phases);
  TimedCommands commands(phases);
  const GameFolder game{root};
  const auto begin = Clock::now();
  phases.Time("digest", [&] { return FileDigest(game.At(ManualPackagePath())); });
  // The copy flushes its own bytes, as a careful copy does.
  if (backup) disk.CopyToNewFile(root / ManualPackagePath(), root / ManualBackupPath());
  // Their statuses are not looked at: the log check below is the verdict.
  (void)commands.Run(MakeExtractCommand(archiver, narrow(BookArchivePath()), temp, log), root,
                     kArchiverTimeBound);
  (void)commands.Run(InPlaceAdd(archiver, narrow(ManualPackagePath()), temp, log), root, kArchiverTimeBound);
  const double whole = SecondsSince(begin);
  CheckInstallLog(GameFolder{root});
  std::printf("hand %s %.6f\n", path.c_str(), whole);
  phases.Print(("hand-" + path).c_str(), whole);
  return whole;
}

// A game folder as our install leaves it: the translated package and the
// English backup.
fs::path InstalledGame(const fs::path& base, const char* name, const fs::path& package) {
  const fs::path root = FreshGame(base, name, package);
  platform::RealDisk disk;
  platform::RealCommandRunner commands;
  testing_support::ScriptedConsole console;
  InstallManual(GameFolder{root, false, &disk, &commands, &console}, true);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENGLISH_PACKAGE [REPETITIONS] [cold]\n", argv[0]);
    return 2;
  }
  const fs::path package = fs::absolute(argv[1]);
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 1;
  const bool cold = argc > 3 && std::strcmp(argv[3], "cold") == 0;
  const fs::path base = fs::current_path();
  try {
    const auto cool = [&] {
      WriteBackDirtyPages();
      if (cold && !DropPageCache())
        throw std::runtime_error(
            "the page cache cannot be emptied here (root and a writable /proc/sys needed)");
    };
    for (int i = 0; i < repetitions; ++i) {
      for (const bool matched : {true, false}) {
        const std::string path = matched ? "first" : "first-y";
        fs::path game = FreshGame(base, "install", package);
        cool();
        TimeInstall(game, path, matched);
        game = FreshGame(base, "hand", package);
        cool();
        TimeHandRun(game, path, true);
      }
      fs::path game = InstalledGame(base, "install", package);
      cool();
      TimeInstall(game, "reinstall", false);
      game = InstalledGame(base, "hand", package);
      for (const ArchiverFile& file : ArchiverFiles()) fs::remove(game / file.path);
      cool();
      TimeHandRun(game, "reinstall", false);
      std::fflush(stdout);
    }
  } catch (const errortype& error) {
    std::fprintf(stderr, "error code %d\n", static_cast<int>(error.code));
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  return 0;
}
