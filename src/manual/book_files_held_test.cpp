#include "manual/book_files_held.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/test_zip.h"

namespace {

using manual_test::kFolder;
using manual_test::kUtf8Flag;
using manual_test::MakeZip;
using manual_test::TestZipEntry;

ZipDirectory Read(const std::vector<TestZipEntry>& entries) {
  const std::string bytes = MakeZip(entries);
  ZipDirectory directory =
      ReadZipDirectory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(directory.read) << directory.failure;
  return directory;
}

// A package is judged by the book's files alone: the same name (ASCII case
// aside), size and CRC.  The English page of the same name, a page of the
// same length but other bytes, or a folder do not count; a name in a code
// page counts by its size and CRC wherever it stands.
TEST(FindBookFilesTest, JudgesByNameSizeAndCrc) {
  const std::string gbkName = "book/\xCA\xD6\xB2\xE1.html";  // 手册 in GBK, not flagged UTF-8
  const ZipDirectory book = Read({{"book/", "", false, 0, kFolder},
                                  {"book/index.html", "<p>目录</p>"},
                                  {"book/img/a.png", "PNG chinese"},
                                  {gbkName, "<p>手册</p>"}});
  const TestZipEntry english("book/index.html", "<p>Contents</p>");
  const TestZipEntry englishImage("book/img/a.png", "PNG english");
  const TestZipEntry englishGbk(gbkName, "<p>Manual</p>");
  const TestZipEntry otherPage("book/other.html", "<p>other</p>");
  const struct {
    const char* label;
    std::vector<TestZipEntry> package;
    BookFilesHeld expected;
  } cases[] = {
      {"English",
       {{"book/", "", false, 0, kFolder}, english, englishImage, englishGbk, otherPage},
       BookFilesHeld::NONE},
      {"newer English, pages added",
       {english, englishImage, englishGbk, otherPage, {"book/new.html", "new"}},
       BookFilesHeld::NONE},
      {"English without the book's folder", {otherPage}, BookFilesHeld::NONE},
      {"same length, other bytes",
       {{"book/index.html", "<p>目彔</p>"}, englishImage, englishGbk},
       BookFilesHeld::NONE},
      {"installed",
       {otherPage,
        {"book/index.html", "<p>目录</p>"},
        {"book/img/a.png", "PNG chinese"},
        {"book/\xE6\x89\x8B\xE5\x86\x8C.html", "<p>手册</p>", false, kUtf8Flag}},
       BookFilesHeld::ALL},
      {"installed, names in other case",
       {{"Book/Index.HTML", "<p>目录</p>"}, {"BOOK/IMG/A.PNG", "PNG chinese"}, {gbkName, "<p>手册</p>"}},
       BookFilesHeld::ALL},
      {"one page moved elsewhere",
       {{"book/index2.html", "<p>目录</p>"}, {"book/img/a.png", "PNG chinese"}, {gbkName, "<p>手册</p>"}},
       BookFilesHeld::SOME},
      {"partly installed", {english, {"book/img/a.png", "PNG chinese"}, englishGbk}, BookFilesHeld::SOME},
      {"a folder of a page's name",
       {{"book/index.html/", "", false, 0, kFolder}, englishImage},
       BookFilesHeld::NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FindBookFiles(Read(c.package), book), c.expected);
  }
}

// A book with no file at all never calls a package English.
TEST(FindBookFilesTest, BookOfFoldersOnlyIsHeld) {
  const ZipDirectory book = Read({{"book/", "", false, 0, kFolder}});
  EXPECT_EQ(FindBookFiles(Read({{"book/index.html", "x"}}), book), BookFilesHeld::ALL);
}

}  // namespace
