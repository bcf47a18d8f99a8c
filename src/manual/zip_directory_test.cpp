/*
 * Checks the ZIP directory reader mostly against archives built in memory, where the expected
 * fields, offsets and refusals follow from the input. ReadBytes reads an archive from a file and
 * from memory and compares the two results through Listing. Damage comes from Patched, which
 * overwrites fields of a sound archive, and from FaultySource, which spoils one chosen read. The
 * last test takes archives that real archivers wrote, unpacks the data at the offsets found and
 * holds it against the directory's size and CRC.
 */
#include "manual/zip_directory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/embedded_resource.h"
#include "manual/test_zip.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using manual_test::Compressed;
using manual_test::Crc;
using manual_test::kDescriptorFlag;
using manual_test::kUtf8Flag;
using manual_test::Le;
using manual_test::MakeZip;
using manual_test::TestZipEntry;
using manual_test::TestZipOptions;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// What the reader found, entry by entry, for comparing two readings.
std::string Listing(const ZipDirectory& directory) {
  // The entries are listed after a refusal too, so two readings that fail alike but leave
  // different entries behind still differ.
  std::string out = directory.read ? "read\n" : "refused: " + directory.failure + "\n";
  for (const ZipDirectoryEntry& e : directory.entries)
    out += fmt::format("{} utf8={} folder={} link={} crc={} {}/{} method={} flags={} at {}\n", e.name, e.utf8,
                       e.folder, e.link, e.crc, e.compressedSize, e.size, e.method, e.flags, e.dataOffset);
  return out;
}

// `bytes` read as a ZIP twice, from a file in `folder` and from memory:
// both readings must agree, and the file's is returned.
ZipDirectory ReadBytes(const ScopedTempDir& folder, const std::string& bytes) {
  const fs::path path = folder.Path() / "archive.zip";
  WriteFile(path, bytes);
  const ZipDirectory fromFile = ReadZipDirectory(path);
  // An exact copy, so that a read past the end is caught.
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  // An EXPECT, not an ASSERT: the function returns a value, and the caller's own checks still run
  // after a mismatch.
  EXPECT_EQ(Listing(ReadZipDirectory(image.data(), image.size())), Listing(fromFile));
  return fromFile;
}

// One archive to build. The options are given by position: ZIP64 records, the comment, the bytes
// in front, and whether the ZIP64 end records are written.
struct LayoutCase {
  const char* what;
  std::vector<TestZipEntry> entries;
  TestZipOptions options;
};

