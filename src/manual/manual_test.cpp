#include "manual/manual.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "integrity/integrity_check.h"
#include "manual/install_log.h"
#include "manual/own_entries.h"
#include "manual/test_zip.h"
#include "manual/zip_directory.h"
#include "platform/command.h"
#include "platform/files.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CommandResult;
using testing_support::CodeOf;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The English package of the sample game.
const std::string& EnglishPackage() {
  static const std::string kBytes = ReadFile(ORVEL_SOURCE_DIR "/sample-game/TechnicalManual/package.nw");
  return kBytes;
}

std::string ResourceBytes(std::uint16_t id) { return std::string(EmbeddedResource(id).Bytes()); }

// The archiver's library, where the program carries one (Windows).
std::vector<ArchiverFile> ArchiverLibraries() {
  const std::vector<ArchiverFile> files = ArchiverFiles();
  return {files.begin() + 1, files.end()};
}

// `steps` as written for the archiver alone: each step on the archiver is
// followed by the same step on its library, where the program carries one.
std::vector<std::string> ForEveryArchiverFile(const std::vector<std::string>& steps) {
  const std::string archiver = " " + ArchiverPath().generic_u8string();
  std::vector<std::string> out;
  for (const std::string& step : steps) {
    out.push_back(step);
    if (step.size() < archiver.size() ||
        step.compare(step.size() - archiver.size(), archiver.size(), archiver))
      continue;
    for (const ArchiverFile& library : ArchiverLibraries())
      out.push_back(step.substr(0, step.size() - archiver.size()) + " " + library.path.generic_u8string());
  }
  return out;
}

// A whole 7z archive (one stored file), which the archiver would test as
// whole if it chose the format by the content.
const char k7zArchive[] =
    "\x37\x7a\xbc\xaf\x27\x1c\x00\x04\x2d\xff\x87\x89\x0a\x00\x00\x00\x00\x00\x00\x00\x42\x00\x00\x00\x00\x00"
    "\x00\x00\xf5\x06\x0b\xbf\x6e\x6f\x74\x20\x61\x20\x7a\x69\x70\x0a\x01\x04\x06\x00\x01\x09\x0a\x00\x07\x0b"
    "\x01\x00\x01\x01\x00\x0c\x0a\x00\x08\x0a\x01\x72\x67\xde\xc6\x00\x00\x05\x01\x11\x17\x00\x72\x00\x65\x00"
    "\x61\x00\x64\x00\x6d\x00\x65\x00\x2e\x00\x74\x00\x78\x00\x74\x00\x00\x00\x19\x00\x15\x06\x01\x00\x20\x80"
    "\xa4\x81\x00\x00";

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A ZIP archive of stored entries made on a POSIX system, each with its
// mode (a symbolic link's data is its target).
struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t mode;
};
// `value` little-endian in `bytes` bytes.
std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string StoredZip(const std::vector<ZipEntry>& entries) {
  std::string local;
  std::string central;
  for (const ZipEntry& entry : entries) {
    const std::string sizes = Le(Crc32(entry.data), 4) + Le(entry.data.size(), 4) + Le(entry.data.size(), 4) +
                              Le(entry.name.size(), 2) + Le(0, 2);
    const std::uint32_t offset = local.size();
    local += Le(0x04034B50, 4) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + sizes + entry.name + entry.data;
    // Made on Unix (3), so that the mode in the high half of the external
    // attributes counts.
    central += Le(0x02014B50, 4) + Le(0x031E, 2) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + sizes +
               Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(entry.mode << 16, 4) + Le(offset, 4) + entry.name;
  }
  const std::string end = Le(0x06054B50, 4) + Le(0, 4) + Le(entries.size(), 2) + Le(entries.size(), 2) +
                          Le(central.size(), 4) + Le(local.size(), 4) + Le(0, 2);
  return local + central + end;
}

// Everything an install asks of the disk and the archiver, as one list of
// steps named relative to the game folder ("remove temp", "run x"); a step
// named in `failing` fails the `failingTime`-th time it comes.
struct Steps {
  fs::path root;
  std::vector<std::string> done;
  std::string failing;
  int failingTime = 1;
  bool failingOnward = false;  ///< and every time after that too

  std::string Name(const fs::path& path) const { return path.lexically_relative(root).generic_u8string(); }
  // Records the step; true when it is to fail.
  bool Take(const std::string& step) {
    done.push_back(step);
    if (step != failing) return false;
    if (failingOnward && failingTime <= 1) return true;
    return --failingTime == 0;
  }
};

// The real disk, but every change is a step that the test may make fail.
class RecordingDisk : public platform::RealDisk {
 public:
  explicit RecordingDisk(Steps& steps) : steps_(steps) {}
  void WriteNewFile(const fs::path& path, const std::uint8_t* data, std::size_t size) override {
    if (steps_.Take("write " + steps_.Name(path))) Fail("write", path, std::errc::no_space_on_device);
    RealDisk::WriteNewFile(path, data, size);
  }
  void CopyToNewFile(const fs::path& from, const fs::path& to) override {
    if (steps_.Take("copy " + steps_.Name(from) + " " + steps_.Name(to)))
      Fail("copy", to, std::errc::no_space_on_device);
    RealDisk::CopyToNewFile(from, to);
  }
  void FlushToDisk(const fs::path& path) override {
    if (steps_.Take("flush " + steps_.Name(path))) Fail("flush", path, std::errc::io_error);
    RealDisk::FlushToDisk(path);
  }
  void RenameOver(const fs::path& from, const fs::path& to) override {
    if (steps_.Take("rename " + steps_.Name(from) + " " + steps_.Name(to)) ||
        (renamesOntoPackageFail && steps_.Name(to) == ManualPackagePath().generic_u8string()))
      throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    RealDisk::RenameOver(from, to);
  }
  void Link(const fs::path& from, const fs::path& to) override {
    if (steps_.Take("link " + steps_.Name(from) + " " + steps_.Name(to)) || !secondNames)
      throw fs::filesystem_error("link", from, to, std::make_error_code(std::errc::not_supported));
    RealDisk::Link(from, to);
  }
  void MakeFolder(const fs::path& path) override {
    if (steps_.Take("make " + steps_.Name(path))) Fail("make", path, std::errc::permission_denied);
    RealDisk::MakeFolder(path);
  }
  void AppendLine(const fs::path& path, const std::string& line) override {
    if (steps_.Take("append " + steps_.Name(path))) Fail("append", path, std::errc::no_space_on_device);
    RealDisk::AppendLine(path, line);
  }
  void Remove(const fs::path& path) override {
    if (steps_.Take("remove " + steps_.Name(path))) Fail("remove", path, std::errc::permission_denied);
    RealDisk::Remove(path);
  }
  void RemoveBelow(const fs::path& root, const fs::path& relative) override {
    const fs::path path = root / relative;
    if (steps_.Take("remove " + steps_.Name(path))) Fail("remove", path, std::errc::permission_denied);
    RealDisk::RemoveBelow(root, relative);
  }

