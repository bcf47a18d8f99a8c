#!/usr/bin/python3
"""Plants faults in the safety rules, one at a time, and sees which test fails.

A test that guards a safety rule is trusted once it has been seen to fail.
Each plant below breaks one rule by a small change to the product code
(a comparison dropped, a bound moved by one, a check that lets a dangerous
entry through).  For each plant this script applies the change, builds,
runs the tests named for it and records whether anything failed, then puts
the code back.  A plant that nothing catches is a hole in the tests: add a
case that fails with the plant in, and run the plant again to see it.

It works in a copy of the checkout, build/plant-faults/tree: the tracked
files and the untracked ones that git does not ignore, so that a test not
yet committed counts.  The checkout itself is never changed.  The copy is
brought up to date at each start (only changed files are written, so that
the build stays incremental), and builds into its own build/<flavour>.

    tools/plant_faults.py                  every plant
    tools/plant_faults.py -k md5 -k ctrl   plants whose name holds md5 or ctrl
    tools/plant_faults.py --list           the plants and the rule each breaks
    tools/plant_faults.py --flavour asan   the unit tests under the sanitizers
                                           (slower; the default is the plain
                                           optimised native build)
    tools/plant_faults.py --wine           also the plants that only the
                                           Windows unit run can catch
    tools/plant_faults.py --scratch build/plant-faults-2 -k command
                                           in a copy of its own, so that two
                                           runs of disjoint plants go side
                                           by side

What each plant runs:
    unit         the native unit test binary, whole (the default)
    e2e:FILTER   the native end-to-end scenarios that FILTER selects
                 (pytest tests/e2e -k FILTER --flavour native)
    wine-unit    the Windows unit test binary under Wine (tools/wine-env.sh
                 chooses the build); run only with --wine
The unmodified tree runs every command once first: a test that fails
without a plant would pass for a catch.

A plant whose text no longer appears exactly once in its file is reported as
"does not apply": the code moved, and the plant must follow it.  A plant that
does not compile is reported as such; the compiler is no test.  Logs of every
build and run are kept in build/plant-faults/logs.

A tool to run by hand (about a minute per plant on two cores), not part of
the test run.  Exits with 0 when every plant that ran was caught, 1 when one
was missed or did not apply, 2 when the unmodified tree fails.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCRATCH = ROOT / "build" / "plant-faults"
TREE = SCRATCH / "tree"
LOGS = SCRATCH / "logs"


@dataclass
class Plant:
    name: str
    file: str
    old: str
    new: str
    rule: str
    runs: tuple = ("unit",)
    note: str = ""
    # Further (old, new) pairs in the same file, planted together with the
    # first: for a rule that two checks hold, each enough alone.
    more: tuple = ()

    def changes(self):
        return ((self.old, self.new),) + tuple(self.more)


# Who owns what: the add's check (src/manual/add_result_check.cpp), MD5 and
# the integrity check (src/integrity), the tester's table check
# (src/gametext/table_check.cpp), the owner table (src/manual/own_entries.cpp),
# the journal and the repair (src/manual/journal.cpp, src/manual/repair.cpp),
# the backup's decision (src/manual/backup_decision.cpp), the install's
# sequence and its renames (src/manual/manual.cpp, src/manual/placing.cpp),
# the add's line (src/manual/archive_commands.cpp), the native command
# runner (src/platform/command_posix.cpp), the ZIP reader.
PLANTS = [
    # ---- The add's check: what a verified add is -------------------------
    Plant("add-bytes-after-deflate-stream", "src/manual/add_result_check.cpp",
          "status != Z_STREAM_END || consumed != entry.compressedSize", "status != Z_STREAM_END",
          "a book file's data in the package is one whole deflate stream, with nothing behind it"),
    Plant("add-deflate-stream-end-not-required", "src/manual/add_result_check.cpp",
          "status != Z_STREAM_END || consumed", "consumed",
          "a book file's deflate stream must end: a cut-off stream is no whole file"),
    Plant("add-kept-bytes-not-compared", "src/manual/add_result_check.cpp",
          "} else if (!*equal) {", "} else if (false) {",
          "every entry of the English package the book does not replace keeps its bytes"),
    Plant("add-kept-last-byte-not-compared", "src/manual/add_result_check.cpp",
          "std::memcmp(a, b, part) != 0", "std::memcmp(a, b, part - 1) != 0",
          "a kept entry is compared to its last byte"),
    Plant("add-kept-crc-not-compared", "src/manual/add_result_check.cpp",
          "return !check.kept[i] && is.crc == was.crc && is.size == was.size &&",
          "return !check.kept[i] && is.size == was.size &&",
          "a kept entry keeps its CRC"),
    Plant("add-kept-method-not-compared", "src/manual/add_result_check.cpp",
          "is.compressedSize == was.compressedSize && is.method == was.method;",
          "is.compressedSize == was.compressedSize;",
          "a kept entry keeps its compression method: the same bytes read by another method are other data"),
    Plant("add-replaced-names-match-case", "src/manual/add_result_check.cpp",
          "replaced.insert(AsciiLower(entry.name));", "replaced.insert(entry.name);",
          "a book file replaces the English entry of its name in any ASCII case, as the Windows archiver does"),
    Plant("add-book-crc-not-compared", "src/manual/add_result_check.cpp",
          "(have.size != wanted.size || have.crc != wanted.crc)", "(have.size != wanted.size)",
          "every book file is in the package with its CRC"),
    Plant("add-book-duplicate-not-checked", "src/manual/add_result_check.cpp",
          "      return {};\n  }\n  return named->second;", "      continue;\n  }\n  return named->second;",
          "every package entry of a book file's name holds it, since a reader may take any of them"),
    Plant("add-book-data-crc-not-compared", "src/manual/add_result_check.cpp",
          "if (unpacked.crc != entry.crc)", "if (false)",
          "a book file's data in the package unpacks to its CRC"),
    # Not planted: the unpacked size compared with the entry's.  It guards
    # behind the CRC, and dropping it would show only with data of another
    # length and the same CRC, a forged collision.
    Plant("add-book-link-accepted", "src/manual/add_result_check.cpp",
          "  if (wanted.link) {", "  if (false) {",
          "a link in book.zip is refused"),
    Plant("add-code-page-takes-kept-entry", "src/manual/add_result_check.cpp",
          "if (!check.kept[i] && !taken[i]) return {i};", "if (!taken[i]) return {i};",
          "an English entry kept unchanged never stands in for a book file named in a code page"),
    Plant("add-code-page-takes-taken-entry", "src/manual/add_result_check.cpp",
          "if (!check.kept[i] && !taken[i]) return {i};", "if (!check.kept[i]) return {i};",
          "a book file named in a code page never takes another book file's entry"),
    Plant("add-unreadable-archive-ignored", "src/manual/add_result_check.cpp",
          "    if (!directory.read && !path.empty())\n", "    if (false)\n",
          "an archive whose directory cannot be read is a problem"),
    # ---- MD5: what the English package's digest is ------------------------
    Plant("md5-bit-count-loses-carry", "src/integrity/md5.h",
          "std::uint64_t count;", "std::uint32_t count;",
          "the length that ends the padding counts bits in 64 bits (512 MiB have 2^32 bits)"),
    Plant("md5-bit-count-high-word-dropped", "src/integrity/md5.cpp",
          "StoreLittleEndian(static_cast<std::uint32_t>(bitCount >> 32), bits + 4);",
          "StoreLittleEndian(0, bits + 4);",
          "the length that ends the padding keeps its high word"),
    Plant("md5-length-in-bytes", "src/integrity/md5.cpp",
          "const std::uint64_t bitCount = count << 3;", "const std::uint64_t bitCount = count;",
          "the length that ends the padding is in bits"),
    Plant("md5-padding-bound-off-by-one", "src/integrity/md5.cpp",
          "index < 56 ? 56 - index : 120 - index", "index <= 56 ? 56 - index : 120 - index",
          "from 56 bytes in the last block on, the padding takes a block of its own"),
    # ---- The integrity check: when the package counts as the English one --
    Plant("integrity-digest-not-compared", "src/integrity/integrity_check.cpp",
          "if (FileDigest(game.At(path)) == expectedDigest) return true;",
          "if (FileDigest(game.At(path)).size() == expectedDigest.size()) return true;",
          "only the English package's digest makes it the English package"),
    Plant("integrity-going-on-counts-as-match", "src/integrity/integrity_check.cpp",
          "  if (!AskToProceed(*game.console)) throw exittype{};\n  return false;",
          "  if (!AskToProceed(*game.console)) throw exittype{};\n  return true;",
          "a player who goes on past a wrong digest does not make the package the English one "
          "(the install then tests it before its backup)"),
    Plant("integrity-test-mode-counts-as-match", "src/integrity/integrity_check.cpp",
          "if (game.testMode) return false;", "if (game.testMode) return true;",
          "in test mode nothing is checked, so nothing counts as the English package"),
    Plant("integrity-no-answer-is-yes", "src/integrity/integrity_check.cpp",
          "if (!answer) return false;", "if (!answer) return true;",
          "nobody left to answer is a refusal"),
    Plant("integrity-read-failure-is-end", "src/integrity/integrity_check.cpp",
          "    if (stream.bad()) RaiseAccessFailed(path);\n", "",
          "a failed read never passes for the file's end (the digest of part of a file is not the file's)"),
    Plant("integrity-unopened-file-read", "src/integrity/integrity_check.cpp",
          "  if (!stream) RaiseAccessFailed(path);\n", "",
          "a file that cannot be opened has no digest"),
    Plant("integrity-short-read-digested-whole", "src/integrity/integrity_check.cpp",
          "md5.update(block.get(), got);", "md5.update(block.get(), static_cast<std::uint32_t>(kReadBlock));",
          "only the bytes read go into the digest"),
    # ---- The tester's table check: what may go into the game --------------
    Plant("table-ctrl-z-allowed", "src/gametext/table_check.cpp",
          "    if (kind_ == TextTableKind::TEST) CheckEndOfFileByte(number, line);\n", "",
          "a Ctrl-Z in a tester's table is refused (the Windows reading ends the file there)"),
    Plant("table-ctrl-z-at-line-start-allowed", "src/gametext/table_check.cpp",
          "line.find(kEndOfFileByte);", "line.find(kEndOfFileByte, 1);",
          "a Ctrl-Z is refused wherever it stands in the line"),
    Plant("table-marker-word-at-line-start-allowed", "src/gametext/table_check.cpp",
          "line.find(kSegmentKeys[1]) != std::string::npos", "line.find(kSegmentKeys[1], 1) != std::string::npos",
          "the word that ends the table in the game file is refused wherever it stands"),
    Plant("table-marker-word-allowed-in-tester-table", "src/gametext/table_check.cpp",
          "    if (line.find(kSegmentKeys[1]) != std::string::npos) {",
          "    if (kind_ != TextTableKind::TEST && line.find(kSegmentKeys[1]) != std::string::npos) {",
          "a tester's table may not hold the word that ends the table in the game file"),
    Plant("table-utf8-not-checked-in-tester-table", "src/gametext/table_check.cpp",
          "if (bad != std::string::npos) {", "if (bad != std::string::npos && kind_ != TextTableKind::TEST) {",
          "a tester's table is UTF-8"),
    Plant("table-last-unended-line-not-checked", "src/gametext/table_check.cpp",
          "      CheckRecord(number, line);\n      if (!ended) break;",
          "      if (!ended) break;\n      CheckRecord(number, line);",
          "the last line of a tester's table is checked though it has no line end"),
    Plant("table-fewer-fields-allowed", "src/gametext/table_check.cpp",
          "} else if (count != kFieldCount) {", "} else if (count > kFieldCount) {",
          "every record has six fields, no fewer"),
    Plant("table-more-fields-allowed", "src/gametext/table_check.cpp",
          "} else if (count != kFieldCount) {", "} else if (count < kFieldCount) {",
          "every record has six fields, no more"),
    Plant("table-header-not-checked", "src/gametext/table_check.cpp",
          "      if (line != kTextTableHeader) Report", "      if (false) Report",
          "the table starts with the header"),
    Plant("table-read-error-ignored", "src/gametext/table_check.cpp",
          "    if (in_.bad()) {", "    if (false) {",
          "a table that cannot be read to its end is refused, not judged by its first part"),
    Plant("table-empty-table-allowed", "src/gametext/table_check.cpp",
          "    } else if (number == 0) {", "    } else if (false) {",
          "an empty table is refused"),
    # Only a Windows reading in text mode stops at a Ctrl-Z: the check would
    # see the part before it, and pass a table cut short.
    Plant("table-opened-in-text-mode", "src/gametext/game_text.cpp",
          "std::ifstream in(path, std::ios::binary);\n  const std::vector<ResourceProblem> problems = CheckTextTable(",
          "std::ifstream in(path);\n  const std::vector<ResourceProblem> problems = CheckTextTable(",
          "the tester's table is checked as read in binary, the same on every platform",
          runs=("wine-unit",), note="only the Windows reading in text mode differs"),
    # ---- The owner table: which entries are ours, and when they go --------
    Plant("repair-test-mode-not-asked", "src/driver/driver.cpp",
          "    game.testMode = IsTestMode(game.root);\n"
          "    // An install that was killed left the manual half changed: whatever the\n"
          "    // player chooses now, the manual is whole first, as far as it can be\n"
          "    // made so; what could not be done is said, and the menu follows.\n"
          "    const bool repairSpoke = FinishInterruptedInstall(game);\n",
          "    const bool repairSpoke = FinishInterruptedInstall(game);\n"
          "    game.testMode = IsTestMode(game.root);\n",
          "test mode is decided before the repair, so that a copy of a tester's book.zip is known as ours "
          "and removed",
          runs=("e2e:testers_book_copy",), note="only the driver's order: no unit sees it"),
    Plant("own-book-test-mode-ignored", "src/manual/own_entries.cpp",
          "  if (!game.testMode) return false;\n", "  return false;\n",
          "in test mode a copy of the tester's book.zip is ours"),
    Plant("own-testers-own-book-is-a-copy", "src/manual/own_entries.cpp",
          "  if (game.testMode && fs::equivalent(game.At(TestBookArchivePath()), game.At(BookArchivePath()), same))\n"
          "    return false;\n", "",
          "the tester's own book.zip, reached under book.zip by a second name, is no copy of ours"),
    Plant("own-earlier-temp-removed-whole", "src/manual/own_entries.cpp",
          "  if (!afterOwnWrites && row.mark == OwnMark::MARKED_FOLDER)",
          "  if (afterOwnWrites && row.mark == OwnMark::MARKED_FOLDER)",
          "an earlier run's temp loses only what its marker lists: a player's file in a leftover temp "
          "with our marker stays"),
    Plant("own-copy-removed-without-package", "src/manual/own_entries.cpp",
          "  if (row.guard == OwnGuard::PACKAGE_PRESENT && !facts.packagePresent) return Removal::NONE;\n", "",
          "package.nw.new and package.nw.bak.part are never removed while package.nw is missing "
          "(either may be the only whole package)"),
    Plant("own-repair-removes-what-is-not-ours", "src/manual/own_entries.cpp",
          "    if (!facts.ours) return Removal::KEEP_NOT_OURS;\n", "",
          "the repair removes only what it can tell as ours, and says what it keeps"),
    Plant("own-repair-speaks-of-missing-entries", "src/manual/own_entries.cpp",
          "    if (!facts.exists) return Removal::NONE;\n", "",
          "a repair has nothing to say of a name that holds nothing"),
    Plant("own-one-entry-only-at-its-moments", "src/manual/own_entries.cpp",
          "  if ((row.removedAt & moment) == 0 && moment != ONE_ENTRY) return Removal::NONE;",
          "  if ((row.removedAt & moment) == 0) return Removal::NONE;",
          "an entry removed by its name goes whatever its row's moments (the log before a restore, "
          "the journal's part before it is written)"),
    Plant("own-scratch-left-after-success", "src/manual/own_entries.cpp",
          "constexpr unsigned kScratchMoments = AT_INSTALL_START | AFTER_FAILURE | AFTER_SUCCESS | AT_REPAIR;",
          "constexpr unsigned kScratchMoments = AT_INSTALL_START | AFTER_FAILURE | AT_REPAIR;",
          "a successful install removes its scratch files"),
    Plant("own-restore-refuses-nothing", "src/manual/own_entries.cpp",
          "    if ((row.refusedBy & user) != 0) RefuseIfNotOurs(game, row);",
          "    if ((row.refusedBy & user & INSTALL) != 0) RefuseIfNotOurs(game, row);",
          "the restore refuses a name of the installer's that holds a player's entry"),
    Plant("own-longer-file-is-ours", "src/manual/own_entries.cpp",
          "  if (error || length > size) return false;", "  if (error || length > size + 1) return false;",
          "a file is ours only when its bytes are a whole or cut-short write of ours, nothing more"),
    Plant("own-temp-without-marker-is-ours", "src/manual/own_entries.cpp",
          "  return KindOf(folder) == EntryKind::FOLDER &&\n"
          "         KindOf(folder / ScratchMarkerPath().filename()) == EntryKind::FILE;",
          "  return KindOf(folder) == EntryKind::FOLDER;",
          "temp is ours only with the marker inside"),
    # Not planted: the ".." check of a name in temp's marker alone.  Every
    # removal below temp goes by its way down from the game folder, which
    # refuses a ".." of its own (the plant below), so that dropping either
    # check alone changes nothing.
    Plant("disk-way-down-leads-up", "src/platform/files.cpp",
          "    if (name == \".\" || name == \"..\") return {};", "    if (name == \".\") return {};",
          "a removal by its way down from a folder never climbs out of it"),
    # ---- The journal: what a killed install left to finish -----------------
    Plant("journal-placing-not-flushed", "src/manual/journal.cpp",
          "  return step == JournalStep::PLACING || step == JournalStep::PLACING_WITH_BACKUP;",
          "  return false;",
          "the placing steps are on the disk before the first rename: a crash must not lose the fact "
          "that a rename is under way"),
    Plant("journal-flush-inverted", "src/manual/journal.cpp",
          "  return step == JournalStep::PLACING || step == JournalStep::PLACING_WITH_BACKUP;",
          "  return step != JournalStep::PLACING && step != JournalStep::PLACING_WITH_BACKUP;",
          "the placing steps are the ones flushed, not the scratch step"),
    Plant("journal-flush-failure-ignored", "src/manual/journal.cpp",
          "    if (Flushed(step)) game.disk->FlushToDisk(part);",
          "    if (Flushed(step)) try { game.disk->FlushToDisk(part); } catch (...) {}",
          "a placing step that cannot be flushed stops the install before the first rename"),
    Plant("journal-prefix-accepted", "src/manual/journal.cpp",
          "    if (text == JournalText(step)) return step;",
          "    if (text.compare(0, JournalText(step).size(), JournalText(step)) == 0) return step;",
          "only one of the three texts, exactly, is a journal of ours"),
    # Dropping the size check alone changes nothing that can be seen: the
    # read stops one byte past the bound all the same.  Both go here.
    Plant("journal-read-whole", "src/manual/journal.cpp",
          "  if (!error && size > kJournalBound) return {JournalStep::NOT_OURS, {}};\n"
          "  errno = 0;\n"
          "  std::ifstream file(path, std::ios::binary);\n"
          "  std::string text(kJournalBound + 1, '\\0');\n",
          "  errno = 0;\n"
          "  std::ifstream file(path, std::ios::binary);\n"
          "  std::string text(error ? 0 : static_cast<std::size_t>(size) + 1, '\\0');\n",
          "a file under the journal's name is never read whole",
          runs=("unit", "e2e:journal_of_a_gibibyte"),
          note="only the program in a bounded address space shows it"),
    Plant("repair-placing-always-with-backup", "src/manual/repair.cpp",
          "journal.step == JournalStep::PLACING_WITH_BACKUP", "true",
          "a journal that keeps the backup is finished keeping it: the repair never makes the package "
          "the backup unasked"),
    Plant("repair-goes-on-after-a-failed-placing", "src/manual/repair.cpp",
          "game, journal.step == JournalStep::PLACING_WITH_BACKUP)) return;",
          "game, journal.step == JournalStep::PLACING_WITH_BACKUP)) {}",
          "a placing that the repair cannot finish keeps its journal and everything it would finish"),
    Plant("repair-follows-a-journal-not-ours", "src/manual/repair.cpp",
          "      SetJournalAside(game);\n      return;", "      SetJournalAside(game);\n      break;",
          "a journal not ours is set aside and nothing is removed on its word"),
    # ---- The decision: which English package the backup keeps -------------
    Plant("backup-renewed-where-kept", "src/manual/backup_decision.cpp",
          "DiffersOnlyAtBookNames(facts.package, facts.backup, facts.book) ? BackupPlan::KEEP\n"
          "                                                                         : BackupPlan::RENEW;",
          "DiffersOnlyAtBookNames(facts.package, facts.backup, facts.book) ? BackupPlan::RENEW\n"
          "                                                                         : BackupPlan::KEEP;",
          "a package that differs from the backup only at the book's names is a translation, and the "
          "backup stays"),
    Plant("backup-our-result-taken-for-english", "src/manual/backup_decision.cpp",
          "  if (HoldsAFileOfTheBook(facts.package, facts.book)) return BackupPlan::KEEP;\n", "",
          "a package that holds a file of this very book is our result, never saved as English"),
    Plant("backup-names-match-case", "src/manual/backup_decision.cpp",
          "    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');",
          "    if (false) c = static_cast<char>(c - 'A' + 'a');",
          "names are compared ASCII case aside, as the Windows archiver matches them"),
    Plant("backup-parent-folders-not-book-names", "src/manual/backup_decision.cpp",
          "      key.resize(slash);", "      break;",
          "every folder above a book file is a name the book leads to, also when the book lists no "
          "folder entries"),
    Plant("backup-code-page-names-not-matched", "src/manual/backup_decision.cpp",
          "(packageSide && codePageFiles.count(*packageSide) != 0)", "false",
          "a book file named in a code page is the book's in the package by its size and CRC"),
    Plant("backup-code-page-book-file-not-held", "src/manual/backup_decision.cpp",
          "                 : contents.count(ContentOf(entry)))", "                 : false)",
          "a package holding a book file named in a code page, under any name, is our result"),
    Plant("backup-not-whole-not-refused", "src/manual/backup_decision.cpp",
          "  if (!facts.backup.read) return BackupPlan::REFUSE_BACKUP_NOT_WHOLE;\n", "",
          "a backup that cannot be read stops the install unless package.nw is known to be English"),
    Plant("backup-shipped-english-always-renews", "src/manual/backup_decision.cpp",
          "return sameAsBackup ? BackupPlan::KEEP : BackupPlan::RENEW;", "return BackupPlan::RENEW;",
          "the shipped English package replaces the backup only where the backup holds something else"),
    Plant("manual-kept-backup-replaced", "src/manual/manual.cpp",
          "      if (facts.backupPresent) game.console->Write(kBackupSkipped);\n      return false;",
          "      if (facts.backupPresent) game.console->Write(kBackupSkipped);\n      return true;",
          "a backup the plan keeps is not replaced by package.nw"),
    Plant("manual-backup-not-whole-goes-on", "src/manual/manual.cpp",
          "    case BackupPlan::REFUSE_BACKUP_NOT_WHOLE:\n      break;",
          "    case BackupPlan::REFUSE_BACKUP_NOT_WHOLE:\n      return false;",
          "a backup that cannot be read stops the install before anything changes"),
    # ---- The sequence and the renames: package.nw whole at every moment ----
    Plant("manual-journal-before-the-check", "src/manual/manual.cpp",
          "  AddBookToNewPackage(game);\n"
          "  WriteJournal(game, withBackup ? JournalStep::PLACING_WITH_BACKUP : JournalStep::PLACING);\n",
          "  WriteJournal(game, withBackup ? JournalStep::PLACING_WITH_BACKUP : JournalStep::PLACING);\n"
          "  AddBookToNewPackage(game);\n",
          "the journal says a placing only once the result is verified: a run killed in the add leaves "
          "a result that the next run must not place"),
    Plant("manual-journal-backup-fact-inverted", "src/manual/manual.cpp",
          "withBackup ? JournalStep::PLACING_WITH_BACKUP : JournalStep::PLACING",
          "withBackup ? JournalStep::PLACING : JournalStep::PLACING_WITH_BACKUP",
          "the journal says whether package.nw becomes the backup, so that the next run finishes the "
          "placing that was begun"),
    Plant("manual-result-check-ignored", "src/manual/manual.cpp",
          "  if (!problems.empty())\n    throw errortype{InstallFailedUnchanged",
          "  if (false)\n    throw errortype{InstallFailedUnchanged",
          "a result that the check finds fault with never takes package.nw's name"),
    Plant("manual-undo-failure-cleaned-up", "src/manual/manual.cpp",
          "    if (failure.code != UndoFailed) CleanUpAfterFailure(game);", "    CleanUpAfterFailure(game);",
          "a placing that could not give package.nw its name back keeps its journal for the next run"),
    Plant("placing-second-name-not-renamed", "src/manual/placing.cpp",
          "  if (facts.part) return {PlacingStep::PART_TO_BACKUP, PlacingStep::NEW_TO_PACKAGE};",
          "  if (facts.part) return {PlacingStep::NEW_TO_PACKAGE};",
          "a package under its second name becomes the backup before the result takes its name"),
    Plant("placing-backup-is-package-ignored", "src/manual/placing.cpp",
          "  if (facts.package && !facts.backupIsPackage)", "  if (facts.package)",
          "a package that is the backup already by its second name takes no step twice"),
    Plant("placing-no-rename-without-second-names", "src/manual/placing.cpp",
          "    game.disk->RenameOver(game.At(ManualPackagePath()), game.At(ManualBackupPartPath()));",
          "    throw;",
          "on a drive without second names the package is renamed on its way to the backup"),
    Plant("placing-name-not-given-back", "src/manual/placing.cpp",
          "  if (IsFile(game, ManualPackagePath())) return;\n  const fs::path from",
          "  return;\n  const fs::path from",
          "after a failed rename package.nw gets its name back where it was moved"),
    Plant("placing-name-back-from-the-backup", "src/manual/placing.cpp",
          "IsFile(game, ManualBackupPartPath()) ? ManualBackupPartPath() : ManualBackupPath()",
          "ManualBackupPath()",
          "package.nw gets its name back from where it went: its second name first"),
    Plant("placing-undo-failure-hidden", "src/manual/placing.cpp",
          "  OrRaise(UndoFailed, [&] { game.disk->RenameOver(game.At(from), game.At(ManualPackagePath())); });",
          "  try {\n    game.disk->RenameOver(game.At(from), game.At(ManualPackagePath()));\n"
          "  } catch (const fs::filesystem_error&) {\n  }",
          "a package that cannot get its name back is said as such, so that the journal stays"),
    Plant("placing-error-codes-swapped", "src/manual/placing.cpp",
          "step == PlacingStep::NEW_TO_PACKAGE ? InstallFailedUnchanged : BackupFailed",
          "step == PlacingStep::NEW_TO_PACKAGE ? BackupFailed : InstallFailedUnchanged",
          "a failed backup is said as a failed backup, a result that cannot take its name as an "
          "install that changed nothing"),
    # ---- The add's line: the package only read ------------------------------
    Plant("add-changes-the-package-in-place", "src/manual/archive_commands.cpp",
          "{} a -tzip -mmt2 {} -u- -up1q1r2x2y2z2w2!{} {} {}", "{} a -tzip -mmt2 {} -up1q1r2x2y2z2w2!{} {} {}",
          "the add only reads package.nw and writes the result to package.nw.new",
          runs=("unit", "e2e:install_traced_never_writes_the_package")),
    # The archiver counts every package entry outside the folder as one
    # that the disk lacks (q), not as one the folder's names do not match
    # (p): a p0 changes nothing that it writes, and only the line's text
    # would show it.
    Plant("add-drops-entries-the-book-does-not-replace", "src/manual/archive_commands.cpp",
          "-up1q1r2x2y2z2w2!", "-up1q0r2x2y2z2w2!",
          "every entry of the package that the book does not replace is kept in the result"),
    Plant("add-takes-the-marker", "src/manual/archive_commands.cpp",
          "return \"-x!\" + platform::NarrowCommandPath(layout::kScratchMarker);", "return \"\";",
          "temp's marker stays out of the package"),
    # ---- The native command runner: where and how long the archiver runs ---
    # Checked against the guard's handling as merged (the installer adopts
    # the command's orphans, and ends the group after every run).
    Plant("command-chdir-failure-ignored", "src/platform/command_posix.cpp",
          "  if (start.folder && chdir(start.folder) != 0) Report(start.report, errno);",
          "  if (start.folder) (void)!chdir(start.folder);",
          "a command that cannot be given its folder is not started: the archiver never runs in "
          "the installer's folder"),
    Plant("command-input-not-the-null-device", "src/platform/command_posix.cpp",
          "  const int null = open(\"/dev/null\", O_RDONLY);\n"
          "  if (null < 0 || dup2(null, STDIN_FILENO) < 0) Report(start.report, errno);\n"
          "  if (null != STDIN_FILENO) close(null);\n", "",
          "a command reads the null device, never the player's input"),
    Plant("command-outlives-the-installer", "src/platform/command_posix.cpp",
          "    if (ppoll(&installer, 1, nullptr, &waiting) > 0) {\n      kill(-shell, SIGKILL);\n",
          "    if (ppoll(&installer, 1, nullptr, &waiting) > 0) {\n",
          "a command's processes end with the installer, however it ends"),
    # The end of the group after every run ends what a guard killed alone
    # leaves, so the bound's own kill of the tree goes with it.
    Plant("command-bound-ends-only-the-guard", "src/platform/command_posix.cpp",
          "    if (now >= deadline) {\n      KillTree(pid);", "    if (now >= deadline) {\n      kill(pid, SIGKILL);",
          "at the bound every process of the command is stopped, not the guard alone",
          more=(("  EndGroup(group);\n  close(lifeline);", "  close(lifeline);"),)),
    Plant("command-signal-taken-for-an-exit-status", "src/platform/command_posix.cpp",
          "  if (code > kShellSignalBase && code < kShellSignalBase + 65)", "  if (false)",
          "a command that a signal ended is an interruption, never an exit status to judge"),
    # ---- The ZIP reader: every read checked --------------------------------
    Plant("zip-cursor-bound-dropped", "src/manual/byte_cursor.h",
          "    if (!ok_ || length > size_ - at_) {", "    if (!ok_) {",
          "no record is read past the bytes that were read", runs=("unit",),
          note="shows under the sanitizers (--flavour asan) and in the fuzzer"),
    Plant("zip-short-read-accepted", "src/manual/zip_directory.cpp",
          "  if (source.ReadAt(offset, length, bytes) && bytes.size() == length) return true;",
          "  if (source.ReadAt(offset, length, bytes)) return true;",
          "a read that brings fewer bytes than asked is a failed read"),
]


# ---- The copy ---------------------------------------------------------------

def checkout_files():
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         check=True, capture_output=True).stdout
    return sorted({name for name in out.decode().split("\0") if name and (ROOT / name).is_file()})


def sync_tree():
    """Brings the copy up to date with the checkout.  A changed file gets a
    fresh time, so that the build takes it even where an interrupted run
    left a planted file newer than the checkout's."""
    files = checkout_files()
    wanted = set(files)
    changed = 0
    for name in files:
        source, target = ROOT / name, TREE / name
        data = source.read_bytes()
        if target.is_file() and not target.is_symlink() and target.read_bytes() == data:
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        shutil.copymode(source, target)
        changed += 1
    # Files the checkout no longer has; the copy's builds stay.
    for folder, folders, names in os.walk(TREE):
        if Path(folder) == TREE:
            folders[:] = [name for name in folders if name not in ("build", "node_modules")]
        for name in names:
            path = Path(folder) / name
            if path.relative_to(TREE).as_posix() not in wanted:
                path.unlink()
    # The archivers come from npm (npm ci in the checkout); the copy shares
    # them, and the checkout's Wine prefixes (1.3 GB each, tools/wine-env.sh).
    for shared in ["node_modules"] + [f"build/{name}" for name in ("wineprefix", "wineprefix-emulated",
                                                                   "wineprefix64")]:
        if (ROOT / shared).is_dir() and not (TREE / shared).exists():
            (TREE / shared).parent.mkdir(exist_ok=True)
            (TREE / shared).symlink_to(ROOT / shared)
    print(f"plant: the copy in {TREE.relative_to(ROOT)} is up to date ({changed} files written)", flush=True)


