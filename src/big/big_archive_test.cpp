#include "big/big_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/error.h"
#include "platform/fault.h"
#include "platform/source_file.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

// The 41-byte one-entry archive: a.txt holding "abc".
const Bytes kSmallArchive = {0x42, 0x49, 0x47, 0x46, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x01, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00,
                             0x00, 0x03, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x00, 0x4C, 0x32, 0x35,
                             0x33, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};

// Reads the whole record through ReadAll, so owned bytes and file ranges compare alike. The 1 MiB
// limit is ample for these tests; a longer record would throw FormatError.
std::string Text(const BigRecord& r) {
  const std::vector<uint8_t> bytes = r.data.ReadAll(1 << 20);
  return std::string(bytes.begin(), bytes.end());
}

// Shifts by 24, 16, 8 and 0, and the cast keeps the low byte each time, so 0x1234 goes out as 00
// 00 12 34.
void PutBE(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A hand-laid archive: header words as given, then (offset, size, name) entries,
// then `tail` bytes.
Bytes RawArchive(int32_t count, const std::vector<std::tuple<uint32_t, uint32_t, std::string>>& dir,
                 const std::string& tail) {
  // The zero bytes after the magic are the stored archive size, which the reader keeps but does
  // not check against the file.
  Bytes b = {'B', 'I', 'G', 'F', 0, 0, 0, 0};
  // The cast keeps the bit pattern, so a count of -1 is stored as FF FF FF FF.
  PutBE(b, static_cast<uint32_t>(count));
  PutBE(b, 0x1234);
  // Offsets are written as given and count from the start of the file. As no end-of-directory
  // block follows, `tail` begins at 16 plus, for each entry, 8 + name length + 1; callers work out
  // their base that way.
  for (const auto& [offset, size, name] : dir) {
    PutBE(b, offset);
    PutBE(b, size);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(BigArchiveOpen, ReadsTheWorkedExample) {
  TempDir dir;
  WriteFileBytes(dir.Path("a.big"), kSmallArchive);
  auto archive = BigArchive::Open(dir.Path("a.big"));
  EXPECT_EQ(archive->Path(), dir.Path("a.big"));
  // The two size words differ in byte order: 29 00 00 00 is little-endian 41, the file's length,
  // while 00 00 00 26 is big-endian 38. The latter is 16 bytes of fixed header, 14 for the entry
  // (8 + "a.txt" + zero byte) and 8 for the end block.
  EXPECT_EQ(archive->archiveSize, 41u);
  EXPECT_EQ(archive->headerSize, 38);
  ASSERT_EQ(archive->RecordCount(), 1);
  const BigRecord* r = archive->RecordAt(0);
  EXPECT_EQ(r->name, "a.txt");
  EXPECT_EQ(r->offset, 38);
  EXPECT_EQ(r->size, 3);
  EXPECT_EQ(r->index, 0);
  EXPECT_EQ(Text(*r), "abc");
}

TEST(BigArchiveOpen, EdgeCasesOfTheDirectory) {
  TempDir dir;
  // Entries: a size-0 entry, an empty name, two names that differ in case,
  // data stored in reverse order of the directory, and stored words that
  // disagree with the file (archive size 0, header size 0x1234).
  std::string tail = "LATERfirst";
  // Comes to 16 + 13 + 9 + 14 + 14 = 66, so "LATER" lies at 66 and "first" at 71. The first and
  // last entries both point at 71: overlapping data is accepted.
  uint32_t base = 16 + (8 + 5) + (8 + 1) + (8 + 6) + (8 + 6);
  Bytes bytes = RawArchive(4,
                           {{base + 5, 5, "zero"},  // size 5 at "first"
                            {base, 0, ""},
                            {base, 5, "Kit.a"},
                            {base + 5, 5, "kit.A"}},
                           tail);
  WriteFileBytes(dir.Path("e.big"), bytes);
  auto a = BigArchive::Open(dir.Path("e.big"));
  ASSERT_EQ(a->RecordCount(), 4);
  EXPECT_EQ(a->archiveSize, 0u);
  EXPECT_EQ(a->headerSize, 0x1234);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a->RecordAt(i)->index, i);
  EXPECT_EQ(Text(*a->RecordAt(0)), "first");
  EXPECT_EQ(a->RecordAt(1)->size, 0);
  EXPECT_EQ(a->RecordAt(1)->data.length(), 0u);
  EXPECT_EQ(Text(*a->RecordAt(2)), "LATER");

  // A name must match in full, so "kit", "zer" and "kit.a " with its trailing space find nothing.
  // The empty string matches just the entry with the empty name. Positions 2 and 3 are equal when
  // case is ignored, and the search stops at the first, so even the exact spelling of another case
  // gives 2.
  struct Lookup {
    std::string name;
    int position;
  } lookups[] = {{"", 1}, {"kit.a", 2}, {"KIT.A", 2}, {"Kit.A", 2}, {"kit", -1}, {"kit.a ", -1},
                 {"ZERO", 0}, {"zer", -1}};
  for (const auto& l : lookups) EXPECT_EQ(a->FindRecord(l.name), l.position) << l.name;
  EXPECT_EQ(a->RecordAt(-1), nullptr);
  EXPECT_EQ(a->RecordAt(4), nullptr);
}

TEST(BigArchiveOpen, NoEntriesForAZeroCount) {
  TempDir dir;
  // The file is just the 16-byte header. The room left for entries is then (16 - 16) / 9 = 0,
  // which a count of 0 still satisfies.
  WriteFileBytes(dir.Path("n.big"), RawArchive(0, {}, ""));
  auto a = BigArchive::Open(dir.Path("n.big"));
  EXPECT_EQ(a->RecordCount(), 0);
  EXPECT_EQ(a->FindRecord("a"), -1);
  EXPECT_EQ(a->RecordAt(0), nullptr);
}

// The lookup follows the records as an install changes them: entries added
// after the archive was opened, a replace spelling a name anew, records put
// into the list directly.
TEST(BigArchiveFind, FollowsAddedAndRespeltRecords) {
  TempDir dir;
  WriteFileBytes(dir.Path("f.big"), MakeBig({{"kits\\One.fsh", "1"}, {"two", "2"}, {"ONE", "x"}}));
  auto a = BigArchive::Open(dir.Path("f.big"));
  EXPECT_EQ(a->FindRecord("kits\\one.FSH"), 0);
  EXPECT_EQ(a->FindRecord("three"), -1);
  auto add = [&](const std::string& name) {
    auto r = std::make_unique<BigRecord>();
    r->name = name;
    r->SetData({'n'});
    a->AddRecord(std::move(r));
  };
  add("Three");
  add("TWO");  // a second "two": the first stays the one found
  EXPECT_EQ(a->FindRecord("THREE"), 3);
  EXPECT_EQ(a->FindRecord("two"), 1);
  a->RecordAt(1)->name = "Two";
  EXPECT_EQ(a->FindRecord("tWO"), 1);
  auto direct = std::make_unique<BigRecord>();
  direct->name = "four";
  a->records.push_back(std::move(direct));
  EXPECT_EQ(a->FindRecord("FOUR"), 5);
  add("five");
  EXPECT_EQ(a->FindRecord("Four"), 5);
  EXPECT_EQ(a->FindRecord("FIVE"), 6);
  EXPECT_EQ(a->FindRecord("one"), 2);
  EXPECT_EQ(BigArchive::Create(dir.Path("new.big"), HostContext{})->FindRecord(""), -1);
}

// Read as empty, an archive with a negative count would be written back
// without every entry the file holds.
TEST(BigArchiveOpen, ANegativeCountIsADamagedArchive) {
  TempDir dir;
  for (int32_t count : {-1, INT32_MIN}) {
    WriteFileBytes(dir.Path("n.big"), RawArchive(count, {}, ""));
    try {
      BigArchive::Open(dir.Path("n.big"));
      ADD_FAILURE() << "opened with count " << count;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kBadFormat);
      EXPECT_EQ(e.path(), dir.Path("n.big"));
      // The message shows the count as the unsigned word read from the file: 4294967295 for -1 and
      // 2147483648 for INT32_MIN.
      EXPECT_NE(e.cause().find(std::to_string(static_cast<uint32_t>(count))), std::string::npos)
          << e.what();
    }
  }
}

TEST(BigArchiveOpen, RejectsWhatIsNotABigArchive) {
  TempDir dir;
  for (std::string start : {"BIGf", "bigf", "XIGF", "BIG", "", "BIG4", "BINF"}) {
    Bytes bytes(start.begin(), start.end());
    // Padding the four-letter starts to 40 bytes leaves the magic as the only reason to refuse
    // them. "BIG" and the empty file stay short, because fewer than four bytes must also count as
    // a wrong format and not as a damaged archive.
    if (start.size() == 4) bytes.resize(40, 0);
    WriteFileBytes(dir.Path("x.big"), bytes);
    try {
      BigArchive::Open(dir.Path("x.big"));
      ADD_FAILURE() << "opened " << start;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.cause(), "Bad ID");
      EXPECT_EQ(e.kind(), ErrorKind::kWrongFormat);
      EXPECT_EQ(e.path(), dir.Path("x.big"));
    }
  }
}

