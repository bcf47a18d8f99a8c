#include "platform/command.h"

#include <windows.h>

#include <locale.h>

#include <cstdlib>
#include <iostream>

namespace platform {
namespace {

// The code page in which the C runtime's narrow file functions, and so
// cmd.exe's view of our line, read a path.
UINT FileSystemCodePage() {
  if (___lc_codepage_func() == CP_UTF8) return CP_UTF8;
  return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

}  // namespace

// cmd.exe finds the archiver in the current folder by its bare name.
const wchar_t kArchiverFileName[] = L"7za.exe";
const char kExtractCommandFormat[] = "{0} x .\\{1} -o.\\{2} -aoa>nul 2>>{3}";
const char kQuietAddCommandFormat[] = "{0} a .\\{1} .\\{2}\\*>nul 2>>{3}";
const char kAddCommandFormat[] = "{0} a .\\{1} .\\{2}\\* 2>>{3}";

std::string NarrowCommandPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const UINT codePage = FileSystemCodePage();
  const int length = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

void RunCommandLine(const std::string& line) {
  std::wcout.flush();
  (void)std::system(line.c_str());
}

}  // namespace platform