  /// False for a drive that keeps no second names (FAT32, exFAT).
  bool secondNames = true;
  /// Every rename onto package.nw fails (a file the game holds open).
  bool renamesOntoPackageFail = false;

 private:
  [[noreturn]] static void Fail(const char* what, const fs::path& path, std::errc error) {
    throw fs::filesystem_error(what, path, std::make_error_code(error));
  }

  Steps& steps_;
};

// The real archiver, but each run is a step named by its verb (the word
// after the archiver's name: "run x", "run a", "run t", "run l").  A run of
// the verb `verb` reports `result` without running anything.
class FaultyArchiver : public platform::RealCommandRunner {
 public:
  explicit FaultyArchiver(Steps& steps) : steps_(steps) {}
  CommandResult Run(const std::string& line, const fs::path& folder,
                    std::chrono::milliseconds bound) override {
    const std::size_t start = line.find(' ') + 1;
    const std::string verb = line.substr(start, line.find(' ', start) - start);
    steps_.Take("run " + verb);
    EXPECT_EQ(folder, steps_.root) << line;
    if (verb == "a" && changesAnOldEntry) {
      const CommandResult added = RealCommandRunner::Run(line, folder, bound);
      ChangeAByteOfAnOldEntry();
      return added;
    }
    if (verb == failingVerb && passing-- <= 0) {
      // What an archiver cut off in its add leaves: a result that is not
      // whole.
      if (damagesPackage) WriteFile(steps_.root / ManualNewPackagePath(), EnglishPackage().substr(0, 1000));
      return failingResult;
    }
    return RealCommandRunner::Run(line, folder, bound);
  }

  std::string failingVerb;
  int passing = 0;  ///< runs of the failing verb that still go through first
  bool damagesPackage = false;
  /// The add goes through, but the English package's first page in the new
  /// package has one byte changed: what a bad disk or a faulty archiver
  /// could leave without a word.
  bool changesAnOldEntry = false;
  CommandResult failingResult;

 private:
  void ChangeAByteOfAnOldEntry() {
    const fs::path package = steps_.root / ManualNewPackagePath();
    const ZipDirectory directory = ReadZipDirectory(package);
    ASSERT_TRUE(directory.read);
    for (const ZipDirectoryEntry& entry : directory.entries) {
      if (entry.name.rfind("book/", 0) == 0 || entry.compressedSize == 0) continue;
      std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(static_cast<std::streamoff>(entry.dataOffset));
      const char byte = static_cast<char>(file.get() ^ 0x20);
      file.seekp(static_cast<std::streamoff>(entry.dataOffset));
      file.put(byte);
      return;
    }
    FAIL() << "no old entry";
  }

  Steps& steps_;
};

class ManualTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(EnglishPackage().empty()); }
  void SetUp() override {
    folder_.emplace();
    steps_ = Steps();
    steps_.root = folder_->Path();
    archiver_.failingVerb.clear();
    archiver_.passing = 0;
    archiver_.damagesPackage = false;
    archiver_.changesAnOldEntry = false;
    disk_.secondNames = true;
    disk_.renamesOntoPackageFail = false;
    console_.emplace();
    game_ = GameFolder{folder_->Path(), false, &disk_, &archiver_, &*console_};
    fs::create_directory(At(ManualFolderPath()));
    WriteFile(At(ManualPackagePath()), EnglishPackage());
  }
  void TearDown() override { folder_.reset(); }

  fs::path At(const fs::path& relative) const { return game_.At(relative); }

  void FailRuns(const char* verb, CommandResult result, int passing = 0, bool damagesPackage = false) {
    archiver_.failingVerb = verb;
    archiver_.failingResult = result;
    archiver_.passing = passing;
    archiver_.damagesPackage = damagesPackage;
  }
  // Each operation shows its own screen, on a fresh console.
  int FinishInterrupted() {
    console_.emplace();
    const int code = CodeOf([&] { FinishInterruptedInstall(game_); });
    screen_ = console_->Text();
    return code;
  }

  // `englishByDigest`: as after the driver's digest check found the English
  // package.
  int Install(bool englishByDigest = false) {
    console_.emplace();
    const int code = CodeOf([&] { InstallManual(game_, englishByDigest); });
    screen_ = console_->Text();
    return code;
  }
  int Restore() {
    return CodeOf([&] { RestoreManual(game_); });
  }
  // The entry that an install refuses before it starts; empty for none.
  fs::path RefusedEntry() {
    try {
      RefuseEntriesNotOurs(game_, INSTALL);
    } catch (const errortype& refusal) {
      return refusal.file;
    }
    return {};
  }

  // An earlier run's temp, as its unpacking left it: the marker lists the
  // pack's book, and every file of the book is there.
  void LeaveUnpackedBook() {
    WriteFile(At(BookArchivePath()), ResourceBytes(MANUAL_ARCHIVE_ID));
    MakeScratchFolder(game_);
    const std::string book = ResourceBytes(MANUAL_ARCHIVE_ID);
    const ZipDirectory directory =
        ReadZipDirectory(reinterpret_cast<const std::uint8_t*>(book.data()), book.size());
    ASSERT_TRUE(directory.read);
    for (const ZipDirectoryEntry& entry : directory.entries) {
      const fs::path path = At(TempFolderPath()) / fs::u8path(entry.name);
      if (entry.folder) {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        WriteFile(path, "unpacked");
      }
    }
  }
  std::vector<std::string> ScratchLeft() const {
    std::vector<std::string> left;
    std::vector<fs::path> names = {BookArchivePath(), TempFolderPath(), ManualBackupPartPath(),
                                   ManualNewPackagePath(), JournalPath()};
    for (const ArchiverFile& file : ArchiverFiles()) names.push_back(file.path);
    for (const fs::path& p : names)
      if (EntryExists(At(p))) left.push_back(p.u8string());
    return left;
  }

  // The steps taken, without those inside temp (the unpacked files, which
  // differ with the translation).
  std::vector<std::string> StepsOutsideTemp() const {
    std::vector<std::string> steps;
    for (const std::string& step : steps_.done)
      if (step.find(" temp/") == std::string::npos || step == "remove temp/.orvel-scratch")
        steps.push_back(step);
    return steps;
  }

  Steps steps_;
  RecordingDisk disk_{steps_};
  FaultyArchiver archiver_{steps_};
  std::optional<testing_support::ScriptedConsole> console_;
  GameFolder game_;
  std::wstring screen_;

 private:
  std::optional<testing_support::ScopedTempDir> folder_;
};

