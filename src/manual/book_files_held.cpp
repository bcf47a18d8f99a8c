/*
 * Compares two ZIP directories already read into memory and unpacks nothing. FindBookFiles passes
 * each file of the book to Holds, which scans the package's entries until one matches, and the two
 * counts decide the answer.
 */
#include "manual/book_files_held.h"

#include <algorithm>
#include <string>

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameAsciiCase(const std::string& one, const std::string& other) {
  // Bytes outside A to Z stay as they are, so letters beyond ASCII must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return one.size() == other.size() && std::equal(one.begin(), one.end(), other.begin(),
                                                  [&](char a, char b) { return lower(a) == lower(b); });
}

bool Holds(const ZipDirectory& package, const ZipDirectoryEntry& file) {
  const bool nameKept = file.utf8 || IsAscii(file.name);
  return std::any_of(package.entries.begin(), package.entries.end(), [&](const ZipDirectoryEntry& entry) {
    return !entry.folder && entry.size == file.size && entry.crc == file.crc &&
           (!nameKept || SameAsciiCase(entry.name, file.name));
  });
}

}  // namespace

BookFilesHeld FindBookFiles(const ZipDirectory& package, const ZipDirectory& book) {
  std::size_t files = 0;
  std::size_t held = 0;
  for (const ZipDirectoryEntry& entry : book.entries) {
    if (entry.folder) continue;
    ++files;
    if (Holds(package, entry)) ++held;
  }
  // Tested before NONE: a book without files gives 0 and 0, which must come out as ALL.
  if (held == files) return BookFilesHeld::ALL;
  return held == 0 ? BookFilesHeld::NONE : BookFilesHeld::SOME;
}