// Whatever the layout, every entry comes back with its fields, and its data
// offset points at exactly the bytes that were stored for it.
TEST(ZipDirectoryTest, ReadsEveryLayout) {
  // A long run of one letter deflates to far fewer bytes, so a mix-up of the packed and unpacked
  // sizes shows.
  const std::string text(5000, 'x');
  const std::vector<TestZipEntry> mixed = {
      {"book/", ""},
      {"book/stored.txt", "stored bytes"},
      {"book/deflated.txt", text, true},
      {"book/local-extra.txt", "longer local header", true, 0, manual_test::kRegularFile,
       manual_test::kMadeOnUnix, Le(0x5455, 2) + Le(5, 2) + "\x01" + Le(0, 4)}};
  std::vector<TestZipEntry> described = mixed;
  // The flag is added to whatever flags the entry has, and the test later expects the same value
  // back from the directory.
  for (TestZipEntry& entry : described) entry.flags |= kDescriptorFlag;
  // What a self-extractor's program looks like to the reader: "MZ", and a
  // few kilobytes that hold ZIP signatures of their own.
  std::string stub = "MZ" + std::string(4094, '\x90');
  // Each signature replaces four bytes with four, so the stub stays 4096 bytes long. A reader that
  // searched from the front would meet these two before the real records.
  stub.replace(1000, 4, "PK\x03\x04");
  stub.replace(2000, 4, "PK\x01\x02");
  // The end record is 22 bytes plus its comment, so the longest comment puts it 65557 bytes before
  // the end of the file. The comment that holds an end record has 22 bytes of a false one, whose
  // own comment length is 0, and then "tail": four bytes follow the false record, so it does not
  // end where the file does.
  const std::vector<LayoutCase> cases = {
      {"plain", mixed, {}},
      {"ZIP64", mixed, {true, ""}},
      {"data descriptors", described, {}},
      {"ZIP64 with data descriptors", described, {true, ""}},
      {"a comment", mixed, {false, "a comment"}},
      {"a comment holding an end record", mixed, {false, "PK\x05\x06" + std::string(18, '\0') + "tail"}},
      {"the longest comment", mixed, {false, std::string(0xFFFF, 'c')}},
      {"no entry", {}, {}},
      // Bytes in front that the offsets do not count, as 7-Zip and Python's
      // zipfile read them: junk, a self-extractor's program, with and
      // without the ZIP64 records.
      {"junk in front", mixed, {false, "", "JUNK"}},
      {"junk in front, a comment after", mixed, {false, "a comment", "JUNK"}},
      {"a program in front", described, {false, "", stub}},
      {"ZIP64, junk in front", mixed, {true, "", "JUNK"}},
      {"ZIP64 with data descriptors, a program in front", described, {true, "", stub}},
      {"ZIP64 fields without the ZIP64 end records", mixed, {true, "", "", false}},
      {"ZIP64 fields without the ZIP64 end records, junk in front", mixed, {true, "", "JUNK", false}},
      {"no entry, junk in front", {}, {false, "", "JUNK"}},
  };
  ScopedTempDir folder;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = MakeZip(c.entries, c.options);
    const ZipDirectory directory = ReadBytes(folder, bytes);
    ASSERT_TRUE(directory.read) << directory.failure;
    // Stops the test here on a wrong count, since the loop below indexes both lists by the same
    // number. Entries are expected in the order they were written.
    ASSERT_EQ(directory.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const TestZipEntry& want = c.entries[i];
      const ZipDirectoryEntry& got = directory.entries[i];
      const std::string packed = Compressed(want);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.crc, Crc(want.data));
      EXPECT_EQ(got.size, want.data.size());
      EXPECT_EQ(got.compressedSize, packed.size());
      EXPECT_EQ(got.method, want.deflate ? 8 : 0);
      EXPECT_EQ(got.flags, want.flags);
      // The offset counts from the first byte of the file, bytes in front included. With "JUNK"
      // there, an offset taken unchanged from the archive would be four too small and give other
      // bytes.
      EXPECT_EQ(bytes.substr(got.dataOffset, got.compressedSize), packed) << want.name;
    }
  }
}

// The name's bytes and what the attributes say of the entry.
TEST(ZipDirectoryTest, TellsFoldersLinksAndNames) {
  // The entry to write, then what the reader must say of it. `backslash` tells whether a separator
  // had to be turned into a slash; rows that leave it out expect false.
  struct Case {
    TestZipEntry entry;
    const char* name;
    bool utf8;
    bool folder;
    bool link;
    bool backslash = false;
  };
  // The two values differ only in the high byte, which names the system: 0 for DOS, 10 for NTFS.
  const std::uint16_t madeOnDos = 0x0014;
  const std::uint16_t madeOnNtfs = 0x0A14;
  // The low attribute bits are the DOS ones: 0x10 marks a folder and 0x400 a reparse point, which
  // counts as a link. The Unix mode sits in the upper 16 bits, where 0120777 is a symbolic link.
  // In the code page names, 0xD6 0xD0 is one character, so the backslash after it is a separator,
  // although 0xD0 taken alone could pass for a first byte that claims it.
  const std::vector<Case> cases = {
      {{"book/a.txt", "a"}, "book/a.txt", false, false, false},
      {{"book\\win\\a.txt", "a"}, "book/win/a.txt", false, false, false, true},
      {{"book\\win\\", ""}, "book/win/", false, true, false, true},
      {{"book\\\xE4\xB8\xAD.txt", "a", false, kUtf8Flag}, "book/\xE4\xB8\xAD.txt", true, false, false, true},
      // In a code page "\\" may be the second byte of a character (GBK
      // 0x815C): no separator.  Before a character it is one.
      {{"book/\x81\\.txt", "a"}, "book/\x81\\.txt", false, false, false, false},
      {{"book\\\xD6\xD0\\a.txt", "a"}, "book/\xD6\xD0/a.txt", false, false, false, true},
      {{"book/\xE4\xB8\xAD.txt", "a", false, kUtf8Flag}, "book/\xE4\xB8\xAD.txt", true, false, false},
      {{"book/\xD6\xD0.txt", "a"}, "book/\xD6\xD0.txt", false, false, false},
      {{"book/sub/", ""}, "book/sub/", false, true, false},
      {{"book/dos", "", false, 0, 0x10, madeOnDos}, "book/dos", false, true, false},
      {{"book/link", "/etc/passwd", false, 0, 0120777u << 16}, "book/link", false, false, true},
      {{"book/junction", "", false, 0, 0x400 | 0x10, madeOnNtfs}, "book/junction", false, true, true},
      {{"book/reparse", "x", false, 0, 0x400 | 0x20, madeOnDos}, "book/reparse", false, false, true},
      // The mode of a link counts only where the entry was made on Unix.
      {{"book/dos-high-bits", "x", false, 0, (0120777u << 16) | 0x20, madeOnDos},
       "book/dos-high-bits",
       false,
       false,
       false},
  };
  ScopedTempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.name);
    const ZipDirectory directory = ReadBytes(folder, MakeZip({c.entry}));
    ASSERT_TRUE(directory.read) << directory.failure;
    ASSERT_EQ(directory.entries.size(), 1u);
    EXPECT_EQ(directory.entries[0].name, c.name);
    EXPECT_EQ(directory.entries[0].utf8, c.utf8);
    EXPECT_EQ(directory.entries[0].folder, c.folder);
    EXPECT_EQ(directory.entries[0].link, c.link);
    EXPECT_EQ(directory.entries[0].backslash, c.backslash);
  }
}