# ---- Building and running -------------------------------------------------

@dataclass
class Outcome:
    status: str  # "passed", "failed", "timed out", "crashed", "build failed"
    failed: list = field(default_factory=list)
    detail: str = ""
    flaky: list = field(default_factory=list)  # failed once, passed when run again


def run_logged(command, log, timeout, env=None):
    """Runs `command` in the copy; its output goes to `log`.  Answers the
    exit status, or None when it ran out of time (the whole group killed)."""
    with open(log, "w") as out:
        process = subprocess.Popen(command, cwd=TREE, stdout=out, stderr=subprocess.STDOUT, env=env,
                                   start_new_session=True)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            return None
        except BaseException:
            # Interrupted by hand: the command runs in a session of its
            # own, which Ctrl-C does not reach.
            os.killpg(process.pid, 9)
            raise


def wine_environment():
    """tools/wine-env.sh's choice of Windows build and Wine command."""
    script = 'source tools/wine-env.sh >&2 && env -0'
    done = subprocess.run(["bash", "-c", script], cwd=TREE, capture_output=True)
    if done.returncode != 0:
        sys.exit("plant: no Windows program can run here:\n" + done.stderr.decode(errors="replace"))
    env = dict(item.split("=", 1) for item in done.stdout.decode().split("\0") if "=" in item)
    return env