// A first install, step by step: leftovers cleared, scratch files written,
// the unpacking, the add into a new file beside the package, and the
// placing, which the journal announces before the first rename; package.nw
// keeps its name throughout and only the result is renamed onto it.  Every
// archiver run takes the game folder as its working folder.
TEST_F(ManualTest, InstallTakesItsStepsInOrder) {
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  const std::string archiver = ArchiverPath().generic_u8string();
  const std::vector<std::string> journal = {"remove orvel.journal.part", "write orvel.journal.part",
                                            "rename orvel.journal.part orvel.journal"};
  // The placing step is on the disk before the first rename.
  const std::vector<std::string> placingJournal = {"remove orvel.journal.part", "write orvel.journal.part",
                                                   "flush orvel.journal.part",
                                                   "rename orvel.journal.part orvel.journal"};
  std::vector<std::string> expected = {
      "remove " + archiver,
      "remove book.zip",
      "remove orvel.log",
      "remove TechnicalManual/package.nw.new",
      "remove TechnicalManual/package.nw.bak.part",
  };
  expected.insert(expected.end(), journal.begin(), journal.end());
  expected.insert(expected.end(), {"write " + archiver, "write book.zip", "make temp", "run x", "run a"});
  expected.insert(expected.end(), placingJournal.begin(), placingJournal.end());
  expected.insert(expected.end(),
                  {
                      "link TechnicalManual/package.nw TechnicalManual/package.nw.bak.part",
                      "rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak",
                      "rename TechnicalManual/package.nw.new TechnicalManual/package.nw",
                  });
  expected.insert(expected.end(), journal.begin(), journal.end());
  expected.insert(expected.end(), {
                                      "remove " + archiver,
                                      "remove book.zip",
                                      "remove temp/.orvel-scratch",
                                      "remove temp",
                                      "remove TechnicalManual/package.nw.new",
                                      "remove TechnicalManual/package.nw.bak.part",
                                      "remove orvel.journal.part",
                                      "remove orvel.journal",
                                  });
  EXPECT_EQ(StepsOutsideTemp(), ForEveryArchiverFile(expected));
  // Each step's line is on the screen before the step.
  EXPECT_EQ(screen_,
            L"开始安装汉化。这可能需要较长的时间，请坐和放宽^_^\n正在释放汉化所需临时文件..."
            L"\n正在解压中文汉化数据...\n"
            L"正在备份英文文件...\n正在安装汉化文件...\n正在清理临时文件...\n");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_EQ(ReadFile(At(LogFilePath())), "");
}