// The name is judged by whole components: "..a" and "a.." are ordinary names, while a ".."
// anywhere counts as leaving, even in "book/../a.html", which would resolve to a place inside. A
// leading slash or a drive letter counts too, with or without a slash after the colon.
TEST(ZipDirectoryTest, TellsNamesThatLeaveTheirFolder) {
  const struct {
    const char* name;
    bool leaves;
  } cases[] = {
      {"book/a.html", false},
      {"book/sub/", false},
      {"book/./a.html", false},
      {"book/..a/a..", false},
      {"", false},
      {"../a.html", true},
      {"book/../../a", true},
      {"book/..", true},
      {"..", true},
      {"/etc/passwd", true},
      {"C:/Windows/a", true},
      {"c:a.html", true},
      {"book/../a.html", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LeavesItsFolder(c.name), c.leaves) << c.name;
}

// `bytes` with `length` bytes at `at` replaced by `with`.
std::string Patched(std::string bytes, std::size_t at, const std::string& with) {
  // The number of bytes replaced is the length of `with`, so a patch that fits keeps the archive's
  // size and all other offsets stay right.
  return bytes.replace(at, with.size(), with);
}

// Each row damages a sound archive and expects the exact failure text, so an archive refused for
// another reason than the intended one fails the test.
TEST(ZipDirectoryTest, RefusesWhatIsNotOneWholeArchive) {
  const std::vector<TestZipEntry> entries = {{"book/a.txt", "first", true}, {"book/b.txt", "second"}};
  const std::string plain = MakeZip(entries);
  const std::string zip64 = MakeZip(entries, {true, ""});
  // Without a comment the end record is exactly the last 22 bytes.
  const std::size_t end = plain.size() - 22;               // the end record
  const std::size_t directory = plain.find("PK\x01\x02");  // the first central record
  // Patches made here hit book/b.txt, the last entry, which is why the failures below name it
  // while book/a.txt stays intact.
  const std::size_t central = plain.rfind("PK\x01\x02");   // the last central record
  const std::size_t record64 = zip64.find("PK\x06\x06");
  const std::size_t locator = zip64.find("PK\x06\x07");
  // The fixed part of a central record is 46 bytes and "book/b.txt" is 10, so the extra field
  // starts 56 bytes in. Its own length is at +2.
  const std::size_t extra64 = zip64.rfind("PK\x01\x02") + 46 + 10;  // the last entry's ZIP64 field
  const std::string noEnd = "no end of central directory record";
  const std::string disks = "spans more than one disk";
  const std::string outside = "the central directory lies outside the file";
  const std::string cut = "the central directory is cut short";
  const std::string broken = cut + " or broken";
  const std::string localB = "the local header of book/b.txt is not where the directory says";
  const std::string locatorWrong = "the ZIP64 end record is not where its locator points";
  const std::string sizesB = "the ZIP64 sizes of book/b.txt are missing";
  // Some rows patch two fields to get past an earlier check. Both entry counts (+8 and +10) change
  // together, as unequal ones are refused as a disk split. The 45-byte directory also moves to
  // `end - 45`, so it still ends at the end record and only its size, one below the 46 of a
  // record, is wrong. A local header at `directory - 29` has 29 of its 30 bytes before the
  // directory. The ZIP64 field holds three 8-byte values, 24 bytes: 25 runs over, and 16 lacks the
  // third.
  const struct {
    const char* what;
    std::string bytes;
    std::string failure;
  } cases[] = {
      {"an empty file", "", noEnd},
      {"no end record", std::string(100, 'x'), noEnd},
      {"the end record cut short", plain.substr(0, plain.size() - 1), noEnd},
      {"the first byte gone", plain.substr(1), outside},
      {"only the entries, no directory", plain.substr(0, directory), noEnd},
      {"a second disk", Patched(plain, end + 4, Le(1, 2)), disks},
      {"entries on another disk", Patched(plain, end + 8, Le(1, 2)), disks},
      {"one entry more than the directory holds",
       Patched(Patched(plain, end + 8, Le(3, 2)), end + 10, Le(3, 2)),
       "holds 2 entries where its end record says 3"},
      {"one entry less", Patched(Patched(plain, end + 8, Le(1, 2)), end + 10, Le(1, 2)),
       "holds 2 entries where its end record says 1"},
      {"the directory past the file's end", Patched(plain, end + 16, Le(plain.size(), 4)), outside},
      {"the directory's size past the end record", Patched(plain, end + 12, Le(plain.size(), 4)), outside},
      {"the directory one byte short", Patched(plain, end + 12, Le(end - directory - 1, 4)), cut},
      {"a directory shorter than one record",
       Patched(Patched(plain, end + 12, Le(45, 4)), end + 16, Le(end - 45, 4)), broken},
      {"a broken central signature", Patched(plain, central, "PK\x01\x09"), broken},
      {"a name running past the directory", Patched(plain, central + 28, Le(0xFFFF, 2)), cut},
      {"an extra field running past the directory", Patched(plain, central + 30, Le(1, 2)), cut},
      {"a local header past the data", Patched(plain, central + 42, Le(end, 4)), localB},
      {"a local header that is not one", Patched(plain, central + 42, Le(1, 4)), localB},
      {"a local header running into the directory", Patched(plain, central + 42, Le(directory - 29, 4)),
       localB},
      {"an entry's data past the directory", Patched(plain, central + 20, Le(0xFFFFF, 4)),
       "the data of book/b.txt runs past its place"},
      {"an entry on a second disk", Patched(plain, central + 34, Le(1, 2)), disks},
      {"ZIP64: the locator points nowhere", Patched(zip64, locator + 8, Le(zip64.size(), 8)), locatorWrong},
      {"ZIP64: the end record running into its locator", Patched(zip64, locator + 8, Le(record64 + 1, 8)),
       locatorWrong},
      {"ZIP64: not an end record where the locator points", Patched(zip64, record64, "PK\x06\x07"),
       locatorWrong},
      {"ZIP64: two disks", Patched(zip64, locator + 16, Le(2, 4)), disks + " (ZIP64 locator)"},
      {"ZIP64: entry counts differ", Patched(zip64, record64 + 24, Le(1, 8)), disks},
      {"ZIP64: the extra field missing", Patched(zip64, zip64.rfind("PK\x01\x02") + 30, Le(0, 2)), sizesB},
      {"ZIP64: a field running past the extra field", Patched(zip64, extra64 + 2, Le(25, 2)), sizesB},
      {"ZIP64: a field too short for the sizes and offset", Patched(zip64, extra64 + 2, Le(16, 2)), sizesB},
      // With bytes in front, the offsets are still checked.
      {"junk in front, a local header off by one",
       "JUNK" + Patched(plain, central + 42, Le(plain.find("PK\x03\x04", 1) + 1, 4)), localB},
      {"junk in front, the directory one byte short",
       "JUNK" + Patched(plain, end + 12, Le(end - directory - 1, 4)), broken},
      {"ZIP64, junk in front, not an end record before the locator",
       "JUNK" + Patched(zip64, record64, "PK\x06\x07"), locatorWrong},
  };
  ScopedTempDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ZipDirectory directory = ReadBytes(folder, c.bytes);
    EXPECT_FALSE(directory.read);
    EXPECT_EQ(directory.failure, c.failure);
    // Entries parsed before the fault was found must be gone as well, such as book/a.txt when only
    // book/b.txt is damaged.
    EXPECT_TRUE(directory.entries.empty());
  }
  // ReadBytes writes only archive.zip into this folder, so this name does not exist.
  const ZipDirectory missing = ReadZipDirectory(folder.Path() / "missing.zip");
  EXPECT_FALSE(missing.read);
  EXPECT_EQ(missing.failure, "cannot be opened");
}