def gtest_failures(log):
    """The tests that a GoogleTest run logged as failed, and the last test
    it started."""
    text = log.read_text(errors="replace")
    failed = sorted(set(re.findall(r"^\[  FAILED  \] ([A-Za-z_][\w/]*\.[\w/]+)", text, re.MULTILINE)))
    running = re.findall(r"^\[ RUN      \] (\S+)", text, re.MULTILINE)
    return failed, running[-1] if running else "before the first test"


def failing_rows(log):
    """For each test of a table of cases, the cases that failed: the
    SCOPED_TRACE text that GoogleTest prints under each failure."""
    rows = {}
    test = None
    lines = iter(log.read_text(errors="replace").splitlines())
    for line in lines:
        started = re.match(r"\[ RUN      \] (\S+)", line)
        if started:
            test = started.group(1)
        elif line.startswith("Google Test trace:") and test:
            for traced in lines:
                # Up to the next failure's own "file:line: Failure".
                row = re.match(r"\S+:\d+: (.+)", traced.rstrip("\r"))
                if not row or row.group(1) == "Failure":
                    break
                rows.setdefault(test, [])
                if row.group(1) not in rows[test]:
                    rows[test].append(row.group(1))
    return rows


def with_rows(tests, log):
    """The tests, each followed by its failing cases in brackets."""
    rows = failing_rows(log)
    return [f"{test} [{'; '.join(rows[test])}]" if test in rows else test for test in tests]