// Each change to the disk that fails ends the install with its code, before
// the steps that would build on it, and never with package.nw changed.
TEST_F(ManualTest, AFailingStepStopsTheInstall) {
  const std::string archiver = ArchiverPath().generic_u8string();
  struct Case {
    std::string step;
    int time;
    int code;
    const char* notTaken;  // a later step that must not come
  };
  std::vector<Case> cases = {
      {"remove " + archiver, 1, FileDeleteFailed, "write book.zip"},
      {"remove orvel.log", 1, FileDeleteFailed, "write book.zip"},
      {"write " + archiver, 1, FileReleaseFailed, "write book.zip"},
      {"write book.zip", 1, FileReleaseFailed, "run x"},
      {"make temp", 1, FileReleaseFailed, "run x"},
      {"flush orvel.journal.part", 1, FileReleaseFailed,
       "link TechnicalManual/package.nw TechnicalManual/package.nw.bak.part"},
      {"rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak", 1, BackupFailed,
       "rename TechnicalManual/package.nw.new TechnicalManual/package.nw"},
      {"rename TechnicalManual/package.nw.new TechnicalManual/package.nw", 1, InstallFailedUnchanged, ""},
      // After the placing: the package holds the translation, the backup is whole.
      {"remove book.zip", 2, FileDeleteFailed, "remove temp"},
  };
  for (const ArchiverFile& library : ArchiverLibraries()) {
    const std::string name = library.path.generic_u8string();
    cases.push_back({"remove " + name, 1, FileDeleteFailed, "write book.zip"});
    cases.push_back({"write " + name, 1, FileReleaseFailed, "write book.zip"});
    cases.push_back({"remove " + name, 2, FileDeleteFailed, "remove temp"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TearDown();
    SetUp();
    steps_.failing = c.step;
    steps_.failingTime = c.time;
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(screen_.find(L"完成"), std::wstring::npos);
    const std::vector<std::string> taken = StepsOutsideTemp();
    if (*c.notTaken) {
      EXPECT_EQ(std::find(taken.begin(), taken.end(), c.notTaken), taken.end());
    }
    // The second time a scratch file is removed, the placing is done.
    if (c.time == 1) {
      EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
      EXPECT_FALSE(EntryExists(At(ManualNewPackagePath())));
      EXPECT_FALSE(EntryExists(At(JournalPath())));
    }
    // A backup is the player's package, or not there at all.
    if (EntryExists(At(ManualBackupPath()))) {
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
    }
    EXPECT_FALSE(EntryExists(At(ManualBackupPartPath())));
  }
}

// The whole road with the real archiver, starting among an earlier run's
// leftovers: they go silently, the backup is made once and kept, and the
// restore replaces the package in one step.
TEST_F(ManualTest, InstallTwiceThenRestore) {
  for (const ArchiverFile& file : ArchiverFiles())
    WriteFile(At(file.path), ResourceBytes(file.resource).substr(0, 1000));
  LeaveUnpackedBook();
  WriteFile(At(BookArchivePath()), "");
  WriteFile(At(ManualBackupPartPath()), EnglishPackage());
  WriteFile(At(ManualNewPackagePath()), "cut off");
  WriteFile(At(LogFilePath()), "old errors");

  ASSERT_EQ(Install(), 0) << ReadFile(At(LogFilePath()));
  EXPECT_EQ(screen_.find(L"跳过"), std::wstring::npos);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_NE(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_EQ(ReadFile(At(LogFilePath())), "");
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());

  ASSERT_EQ(Install(), 0) << ReadFile(At(LogFilePath()));
  EXPECT_NE(screen_.find(L"备份文件失败，可能是之前已经有过备份，跳过该步骤。\n"), std::wstring::npos);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());

  ASSERT_EQ(Restore(), 0);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
  EXPECT_FALSE(EntryExists(At(LogFilePath())));
  for (const ArchiverFile& file : ArchiverFiles()) EXPECT_FALSE(EntryExists(At(file.path)));
}

// An archiver run that fails, or that must be stopped, never ends in a
// success, and never with package.nw or the backup changed: the add writes
// a new file, which goes.  A silent failure is explained in the log, and no
// scratch file stays.
TEST_F(ManualTest, FailingArchiverRuns) {
  const CommandResult silentError{CommandResult::EXITED, 2};
  const CommandResult hanging{CommandResult::TIMED_OUT, 0};
  const CommandResult didNothing{CommandResult::EXITED, 0};
  const CommandResult interrupted{CommandResult::INTERRUPTED, 2};
  struct Case {
    const char* verb;
    bool damages;
    CommandResult result;
    int code;
    const char* logged;
  } cases[] = {
      {"x", false, silentError, ExtractFailed, "exit status 2"},
      {"x", false, hanging, ArchiverTimedOut, "30 minutes"},
      {"a", false, silentError, InstallFailedUnchanged, "exit status 2"},
      {"a", true, hanging, ArchiverTimedOut, "30 minutes"},
      {"a", false, didNothing, InstallFailedUnchanged, "package.nw.new cannot be read"},
      // A full disk: the add says nothing, and leaves its result cut short.
      {"a", true, didNothing, InstallFailedUnchanged, "package.nw.new cannot be read"},
      // A Ctrl-C is said as such, never as a verdict on a file.
      {"x", false, interrupted, OperationInterrupted, "interrupted"},
      {"a", true, interrupted, OperationInterrupted, "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " -> " + std::to_string(c.code));
    TearDown();
    SetUp();
    FailRuns(c.verb, c.result, 0, c.damages);
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(screen_.find(L"完成"), std::wstring::npos);
    EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
    EXPECT_NE(ReadFile(At(LogFilePath())).find(c.logged), std::string::npos) << ReadFile(At(LogFilePath()));
  }
}

// On a drive that keeps no second names the package is renamed to the
// backup.  Where the result then cannot take its name and package.nw cannot
// get its own back either, the journal stays, saying so: the next run
// finishes the placing, once.
TEST_F(ManualTest, APlacingLeftHalfDoneIsFinishedByTheNextRun) {
  disk_.secondNames = false;
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  ASSERT_EQ(Restore(), 0);

  // The result's rename onto package.nw fails, and so does giving the
  // backup its old name back.
  disk_.renamesOntoPackageFail = true;
  EXPECT_EQ(Install(true), UndoFailed);
  EXPECT_FALSE(EntryExists(At(ManualPackagePath())));
  EXPECT_EQ(ReadFile(At(JournalPath())), "placing backup\n");
  EXPECT_NE(ReadFile(At(ManualNewPackagePath())), EnglishPackage());

  disk_.renamesOntoPackageFail = false;
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kInterruptedInstallFinished);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_NE(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, L"");
}

// What an install killed at each point leaves, and what the next run makes
// of it before anything else.  Killed before its placing, package.nw is the
// player's and only scratch files are left, a cut-short result among them.
// Killed in its placing, the renames are finished forward, whichever were
// done, on a drive with second names or without.
TEST_F(ManualTest, NextRunFinishesAnInstallThatWasKilled) {
  const std::string result = "the verified result";
  const std::string older = "an older translation";
  enum Left { NOTHING, LINKED_PART, LINKED_BACKUP, MOVED_PART, MOVED_BACKUP, PLACED };
  struct Case {
    const char* what;
    std::string journal;
    Left left;
    const wchar_t* screen;
  } cases[] = {
      {"killed before the placing", "scratch\n", NOTHING, L""},
      {"killed before the first rename", "placing backup\n", NOTHING, kInterruptedInstallFinished},
      {"killed after the second name", "placing backup\n", LINKED_PART, kInterruptedInstallFinished},
      {"killed after the backup's rename", "placing backup\n", LINKED_BACKUP, kInterruptedInstallFinished},
      {"killed after the package moved", "placing backup\n", MOVED_PART, kInterruptedInstallFinished},
      {"killed after it moved to the backup", "placing backup\n", MOVED_BACKUP, kInterruptedInstallFinished},
      {"killed after the last rename", "placing backup\n", PLACED, L""},
      {"killed before the rename, backup kept", "placing\n", NOTHING, kInterruptedInstallFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const bool scratch = c.journal == "scratch\n";
    if (c.journal == "placing\n") {
      WriteFile(At(ManualBackupPath()), EnglishPackage());
      WriteFile(At(ManualPackagePath()), older);
    }
    WriteFile(At(ManualNewPackagePath()), scratch ? result.substr(0, 5) : result);
    switch (c.left) {
      case NOTHING:
        break;
      case LINKED_PART:
        fs::create_hard_link(At(ManualPackagePath()), At(ManualBackupPartPath()));
        break;
      case LINKED_BACKUP:
        fs::create_hard_link(At(ManualPackagePath()), At(ManualBackupPath()));
        break;
      case MOVED_PART:
        fs::rename(At(ManualPackagePath()), At(ManualBackupPartPath()));
        break;
      case MOVED_BACKUP:
        fs::rename(At(ManualPackagePath()), At(ManualBackupPath()));
        break;
      case PLACED:
        fs::rename(At(ManualPackagePath()), At(ManualBackupPath()));
        fs::rename(At(ManualNewPackagePath()), At(ManualPackagePath()));
        break;
    }
    LeaveUnpackedBook();
    for (const ArchiverFile& file : ArchiverFiles())
      WriteFile(At(file.path), ResourceBytes(file.resource).substr(0, 100));
    WriteFile(At(JournalPath()), c.journal);
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, c.screen);
    if (scratch) {
      EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
      EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
    } else {
      EXPECT_EQ(ReadFile(At(ManualPackagePath())), result);
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
    }
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
    EXPECT_EQ(FinishInterrupted(), 0);  // once
    EXPECT_EQ(screen_, L"");
  }
  // Without a journal nothing is done.
  WriteFile(At(ManualNewPackagePath()), "someone's");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, L"");
  EXPECT_EQ(ReadFile(At(ManualNewPackagePath())), "someone's");
}