// An archive in memory whose `failAt`-th read (counting from 0) goes wrong
// in the given way; every read's place is kept.
class FaultySource : public ZipSource {
 public:
  // The last kind reports success with too few bytes, so a reader that trusts the return value
  // alone is caught.
  enum Fault { FAULT_FAILS, FAULT_FAILS_WITH_BYTES, FAULT_ONE_BYTE_SHORT };

  // Keeps its own copy of the bytes. A `failAt` beyond the last read gives a source without a
  // fault.
  FaultySource(const std::string& bytes, std::size_t failAt, Fault fault)
      : bytes_(bytes), failAt_(failAt), fault_(fault) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) override {
    // Noted before the range check, so a read out of range is counted too. The wording is the one
    // that the reader's failure text must contain.
    reads_.push_back(fmt::format("{} bytes at offset {}", length, offset));
    out.clear();
    // The first test keeps the subtraction in the second from wrapping below zero; adding offset
    // and length instead could overflow.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    out.assign(bytes_.begin() + offset, bytes_.begin() + offset + length);
    // This read is already in the list, so its number is the size less one.
    if (reads_.size() - 1 != failAt_) return true;
    switch (fault_) {
      case FAULT_FAILS:
        out.clear();
        return false;
      case FAULT_FAILS_WITH_BYTES:  // what a short read may leave behind
        return false;
      case FAULT_ONE_BYTE_SHORT:
        // Needs a read of at least one byte.
        out.pop_back();
        return true;
    }
    return false;
  }
  const std::vector<std::string>& Reads() const { return reads_; }

 private:
  std::string bytes_;
  std::size_t failAt_;
  Fault fault_;
  // Serves both as the log and as the counter that decides which read fails.
  std::vector<std::string> reads_;
};