class Runner:
    def __init__(self, flavour, timeouts, tag):
        self.flavour = flavour
        self.timeouts = timeouts  # seconds for each test command
        self.tag = tag  # the plant's name, or "baseline", for the logs
        self._wine = None

    def build(self, flavour, target):
        log = LOGS / f"{self.tag}.build-{flavour}-{target}.log"
        status = run_logged(["tools/build.sh", flavour, "--target", target], log, 3600)
        if status == 0:
            return None
        text = log.read_text(errors="replace")
        first = next((line for line in text.splitlines() if "error" in line.lower()), "see " + str(log))
        return Outcome("build failed", detail=first.strip())

    def run(self, command):
        timeout = self.timeouts[command]
        if command == "unit":
            return self.unit(self.flavour, [f"build/{self.flavour}/unit_tests"], os.environ.copy(), timeout)
        if command == "wine-unit":
            if self._wine is None:
                self._wine = wine_environment()
            flavour = self._wine["ORVEL_WIN_FLAVOUR"]
            runner = f'cd build/{flavour} && exec "$ORVEL_WINE" unit_tests.exe "$@"'
            return self.unit(flavour, ["bash", "-c", runner, "wine-unit"], self._wine, timeout)
        if command.startswith("e2e:"):
            return self.e2e(command[len("e2e:"):], timeout)
        raise ValueError(f"unknown test command {command}")

    def unit(self, flavour, command, env, timeout):
        failure = self.build(flavour, "unit_tests")
        if failure:
            return failure
        log = LOGS / f"{self.tag}.{flavour}-unit.log"
        status = run_logged(command, log, timeout, env)
        failed, last = gtest_failures(log)
        if status is None:
            return Outcome("timed out", failed, f"in {last}")
        if status == 0 and not failed:
            return Outcome("passed")
        if not failed:
            return Outcome("crashed", detail=f"exit status {status} in {last}")
        # A test that depends on timing may fail under load: each failure
        # counts only when the test fails again on its own.
        again = LOGS / f"{self.tag}.{flavour}-unit-again.log"
        status = run_logged(command + ["--gtest_filter=" + ":".join(failed)], again, timeout, env)
        confirmed, _ = gtest_failures(again)
        if status is None or (status != 0 and not confirmed):
            confirmed = failed  # it did not pass either
        flaky = [test for test in failed if test not in confirmed]
        return Outcome("failed" if confirmed else "passed", with_rows(confirmed, log), flaky=flaky)

    def e2e(self, selected, timeout):
        for target in ("installer",):
            failure = self.build("native", target)
            if failure:
                return failure
        log = LOGS / f"{self.tag}.e2e-{re.sub(r'[^A-Za-z0-9]+', '_', selected)}.log"
        status = run_logged(["/usr/bin/python3", "-m", "pytest", "tests/e2e", "--flavour", "native", "-n", "auto",
                             "--dist", "loadgroup", "-k", selected], log, timeout)
        text = log.read_text(errors="replace")
        failed = sorted(set(re.findall(r"^FAILED \S+::test_scenario\[(\S+)\]", text, re.MULTILINE)))
        if status is None:
            return Outcome("timed out", failed)
        if status == 0:
            return Outcome("passed")
        return Outcome("failed", failed) if failed else Outcome("crashed", detail=f"exit status {status}")


