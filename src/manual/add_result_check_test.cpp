#include "manual/add_result_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/embedded_resource.h"
#include "manual/archive_commands.h"
#include "manual/own_entries.h"
#include "manual/test_zip.h"
#include "manual/zip_directory.h"
#include "platform/command.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using manual_test::kFolder;
using manual_test::kUtf8Flag;
using manual_test::MakeZip;
using manual_test::TestZipEntry;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// The three archives of one add, as the test writes them: the English
// package, the book, and the package after the add.
struct Add {
  std::vector<TestZipEntry> original = {
      {"package.json", std::string(300, 'p'), true},
      {"index.html", "<html>index</html>", true},
      {"book/", "", false, 0, kFolder},
      {"book/Intro.html", "the English introduction"},
      {"book/kept.html", std::string(4000, 'k') + "kept", true},
  };
  // The Windows archiver matches names without regard to case: the book's
  // intro.html replaces the original's Intro.html.
  std::vector<TestZipEntry> book = {
      {"book/", "", false, 0, kFolder},
      {"book/intro.html", "the translated introduction"},
      {"book/new.html", std::string(3000, 'n') + "new"},
      {"book/css/", "", false, 0, kFolder},
      {"book/css/a.css", "body {}"},
  };
  // What the archiver writes: the kept entries as they were, then the
  // book's, deflated where the book stored them.
  std::vector<TestZipEntry> result = {
      {"package.json", std::string(300, 'p'), true},
      {"index.html", "<html>index</html>", true},
      {"book/kept.html", std::string(4000, 'k') + "kept", true},
      {"book/", "", false, 0, kFolder},
      {"book/intro.html", "the translated introduction", true},
      {"book/new.html", std::string(3000, 'n') + "new", true},
      {"book/css/", "", false, 0, kFolder},
      {"book/css/a.css", "body {}", true},
  };
  // A change to the result's bytes once written.
  std::function<void(std::string&)> damage = [](std::string&) {};
};

TestZipEntry& Named(std::vector<TestZipEntry>& entries, const std::string& name) {
  return *std::find_if(entries.begin(), entries.end(), [&](const TestZipEntry& e) { return e.name == name; });
}

void Remove(std::vector<TestZipEntry>& entries, const std::string& name) {
  entries.erase(
      std::find_if(entries.begin(), entries.end(), [&](const TestZipEntry& e) { return e.name == name; }));
}

enum class Byte { MIDDLE, LAST };

// Flips a byte of the data of the entry `name` in `archive`.
void FlipDataByte(std::string& archive, const std::string& name, const fs::path& scratch,
                  Byte which = Byte::MIDDLE) {
  WriteFile(scratch, archive);
  const ZipDirectory directory = ReadZipDirectory(scratch);
  for (const ZipDirectoryEntry& entry : directory.entries) {
    const std::uint64_t at = which == Byte::LAST ? entry.compressedSize - 1 : entry.compressedSize / 2;
    if (entry.name == name) archive[entry.dataOffset + at] ^= 0x20;
  }
}

// Sets a field in both headers of the entry `name`, at `localAt` in its
// local header and `centralAt` in its central record, in an archive as
// MakeZip lays it out (no ZIP64, no comment).  The first central name that
// holds `name` is taken: enough for the names changed here.
void SetField(std::string& zip, const std::string& name, std::size_t localAt, std::size_t centralAt,
              std::uint32_t value, int bytes) {
  const auto le32 = [&](std::size_t at) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(zip[at + i]);
    return word;
  };
  const std::size_t central = zip.find(name, le32(zip.size() - 22 + 16)) - 46;
  const std::size_t local = le32(central + 42);
  zip.replace(local + localAt, bytes, manual_test::Le(value, bytes));
  zip.replace(central + centralAt, bytes, manual_test::Le(value, bytes));
}

void SetMethod(std::string& zip, const std::string& name, std::uint16_t method) {
  SetField(zip, name, 8, 10, method, 2);
}