// Whichever read of the archive goes wrong, and however, the reader says
// that it could not read there, and uses none of the bytes: the end
// record's tail, the ZIP64 locator's place and record, the directory and
// each local header.
TEST(ZipDirectoryTest, RefusesAnArchiveWhoseReadFails) {
  const std::vector<TestZipEntry> entries = {{"book/a.txt", "first", true}, {"book/b.txt", "second"}};
  // The plain archive needs five reads: the tail, the locator's place, the directory and two local
  // headers. ZIP64 adds the ZIP64 end record.
  const struct {
    const char* what;
    std::string bytes;
    std::size_t records;  // at least this many reads: one for each record
  } archives[] = {{"plain", MakeZip(entries), 5}, {"ZIP64", MakeZip(entries, {true, ""}), 6}};
  for (const auto& archive : archives) {
    for (const FaultySource::Fault fault : {FaultySource::FAULT_FAILS, FaultySource::FAULT_FAILS_WITH_BYTES,
                                            FaultySource::FAULT_ONE_BYTE_SHORT}) {
      // The number of reads is not known beforehand, so the loop has no bound of its own. With
      // five reads, 0 to 4 each hit one, and 5 hits none and ends it.
      for (std::size_t failAt = 0;; ++failAt) {
        SCOPED_TRACE(fmt::format("{}, fault {} at read {}", archive.what, static_cast<int>(fault), failAt));
        FaultySource source(archive.bytes, failAt, fault);
        const ZipDirectory directory = ReadZipDirectory(source);
        // No read was spoiled this time: the archive must be read whole, which shows that the
        // refusals before came from the fault alone.
        if (failAt >= source.Reads().size()) {
          EXPECT_TRUE(directory.read) << directory.failure;
          EXPECT_GE(failAt, archive.records);
          break;
        }
        EXPECT_FALSE(directory.read);
        EXPECT_EQ(directory.failure, "cannot be read (" + source.Reads()[failAt] + ")");
        EXPECT_TRUE(directory.entries.empty());
      }
    }
  }
}