TEST(BigArchiveOpen, MissingFileNamesThePath) {
  TempDir dir;
  try {
    BigArchive::Open(dir.Path("none.big"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.Path("none.big"));
    EXPECT_NE(std::string(e.what()).find("none.big"), std::string::npos);
    EXPECT_FALSE(e.cause().empty());
  }
}

TEST(BigArchiveOpen, EveryTruncationFailsCleanly) {
  TempDir dir;
  Bytes full = MakeBig({{"kits\\a.fsh", "0123456789"}, {"b", ""}, {"c.o", "xyz"}});
  // The failure changes with the length: below 4 bytes the magic is missing, below 16 the header
  // is incomplete, and after that the directory or some entry's data no longer fits. The last
  // entry's data reaches the end of the file, so losing a single byte is already enough.
  for (size_t n = 0; n < full.size(); ++n) {
    WriteFileBytes(dir.Path("t.big"), Bytes(full.begin(), full.begin() + static_cast<long>(n)));
    EXPECT_THROW(BigArchive::Open(dir.Path("t.big")), Error) << "length " << n;
  }
  WriteFileBytes(dir.Path("t.big"), full);
  EXPECT_EQ(BigArchive::Open(dir.Path("t.big"))->RecordCount(), 3);
}

TEST(BigArchiveOpen, RejectsDirectoriesThatDoNotFitTheFile) {
  TempDir dir;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"huge count", RawArchive(0x7FFFFFFF, {}, std::string(64, 'x'))},
      {"data past the end", RawArchive(1, {{30, 100, "a"}}, "abc")},
      {"negative offset", RawArchive(1, {{0xFFFFFFF0u, 1, "a"}}, "abc")},
      {"negative size", RawArchive(1, {{16, 0xFFFFFFFFu, "a"}}, "abc")},
      {"offset past the end", RawArchive(1, {{1000, 0, "a"}}, "abc")},
      {"offset plus size wraps", RawArchive(1, {{0x7FFFFFF0u, 0x7FFFFFF0u, "a"}}, "abc")},
      // A name without an end, longer than any name: Open must not allocate
      // the rest of a large file for it.
      {"endless name", RawArchive(1, {{16, 0, std::string(200000, 'n')}}, "")},
  };
  // With "abc" as tail a file has 16 + 10 + 3 = 29 bytes, so offset 1000 is refused even for size
  // 0. The reader compares the size with what is left after the offset and never adds the two, so
  // large values cannot wrap. The huge count fails against (80 - 16) / 9 = 7 before anything is
  // reserved. The endless name gives 65512 bytes from the first 64 KiB block and 131048 after the
  // second, past the limit of 65536, so reading stops there.
  for (const Case& c : cases) {
    WriteFileBytes(dir.Path("d.big"), c.bytes);
    try {
      BigArchive::Open(dir.Path("d.big"));
      ADD_FAILURE() << c.what;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("d.big"), std::string::npos) << c.what;
    }
  }
}

