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
  void RenameOver(const fs::path& from, const fs::path& to) override {
    if (steps_.Take("rename " + steps_.Name(from) + " " + steps_.Name(to)))
      throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    RealDisk::RenameOver(from, to);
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
      // What an archiver cut off in its add leaves: a package that is not
      // whole.
      if (damagesPackage) fs::resize_file(steps_.root / ManualPackagePath(), 1000);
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
    const fs::path package = steps_.root / ManualPackagePath();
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
  // The journal of an install killed in its add, recording the backup there
  // now.
  std::string AddingJournal() const {
    return "adding\nbackup " + std::to_string(fs::file_size(At(ManualBackupPath()))) + " " +
           FileDigest(At(ManualBackupPath())) + "\n";
  }

  std::vector<std::string> ScratchLeft() const {
    std::vector<std::string> left;
    std::vector<fs::path> names = {BookArchivePath(),         TempFolderPath(),     ManualBackupPartPath(),
                                   ArchiverTempPackagePath(), ManualUndoCopyPath(), JournalPath()};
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

// A first install of the package that the digest check found English, step
// by step: leftovers cleared, scratch files written, the unpacking before
// the backup, the add checked without an archiver run of its own, the
// scratch files removed.  Every archiver run takes the game folder as its
// working folder.
TEST_F(ManualTest, InstallTakesItsStepsInOrder) {
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  const std::string archiver = ArchiverPath().generic_u8string();
  const std::vector<std::string> expected = ForEveryArchiverFile({
      "remove " + archiver,
      "remove book.zip",
      "remove orvel.log",
      "remove TechnicalManual/package.nw.tmp",
      "remove TechnicalManual/package.nw.bak.part",
      "remove TechnicalManual/package.nw.undo",
      "remove orvel.journal.part",
      "write orvel.journal.part",
      "rename orvel.journal.part orvel.journal",
      "write " + archiver,
      "write book.zip",
      "make temp",
      "run x",
      "copy TechnicalManual/package.nw TechnicalManual/package.nw.bak.part",
      "rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak",
      "remove orvel.journal.part",
      "write orvel.journal.part",
      "rename orvel.journal.part orvel.journal",
      "run a",
      // Nothing to undo from here: only the scratch files are left.
      "remove orvel.journal.part",
      "write orvel.journal.part",
      "rename orvel.journal.part orvel.journal",
      "remove " + archiver,
      "remove book.zip",
      "remove temp/.orvel-scratch",
      "remove temp",
      "remove TechnicalManual/package.nw.tmp",
      "remove orvel.journal.part",
      "remove orvel.journal",
  });
  EXPECT_EQ(StepsOutsideTemp(), expected);
  // Each step's line is on the screen before the step.
  EXPECT_EQ(screen_,
            L"开始安装汉化。这可能需要较长的时间，请坐和放宽^_^\n正在释放汉化所需临时文件..."
            L"\n正在解压中文汉化数据...\n"
            L"正在备份英文文件...\n正在安装汉化文件...\n正在清理临时文件...\n");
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
      {"copy TechnicalManual/package.nw TechnicalManual/package.nw.bak.part", 1, BackupFailed, "run a"},
      {"rename TechnicalManual/package.nw.bak.part TechnicalManual/package.nw.bak", 1, BackupFailed, "run a"},
      // After the add: the package holds the translation, the backup is whole.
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
    EXPECT_EQ(std::find(taken.begin(), taken.end(), c.notTaken), taken.end());
    if (std::string(c.notTaken) != "remove temp") {
      EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    }
    // A backup is there whole, or not at all.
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
  WriteFile(At(ManualBackupPartPath()), EnglishPackage().substr(0, 5000));
  WriteFile(At(ArchiverTempPackagePath()), "cut off");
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
// success; a failing unpack or test of the package stops before the backup
// is made; a failing add or check of the add puts the English package back
// from the backup, which stays, unless the package is untouched and whole.
// A silent failure is explained in the log, and no scratch file stays.
TEST_F(ManualTest, FailingArchiverRuns) {
  const CommandResult silentError{CommandResult::EXITED, 2};
  const CommandResult hanging{CommandResult::TIMED_OUT, 0};
  const CommandResult didNothing{CommandResult::EXITED, 0};
  const CommandResult interrupted{CommandResult::INTERRUPTED, 2};
  struct Case {
    const char* verb;
    int passing;
    bool damages;
    CommandResult result;
    int code;
    bool backupMade;
    const char* logged;
  } cases[] = {
      {"x", 0, false, silentError, ExtractFailed, false, "exit status 2"},
      {"x", 0, false, hanging, ArchiverTimedOut, false, "30 minutes"},
      {"t", 0, false, silentError, PackageNotWhole, false, "exit status 2"},
      {"a", 0, false, silentError, InstallFailedUnchanged, true, "exit status 2"},
      {"a", 0, true, hanging, ArchiverTimedOut, true, "30 minutes"},
      {"a", 0, false, didNothing, InstallFailedUnchanged, true, "lacks book/"},
      // A full disk: the add says nothing, and leaves a package cut short.
      {"a", 0, true, didNothing, InstallUndone, true, "exit status 2"},
      // A Ctrl-C is said as such, never as a verdict on a file.
      {"x", 0, false, interrupted, OperationInterrupted, false, "interrupted"},
      {"t", 0, false, interrupted, OperationInterrupted, false, "interrupted"},
      {"a", 0, false, interrupted, OperationInterrupted, true, "interrupted"},
      {"a", 0, true, interrupted, InterruptedInstallUndone, true, "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " -> " + std::to_string(c.code));
    TearDown();
    SetUp();
    FailRuns(c.verb, c.result, c.passing, c.damages);
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(screen_.find(L"完成"), std::wstring::npos);
    EXPECT_EQ(EntryExists(At(ManualBackupPath())), c.backupMade);
    if (c.backupMade) {
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
    }
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
    if (!(c.damages && c.result.Succeeded())) {
      EXPECT_NE(ReadFile(At(LogFilePath())).find(c.logged), std::string::npos) << ReadFile(At(LogFilePath()));
    }
  }
}

// The English package cannot be put back after a failed add (no room for
// the copy, twice): code 22, and the journal stays, recording the backup.
// The next run tries once more; where that fails too, it says so once, keeps
// the backup for choice 4 and every whole copy, and the menu follows.
TEST_F(ManualTest, UndoThatFailsIsTriedOnceMoreThenLeftToChoice4) {
  FailRuns("a", {CommandResult::EXITED, 0}, 0, true);
  steps_.failing = "copy TechnicalManual/package.nw.bak TechnicalManual/package.nw.undo";
  // Once: the copy fits when the failed package has made room.
  ASSERT_EQ(Install(), InstallUndone);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());

  steps_.failingTime = 1;
  steps_.failingOnward = true;
  ASSERT_EQ(Install(), UndoFailed);
  // The failed package went to make room: the journal says how to get back.
  EXPECT_FALSE(EntryExists(At(ManualPackagePath())));
  EXPECT_EQ(ReadFile(At(JournalPath())), AddingJournal());
  // An unfinished new package of the archiver's, the only other copy, is
  // kept while the English one cannot come back.
  WriteFile(At(ArchiverTempPackagePath()), "new package, cut off");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kUndoNotFinished);
  EXPECT_EQ(ReadFile(At(ArchiverTempPackagePath())), "new package, cut off");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(ManualUndoCopyPath())));
  EXPECT_FALSE(EntryExists(At(JournalPath())));
  EXPECT_NE(ReadFile(At(LogFilePath())).find("package.nw.undo"), std::string::npos)
      << ReadFile(At(LogFilePath()));
  EXPECT_EQ(FinishInterrupted(), 0);  // said once
  EXPECT_EQ(screen_, L"");

  steps_.failing.clear();
  ASSERT_EQ(Restore(), 0);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
}