// While package.nw is missing, the result and the package's second name
// may be the only copies of a package: no clean-up removes them, whatever
// the journal says.
TEST_F(ManualTest, NoCleanUpRemovesACopyWhilePackageIsMissing) {
  fs::remove(At(ManualPackagePath()));
  WriteFile(At(ManualNewPackagePath()), "a result");
  WriteFile(At(ManualBackupPartPath()), "the player's package");
  WriteFile(At(JournalPath()), "scratch\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(ReadFile(At(ManualNewPackagePath())), "a result");
  EXPECT_EQ(ReadFile(At(ManualBackupPartPath())), "the player's package");
  game_.testMode = true;  // no digest check stands before the install
  fs::create_directory(At("orveltest"));
  WriteFile(At(TestBookArchivePath()), ResourceBytes(MANUAL_ARCHIVE_ID));
  EXPECT_NE(Install(), 0);
  EXPECT_EQ(ReadFile(At(ManualNewPackagePath())), "a result");
  EXPECT_EQ(ReadFile(At(ManualBackupPartPath())), "the player's package");

  WriteFile(At(ManualPackagePath()), EnglishPackage());
  WriteFile(At(JournalPath()), "scratch\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// In test mode the repair knows a copy of the tester's book.zip as its own
// leftover, and removes it; the tester's own file, reached under book.zip
// by a second name, is not a copy, and stays.
TEST_F(ManualTest, RepairInTestModeRemovesOnlyTheCopyOfTheTestersBook) {
  game_.testMode = true;
  fs::create_directory(At("orveltest"));
  const std::string tested = "PK\x05\x06 the tester's own book, not the pack's";
  WriteFile(At(TestBookArchivePath()), tested);
  WriteFile(At(BookArchivePath()), tested.substr(0, 10));  // a copy cut short
  WriteFile(At(JournalPath()), "scratch\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, L"");
  EXPECT_FALSE(EntryExists(At(BookArchivePath())));

  fs::create_hard_link(At(TestBookArchivePath()), At(BookArchivePath()));
  WriteFile(At(JournalPath()), "scratch\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kLeftoverNotOurs + std::wstring(L"book.zip") + kLeftoverNotOursWhy);
  EXPECT_EQ(ReadFile(At(TestBookArchivePath())), tested);
  EXPECT_EQ(ReadFile(At(BookArchivePath())), tested);
}

// The repair removes only what it can tell as the installer's own, says
// what it keeps, and names what it cannot remove for the player to remove:
// no run after it is stopped by the same leftover.
TEST_F(ManualTest, RepairKeepsWhatIsNotOursAndNamesWhatItCannotRemove) {
  fs::create_directories(At(TempFolderPath()) / "shots");
  WriteFile(At(TempFolderPath()) / "my-notes.txt", "mine");
  WriteFile(At(TempFolderPath()) / "shots" / "1.png", "mine too");
  std::wstring kept;
  for (const ArchiverFile& file : ArchiverFiles()) {
    WriteFile(At(file.path), "24 bytes, not the archiv");
    kept += kLeftoverNotOurs + file.path.wstring() + kLeftoverNotOursWhy;
  }
  WriteFile(At(BookArchivePath()), "22 bytes, not our book");
  WriteFile(At(JournalPath()), "scratch\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  kept += kLeftoverNotOurs + std::wstring(L"book.zip") + kLeftoverNotOursWhy + kLeftoverNotOurs + L"temp" +
          kLeftoverNotOursWhy;
  EXPECT_EQ(screen_, kept);
  EXPECT_EQ(ReadFile(At(TempFolderPath()) / "shots" / "1.png"), "mine too");
  for (const ArchiverFile& file : ArchiverFiles())
    EXPECT_EQ(ReadFile(At(file.path)), "24 bytes, not the archiv");
  EXPECT_EQ(ReadFile(At(BookArchivePath())), "22 bytes, not our book");
  EXPECT_FALSE(EntryExists(At(JournalPath())));

  TearDown();
  SetUp();
  LeaveUnpackedBook();
  WriteFile(At(JournalPath()), "scratch\n");
  steps_.failing = "remove temp/.orvel-scratch";
  steps_.failingOnward = true;
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, std::wstring(kLeftoverNotRemoved) + L"temp" + kLeftoverRemoveByHand);
  EXPECT_FALSE(EntryExists(At(JournalPath())));
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, L"");
}

// The marker proves temp ours, not all that is in it: of an earlier run's
// temp only what its marker lists as unpacked goes (after an earlier
// version, whose marker lists nothing, what the pack's book holds), never a
// name that leads out of temp.  A temp that then holds the player's files
// stays, said once, without the marker: an install refuses it as not ours.
TEST_F(ManualTest, LeftoverTempLosesOnlyWhatWasUnpacked) {
  struct Case {
    const char* what;
    std::string marker;  // empty: as MakeScratchFolder writes it; "+...": that, and more lines
    std::vector<std::string> players;
    std::wstring screen;
  } cases[] = {
      {"only what was unpacked", "", {}, L""},
      {"the player's files beside it", "", {"my-notes.txt", "book/shots/1.png"}, kScratchFolderKept},
      {"an earlier version's marker", "\n", {"saves/slot1"}, kScratchFolderKept},
      {"a list that leads out of temp", "+../outside.txt\nbook/../../outside.txt\n/outside.txt\n", {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LeaveUnpackedBook();
    fs::remove(At(BookArchivePath()));
    if (c.marker == "\n") WriteFile(At(ScratchMarkerPath()), "");
    if (!c.marker.empty() && c.marker[0] == '+')
      WriteFile(At(ScratchMarkerPath()), ReadFile(At(ScratchMarkerPath())) + c.marker.substr(1));
    WriteFile(At("outside.txt"), "the player's");
    for (const std::string& name : c.players) {
      fs::create_directories((At(TempFolderPath()) / name).parent_path());
      WriteFile(At(TempFolderPath()) / name, "the player's");
    }
    WriteFile(At(JournalPath()), "scratch\n");
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, c.screen);
    EXPECT_EQ(ReadFile(At("outside.txt")), "the player's");
    for (const std::string& name : c.players)
      EXPECT_EQ(ReadFile(At(TempFolderPath()) / name), "the player's");
    std::vector<std::string> left;
    if (EntryExists(At(TempFolderPath())))
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(At(TempFolderPath())))
        if (entry.is_regular_file())
          left.push_back(entry.path().lexically_relative(At(TempFolderPath())).generic_u8string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> players = c.players;
    std::sort(players.begin(), players.end());
    EXPECT_EQ(left, players);
    EXPECT_EQ(EntryExists(At(TempFolderPath())), !c.players.empty());
    EXPECT_FALSE(EntryExists(At(JournalPath())));
    if (!c.players.empty()) {
      EXPECT_EQ(Install(), TempFolderNotOurs);
    }
  }
}

// A file under the journal's name that no install of ours wrote (too long
// for one, or saying something else) changes nothing: it is set aside once,
// beside any set aside before, and is never read whole.  Nothing is removed
// on its word, not even a file under one of our names.
TEST_F(ManualTest, JournalNotOursIsSetAsideUnread) {
  WriteFile(At(ManualBackupPath()), "not whole");
  WriteFile(At(ManualNewPackagePath()), "someone's");
  const std::string english = EnglishPackage();
  std::vector<fs::path> asides;
  for (const char* text : {"big", "adding\nsomething else\n", "scratch\nscratch\n"}) {
    SCOPED_TRACE(text);
    if (std::string(text) == "big") {
      WriteFile(At(JournalPath()), "adding\n");
      fs::resize_file(At(JournalPath()), std::uintmax_t{1} << 30);  // sparse: no room taken
    } else {
      WriteFile(At(JournalPath()), text);
    }
    EXPECT_EQ(FinishInterrupted(), 0);
    fs::path aside = At(JournalSetAsidePath());
    if (!asides.empty()) aside += "." + std::to_string(asides.size() + 1);
    asides.push_back(aside);
    EXPECT_EQ(screen_, kJournalNotOursSetAside + aside.filename().wstring() + kSetAsideEnd);
    EXPECT_TRUE(EntryExists(aside));
    EXPECT_FALSE(EntryExists(At(JournalPath())));
    EXPECT_EQ(ReadFile(At(ManualBackupPath())), "not whole");
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), english);
    EXPECT_EQ(ReadFile(At(ManualNewPackagePath())), "someone's");
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, L"");
  }
  EXPECT_EQ(fs::file_size(asides[0]), std::uintmax_t{1} << 30);
}

// What a repair cannot finish never stops the run: each is said in one
// line, and nothing is lost.  A package.nw that is a folder (an unpacked
// manual) is kept, and so are the backup and the result, with the journal
// for a later run; a journal that cannot be removed is named for the
// player.
TEST_F(ManualTest, RepairThatCannotFinishSaysSoAndReturns) {
  WriteFile(At(ManualBackupPath()), EnglishPackage());
  fs::remove(At(ManualPackagePath()));
  fs::create_directories(At(ManualPackagePath()) / "css");
  WriteFile(At(ManualPackagePath()) / "index.html", "unpacked by the player");
  WriteFile(At(ManualNewPackagePath()), "the result");
  WriteFile(At(JournalPath()), "placing\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kPlacingNotFinished);
  EXPECT_EQ(ReadFile(At(ManualPackagePath()) / "index.html"), "unpacked by the player");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_EQ(ReadFile(At(ManualNewPackagePath())), "the result");
  EXPECT_EQ(ReadFile(At(JournalPath())), "placing\n");
  EXPECT_NE(ReadFile(At(LogFilePath())).find("package.nw"), std::string::npos);
  fs::remove_all(At(ManualPackagePath()));
  WriteFile(At(ManualPackagePath()), EnglishPackage());
  fs::remove(At(ManualNewPackagePath()));

  WriteFile(At(JournalPath()), "scratch\n");
  steps_.failing = "remove orvel.journal";
  steps_.failingOnward = true;
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kLeftoverNotRemoved + JournalPath().wstring() + kLeftoverRemoveByHand);
}

// An existing backup that cannot be read stops the install before anything
// changes.  A package that cannot be read as a ZIP (a 7z archive among
// them) fails the add, and is never made the backup.
TEST_F(ManualTest, BackupWholeOrTheInstallStops) {
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  const std::string translated = ReadFile(At(ManualPackagePath()));
  WriteFile(At(ManualBackupPath()), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(Install(), BackupNotWhole);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), translated);
  EXPECT_EQ(screen_.find(L"跳过"), std::wstring::npos);

  fs::remove(At(ManualBackupPath()));
  for (const std::string& package :
       {std::string(), EnglishPackage().substr(0, EnglishPackage().size() - 100),
        std::string("PK\x03\x04 not really"), std::string(k7zArchive, sizeof k7zArchive - 1)}) {
    SCOPED_TRACE(package.size());
    WriteFile(At(ManualPackagePath()), package);
    EXPECT_EQ(Install(), InstallFailedUnchanged);
    EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), package);
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  }
}