TEST(BigArchiveSave, WritesTheWorkedExampleAndItsHeaderIndex) {
  TempDir dir;
  auto a = BigArchive::Create(dir.Path("a.big"), test::kTestHost);
  auto r = std::make_unique<BigRecord>();
  r->name = "a.txt";
  // Sets the size along with the bytes; Save refuses a record whose size differs from its data.
  r->SetData({'a', 'b', 'c'});
  a->AddRecord(std::move(r));
  ASSERT_TRUE(a->Save()) << a->LastError();
  // The index takes its offsets from the records, and Save is what assigns them, so it has to run
  // first. Before that a new record's offset is 0.
  ASSERT_TRUE(a->SaveHeaderIndex()) << a->LastError();
  EXPECT_EQ(ReadFileBytes(dir.Path("a.big")), kSmallArchive);
  // The length 0x18 is 16 + 8 * 1 = 24, stored once little-endian and once big-endian. The entry's
  // offset 0x26 and size 3 follow.
  EXPECT_EQ(ReadFileBytes(dir.Path("a.bh")),
            (Bytes{0x42, 0x49, 0x4E, 0x46, 0x18, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x18, 0, 0, 0, 0x26,
                   0, 0, 0, 3}));
  EXPECT_EQ(a->headerSize, 38);
  EXPECT_EQ(a->RecordAt(0)->offset, 38);
}