// What an install killed at each point leaves, and what the next run makes
// of it before anything else.  Killed while it added, package.nw may be
// damaged or missing (the archiver between removing it and renaming its new
// package): the English one comes back from the backup, which the archiver
// finds whole first.  Killed after the add, only scratch files are left.
TEST_F(ManualTest, NextRunFinishesAnInstallThatWasKilled) {
  struct Case {
    const char* what;
    std::optional<std::string> step;  // none: the journal that records the backup
    std::optional<std::string> package;
    const wchar_t* screen;
  } cases[] = {
      {"killed before the add", "scratch\n", EnglishPackage(), L""},
      {"killed in the add", std::nullopt, EnglishPackage().substr(0, 3000), kInterruptedInstallUndone},
      {"killed at the archiver's rename", std::nullopt, std::nullopt, kInterruptedInstallUndone},
      {"killed in an earlier version's add", "adding\n", EnglishPackage().substr(0, 3000),
       kInterruptedInstallUndone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteFile(At(ManualBackupPath()), EnglishPackage());
    fs::remove(At(ManualPackagePath()));
    if (c.package) WriteFile(At(ManualPackagePath()), *c.package);
    WriteFile(At(ArchiverTempPackagePath()), "the archiver's new package");
    LeaveUnpackedBook();
    for (const ArchiverFile& file : ArchiverFiles())
      WriteFile(At(file.path), ResourceBytes(file.resource).substr(0, 100));
    WriteFile(At(JournalPath()), c.step ? *c.step : AddingJournal());
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, c.screen);
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
    EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  }
  // Without a journal nothing is done.
  WriteFile(At(ArchiverTempPackagePath()), "someone's");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, L"");
  EXPECT_EQ(ReadFile(At(ArchiverTempPackagePath())), "someone's");
}