// The first file of the pack's book: its name and bytes.
std::pair<std::string, std::string> FirstBookFile() {
  const std::string book = ResourceBytes(MANUAL_ARCHIVE_ID);
  const ZipDirectory directory =
      ReadZipDirectory(reinterpret_cast<const std::uint8_t*>(book.data()), book.size());
  for (const ZipDirectoryEntry& entry : directory.entries) {
    if (entry.folder) continue;
    std::string data(entry.size, '\0');
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(book.data() + entry.dataOffset));
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = static_cast<uInt>(data.size());
    const int inflated = entry.method == 8 ? inflate(&stream, Z_FINISH) : Z_DATA_ERROR;
    inflateEnd(&stream);
    EXPECT_EQ(inflated, Z_STREAM_END) << entry.name;
    return {entry.name, data};
  }
  ADD_FAILURE() << "the book holds no file";
  return {};
}

// A later install keeps the backup while package.nw may hold a
// translation, ours of any version or another pack's.  An English package
// that the game has put in since (other files than the book's changed)
// replaces the backup, by a rename, whole or not: it is what the player
// had, and the restore brings it back.  A replacement that fails leaves
// the old backup whole.
TEST_F(ManualTest, BackupFollowsTheGamesEnglishPackage) {
  const std::string newer = StoredZip({{"package.json", "{\"version\": 2}", 0100644},
                                       {"index.html", "<p>Contents, second edition</p>", 0100644}});
  std::string newerDamaged = newer;
  newerDamaged[30 + std::string("package.json").size()] ^= 0x20;  // its first page's first byte
  const auto [bookName, bookData] = FirstBookFile();
  const std::string partial =
      StoredZip({{"index.html", "<p>Contents, second edition</p>", 0100644}, {bookName, bookData, 0100644}});
  // Another version of this pack: the book's first file with other bytes.
  const std::string otherVersion = StoredZip({{"index.html", "<p>Contents, first edition</p>", 0100644},
                                              {bookName, bookData + "<!-- v2 -->", 0100644}});
  const std::string otherVersionBackup = StoredZip({{"index.html", "<p>Contents, first edition</p>", 0100644},
                                                    {bookName, "<p>English page</p>", 0100644}});
  const std::string broken = EnglishPackage().substr(0, EnglishPackage().size() / 2);
  const std::string renewStep = "rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak";
  const struct {
    const char* label;
    std::string backup;
    std::string package;
    bool renewed;
    int code;
    std::string failing = {};
    bool englishByDigest = false;
  } cases[] = {
      {"a newer English package", EnglishPackage(), newer, true, 0},
      {"the same English package", EnglishPackage(), EnglishPackage(), false, 0},
      {"a package with some of the book", EnglishPackage(), partial, false, 0},
      {"a broken backup, the English package", broken, EnglishPackage(), true, 0, {}, true},
      {"another version of this pack", otherVersionBackup, otherVersion, false, 0},
      {"a newer package, not whole", EnglishPackage(), newerDamaged, true, 0},
      {"a newer package, the rename fails", EnglishPackage(), newer, true, BackupFailed, renewStep},
  };
  // Packages are compared whole, and named, not shown, when they differ.
  const auto holds = [&](const fs::path& file, const std::string& bytes) {
    return ReadFile(At(file)) == bytes;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    WriteFile(At(ManualBackupPath()), c.backup);
    WriteFile(At(ManualPackagePath()), c.package);
    steps_.failing = c.failing;
    EXPECT_EQ(Install(c.englishByDigest), c.code) << ReadFile(At(LogFilePath()));
    EXPECT_EQ(screen_.find(kBackupRenewed) != std::wstring::npos, c.renewed);
    EXPECT_EQ(screen_.find(kBackupSkipped) != std::wstring::npos, !c.renewed);
    EXPECT_FALSE(EntryExists(At(ManualBackupPartPath())));
    if (c.code != 0) {
      EXPECT_TRUE(holds(ManualBackupPath(), c.backup)) << "the backup changed";
      EXPECT_TRUE(holds(ManualPackagePath(), c.package)) << "package.nw changed";
      continue;
    }
    const std::string english = c.renewed ? c.package : c.backup;
    EXPECT_TRUE(holds(ManualBackupPath(), english)) << "the backup is not the English package";
    // Our own result is never taken for English: the next install keeps
    // the backup.
    EXPECT_EQ(Install(), 0) << ReadFile(At(LogFilePath()));
    EXPECT_NE(screen_.find(kBackupSkipped), std::wstring::npos);
    EXPECT_TRUE(holds(ManualBackupPath(), english)) << "the reinstall changed the backup";
    ASSERT_EQ(Restore(), 0);
    EXPECT_TRUE(holds(ManualPackagePath(), english)) << "the restore did not bring back the English package";
  }
}