TEST(BigArchiveSave, EmptyArchive) {
  TempDir dir;
  auto a = BigArchive::Create(dir.Path("e.big"), test::kTestHost);
  ASSERT_TRUE(a->Save());
  ASSERT_TRUE(a->SaveHeaderIndex());
  // Without entries there remain the 16-byte header and the 8-byte end block, so archive size and
  // header size are both 24.
  EXPECT_EQ(ReadFileBytes(dir.Path("e.big")),
            (Bytes{'B', 'I', 'G', 'F', 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 'L', '2', '5', '3', 0,
                   0, 0, 0}));
  EXPECT_EQ(ReadFileBytes(dir.Path("e.bh")),
            (Bytes{'B', 'I', 'N', 'F', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}));
}

TEST(BigArchiveSave, PacksScrambledDataAndReadsBackTheSame) {
  TempDir dir;
  // Data in reverse order with gaps; a size-0 entry in the middle.
  std::string tail = "....CCC..BB..AAAA";
  uint32_t base = 16 + 3 * (8 + 2);
  // The base is 46, so "CCC" lies at 50 and "AAAA" at 59, with "BB" belonging to no entry.
  Bytes raw = RawArchive(3, {{base + 13, 4, "a"}, {base + 2, 0, "z"}, {base + 4, 3, "c"}}, tail);
  WriteFileBytes(dir.Path("s.big"), raw);
  auto a = BigArchive::Open(dir.Path("s.big"));
  ASSERT_TRUE(a->Save()) << a->LastError();
  // Data goes out in directory order and the stray bytes are dropped. The new head takes 46 + 8 =
  // 54 bytes, which puts "a" at 54 and both "z" and "c" at 58, since the empty entry takes no
  // room.
  EXPECT_EQ(ReadFileBytes(dir.Path("s.big")),
            MakeBig({{"a", "AAAA"}, {"z", ""}, {"c", "CCC"}}));
  // Records now describe the new file, and their data is still readable.
  EXPECT_EQ(a->RecordAt(1)->offset, a->RecordAt(2)->offset);
  EXPECT_EQ(Text(*a->RecordAt(0)), "AAAA");
  EXPECT_EQ(Text(*a->RecordAt(2)), "CCC");
  auto again = BigArchive::Open(dir.Path("s.big"));
  ASSERT_EQ(again->RecordCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again->RecordAt(i)->name, a->RecordAt(i)->name);
    EXPECT_EQ(Text(*again->RecordAt(i)), Text(*a->RecordAt(i)));
  }
}