// A journal is no proof of anything else.  The backup goes over the
// package only when it is the file that the journal recorded (after an
// earlier version's install, which recorded nothing: the English package as
// shipped, or a whole backup where no whole package would be lost).  A
// backup that is not whole is set aside, one that is whole but not recorded
// stays, nothing is said of a backup that is not there, and whatever is
// whole is kept.  Each repair ends the journal.
TEST_F(ManualTest, RepairPutsBackOnlyTheRecordedBackup) {
  const std::string damaged = EnglishPackage().substr(0, EnglishPackage().size() / 2);
  const std::string foreign = StoredZip({{"readme.txt", "a whole archive, but not the manual", 0100644}});
  const std::wstring found = kInterruptedInstallFound;
  const std::wstring setAside = kBrokenBackupSetAside + std::wstring(L"package.nw.bak.broken") + kSetAsideEnd;
  const std::string recorded = "recorded";  // the journal records the backup as it is
  struct Case {
    const char* what;
    std::optional<std::string> backup;
    std::string package;
    std::string journal;  // `recorded`: one that records the backup
    std::wstring screen;
    std::string packageAfter;
    bool backupStays;
  } cases[] = {
      {"the recorded backup", EnglishPackage(), damaged, recorded, kInterruptedInstallUndone,
       EnglishPackage(), true},
      {"a foreign whole backup over a whole package", foreign, EnglishPackage(),
       "adding\nbackup " + std::to_string(EnglishPackage().size()) + " " + std::string(32, 'A') + "\n",
       found + kBackupNotRecorded + kPackageKeptAsItIs, EnglishPackage(), true},
      {"a foreign whole backup, a damaged package", foreign, damaged,
       "adding\nbackup 1132 " + std::string(32, 'A') + "\n",
       found + kBackupNotRecorded + kPackageNotWholeNoWayBack, damaged, true},
      {"an earlier version's journal, whole package", foreign, EnglishPackage(), "adding\n",
       found + kBackupNotRecorded + kPackageKeptAsItIs, EnglishPackage(), true},
      {"an earlier version's journal, damaged package", foreign, damaged, "adding\n",
       kInterruptedInstallUndone, foreign, true},
      {"an empty backup", std::string(), EnglishPackage(), "adding\n", found + setAside + kPackageKeptAsItIs,
       EnglishPackage(), false},
      {"a cut-short backup, a damaged package", damaged, damaged, recorded,
       found + setAside + kPackageNotWholeNoWayBack, damaged, false},
      {"no backup", std::nullopt, EnglishPackage(), "adding\n", found + kPackageKeptAsItIs, EnglishPackage(),
       false},
      {"no backup, a damaged package", std::nullopt, damaged, "adding\n", found + kPackageNotWholeNoWayBack,
       damaged, false},
  };
  const fs::path aside = ManualFolderPath() / "package.nw.bak.broken";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteFile(At(ManualPackagePath()), c.package);
    if (c.backup) WriteFile(At(ManualBackupPath()), *c.backup);
    // A cut-short backup is recorded as the whole one was.
    if (c.journal == recorded) WriteFile(At(ManualBackupPath()), EnglishPackage());
    WriteFile(At(JournalPath()), c.journal == recorded ? AddingJournal() : c.journal);
    if (c.backup) WriteFile(At(ManualBackupPath()), *c.backup);
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, c.screen);
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), c.packageAfter);
    EXPECT_EQ(EntryExists(At(ManualBackupPath())), c.backupStays);
    if (c.backupStays) {
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), *c.backup);
    }
    const bool setAsideNow = c.backup && !c.backupStays;
    EXPECT_EQ(EntryExists(At(aside)), setAsideNow);
    if (setAsideNow) {
      EXPECT_EQ(ReadFile(At(aside)), *c.backup);
    }
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
    EXPECT_EQ(FinishInterrupted(), 0);  // once
    EXPECT_EQ(screen_, L"");
  }
}

