// orvel-packcheck, the pack checker: checks a pack's resources before they
// are built into the installer, or a table before it is tried in the test
// folder.
//
//   orvel-packcheck FOLDER   every resource file of a resource folder
//   orvel-packcheck FILE     one Chinese text table (such as
//                            orveltest/English.csv), or a book archive
//                            when the name ends in .zip
//
// Prints one "file:line: problem" (or "file: problem") per problem and exits
// with 1 when there is any, with 2 when a file cannot be read.  When it finds
// nothing wrong it says so in one line, naming what it checked, and exits
// with 0.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/resource_problem.h"
#include "gametext/table_check.h"
#include "packcheck/pack_files.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes; empty when it cannot be opened or read.
std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), (std::istreambuf_iterator<char>()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

/// 0 when the file is fine, 1 when it has problems, 2 when it cannot be read.
int CheckFile(const fs::path& path, std::vector<ResourceProblem> (*check)(const std::string&)) {
  const std::optional<std::string> bytes = ReadWhole(path);
  if (!bytes) {
    std::printf("%s: cannot be read\n", path.generic_string().c_str());
    return 2;
  }
  const std::vector<ResourceProblem> problems = check(*bytes);
  std::fputs(FormatProblems(path.generic_string(), problems).c_str(), stdout);
  return problems.empty() ? 0 : 1;
}

std::vector<ResourceProblem> CheckChineseTable(const std::string& bytes) {
  return CheckTextTable(bytes, TextTableKind::CHINESE);
}

/// As CheckFile, for every file that `path` names; `checked` counts them.
int CheckArgument(const fs::path& path, std::size_t& checked) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    ++checked;
    return CheckFile(path, path.extension() == ".zip" ? CheckBookArchive : CheckChineseTable);
  }
  int worst = 0;
  for (const PackFile& file : PackFiles()) {
    ++checked;
    const int result = CheckFile(path / file.name, file.check);
    if (result > worst) worst = result;
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RESOURCE_FOLDER | TABLE.csv | BOOK.zip ...\n", argv[0]);
    return 2;
  }
  int worst = 0;
  std::size_t checked = 0;
  std::string named;
  for (int i = 1; i < argc; ++i) {
    const int result = CheckArgument(argv[i], checked);
    if (result > worst) worst = result;
    named += (i > 1 ? ", " : "") + fs::path(argv[i]).generic_string();
  }
  // Silence would look the same as a checker that never ran.
  if (worst == 0)
    std::printf("%s: no problems found in %zu %s\n", named.c_str(), checked, checked == 1 ? "file" : "files");
  return worst;
}