# ---- Planting ---------------------------------------------------------------

def caught_by(outcomes):
    """Who caught the plant, from each command's outcome; empty when none."""
    caught = []
    for command, outcome in outcomes:
        if outcome.status == "passed":
            continue
        what = ", ".join(outcome.failed) or outcome.status
        if outcome.status in ("timed out", "crashed"):
            what = f"{outcome.status} {outcome.detail}".strip() + (
                f" ({', '.join(outcome.failed)})" if outcome.failed else "")
        caught.append(f"{command}: {what}")
    return caught


def where_it_does_not_apply(plant, tree):
    """Why the plant's text is not once in its file under `tree`; empty when it is."""
    path = tree / plant.file
    if not path.is_file():
        return f"{plant.file} is gone"
    data = path.read_bytes()
    for old, _ in plant.changes():
        found = data.count(old.encode())
        if found != 1:
            return f"its text is {'not' if found == 0 else f'{found} times'} in {plant.file}: {old[:60]!r}"
    return ""


def apply_plant(plant):
    """Answers the file's bytes before the plant, or why it does not apply."""
    why = where_it_does_not_apply(plant, TREE)
    if why:
        return None, why
    path = TREE / plant.file
    data = path.read_bytes()
    planted = data
    for old, new in plant.changes():
        planted = planted.replace(old.encode(), new.encode())
    path.write_bytes(planted)
    return data, ""