// A second broken backup is set aside beside the first, never over it.
TEST_F(ManualTest, BrokenBackupsAreSetAsideSideBySide) {
  const fs::path first = ManualFolderPath() / "package.nw.bak.broken";
  for (const char* broken : {"first broken backup", "second broken backup"}) {
    WriteFile(At(ManualBackupPath()), broken);
    WriteFile(At(JournalPath()), "adding\n");
    EXPECT_EQ(FinishInterrupted(), 0);
  }
  EXPECT_NE(screen_.find(L"package.nw.bak.broken.2"), std::wstring::npos);
  EXPECT_EQ(ReadFile(At(first)), "first broken backup");
  fs::path second = At(first);
  second += ".2";
  EXPECT_EQ(ReadFile(second), "second broken backup");
}

// The archiver was stopped between removing package.nw and renaming its new
// package, and no whole backup is there: the new package is the only whole
// copy, and is never removed.  Whole, it takes package.nw's name (or keeps
// its own where the rename fails); not whole, it stays, and nothing is said
// to be whole.
TEST_F(ManualTest, RepairKeepsTheOnlyWholePackage) {
  const std::wstring found = kInterruptedInstallFound;
  const std::string cutShort = EnglishPackage().substr(0, 3000);
  struct Case {
    const char* what;
    std::string newPackage;
    const char* failing;
    std::wstring screen;
    bool renamed;
  } cases[] = {
      {"a whole new package", EnglishPackage(), "", found + kNewPackageTaken, true},
      {"its rename fails", EnglishPackage(),
       "rename TechnicalManual/package.nw.tmp TechnicalManual/package.nw", found + kNewPackageKept, false},
      {"a cut-short new package", cutShort, "", found + kPackageNotWholeNoWayBack, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fs::remove(At(ManualPackagePath()));
    WriteFile(At(ArchiverTempPackagePath()), c.newPackage);
    WriteFile(At(JournalPath()), "adding\n");
    steps_.failing = c.failing;
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, c.screen);
    EXPECT_EQ(ReadFile(At(c.renamed ? ManualPackagePath() : ArchiverTempPackagePath())), c.newPackage);
    EXPECT_EQ(EntryExists(At(ManualPackagePath())), c.renamed);
    EXPECT_FALSE(EntryExists(At(JournalPath())));
    // Nor does a later run remove it, while package.nw is missing.
    WriteFile(At(JournalPath()), "scratch\n");
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(ReadFile(At(c.renamed ? ManualPackagePath() : ArchiverTempPackagePath())), c.newPackage);
  }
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
// beside any set aside before, and is never read whole.
TEST_F(ManualTest, JournalNotOursIsSetAsideUnread) {
  WriteFile(At(ManualBackupPath()), "not whole");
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
    EXPECT_EQ(FinishInterrupted(), 0);
    EXPECT_EQ(screen_, L"");
  }
  EXPECT_EQ(fs::file_size(asides[0]), std::uintmax_t{1} << 30);
}