// The entry `name`, written stored, is said to hold `text` deflated: its
// stored bytes are then its deflate stream, whatever the test made them.
void SayDeflated(std::string& zip, const std::string& name, const std::string& text) {
  SetMethod(zip, name, 8);
  SetField(zip, name, 14, 16, manual_test::Crc(text), 4);
  SetField(zip, name, 22, 24, static_cast<std::uint32_t>(text.size()), 4);
}

// `text` as one stored deflate block that is not marked the last: it
// inflates whole, but the stream never ends.
std::string UnendedDeflate(const std::string& text) {
  return std::string(1, '\0') + manual_test::Le(text.size(), 2) + manual_test::Le(~text.size() & 0xFFFF, 2) +
         text;
}

std::vector<std::string> Check(const ScopedTempDir& folder, const Add& add) {
  std::string result = MakeZip(add.result);
  add.damage(result);
  WriteFile(folder.Path() / "package.nw.bak", MakeZip(add.original));
  WriteFile(folder.Path() / "package.nw", result);
  WriteFile(folder.Path() / "book.zip", MakeZip(add.book));
  return CheckAddResult(folder.Path() / "package.nw.bak", folder.Path() / "package.nw",
                        folder.Path() / "book.zip");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// `problems` holds none when `expected` is empty, else one that begins so.
void ExpectOneProblem(const std::vector<std::string>& problems, const std::string& expected) {
  if (expected.empty()) {
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  } else {
    ASSERT_EQ(problems.size(), 1u) << Joined(problems);
    EXPECT_EQ(problems[0].rfind(expected, 0), 0u) << problems[0];
  }
}

TEST(AddResultCheckTest, FindsWhatTheAddGotWrong) {
  ScopedTempDir folder;
  const fs::path scratch = folder.Path() / "scratch.zip";
  const struct {
    const char* what;
    std::function<void(Add&)> change;
    // The one problem expected; none when empty.
    std::string problem;
  } cases[] = {
      {"a good add", [](Add&) {}, ""},
      {"an original entry's data changed",
       [&](Add& add) {
         add.damage = [&](std::string& bytes) { FlipDataByte(bytes, "book/kept.html", scratch); };
       },
       "package.nw holds book/kept.html with other bytes than package.nw.bak does"},
      {"an original entry's last byte changed",
       [&](Add& add) {
         add.damage = [&](std::string& bytes) { FlipDataByte(bytes, "book/kept.html", scratch, Byte::LAST); };
       },
       "package.nw holds book/kept.html with other bytes than package.nw.bak does"},
      {"an original entry with another CRC",
       [](Add& add) { Named(add.result, "index.html").wrongCrc = true; },
       "package.nw lacks index.html as package.nw.bak holds it"},
      // The same bytes read by another method are other data.
      {"an original entry said to be deflated, its stored bytes the same",
       [](Add& add) {
         Named(add.original, "index.html").deflate = false;
         Named(add.result, "index.html").deflate = false;
         add.damage = [](std::string& bytes) { SetMethod(bytes, "index.html", 8); };
       },
       "package.nw lacks index.html as package.nw.bak holds it"},
      {"a book entry in upper case replacing an original one in lower case",
       [](Add& add) {
         add.original.push_back({"book/readme.html", "the English notes"});
         add.book.push_back({"book/README.html", "the translated notes"});
         add.result.push_back({"book/README.html", "the translated notes", true});
       },
       ""},
      {"an original entry lost", [](Add& add) { Remove(add.result, "index.html"); },
       "package.nw lacks index.html as package.nw.bak holds it"},
      {"an original entry recompressed", [](Add& add) { Named(add.result, "index.html").deflate = false; },
       "package.nw lacks index.html as package.nw.bak holds it"},
      {"a book entry lost", [](Add& add) { Remove(add.result, "book/css/a.css"); },
       "package.nw lacks book/css/a.css as book.zip holds it"},
      {"a book entry with another CRC", [](Add& add) { Named(add.result, "book/new.html").wrongCrc = true; },
       "package.nw lacks book/new.html as book.zip holds it"},
      {"a book entry twice, once wrong",
       [](Add& add) {
         add.result.push_back({"book/new.html", "an older copy"});
       },
       "package.nw lacks book/new.html as book.zip holds it"},
      {"a book folder lost", [](Add& add) { Remove(add.result, "book/css/"); },
       "package.nw lacks book/css/ as book.zip holds it"},
      {"a book entry's data damaged, its CRC right",
       [&](Add& add) {
         add.damage = [&](std::string& bytes) { FlipDataByte(bytes, "book/new.html", scratch); };
       },
       "package.nw holds book/new.html, but its data"},
      {"a book entry's deflate stream with bytes behind it",
       [](Add& add) {
         const std::string text = Named(add.book, "book/new.html").data;
         Named(add.result, "book/new.html") = {"book/new.html", manual_test::Deflated(text) + "junk"};
         add.damage = [text](std::string& bytes) { SayDeflated(bytes, "book/new.html", text); };
       },
       "package.nw holds book/new.html, but its data is not one whole deflate stream"},
      {"a book entry's deflate stream that does not end",
       [](Add& add) {
         const std::string text = Named(add.book, "book/new.html").data;
         Named(add.result, "book/new.html") = {"book/new.html", UnendedDeflate(text)};
         add.damage = [text](std::string& bytes) { SayDeflated(bytes, "book/new.html", text); };
       },
       "package.nw holds book/new.html, but its data is not one whole deflate stream"},
      {"a stored book entry's data damaged, its CRC right",
       [&](Add& add) {
         Named(add.result, "book/css/a.css").deflate = false;
         add.damage = [&](std::string& bytes) { FlipDataByte(bytes, "book/css/a.css", scratch); };
       },
       "package.nw holds book/css/a.css, but its data has the CRC"},
      {"a link in the book",
       [](Add& add) {
         add.book.push_back({"book/link", "/etc/passwd", false, 0, 0120777u << 16});
       },
       "book.zip holds book/link as a link"},
      {"a book entry named in a code page, re-encoded by the add",
       [](Add& add) {
         add.book.push_back({"book/\xD6\xD0.html", "chinese"});
         add.result.push_back({"book/\xE4\xB8\xAD.html", "chinese", true, kUtf8Flag});
       },
       ""},
      {"a book entry named in a code page, not added",
       [](Add& add) {
         add.book.push_back({"book/\xD6\xD0.html", "chinese"});
       },
       "package.nw lacks book/\xD6\xD0.html as book.zip holds it"},
      // An unchanged original entry must not stand in for a book file.
      {"a book entry named in a code page, only an original entry alike",
       [](Add& add) {
         add.book.push_back({"book/\xD6\xD0.html", "<html>index</html>"});
       },
       "package.nw lacks book/\xD6\xD0.html as book.zip holds it"},
      {"a book entry named in a code page, only another book file alike",
       [](Add& add) {
         add.book.push_back({"book/\xD6\xD0.css", "body {}"});
       },
       "package.nw lacks book/\xD6\xD0.css as book.zip holds it"},
      {"a result that is no archive",
       [](Add& add) { add.damage = [](std::string& bytes) { bytes.resize(10); }; },
       "package.nw cannot be read as a ZIP archive: no end of central directory record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Add add;
    c.change(add);
    const std::vector<std::string> problems = Check(folder, add);
    ExpectOneProblem(problems, c.problem);
  }
}

// A later install has no copy of the package as it was: the book's entries
// are checked, the others are the archiver test's to judge.
TEST(AddResultCheckTest, WithoutTheOriginalChecksOnlyTheBooksEntries) {
  ScopedTempDir folder;
  const struct {
    const char* what;
    std::function<void(Add&)> change;
    std::string problem;
  } cases[] = {
      {"a good add", [](Add&) {}, ""},
      {"an entry of the game lost", [](Add& add) { Remove(add.result, "index.html"); }, ""},
      {"a book entry lost", [](Add& add) { Remove(add.result, "book/css/a.css"); },
       "package.nw lacks book/css/a.css as book.zip holds it"},
      {"a book entry with another CRC", [](Add& add) { Named(add.result, "book/new.html").wrongCrc = true; },
       "package.nw lacks book/new.html as book.zip holds it"},
      {"a book entry named in a code page, re-encoded by the add",
       [](Add& add) {
         add.book.push_back({"book/\xD6\xD0.html", "chinese"});
         add.result.push_back({"book/\xE4\xB8\xAD.html", "chinese", true, kUtf8Flag});
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Add add;
    c.change(add);
    WriteFile(folder.Path() / "package.nw", MakeZip(add.result));
    WriteFile(folder.Path() / "book.zip", MakeZip(add.book));
    const std::vector<std::string> problems =
        CheckAddResult(fs::path(), folder.Path() / "package.nw", folder.Path() / "book.zip");
    ExpectOneProblem(problems, c.problem);
  }
}

TEST(AddResultCheckTest, NamesTwentyProblemsAndCountsTheRest) {
  ScopedTempDir folder;
  Add add;
  for (int i = 0; i < 25; ++i) add.book.push_back({"book/missing" + std::to_string(i) + ".html", "x"});
  const std::vector<std::string> problems = Check(folder, add);
  ASSERT_EQ(problems.size(), kAddProblemsNamed + 1);
  EXPECT_EQ(problems[0], "package.nw lacks book/missing0.html as book.zip holds it");
  EXPECT_EQ(problems.back(), "... and 5 more");
}

// The real archiver's add of the installer's own book to the sample
// package passes, also to a package with bytes in front of its archive
// (junk, a self-extractor's program), which the archiver keeps; one byte
// changed in a kept entry's data does not pass.
TEST(AddResultCheckTest, PassesTheArchiversOwnAdd) {
  ScopedTempDir folder;
  const fs::path& root = folder.Path();
  for (const ArchiverFile& file : ArchiverFiles()) {
    WriteFile(root / file.path, std::string(EmbeddedResource(file.resource).Bytes()));
    fs::permissions(root / file.path, fs::perms::owner_exec, fs::perm_options::add);
  }
  const std::string english = ReadFile(ORVEL_SOURCE_DIR "/sample-game/TechnicalManual/package.nw");
  WriteFile(root / "book.zip", std::string(EmbeddedResource(MANUAL_ARCHIVE_ID).Bytes()));
  const std::string archiver = platform::NarrowCommandPath(ArchiverPath());
  ASSERT_TRUE(platform::RunCommandLine(MakeExtractCommand(archiver, "book.zip", "temp", "log.txt"), root,
                                       std::chrono::minutes(10))
                  .Succeeded())
      << ReadFile(root / "log.txt");
  std::string stub = "MZ" + std::string(3000, '\x90') + "PK\x01\x02" + std::string(1000, '\0');
  for (const std::string& front : {std::string(), std::string("JUNK"), stub}) {
    SCOPED_TRACE(front.size());
    WriteFile(root / "package.nw.bak", front + english);
    fs::remove(root / "package.nw");
    const std::string add = MakeQuietAddCommand(archiver, "package.nw.bak", "package.nw", "temp", "log.txt");
    ASSERT_TRUE(platform::RunCommandLine(add, root, std::chrono::minutes(10)).Succeeded())
        << add << "\n"
        << ReadFile(root / "log.txt");
    // The archiver only read the package.
    ASSERT_EQ(ReadFile(root / "package.nw.bak"), front + english);
    const std::vector<std::string> good =
        CheckAddResult(root / "package.nw.bak", root / "package.nw", root / "book.zip");
    EXPECT_TRUE(good.empty()) << Joined(good);
  }

  // package.json is the English package's own: the book does not hold it.
  std::string damaged = ReadFile(root / "package.nw");
  FlipDataByte(damaged, "package.json", root / "scratch.zip");
  WriteFile(root / "package.nw", damaged);
  EXPECT_EQ(
      CheckAddResult(root / "package.nw.bak", root / "package.nw", root / "book.zip"),
      std::vector<std::string>{"package.nw holds package.json with other bytes than package.nw.bak does"});
}

}  // namespace
