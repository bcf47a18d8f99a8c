#include "manual/manual.h"

#include <iostream>
#include <string>
#include <vector>

#include "driver/embedded_resource.h"
#include "driver/errors.h"
#include "driver/test_mode.h"
#include "manual/archive_commands.h"
#include "manual/install_log.h"
#include "platform/command.h"

namespace fs = std::filesystem;

const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";
const wchar_t kManualInstallPrompt[] =
    L"远征手册文件MD5校验失败，这可能是由于游戏版本不同，或是已经安装了汉化包引起的。"
    L"强行安装可能破环游戏文件，是否继续安装？（Y/N）:";
const wchar_t kManualRestorePrompt[] =
    L"远征手册英文备份文件MD5校验失败，这可能是由于游戏版本不同，或是备份文件损坏造成的。"
    L"强行卸载汉化可能破环游戏文件，是否继续卸载？（Y/N）:";

fs::path ManualFolderPath() { return L"TechnicalManual"; }
fs::path ManualPackagePath() { return ManualFolderPath() / L"package.nw"; }
fs::path ManualBackupPath() { return ManualFolderPath() / L"package.nw.bak"; }
fs::path ArchiverPath() { return platform::kArchiverFileName; }
fs::path BookArchivePath() { return L"book.zip"; }
fs::path TempFolderPath() { return L"temp"; }

namespace {

fs::path TestBookArchivePath() { return fs::path(L"orveltest") / L"book.zip"; }

// Removes `path` and everything below it; absence is no error, and any
// entry that cannot be removed raises a file-system error.  Not
// std::filesystem::remove_all: on Windows it tries a folder again whenever
// the folder is still not empty after its entries were deleted (as when a
// deletion is only pending), and never returns.
void RemoveTree(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::exists(status)) return;
  if (fs::is_directory(status)) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) RemoveTree(entry);
  }
  fs::remove(path);
}

// The archiver, the translated files and their unpacked copy live only for
// one install.  Any file-system error removing them is code 6.
void RemoveScratchFiles(bool withLog) {
  try {
    fs::remove(ArchiverPath());
    fs::remove(BookArchivePath());
    if (withLog) fs::remove(LogFilePath());
    RemoveTree(TempFolderPath());
  } catch (const fs::filesystem_error&) {
    throw errortype{FileDeleteFailed};
  }
}

// Writes out the archiver and the translated files.  Without the archiver
// the translated files are not written at all.
void ReleaseScratchFiles() {
  bool released = WriteResourceToFile(kArchiverId, ArchiverPath());
  if (IsTestMode()) {
    // Not turned into an installer error: the driver reports it.
    fs::copy_file(TestBookArchivePath(), BookArchivePath(), fs::copy_options::overwrite_existing);
  } else if (released) {
    released = WriteResourceToFile(kManualArchiveId, BookArchivePath());
  }
  if (!released) throw errortype{FileReleaseFailed};
}

// Only the first install makes a backup: a later one must not replace the
// English file with an already translated one.
void BackUpEnglishPackage() {
  try {
    fs::copy_file(ManualPackagePath(), ManualBackupPath(), fs::copy_options::none);
  } catch (const fs::filesystem_error&) {
    std::wcout << L"备份文件失败，可能是之前已经有过备份，跳过该步骤。\n";
  }
}

std::string Narrow(const fs::path& path) { return platform::NarrowCommandPath(path); }

}  // namespace

void InstallManual() {
  RemoveScratchFiles(true);
  std::wcout << L"开始安装汉化。这可能需要较长的时间，请坐和放宽^_^\n";
  std::wcout << L"正在释放汉化所需临时文件...\n";
  ReleaseScratchFiles();

  const std::string archiver = Narrow(ArchiverPath());
  const std::string folder = Narrow(TempFolderPath());
  const std::string log = Narrow(LogFilePath());
  std::wcout << L"正在解压中文汉化数据...\n";
  platform::RunCommandLine(MakeExtractCommand(archiver, Narrow(BookArchivePath()), folder, log));

  std::wcout << L"正在备份英文文件...\n";
  BackUpEnglishPackage();

  std::wcout << L"正在安装汉化文件...\n";
  const std::string package = Narrow(ManualPackagePath());
  platform::RunCommandLine(IsTestMode() ? MakeAddCommand(archiver, package, folder, log)
                                        : MakeQuietAddCommand(archiver, package, folder, log));

  std::wcout << L"正在清理临时文件...\n";
  RemoveScratchFiles(false);
  CheckInstallLog();
}

void RestoreManual() {
  try {
    fs::remove(LogFilePath());
    fs::remove(ManualPackagePath());
  } catch (const fs::filesystem_error&) {
    throw errortype{FileDeleteFailed};
  }
  try {
    fs::rename(ManualBackupPath(), ManualPackagePath());
  } catch (const fs::filesystem_error&) {
    throw errortype{RenameFailed};
  }
}