// What a repair cannot finish never stops the run: each is said in one
// line, and nothing whole is lost.  A package.nw that is a folder is kept,
// and so is the backup, with no copy of it left behind; a journal that
// cannot be removed is named for the player; an archiver's name that holds
// a file not ours is named, and the journal stays until it is moved, unless
// the backup is the recorded one, which needs no test.
TEST_F(ManualTest, RepairThatCannotFinishSaysSoAndReturns) {
  WriteFile(At(ManualBackupPath()), EnglishPackage());
  const std::string journal = AddingJournal();

  fs::remove(At(ManualPackagePath()));
  fs::create_directories(At(ManualPackagePath()) / "css");
  WriteFile(At(ManualPackagePath()) / "index.html", "unpacked by the player");
  WriteFile(At(JournalPath()), journal);
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kUndoNotFinished);
  EXPECT_EQ(ReadFile(At(ManualPackagePath()) / "index.html"), "unpacked by the player");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(ManualUndoCopyPath())));
  EXPECT_FALSE(EntryExists(At(JournalPath())));
  fs::remove_all(At(ManualPackagePath()));
  WriteFile(At(ManualPackagePath()), EnglishPackage().substr(0, 3000));

  WriteFile(At(JournalPath()), "scratch\n");
  steps_.failing = "remove orvel.journal";
  steps_.failingOnward = true;
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kLeftoverNotRemoved + JournalPath().wstring() + kLeftoverRemoveByHand);
  steps_.failing.clear();
  fs::remove(At(JournalPath()));

  const fs::path inTheWay = ArchiverFiles().back().path;  // 7z.dll on Windows
  WriteFile(At(inTheWay), "the player's own");
  WriteFile(At(JournalPath()), "adding\nbackup 1 " + std::string(32, '0') + "\n");
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kLeftoverNotOurs + inTheWay.wstring() + kLeftoverNotOursWhy + kInTheGameFolder +
                         inTheWay.wstring() + kArchiverInTheWayOfRepair);
  EXPECT_TRUE(EntryExists(At(JournalPath())));
  EXPECT_EQ(ReadFile(At(inTheWay)), "the player's own");
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage().substr(0, 3000));
  WriteFile(At(JournalPath()), journal);
  EXPECT_EQ(FinishInterrupted(), 0);
  EXPECT_EQ(screen_, kLeftoverNotOurs + inTheWay.wstring() + kLeftoverNotOursWhy + kInterruptedInstallUndone);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_FALSE(EntryExists(At(JournalPath())));
}

// An existing backup is kept only when whole; a new one is made in full or
// not at all.  Either way package.nw is not touched.
TEST_F(ManualTest, BackupWholeOrTheInstallStops) {
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  const std::string translated = ReadFile(At(ManualPackagePath()));
  WriteFile(At(ManualBackupPath()), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(Install(), BackupNotWhole);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), translated);
  EXPECT_EQ(screen_.find(L"跳过"), std::wstring::npos);

  fs::remove(At(ManualBackupPath()));
  fs::remove(At(ManualPackagePath()));
  fs::create_directories(At(ManualPackagePath()) / "inside");  // nothing to copy
  EXPECT_EQ(Install(), PackageNotWhole);
  EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
  EXPECT_FALSE(EntryExists(At(ManualBackupPartPath())));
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