TEST(BigArchiveSave, ReplacedAndAddedDataMovesLaterOffsets) {
  TempDir dir;
  WriteFileBytes(dir.Path("r.big"), MakeBig({{"one", "11"}, {"two", "22"}, {"three", "33"}}));
  auto a = BigArchive::Open(dir.Path("r.big"));
  const int32_t headerBefore = a->headerSize;
  a->RecordAt(0)->SetData({'x', 'x', 'x', 'x', 'x'});
  auto extra = std::make_unique<BigRecord>();
  extra->name = "one";  // a second entry of the same name
  extra->SetData({'n'});
  a->AddRecord(std::move(extra));
  ASSERT_TRUE(a->Save());
  // The added entry costs 3 bytes for its name and 9 for offset, size and the ending zero, so the
  // header grows from 62 to 74. Replacing data alone leaves the header's size as it was.
  EXPECT_EQ(a->headerSize, headerBefore + 3 + 9);
  EXPECT_EQ(ReadFileBytes(dir.Path("r.big")),
            MakeBig({{"one", "xxxxx"}, {"two", "22"}, {"three", "33"}, {"one", "n"}}));
  // Save keeps both entries named "one"; a lookup gives the earlier one.
  EXPECT_EQ(a->FindRecord("ONE"), 0);
  EXPECT_EQ(a->RecordAt(2)->offset, a->RecordAt(1)->offset + 2);
  EXPECT_EQ(Text(*a->RecordAt(1)), "22");
}

TEST(BigArchiveSave, AFailedWriteLeavesTheOldFilesAndNoTempFile) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  TempDir dir;
  const Bytes original = MakeBig({{"a", "old"}});
  for (FileOp op : {FileOp::kCreate, FileOp::kWrite, FileOp::kFlush, FileOp::kRename}) {
    // Both files are laid down afresh in each round, because the round before ended with a
    // successful Save that changed the archive.
    WriteFileBytes(dir.Path("f.big"), original);
    WriteFileBytes(dir.Path("f.bh"), Bytes{'o', 'l', 'd'});
    auto a = BigArchive::Open(dir.Path("f.big"));
    a->RecordAt(0)->SetData({'n', 'e', 'w', '!'});
    SetFaultPlan({FaultPlan::Action::kFail, false, op, 1});
    EXPECT_FALSE(a->Save());
    EXPECT_NE(a->LastError().find("f.big"), std::string::npos) << a->LastError();
    // The plan is set anew so that the index write meets the same failing operation as Save did.
    SetFaultPlan({FaultPlan::Action::kFail, false, op, 1});
    EXPECT_FALSE(a->SaveHeaderIndex());
    SetFaultPlan({});
    EXPECT_EQ(ReadFileBytes(dir.Path("f.big")), original);
    EXPECT_EQ(ReadFileBytes(dir.Path("f.bh")), (Bytes{'o', 'l', 'd'}));
    // Exactly the two old files may remain; a leftover temp file would show up here.
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"f.bh", "f.big"}));
    // The archive object is still usable: the next attempt succeeds.
    ASSERT_TRUE(a->Save()) << a->LastError();
    EXPECT_EQ(ReadFileBytes(dir.Path("f.big")), MakeBig({{"a", "new!"}}));
  }
}

