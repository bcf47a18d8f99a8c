#include "driver/status_gathering.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/embedded_resource.h"
#include "core/errors.h"
#include "core/game_folder.h"
#include "core/test_mode.h"
#include "gametext/game_text.h"
#include "gametext/locator.h"
#include "manual/manual_paths.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

/// A file read that ends, as if at the end of the file, once the deadline
/// has passed: the locator then stops where it is, and says it found
/// nothing.  The locator reads in blocks, so the deadline is looked at once
/// a block.
class DeadlineFileBuffer : public std::filebuf {
 public:
  explicit DeadlineFileBuffer(StatusClock::time_point deadline) : deadline_(deadline) {}
  bool Late() const { return late_; }

 protected:
  std::streamsize xsgetn(char* bytes, std::streamsize count) override {
    return PastDeadline() ? 0 : std::filebuf::xsgetn(bytes, count);
  }
  int_type underflow() override { return PastDeadline() ? traits_type::eof() : std::filebuf::underflow(); }

 private:
  bool PastDeadline() {
    if (!late_ && StatusClock::now() >= deadline_) late_ = true;
    return late_;
  }

  const StatusClock::time_point deadline_;
  bool late_ = false;
};

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The Chinese table that choice 1 would write: the pack's, or in test mode
// the tester's where it can be read.
std::string ChineseTable(const fs::path& root, bool testMode) {
  if (testMode) {
    const std::unique_ptr<std::istream> tester =
        platform::OpenTextInput(root / layout::kTestFolder / layout::kTestTable);
    if (!tester->fail()) return ConvertedTable(*tester);
  }
  std::istringstream pack(std::string(EmbeddedResource(CHINESE_TABLE_ID).Bytes()));
  return ConvertedTable(pack);
}

ZipDirectory Book(const fs::path& root, bool testMode) {
  const fs::path tester = root / TestBookArchivePath();
  if (testMode && Exists(tester)) return ReadZipDirectory(tester);
  const EmbeddedResource book(MANUAL_ARCHIVE_ID);
  return ReadZipDirectory(book.data(), book.size());
}

// The data file's text area, judged against the tables: the locator finds
// it as choices 1 and 2 do, and only the area's first bytes are read.
TextState TextOfDataFile(const fs::path& file, bool testMode, const fs::path& root,
                         StatusClock::time_point deadline) {
  if (platform::KindOf(file) != platform::EntryKind::FILE) return TextState::UNREADABLE;
  DeadlineFileBuffer buffer(deadline);
  if (!buffer.open(file, std::ios::in | std::ios::binary)) return TextState::UNREADABLE;
  std::istream stream(&buffer);
  std::int64_t start = 0;
  std::int64_t length = 0;
  try {
    start = LocateSegmentStart(stream);
    length = LocateSegmentLength(stream);
  } catch (const errortype&) {
    return buffer.Late() ? TextState::UNKNOWN : TextState::NO_SEGMENT;
  }
  if (length < 0) return TextState::NO_SEGMENT;
  const std::string chinese = ChineseTable(root, testMode);
  const std::string_view english = EmbeddedResource(ENGLISH_TABLE_ID).Bytes();
  const std::string englishCrLf = WithCrLf(english);
  const std::size_t longest = std::max({chinese.size(), english.size(), englishCrLf.size()});
  std::string area(static_cast<std::size_t>(std::min<std::int64_t>(length, longest + 1)), '\0');
  stream.clear();
  stream.seekg(start);
  stream.read(area.data(), static_cast<std::streamsize>(area.size()));
  if (!stream) return buffer.Late() ? TextState::UNKNOWN : TextState::UNREADABLE;
  return TextInArea(area, length, {chinese}, {english, englishCrLf});
}

}  // namespace

bool LooksLikeGameFolder(const fs::path& root) {
  for (const wchar_t* name : {layout::kProductDataFolder, layout::kOtherDataFolder, layout::kManualFolder}) {
    std::error_code error;
    // A folder that cannot be looked into may still be the game's: only
    // what is surely absent counts against it.
    if (fs::exists(root / name, error) || error) return true;
  }
  return false;
}

TextState GatherTextState(const fs::path& root, bool testMode, StatusClock::time_point deadline) {
  try {
    fs::path file;
    try {
      file = DataFilePath(GameFolder{root});
    } catch (const errortype&) {
      return TextState::NO_DATA_FOLDER;
    }
    return TextOfDataFile(file, testMode, root, deadline);
  } catch (const errortype&) {
  } catch (const std::exception&) {
  }
  // A resource of the pack that cannot be had, memory exhausted: nothing
  // can be told.
  return TextState::UNKNOWN;
}

ManualFacts GatherManualFacts(const fs::path& root, bool testMode) {
  try {
    const fs::path package = root / ManualPackagePath();
    const fs::path backup = root / ManualBackupPath();
    const bool packagePresent = platform::KindOf(package) != platform::EntryKind::MISSING;
    const bool backupPresent = platform::KindOf(backup) != platform::EntryKind::MISSING;
    return ManualFromDirectories(packagePresent, packagePresent ? ReadZipDirectory(package) : ZipDirectory{},
                                 backupPresent, backupPresent ? ReadZipDirectory(backup) : ZipDirectory{},
                                 Book(root, testMode));
  } catch (const errortype&) {
  } catch (const std::exception&) {
  }
  ManualFacts unknown;
  unknown.manual = ManualState::UNREADABLE;
  return unknown;
}

GameStatus GatherGameStatus(const fs::path& root, StatusClock::time_point deadline) {
  GameStatus status;
  status.gameFolder = LooksLikeGameFolder(root);
  if (!status.gameFolder) return status;
  bool testMode = false;
  try {
    testMode = IsTestMode(root);
  } catch (const errortype&) {
    // A test folder that cannot be looked at: the pack's own files count.
  }
  status.text = GatherTextState(root, testMode, deadline);
  status.manual = GatherManualFacts(root, testMode);
  return status;
}

StatusGathering::StatusGathering(fs::path root, StatusClock::time_point deadline)
    : thread_([this, root = std::move(root), deadline] { status_ = GatherGameStatus(root, deadline); }) {}

StatusGathering::~StatusGathering() {
  if (thread_.joinable()) thread_.join();
}

GameStatus StatusGathering::Take() {
  if (thread_.joinable()) thread_.join();
  return status_;
}