def run_plant(plant, args, timeouts):
    original, why = apply_plant(plant)
    if original is None:
        return "does not apply", why
    try:
        runner = Runner(args.flavour, timeouts, plant.name)
        outcomes = []
        for command in plant.runs:
            outcome = runner.run(command)
            outcomes.append((command, outcome))
            if outcome.status == "build failed":
                return "does not build", outcome.detail
        caught = caught_by(outcomes)
        flaky = [test for _, outcome in outcomes for test in outcome.flaky]
        aside = f" (failed once, then passed: {', '.join(flaky)})" if flaky else ""
        return ("caught", "; ".join(caught) + aside) if caught else ("MISSED", aside.strip())
    finally:
        (TREE / plant.file).write_bytes(original)


def baseline(commands, args):
    """Every command on the unmodified copy: each must pass.  Answers each
    command's time limit for the plants: --timeout, or five times what the
    command took here (its build left out) and a minute, since a plant
    that makes a loop endless is caught by the limit."""
    runner = Runner(args.flavour, {command: 3600 for command in commands}, "baseline")
    timeouts = {}
    for command in commands:
        runner.run(command)  # builds; the run that counts is the second
        started = time.monotonic()
        outcome = runner.run(command)
        seconds = time.monotonic() - started
        if outcome.status != "passed":
            detail = ", ".join(outcome.failed) or outcome.detail
            print(f"plant: {command} fails without a plant ({outcome.status}: {detail}); "
                  f"logs in {LOGS.relative_to(ROOT)}", file=sys.stderr)
            sys.exit(2)
        timeouts[command] = args.timeout or 60 + 5 * seconds
        print(f"plant: baseline {command} passes ({seconds:.0f} s; limit {timeouts[command]:.0f} s)", flush=True)
    return timeouts