// Where an open file cannot be renamed over (Windows), Save lets go of the
// archive's file for the rename; after a failed rename the records of
// unchanged entries must read the old file again, before and after the retry.
TEST(BigArchiveSave, RangesOutliveAFailedReplace) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  TempDir dir;
  const Bytes original = MakeBig({{"a", "old"}, {"b", "kept bytes"}, {"c", "more"}});
  WriteFileBytes(dir.Path("v.big"), original);
  auto a = BigArchive::Open(dir.Path("v.big"));
  a->RecordAt(0)->SetData({'n', 'e', 'w', '!'});
  // Both rounds use the same archive object, so the second Save starts from one that has already
  // been through a failed replace.
  for (FileOp op : {FileOp::kFlush, FileOp::kRename}) {
    SetFaultPlan({FaultPlan::Action::kFail, false, op, 1});
    // At the moment of the rename nothing of ours may hold the archive: a
    // file open for reading is one that Windows will not replace (nor let
    // anyone open for writing).
    bool released = false;
    SetFaultHook([&] {
      // Mode "r+b" asks for write access without emptying the file, so the probe cannot spoil the
      // comparison with the original bytes below.
      if (std::FILE* f = std::fopen(dir.Path("v.big").c_str(), "r+b")) {
        released = true;
        std::fclose(f);
      }
    });
    EXPECT_FALSE(a->Save());
    SetFaultPlan({});
    EXPECT_TRUE(released);
    EXPECT_EQ(ReadFileBytes(dir.Path("v.big")), original);
    // These entries were not given bytes of their own, so this reads through the SourceFile they
    // share with the archive.
    EXPECT_EQ(Text(*a->RecordAt(1)), "kept bytes");
    EXPECT_EQ(Text(*a->RecordAt(2)), "more");
    uint8_t head[5] = {};
    ASSERT_EQ(a->ReadHead(*a->RecordAt(1), head, sizeof head), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 5), "kept ");
  }
  ASSERT_TRUE(a->Save()) << a->LastError();
  EXPECT_EQ(ReadFileBytes(dir.Path("v.big")),
            MakeBig({{"a", "new!"}, {"b", "kept bytes"}, {"c", "more"}}));
  EXPECT_EQ(Text(*a->RecordAt(1)), "kept bytes");
  // The records are now ranges of the new file, which the archive holds.
  EXPECT_EQ(a->RecordAt(1)->data.file(), a->Source());
}

// When the archive's own file is gone from under its records (it could not be
// opened again after a failed replace), a Save must refuse rather than write
// what it cannot read.
TEST(BigArchiveSave, RangesOfAClosedFileMakeSaveRefuse) {
  TempDir dir;
  const Bytes original = MakeBig({{"a", "old"}, {"b", "kept bytes"}});
  WriteFileBytes(dir.Path("v.big"), original);
  auto a = BigArchive::Open(dir.Path("v.big"));
  // Only the first record gets its own bytes. The second stays a range of the file, and it is the
  // one that makes Save fail once that file is closed.
  a->RecordAt(0)->SetData({'n'});
  a->Source()->Close();
  EXPECT_FALSE(a->Save());
  EXPECT_NE(a->LastError().find("v.big"), std::string::npos) << a->LastError();
  EXPECT_EQ(ReadFileBytes(dir.Path("v.big")), original);
  EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"v.big"}));
  // A file that changed meanwhile is not taken for the old one.
  WriteFileBytes(dir.Path("v.big"), MakeBig({{"a", "other"}, {"b", "bytes"}, {"c", "x"}}));
  // The refused Reopen leaves the file closed, so the next Save fails as well and does not mix old
  // offsets with new contents.
  EXPECT_THROW(a->Source()->Reopen(), FileError);
  EXPECT_FALSE(a->Save());
}