// A later install keeps the backup while package.nw may hold our
// translation.  An English package that the game has put in since (none of
// the book's files in it) replaces a backup that it differs from, after the
// test that a first backup takes, and the restore brings that package back.
// A replacement that fails leaves the old backup whole.
TEST_F(ManualTest, BackupFollowsTheGamesEnglishPackage) {
  const std::string newer = StoredZip({{"package.json", "{\"version\": 2}", 0100644},
                                       {"index.html", "<p>Contents, second edition</p>", 0100644}});
  std::string newerDamaged = newer;
  newerDamaged[30 + std::string("package.json").size()] ^= 0x20;  // its first page's first byte
  const auto [bookName, bookData] = FirstBookFile();
  const std::string partial =
      StoredZip({{"index.html", "<p>Contents, second edition</p>", 0100644}, {bookName, bookData, 0100644}});
  const std::string broken = EnglishPackage().substr(0, EnglishPackage().size() / 2);
  const std::string copyStep = "copy TechnicalManual/package.nw TechnicalManual/package.nw.bak.part";
  const struct {
    const char* label;
    std::string backup;
    std::string package;
    bool renewed;
    int code;
    std::string failing = {};
  } cases[] = {
      {"a newer English package", EnglishPackage(), newer, true, 0},
      {"the same English package", EnglishPackage(), EnglishPackage(), false, 0},
      {"a package with some of the book", EnglishPackage(), partial, false, 0},
      {"a broken backup, the English package", broken, EnglishPackage(), true, 0},
      {"a newer package, not whole", EnglishPackage(), newerDamaged, true, PackageNotWhole},
      {"a newer package, the copy fails", EnglishPackage(), newer, true, BackupFailed, copyStep},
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
    EXPECT_EQ(Install(), c.code) << ReadFile(At(LogFilePath()));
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

// Every run names the format: a package or a backup that is a whole 7z
// archive is not whole as a ZIP, and is refused before anything changes.
TEST_F(ManualTest, OnlyAZipIsWhole) {
  const std::string sevenZip(k7zArchive, sizeof k7zArchive - 1);
  WriteFile(At(ManualPackagePath()), sevenZip);
  EXPECT_EQ(Install(), PackageNotWhole);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), sevenZip);
  EXPECT_FALSE(EntryExists(At(ManualBackupPath())));

  WriteFile(At(ManualPackagePath()), "chinese");
  WriteFile(At(ManualBackupPath()), sevenZip);
  EXPECT_EQ(Restore(), BackupNotWhole);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), sevenZip);
}

