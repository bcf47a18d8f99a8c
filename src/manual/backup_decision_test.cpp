#include "manual/backup_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manual/test_directory.h"

namespace {

using manual_test::File;
using manual_test::Folder;
using manual_test::Zip;

ZipDirectory Unreadable() {
  ZipDirectory zip;
  zip.failure = "no end of central directory record";
  return zip;
}

// The game's English package as the backup holds it, and the book: two
// pages that the translation changes, one folder that it adds.
const ZipDirectory kEnglish =
    Zip({File("package.json", 1), File("book/index.html", 2), File("book/ships.html", 3),
         File("book/img/hull.png", 4), File("app.js", 5)});
const ZipDirectory kBook = Zip({Folder("book/"), File("book/index.html", 20), File("book/ships.html", 30),
                                Folder("book/css/"), File("book/css/zh.css", 40)});

ZipDirectory With(ZipDirectory zip, const std::vector<ZipDirectoryEntry>& changed) {
  for (const ZipDirectoryEntry& entry : changed) {
    bool replaced = false;
    for (ZipDirectoryEntry& old : zip.entries)
      if (old.name == entry.name) old = entry, replaced = true;
    if (!replaced) zip.entries.push_back(entry);
  }
  return zip;
}

// The named situations of a later install, and what becomes of the backup.
TEST(BackupDecisionTest, EveryTranslationKeepsTheBackupAndEveryGameUpdateRenewsIt) {
  const ZipDirectory ours =
      With(kEnglish, {Folder("book/"), File("book/index.html", 20), File("book/ships.html", 30),
                      Folder("book/css/"), File("book/css/zh.css", 40)});
  // The same names with other bytes: an earlier or later version of this
  // pack.
  const ZipDirectory otherVersion =
      With(kEnglish, {File("book/index.html", 21), File("book/ships.html", 31), File("book/css/zh.css", 41)});
  // Another pack that translates one of the same pages, and names it in
  // another case.
  const ZipDirectory otherPack = With(kEnglish, {File("BOOK/Index.html", 99)});
  const ZipDirectory updateElsewhere = With(kEnglish, {File("app.js", 55)});
  const ZipDirectory updateOfBookPagesOnly = With(kEnglish, {File("book/ships.html", 33, 120)});
  const ZipDirectory updateAddingAFile = With(kEnglish, {File("book/img/new.png", 66)});
  ZipDirectory updateRemovingAFile = kEnglish;
  updateRemovingAFile.entries.pop_back();
  const ZipDirectory ourOverUpdate = With(ours, {File("app.js", 55)});
  // A book that lists no folders still leads to the folders above its
  // files, which the archiver adds with them.
  const ZipDirectory bookWithoutFolders = Zip({File("book/index.html", 20), File("book/css/zh.css", 40)});
  const ZipDirectory otherVersionWithItsFolders =
      With(kEnglish, {File("book/index.html", 21), Folder("book/css/"), File("book/css/zh.css", 41)});

  const struct {
    const char* situation;
    BackupFacts facts;
    BackupPlan plan;
  } cases[] = {
      {"first install", {false, false, false, kEnglish, {}, kBook}, BackupPlan::MAKE},
      {"first install over another pack", {false, false, false, otherPack, {}, kBook}, BackupPlan::MAKE},
      {"the package is the backup", {false, true, false, kEnglish, kEnglish, kBook}, BackupPlan::KEEP},
      {"one file under both names", {false, true, true, ours, ours, kBook}, BackupPlan::KEEP},
      {"our result", {false, true, false, ours, kEnglish, kBook}, BackupPlan::KEEP},
      {"another version of this pack", {false, true, false, otherVersion, kEnglish, kBook}, BackupPlan::KEEP},
      {"another pack's translation", {false, true, false, otherPack, kEnglish, kBook}, BackupPlan::KEEP},
      {"another version of this pack, the book listing no folders",
       {false, true, false, otherVersionWithItsFolders, kEnglish, bookWithoutFolders},
       BackupPlan::KEEP},
      {"a game update of files the book does not name",
       {false, true, false, updateElsewhere, kEnglish, kBook},
       BackupPlan::RENEW},
      {"a game update that adds a file",
       {false, true, false, updateAddingAFile, kEnglish, kBook},
       BackupPlan::RENEW},
      {"a game update that drops a file",
       {false, true, false, updateRemovingAFile, kEnglish, kBook},
       BackupPlan::RENEW},
      {"our result over a game update",
       {false, true, false, ourOverUpdate, kEnglish, kBook},
       BackupPlan::KEEP},
      // Indistinguishable from a translation: an older English backup is
      // better than a translated one.
      {"a game update of the book's pages only",
       {false, true, false, updateOfBookPagesOnly, kEnglish, kBook},
       BackupPlan::KEEP},
      {"shipped English over an older backup",
       {true, true, false, updateElsewhere, kEnglish, kBook},
       BackupPlan::RENEW},
      {"shipped English, backup the same", {true, true, false, kEnglish, kEnglish, kBook}, BackupPlan::KEEP},
      {"shipped English, backup not whole",
       {true, true, false, kEnglish, Unreadable(), kBook},
       BackupPlan::RENEW},
      {"backup not whole",
       {false, true, false, ours, Unreadable(), kBook},
       BackupPlan::REFUSE_BACKUP_NOT_WHOLE},
      // The add refuses it, before anything changes.
      {"package not whole", {false, true, false, Unreadable(), kEnglish, kBook}, BackupPlan::KEEP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    EXPECT_EQ(DecideBackup(c.facts), c.plan);
  }
}

// A book name in a code page is re-encoded by the archiver when it adds:
// the result's entry is still the book's by its size and CRC.
TEST(BackupDecisionTest, CodePageNamesAreTheBooksByTheirBytes) {
  ZipDirectoryEntry codePage = File("book/\xd6\xd0\xce\xc4.html", 70, 7);
  const ZipDirectory book = Zip({codePage});
  const ZipDirectory result = With(kEnglish, {File("book/\xe4\xb8\xad\xe6\x96\x87.html", 70, 7)});
  EXPECT_TRUE(DiffersOnlyAtBookNames(result, kEnglish, book));
  const ZipDirectory other = With(kEnglish, {File("book/\xe4\xb8\xad\xe6\x96\x87.html", 71, 7)});
  EXPECT_FALSE(DiffersOnlyAtBookNames(other, kEnglish, book));
  // Our result over a game update holds it under the new name: still ours,
  // never saved as English.
  EXPECT_EQ(DecideBackup({false, true, false, With(result, {File("app.js", 55)}), kEnglish, book}),
            BackupPlan::KEEP);
  EXPECT_EQ(DecideBackup({false, true, false, With(other, {File("app.js", 55)}), kEnglish, book}),
            BackupPlan::RENEW);
  codePage.utf8 = true;
  EXPECT_FALSE(DiffersOnlyAtBookNames(result, kEnglish, Zip({codePage})));
}

}  // namespace
