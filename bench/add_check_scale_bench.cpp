// Times the check of a manual add's result (CheckAddResult) on a made-up
// package of ENTRIES pages, a tenth of which a book replaces.
//
//   add_check_scale_bench FOLDER ENTRIES plain|codepage [REPETITIONS]
//
// With "codepage" every page's name is in a code page (GBK bytes, no UTF-8
// flag), so that the check finds the book's pages in the result by their
// content, as it must after the archiver re-encodes such names.  Writes
// the three archives into FOLDER, then prints "check SECONDS PROBLEMS" once
// per repetition, and each problem found on standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manual/add_result_check.h"
#include "manual/test_zip.h"

namespace fs = std::filesystem;
using manual_test::MakeZip;
using manual_test::TestZipEntry;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Page(std::size_t i, const char* version) {
  return "<p>page " + std::to_string(i) + ", " + version + "</p>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: add_check_scale_bench FOLDER ENTRIES plain|codepage [REPETITIONS]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const bool codePage = std::string(argv[3]) == "codepage";
  const int repetitions = argc > 4 ? std::atoi(argv[4]) : 1;
  // "页面" in GBK, and in UTF-8 as the archiver writes it in the add.
  const std::string stem = codePage ? "book/\xD2\xB3\xC3\xE6" : "book/page";
  const std::string reencoded = codePage ? "book/\xE9\xA1\xB5\xE9\x9D\xA2" : stem;
  const std::uint16_t reencodedFlags = codePage ? manual_test::kUtf8Flag : 0;
  std::vector<TestZipEntry> original;
  std::vector<TestZipEntry> result;
  std::vector<TestZipEntry> book;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = stem + std::to_string(i) + ".html";
    original.emplace_back(name, Page(i, "English"));
    if (i % 10 != 0) {
      result.emplace_back(name, Page(i, "English"));
      continue;
    }
    book.emplace_back(name, Page(i, "Chinese"));
    result.emplace_back(reencoded + std::to_string(i) + ".html", Page(i, "Chinese"), false, reencodedFlags);
  }
  // ZIP64 records at every size, as an archive of more than 65,535 entries
  // needs them, so that both sizes are read alike.
  const manual_test::TestZipOptions zip64(true);
  fs::create_directories(folder);
  Write(folder / "package.nw.bak", MakeZip(original, zip64));
  Write(folder / "package.nw", MakeZip(result, zip64));
  Write(folder / "book.zip", MakeZip(book, zip64));
  for (int i = 0; i < repetitions; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    const std::vector<std::string> problems =
        CheckAddResult(folder / "package.nw.bak", folder / "package.nw", folder / "book.zip");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    std::printf("check %.3f %zu\n", seconds, problems.size());
  }
  return 0;
}