// An entry taken from another archive (a pack's entry put into a game
// archive) keeps that archive's file open by itself.
TEST(BigArchiveSave, AnEntryFromAnotherArchiveKeepsItsFileAlive) {
  TempDir dir;
  WriteFileBytes(dir.Path("pack.big"), MakeBig({{"k.fsh", "kit bytes"}}));
  WriteFileBytes(dir.Path("game.big"), MakeBig({{"a", "1"}}));
  auto game = BigArchive::Open(dir.Path("game.big"));
  {
    // The inner block ends the pack archive's life before Save runs. The copied RecordData holds a
    // shared reference to the pack's SourceFile, which keeps it readable.
    auto pack = BigArchive::Open(dir.Path("pack.big"));
    auto added = std::make_unique<BigRecord>();
    added->name = "k.fsh";
    // The size must be copied with the data, since Save checks one against the other. The offset
    // can stay 0, as Save assigns it.
    added->size = pack->RecordAt(0)->size;
    added->data = pack->RecordAt(0)->data;
    game->AddRecord(std::move(added));
  }
  ASSERT_TRUE(game->Save()) << game->LastError();
  EXPECT_EQ(ReadFileBytes(dir.Path("game.big")), MakeBig({{"a", "1"}, {"k.fsh", "kit bytes"}}));
  EXPECT_EQ(Text(*game->RecordAt(1)), "kit bytes");
}

TEST(RecordData, ReadsOwnedBytesAndRangesAlike) {
  TempDir dir;
  WriteFileBytes(dir.Path("f"), std::string("0123456789"));
  auto file = SourceFile::Open(dir.Path("f"), test::kTestHost);
  const RecordData range = RecordData::Range(file, 2, 6);
  const RecordData owned = RecordData::Owned({'2', '3', '4', '5', '6', '7'});
  // The pieces give "23", nothing, "4" and "567"; the empty span is skipped. Reading 3 bytes from
  // 0 crosses from the first piece into the second, and reading from 4 starts one byte inside the
  // last piece, which begins at 3 within the record.
  const RecordData pieced = RecordData::Ranges(file, {{2, 2}, {9, 0}, {4, 1}, {5, 3}});
  for (const RecordData* d : {&range, &owned, &pieced}) {
    EXPECT_EQ(d->length(), 6u);
    uint8_t out[8] = {};
    EXPECT_EQ(d->Read(0, out, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "234");
    // Asks for 8 bytes where 2 are left: the count is cut at the record's end, and a read starting
    // at the end itself gives 0.
    EXPECT_EQ(d->Read(4, out, 8), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "67");
    EXPECT_EQ(d->Read(6, out, 8), 0u);
    EXPECT_EQ(d->ReadAll(6), (Bytes{'2', '3', '4', '5', '6', '7'}));
    EXPECT_THROW(d->ReadAll(5), FormatError);
  }
  EXPECT_FALSE(range.owned());
  EXPECT_TRUE(owned.owned());
  EXPECT_TRUE(pieced.pieced());
  // The file has 10 bytes and 5 + 6 is 11. For several ranges each span is checked in the same
  // way, and an offset past the end is refused even when the length is 0.
  EXPECT_THROW(RecordData::Range(file, 5, 6), FormatError);
  EXPECT_THROW(RecordData::Ranges(file, {{0, 2}, {9, 2}}), FormatError);
  EXPECT_THROW(RecordData::Range(file, 11, 0), FormatError);
}

TEST(BigArchiveSave, AMissingFolderFails) {
  TempDir dir;
  // Create only notes the path and context, so a missing folder comes to light when Save tries to
  // write there.
  auto a = BigArchive::Create(dir.Path("no/such/x.big"), test::kTestHost);
  EXPECT_FALSE(a->Save());
  EXPECT_NE(a->LastError().find("x.big"), std::string::npos);
  EXPECT_FALSE(a->SaveHeaderIndex());
}

TEST(BigArchiveSave, DataClaimingAnotherSizeIsRefused) {
  TempDir dir;
  auto a = BigArchive::Create(dir.Path("x.big"), test::kTestHost);
  auto r = std::make_unique<BigRecord>();
  r->name = "a";
  r->SetData({1, 2, 3});
  // Has to come after SetData, which would set the size back to 3. The mismatch is found while the
  // layout is computed, before a temp file is created, hence the empty folder.
  r->size = 4;
  a->AddRecord(std::move(r));
  EXPECT_FALSE(a->Save());
  EXPECT_TRUE(test::ListFolder(dir.path()).empty());
}

TEST(BigArchive, ReadHeadGivesTheFirstBytesOfEveryKindOfData) {
  TempDir dir;
  WriteFileBytes(dir.Path("h.big"), MakeBig({{"long", "0123456789"}, {"short", "ab"}, {"none", ""}}));
  auto a = BigArchive::Open(dir.Path("h.big"));
  // Growing this entry from 2 to 6 bytes also gives the archive a mix of owned bytes and file
  // ranges for the first check.
  a->RecordAt(1)->SetData({'x', 'y', 'z', 'w', 'v', 'u'});  // bytes of its own
  struct Case {
    int record;
    size_t asked;
    std::string expected;
  };
  const Case cases[] = {{0, 5, "01234"}, {0, 50, "0123456789"}, {1, 5, "xyzwv"},
                        {1, 0, ""},      {2, 5, ""}};
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      uint8_t out[64] = {};
      size_t got = a->ReadHead(*a->RecordAt(c.record), out, c.asked);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), got), c.expected)
          << when << ", record " << c.record << ", " << c.asked << " bytes";
    }
  };
  check("after Open");
  // Save moves the unchanged entries onto ranges of the new file, so the second check covers their
  // new offsets too.
  ASSERT_TRUE(a->Save()) << a->LastError();
  check("after Save");  // views now read from the rewritten file
}