def print_table(rows):
    print()
    print("| Plant | File | Result | Caught by |")
    print("|---|---|---|---|")
    for plant, result, detail in rows:
        note = f" ({plant.note})" if plant.note else ""
        print(f"| {plant.name}{note} | {plant.file} | {result} | {detail} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-k", action="append", default=[], metavar="PART",
                        help="only the plants whose name holds PART (repeatable)")
    parser.add_argument("--list", action="store_true", help="list the plants and exit")
    parser.add_argument("--flavour", default="native", choices=["native", "asan"],
                        help="the build of the native unit tests (default native: optimised, no sanitizers)")
    parser.add_argument("--timeout", type=float,
                        help="seconds for one test command (default: five times its baseline, and a minute)")
    parser.add_argument("--wine", action="store_true", help="also run the plants that need the Windows unit run")
    parser.add_argument("--scratch", type=Path, metavar="FOLDER",
                        help="the folder of the copy and its logs, under build/ (default build/plant-faults)")
    args = parser.parse_args()
    if args.scratch:
        global SCRATCH, TREE, LOGS
        SCRATCH = (Path.cwd() / args.scratch).resolve()
        if ROOT / "build" not in SCRATCH.parents:
            sys.exit("plant: the scratch folder must be under build/, which git ignores")
        TREE, LOGS = SCRATCH / "tree", SCRATCH / "logs"

    selected = [p for p in PLANTS if not args.k or any(part in p.name for part in args.k)]
    if not selected:
        sys.exit("plant: no plant's name holds " + " or ".join(args.k))
    if args.list:
        for plant in selected:
            runs = ", ".join(plant.runs)
            why = where_it_does_not_apply(plant, ROOT)
            print(f"{plant.name}\n    {plant.file} [{runs}]{' DOES NOT APPLY: ' + why if why else ''}"
                  f"\n    {plant.rule}")
        return 0

    SCRATCH.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(LOGS, ignore_errors=True)
    LOGS.mkdir()
    sync_tree()
    runnable = [p for p in selected if args.wine or "wine-unit" not in p.runs]
    commands = list(dict.fromkeys(command for p in runnable for command in p.runs))
    timeouts = baseline(commands, args)

    rows = []
    for plant in selected:
        started = time.monotonic()
        if plant not in runnable:
            result, detail = "not run", "needs the Windows unit run (--wine)"
        else:
            result, detail = run_plant(plant, args, timeouts)
        rows.append((plant, result, detail))
        said = f"{result}: {detail}" if detail else result
        print(f"plant: {plant.name}: {said} ({time.monotonic() - started:.0f} s)", flush=True)
    print_table(rows)
    return 0 if all(result in ("caught", "not run") for _, result, _ in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