// The restore names the format: a backup that is a whole 7z archive is not
// whole as a ZIP, and is refused before anything changes.
TEST_F(ManualTest, OnlyAZipIsWhole) {
  const std::string sevenZip(k7zArchive, sizeof k7zArchive - 1);
  WriteFile(At(ManualPackagePath()), "chinese");
  WriteFile(At(ManualBackupPath()), sevenZip);
  EXPECT_EQ(Restore(), BackupNotWhole);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), sevenZip);
}

// The add's result is checked against the package as it still is, on a
// first install and on a reinstall alike: an English page changed in the
// add, with no word from the archiver, is found by its bytes, named in the
// log, and the result goes; package.nw and the backup stay as they were.
TEST_F(ManualTest, AnOldEntryChangedInTheAddIsFound) {
  archiver_.changesAnOldEntry = true;
  EXPECT_EQ(Install(true), InstallFailedUnchanged);
  EXPECT_NE(ReadFile(At(LogFilePath())).find("with other bytes than package.nw does"), std::string::npos)
      << ReadFile(At(LogFilePath()));
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());

  archiver_.changesAnOldEntry = false;
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  const std::string translated = ReadFile(At(ManualPackagePath()));
  archiver_.changesAnOldEntry = true;
  EXPECT_EQ(Install(), InstallFailedUnchanged);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), translated);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
}

// A failed change of the disk names its file and the system's words.
TEST_F(ManualTest, FailuresNameTheirFile) {
  const struct {
    std::string step;
    ErrorCode code;
    fs::path file;
    std::errc error;
  } cases[] = {
      {"rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak", BackupFailed,
       ManualBackupPartPath(), std::errc::io_error},
      {"write book.zip", FileReleaseFailed, BookArchivePath(), std::errc::no_space_on_device},
      {"remove book.zip", FileDeleteFailed, BookArchivePath(), std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    TearDown();
    SetUp();
    steps_.failing = c.step;
    try {
      InstallManual(game_, true);
      ADD_FAILURE() << "no error";
    } catch (const errortype& error) {
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.file, At(c.file));
      EXPECT_EQ(error.reason, std::make_error_code(c.error).message());
    }
  }
}