TEST(BigArchive, HeaderIndexPath) {
  struct Case {
    const char* archive;
    const char* index;
  } cases[] = {{"data\\zdata_05.big", "data\\zdata_05.bh"},
               {"a.b\\noext", "a.b\\noext.bh"},
               {"x.tar.big", "x.tar.bh"},
               {"dir.d/file", "dir.d/file.bh"},
               {"C:\\G\\data\\z.BIG", "C:\\G\\data\\z.bh"}};
  // A dot counts only in the last path component, after either kind of separator, so "a.b\\noext"
  // gets ".bh" appended. Only the last extension is replaced, whatever its case.
  for (const Case& c : cases) EXPECT_EQ(BigArchive::HeaderIndexPath(c.archive), c.index);
}


// What verify measures against the format's limit is the size Save writes,
// also for an archive whose old layout had gaps, which Save packs away.
TEST(BigArchiveSave, SavedSizeIsTheSizeOfTheFileSaveWrites) {
  TempDir dir;
  uint32_t base = 16 + 2 * (8 + 2);
  // The base is 36, so "CCC" lies at 38 and "AAAA" at 45, with unused bytes around both.
  WriteFileBytes(dir.Path("gaps.big"), RawArchive(2, {{base + 9, 4, "a"}, {base + 2, 3, "c"}}, "..CCC....AAAA...."));
  WriteFileBytes(dir.Path("small.big"), kSmallArchive);
  for (const char* name : {"gaps.big", "small.big"}) {
    SCOPED_TRACE(name);
    auto a = BigArchive::Open(dir.Path(name));
    auto added = std::make_unique<BigRecord>();
    added->name = "kits\\new.fsh";
    // The parentheses matter: they make 100 bytes of value 7, where braces would make the two
    // bytes 100 and 7.
    added->SetData(Bytes(100, 7));
    a->AddRecord(std::move(added));
    // Taken after the record is added and before Save. For gaps.big it is 16 + 10 + 10 + 21 + 8 =
    // 65 bytes of head plus 4 + 3 + 100 of data, 172 in all.
    const uint64_t expected = a->SavedSize();
    ASSERT_TRUE(a->Save()) << a->LastError();
    EXPECT_EQ(std::filesystem::file_size(dir.Path(name)), expected);
    EXPECT_LE(expected, BigArchive::kMaxSize);
  }
  EXPECT_EQ(BigArchive::Create(dir.Path("new.big"), test::kTestHost)->SavedSize(), 24u);
}

}  // namespace
}  // namespace zorbin