// The add's result is checked against the package as it was: an English
// page changed in the add, with no word from the archiver, is found by its
// bytes, named in the log, and the English package comes back.
TEST_F(ManualTest, AnOldEntryChangedInTheAddIsUndone) {
  archiver_.changesAnOldEntry = true;
  EXPECT_EQ(Install(true), InstallUndone);
  EXPECT_NE(ReadFile(At(LogFilePath())).find("with other bytes than package.nw.bak"), std::string::npos)
      << ReadFile(At(LogFilePath()));
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// With a backup from an earlier install, the package before the add is not
// kept anywhere: the archiver tests the whole result, and a result it finds
// fault with is undone.
TEST_F(ManualTest, ReinstallIsTestedWhole) {
  ASSERT_EQ(Install(true), 0) << ReadFile(At(LogFilePath()));
  FailRuns("t", {CommandResult::EXITED, 2}, 1);  // the backup's test passes
  EXPECT_EQ(Install(true), InstallUndone);
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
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
      {"copy TechnicalManual/package.nw TechnicalManual/package.nw.bak.part", BackupFailed,
       ManualBackupPartPath(), std::errc::no_space_on_device},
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

// A Ctrl-C during the test of a whole backup is no sign of a damaged one.
TEST_F(ManualTest, InterruptedTestOfTheBackupIsNoVerdict) {
  WriteFile(At(ManualBackupPath()), EnglishPackage());
  FailRuns("t", {CommandResult::INTERRUPTED, 2});
  EXPECT_EQ(Install(), OperationInterrupted);
  EXPECT_EQ(Restore(), OperationInterrupted);
  EXPECT_EQ(ReadFile(At(ManualBackupPath())), EnglishPackage());
  EXPECT_EQ(ReadFile(At(ManualPackagePath())), EnglishPackage());
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// A package that is not whole is never copied into a first backup, which
// every later install would keep and no restore could use.
TEST_F(ManualTest, PackageNotWholeIsNeverBackedUp) {
  for (const std::string& package : {std::string(), EnglishPackage().substr(0, EnglishPackage().size() - 100),
                                     std::string("PK\x03\x04 not really")}) {
    SCOPED_TRACE(package.size());
    WriteFile(At(ManualPackagePath()), package);
    EXPECT_EQ(Install(), PackageNotWhole);
    EXPECT_FALSE(EntryExists(At(ManualBackupPath())));
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), package);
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
                                {At(ArchiverTempPackagePath()), "", true, OwnNameTaken},
                                {At(ManualUndoCopyPath()), "", true, OwnNameTaken},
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

// Refused before anything changes, the log included: a backup that the
// archiver does not find whole (or that is missing), and a file of the
// archiver's name that is not ours.
TEST_F(RestoreManualTest, RefusalsChangeNothing) {
  struct Case {
    std::optional<std::string> backup;
    std::optional<std::string> archiver;  // under `name`
    int code;
    fs::path name = ArchiverPath();
  };
  std::vector<Case> cases = {
      {EnglishPackage().substr(0, EnglishPackage().size() - 1), std::nullopt, BackupNotWhole},
      {std::nullopt, std::nullopt, BackupNotWhole},
      {EnglishPackage(), std::string("my own program"), ArchiverNotOurs},
  };
  for (const ArchiverFile& library : ArchiverLibraries())
    cases.push_back({EnglishPackage(), std::string("my own library"), ArchiverNotOurs, library.path});
  for (const Case& c : cases) {
    fs::remove(At(ManualBackupPath()));
    if (c.backup) WriteFile(At(ManualBackupPath()), *c.backup);
    if (c.archiver) WriteFile(At(c.name), *c.archiver);
    EXPECT_EQ(Restore(), c.code);
    EXPECT_EQ(ReadFile(At(ManualPackagePath())), "chinese");
    EXPECT_EQ(ReadFile(At(LogFilePath())), "old errors");
    EXPECT_EQ(EntryExists(At(ManualBackupPath())), c.backup.has_value());
    if (c.backup) {
      EXPECT_EQ(ReadFile(At(ManualBackupPath())), *c.backup);
    }
    EXPECT_EQ(ReadFile(At(c.name)), c.archiver.value_or(""));
    fs::remove(At(c.name));
  }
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
  const std::string archiver = ArchiverPath().generic_u8string();
  struct Case {
    std::string step;
    int time;
    int code;
  };
  std::vector<Case> cases = {
      {"remove " + archiver, 1, FileDeleteFailed},
      {"write " + archiver, 1, FileReleaseFailed},
      {"remove " + archiver, 2, FileDeleteFailed},
      {"remove orvel.log", 1, FileDeleteFailed},
      {"rename TechnicalManual/package.nw.bak TechnicalManual/package.nw", 1, RenameFailed},
  };
  for (const ArchiverFile& library : ArchiverLibraries()) {
    const std::string name = library.path.generic_u8string();
    cases.push_back({"remove " + name, 1, FileDeleteFailed});
    cases.push_back({"write " + name, 1, FileReleaseFailed});
    cases.push_back({"remove " + name, 2, FileDeleteFailed});
  }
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