// A tester's book that holds a symbolic link, inside the book or not, is
// refused from its listing before anything is unpacked: Linux's archiver
// would make the link, and what comes after would go through it.  Each
// link is named in the log.
TEST_F(ManualTest, BookWithLinksIsNotUnpacked) {
  game_.testMode = true;
  fs::create_directory(At("orveltest"));
  WriteFile(At("orveltest") / "book.zip", StoredZip({{"book/a.html", "<p>a</p>", 0100644},
                                                     {"book/b.html", "a.html", 0120777},
                                                     {"book/c", "../../outside", 0120777}}));
  EXPECT_EQ(Install(), ExtractFailed);
  const std::vector<std::string> taken = StepsOutsideTemp();
  EXPECT_EQ(std::find(taken.begin(), taken.end(), "run x"), taken.end());
  const std::string log = ReadFile(At(LogFilePath()));
  EXPECT_NE(log.find("symbolic link book/b.html"), std::string::npos) << log;
  EXPECT_NE(log.find("symbolic link book/c"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// A tester's book that the two programs' archivers would unpack
// differently, or that would have the archiver ask for a password, is
// refused from its listing before anything is unpacked, naming the entry:
// an encrypted entry, a "\\" between folders (a folder to Windows' archiver,
// part of a file name to Linux's), and a path that leaves its folder.
TEST_F(ManualTest, BookThatArchiversUnpackDifferentlyIsNotUnpacked) {
  using manual_test::TestZipEntry;
  const TestZipEntry page("book/a.html", "<p>a</p>");
  const struct {
    TestZipEntry entry;
    const char* logged;
  } cases[] = {
      {{"book/secret.html", "\x01\x02 as if encrypted", false, 1}, "the encrypted entry book/secret.html"},
      {{"book\\sub\\bs.html", "<p>bs</p>"}, "book/sub/bs.html (stored with \\ between its parts); a name"},
      {{"..\\..\\ESCAPE-bs.txt", "out"},
       "../../ESCAPE-bs.txt (stored with \\ between its parts), whose path leaves"},
      {{"book/../../ESCAPE.txt", "out"}, "book/../../ESCAPE.txt, whose path leaves"},
      {{"/tmp/ESCAPE.txt", "out"}, "/tmp/ESCAPE.txt, whose path leaves"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    TearDown();
    SetUp();
    game_.testMode = true;
    fs::create_directory(At("orveltest"));
    WriteFile(At("orveltest") / "book.zip", manual_test::MakeZip({page, c.entry}));
    EXPECT_EQ(Install(), ExtractFailed);
    const std::vector<std::string> taken = StepsOutsideTemp();
    EXPECT_EQ(std::find(taken.begin(), taken.end(), "run x"), taken.end());
    const std::string log = ReadFile(At(LogFilePath()));
    EXPECT_NE(log.find("book.zip holds " + std::string(c.logged)), std::string::npos) << log;
    EXPECT_EQ(log.find("book/a.html"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  }
}

// A player's files under the scratch names stop the install before
// anything is deleted or written.
TEST_F(ManualTest, EntriesNotOursAreRefused) {
  const std::string book = ResourceBytes(MANUAL_ARCHIVE_ID);
  struct Case {
    fs::path path;
    std::string bytes;  // empty with `folder`: a folder
    bool folder;
    int code;
  };
  std::vector<Case> cases;
  // The archiver's library is refused as the archiver is.
  for (const ArchiverFile& file : ArchiverFiles()) {
    cases.push_back({At(file.path), ResourceBytes(file.resource) + "x", false, ArchiverNotOurs});
    cases.push_back({At(file.path), "my own program", false, ArchiverNotOurs});
    cases.push_back({At(file.path), "", true, ArchiverNotOurs});
  }
  cases.insert(cases.end(), {
                                {At(BookArchivePath()), "my own book", false, BookArchiveNotOurs},
                                {At(BookArchivePath()), book.substr(1), false, BookArchiveNotOurs},
                                {At(TempFolderPath()), "", true, TempFolderNotOurs},
                                {At(TempFolderPath()), "a file named temp", false, TempFolderNotOurs},
                                // Each of the installer's own file names, taken by a folder, is
                                // refused by the name that is taken.
                                {At(JournalPath()), "", true, OwnNameTaken},
                                {At(ManualNewPackagePath()), "", true, OwnNameTaken},
                                {At(ManualBackupPartPath()), "", true, OwnNameTaken},
                            });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.u8string() + " " + c.bytes.substr(0, 20));
    if (c.folder) {
      fs::create_directories(c.path / "saves");
      WriteFile(c.path / "saves" / "slot1", "precious");
    } else {
      WriteFile(c.path, c.bytes);
    }
    WriteFile(At(LogFilePath()), "earlier log");
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(RefusedEntry(), c.path);
    EXPECT_EQ(screen_, L"");
    EXPECT_EQ(ReadFile(c.folder ? c.path / "saves" / "slot1" : c.path), c.folder ? "precious" : c.bytes);
    EXPECT_EQ(ReadFile(At(LogFilePath())), "earlier log");
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    fs::remove_all(c.path);
  }
}

class RestoreManualTest : public ManualTest {
 protected:
  void SetUp() override {
    ManualTest::SetUp();
    WriteFile(At(ManualPackagePath()), "chinese");
    WriteFile(At(ManualBackupPath()), EnglishPackage());
    WriteFile(At(LogFilePath()), "old errors");
  }
};

// Refused before anything changes, the log included: a backup that is no
// ZIP archive (cut short, a 7z archive) or that is missing.  The restore runs
// no archiver: a player's file under the archiver's name is no concern of
// it, and stays.
TEST_F(RestoreManualTest, RefusalsChangeNothing) {
  const std::optional<std::string> cases[] = {
      EnglishPackage().substr(0, EnglishPackage().size() - 1),
      std::string(k7zArchive, sizeof k7zArchive - 1),
      std::nullopt,
  };
  for (const auto& backup : cases) {
    fs::remove(At(ManualBackupPath()));
    if (backup) WriteFile(At(ManualBackupPath()), *backup);
    EXPECT_EQ(Restore(), BackupNotWhole);
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
    EXPECT_EQ(ReadFile(At(LogFilePath())), "old errors");
    EXPECT_EQ(EntryExists(At(ManualBackupPath())), backup.has_value());
    if (backup) {
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), *backup);
    }
  }
  WriteFile(At(ManualBackupPath()), EnglishPackage());
  for (const ArchiverFile& file : ArchiverFiles()) WriteFile(At(file.path), "my own program");
  EXPECT_EQ(Restore(), 0);
  for (const ArchiverFile& file : ArchiverFiles()) EXPECT_EQ(ReadFile(At(file.path)), "my own program");
}

// The backup is the player's own package: damaged or not, it goes back as
// the player had it.
TEST_F(RestoreManualTest, TheBackupGoesBackAsItIs) {
  std::string damaged = EnglishPackage();
  damaged[damaged.size() / 2] ^= 0x20;
  WriteFile(At(ManualBackupPath()), damaged);
  EXPECT_EQ(Restore(), 0);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), damaged);
}

// A player's folder under the log's name is refused by that name before
// anything is tested or changed.
TEST_F(RestoreManualTest, OwnNameTakenIsRefused) {
  fs::remove(At(LogFilePath()));
  fs::create_directory(At(LogFilePath()));
  WriteFile(At(LogFilePath()) / "notes.txt", "mine");
  EXPECT_EQ(Restore(), OwnNameTaken);
  EXPECT_EQ(ReadFile(At(LogFilePath()) / "notes.txt"), "mine");
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
}

TEST_F(RestoreManualTest, MissingPackageIsNoError) {
  fs::remove(At(ManualPackagePath()));
  EXPECT_EQ(Restore(), 0);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
}

// The rename fails: package.nw stays as it was, and so does the backup.
TEST_F(RestoreManualTest, FailedRenameKeepsBothFiles) {
  fs::remove(At(ManualPackagePath()));
  fs::create_directories(At(ManualPackagePath()) / "inside");
  EXPECT_EQ(Restore(), RenameFailed);
  EXPECT_TRUE(fs::is_directory(At(ManualPackagePath()) / "inside"));
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
}

// The restore's removals and its rename, each made to fail: package.nw
// stays as it was, and so does the backup.
TEST_F(RestoreManualTest, AFailingStepChangesNoPackage) {
  struct Case {
    std::string step;
    int time;
    int code;
  };
  const std::vector<Case> cases = {
      {"remove orvel.log", 1, FileDeleteFailed},
      {"rename TechnicalManual/package.nw.bak TechnicalManual/package.nw", 1, RenameFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    TearDown();
    SetUp();
    steps_.failing = c.step;
    steps_.failingTime = c.time;
    EXPECT_EQ(Restore(), c.code);
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
    EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  }
}

// Test mode without orveltest\book.zip: the missing file is named on the
// error stream, the run ends with exit code 1, and no scratch file stays.
TEST_F(ManualTest, TestModeWithoutBookArchiveSaysSoAndLeavesNothing) {
  game_.testMode = true;
  fs::create_directory(At("orveltest"));
  EXPECT_EQ(testing_support::AbortCodeOf([&] { Install(); }), 1);
  EXPECT_EQ(console_->Errors(), L"Error on orveltest\\book.zip!\n");
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  EXPECT_FALSE(EntryExists(At(LogFilePath())));
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
}

}  // namespace
