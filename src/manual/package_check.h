#pragma once
// The install's checks of the archives themselves, read from their ZIP
// records rather than by an archiver run: book.zip before it is unpacked,
// and package.nw after the add.  Each problem found is one English line fit
// for the log; none found is an empty list.

#include <filesystem>
#include <string>
#include <vector>

/// An archive, and how the log names it.
struct NamedArchive {
  std::filesystem::path path;
  std::string shown;
};

/// What stops book.zip from being unpacked: it cannot be read as a ZIP, it
/// holds no entry, or it holds a symbolic link (each named).
std::vector<std::string> BookProblems(const NamedArchive& book);

/// What makes `result` (package.nw after the add) no good: a file of `book`
/// missing from it or held with other bytes, or an entry of `original` (the
/// package before the add) that the book does not replace missing or
/// changed.  Entries of `original` are compared with their bytes there;
/// only the book's entries are inflated.
std::vector<std::string> AddProblems(const NamedArchive& original, const NamedArchive& result,
                                     const NamedArchive& book);