// The fuzzer's seed archives (tools/make_zip_corpus.py): whole ones from
// another writer, and broken ones, each read or refused as expected.txt
// says.
TEST(ZipDirectoryTest, ReadsTheSeedCorpusAsListed) {
  const fs::path corpus = ORVEL_SOURCE_DIR "/fuzz/corpus/zip";
  // A list that cannot be opened yields no lines, which the count at the end of the test turns
  // into a failure.
  std::ifstream list(corpus / "expected.txt");
  ScopedTempDir folder;
  std::size_t files = 0;
  for (std::string line; std::getline(list, line); ++files) {
    std::istringstream fields(line);
    std::string file;
    std::string outcome;
    // Skips the blanks before the rest of the line, which is taken whole because a failure text
    // has spaces in it. For "x.zip read 3" the rest is "3", the number of entries.
    fields >> file >> outcome >> std::ws;
    std::string rest;
    std::getline(fields, rest);
    SCOPED_TRACE(file);
    const ZipDirectory directory = ReadBytes(folder, ReadFile(corpus / file));
    if (outcome == "read") {
      EXPECT_TRUE(directory.read) << directory.failure;
      EXPECT_EQ(std::to_string(directory.entries.size()), rest);
    } else {
      // Catches a misspelt outcome in the list, which would otherwise pass for a refusal.
      EXPECT_EQ(outcome, "refused");
      EXPECT_FALSE(directory.read);
      EXPECT_EQ(directory.failure, rest);
    }
  }
  EXPECT_GE(files, 20u) << "fuzz/corpus/zip/expected.txt missing";
}

// The entry's data at its offset, unpacked: what a real archiver wrote must
// come out with the size and CRC that the directory gives.
std::string Unpacked(const std::string& archive, const ZipDirectoryEntry& entry) {
  const std::string packed = archive.substr(entry.dataOffset, entry.compressedSize);
  if (entry.method == 0) return packed;
  std::string out(entry.size, '\0');
  // Zeroed, so that zlib uses its own allocation functions; this must come before the init call.
  z_stream stream{};
  // Negative window bits mean raw deflate data, as ZIP stores it, without the zlib header and
  // checksum.
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call must finish the stream, since `out` has just the size the directory gives. More
  // output than that does not reach Z_STREAM_END.
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // Input left over means that the compressed size was too large. A stream that ends early leaves
  // zeros at the end of `out`, which the caller's CRC check catches.
  return status == Z_STREAM_END && stream.avail_in == 0 ? out : "(not a whole deflate stream)";
}

// The sample game's package and the book the installer carries, as real
// archivers wrote them.
TEST(ZipDirectoryTest, ReadsRealArchives) {
  ScopedTempDir folder;
  const fs::path book = folder.Path() / "book.zip";
  // Written to a file so that both archives are read by path in the same loop.
  WriteFile(book, std::string(EmbeddedResource(MANUAL_ARCHIVE_ID).Bytes()));
  for (const fs::path& path : {fs::path(ORVEL_SOURCE_DIR "/sample-game/TechnicalManual/package.nw"), book}) {
    SCOPED_TRACE(path.u8string());
    const std::string bytes = ReadFile(path);
    const ZipDirectory directory = ReadZipDirectory(path);
    ASSERT_TRUE(directory.read) << directory.failure;
    ASSERT_FALSE(directory.entries.empty());
    for (const ZipDirectoryEntry& entry : directory.entries) {
      // Stops before Unpacked cuts the data out, as a range past the end would be silently
      // shortened there.
      ASSERT_LE(entry.dataOffset + entry.compressedSize, bytes.size());
      const std::string data = Unpacked(bytes, entry);
      EXPECT_EQ(data.size(), entry.size) << entry.name;
      EXPECT_EQ(Crc(data), entry.crc) << entry.name;
      EXPECT_FALSE(entry.link) << entry.name;
    }
  }
}

}  // namespace
