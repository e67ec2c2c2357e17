/*
 * Checks the bytes BuildFileTable writes, read straight from the file with LE32 and EntryAt rather
 * than through the table reader, so a reader's mistake cannot hide one of the builder's. Tests put
 * archives into the fixture's data folder with Archive(), call Build() and compare offsets, rows
 * and totals. Two failure tests place an older table first and look at it again after the error. A
 * further test covers the naming rule for archives.
 */
#include "fat/file_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fat/file_key.h"
#include "platform/error.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

uint32_t LE32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

struct TableEntry {
  uint32_t position, size;
  int archive, compressed;
};

TableEntry EntryAt(const Bytes& table, size_t i) {
  // The rows begin after 12 header bytes, 99 slots of 16 and three 4-byte numbers: 12 + 1584 + 12
  // = 1608. In a row the key takes 8 bytes, then come position, size, archive and compressed; row
  // 1 starts at 1628.
  size_t at = 1608 + 20 * i;
  return {LE32(table, at + 8), LE32(table, at + 12), table[at + 16], table[at + 17]};
}

class FileTableTest : public ::testing::Test {
 protected:
  Bytes Build() {
    BuildFileTable(dir_.Path("fifa.fat"), dir_.Path("data") + "/", test::kTestHost);
    return ReadFileBytes(dir_.Path("fifa.fat"));
  }
  void Archive(int n, const std::vector<Entry>& entries) {
    WriteFileBytes(dir_.Path("data/" + ZdataArchiveName(n)), MakeBig(entries));
  }
  test::TempDir dir_;
};

TEST_F(FileTableTest, NoArchivesGivesTheBareTable) {
  // Made by hand because no Archive() call precedes Build(): the case is an empty folder, not an
  // absent one.
  std::filesystem::create_directories(dir_.Path("data"));
  Bytes t = Build();
  ASSERT_EQ(t.size(), 1612u);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 12),
            (Bytes{0x42, 0x46, 0x41, 0x54, 0x62, 0x2C, 0x02, 0x00, 0x63, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(t.begin() + 1596, t.begin() + 1608),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x14, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(LE32(t, 1608), 0xFFFFFFFFu);
  for (int k : {0, 7, 42, 98}) {
    // The 12 letters of a name leave 4 zero bytes in its 16-byte slot, and the comparison covers
    // those too.
    std::string slot(reinterpret_cast<const char*>(&t[12 + 16 * static_cast<size_t>(k)]), 16);
    EXPECT_EQ(slot, ZdataArchiveName(k) + std::string(4, '\0'));
  }
  EXPECT_EQ(ZdataArchiveName(7), "zdata_07.big");
}

TEST_F(FileTableTest, OneArchiveWithOneEntry) {
  Archive(1, {{"a.o", "hello"}});
  Bytes t = Build();
  ASSERT_EQ(t.size(), 1632u);
  EXPECT_EQ(LE32(t, 1604), 1u);
  // Key (8 bytes), position 0, size 5, archive 1, then compressed and reserved, both 0.
  EXPECT_EQ(Bytes(t.begin() + 1608, t.begin() + 1628),
            (Bytes{0x20, 0x90, 0x5B, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(LE32(t, 1628), 0xFFFFFFFFu);
}

// The one test of "is this one of the game's archives", for every caller.
TEST(ZdataArchiveNumberTest, TheGamesArchivesOnly) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"zdata_01.big", 1},  {"ZDATA_07.BIG", 7}, {"Zdata_18.Big", 18}, {"zdata_00.big", 0},
      {"zdata_19.big", 0},  {"zdata_99.big", 0}, {"zdata_1.big", 0},   {"zdata_001.big", 0},
      {"zdata_0a.big", 0},  {"zdata_+1.big", 0}, {"zdata_01.bh", 0},   {"xdata_01.big", 0},
      {"zdata_01.bigx", 0}, {"", 0},
  };
  // 0 stands for no: it is the answer for the numbers 0 and 19 as well as for malformed names,
  // whatever number the name holds.
  for (const Case& c : cases) EXPECT_EQ(ZdataArchiveNumber(c.name), c.number) << c.name;
  for (int n = kFirstZdata; n <= kLastZdata; ++n) EXPECT_EQ(ZdataArchiveNumber(ZdataArchiveName(n)), n);
}

TEST_F(FileTableTest, ArchivesInOrderSkippingGapsAndTheOutOfRangeNumbers) {
  // Written out of order on purpose: rows must come by archive number, with position starting
  // again at 0 in each.
  Archive(9, {{"n9a", "1"}, {"n9b", "22"}});
  Archive(2, {{"n2", "333"}});
  Archive(18, {{"n18", "4444"}});
  // Never read: were they, "Bad ID" would stop the build.
  WriteFileBytes(dir_.Path("data/zdata_00.big"), std::string("garbage"));
  WriteFileBytes(dir_.Path("data/zdata_19.big"), std::string("garbage"));
  Bytes t = Build();
  ASSERT_EQ(t.size(), 1612u + 4 * 20);
  EXPECT_EQ(LE32(t, 1604), 4u);
  struct Want {
    uint32_t position, size;
    int archive;
  } want[] = {{0, 3, 2}, {0, 1, 9}, {1, 2, 9}, {0, 4, 18}};
  for (size_t i = 0; i < 4; ++i) {
    TableEntry e = EntryAt(t, i);
    EXPECT_EQ(e.position, want[i].position) << i;
    EXPECT_EQ(e.size, want[i].size) << i;
    EXPECT_EQ(e.archive, want[i].archive) << i;
  }
}

TEST_F(FileTableTest, SizesAndCompressedFlags) {
  // Six bytes long but declaring 00 01 00 = 256, so the stored and the declared size cannot be
  // confused.
  const std::string declared256("\x10\xFB\x00\x01\x00\xFF", 6);
  struct Case {
    std::string name, data;
    uint32_t size;
    int compressed;
  } cases[] = {
      {"a.fsh", declared256, 256, 1},
      {"b.fsh", std::string("\x11\xFB\x00\x00\x09\xAA\xBB\xCC", 8), 9, 1},
      {"c.fsh", std::string("\x12\xFB\x00\x01\x00", 5), 5, 0},
      {"d.fsh", std::string("\x10\xFA\x00\x01\x00", 5), 5, 0},
      {"short", std::string("\x10\xFB\x00\x01", 4), 4, 0},
      {"empty", "", 0, 0},
      {"player____model60__x.fsh", declared256, 73552, 1},
      {"player____model60__x.fsh", "stored", 6, 0},
      {"Player____model60__x.fsh", declared256, 256, 1},
      {"kits\\player____model60__x.fsh", declared256, 256, 1},
      {"player____model60_", declared256, 256, 1},
  };
  // The cases mark the limits of two rules. A stream is compressed from 5 bytes on, with first
  // byte 10 or 11 and second FB; otherwise its stored length counts. The fixed size 73552 needs a
  // compressed entry whose name begins with the exact prefix: a capital letter, a folder in front
  // or one underscore fewer gives the declared 256.
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back({c.name, c.data});
  Archive(5, entries);
  Bytes t = Build();
  for (size_t i = 0; i < std::size(cases); ++i) {
    TableEntry e = EntryAt(t, i);
    EXPECT_EQ(e.size, cases[i].size) << cases[i].name;
    EXPECT_EQ(e.compressed, cases[i].compressed) << cases[i].name;
    EXPECT_EQ(e.position, i);
  }
}

TEST_F(FileTableTest, LargeArchivesAreListedWholeAndInOrder) {
  // Enough entries that the listing is split into many pieces over several
  // threads, in archives of different lengths; every entry must land at its
  // own place.
  const int counts[] = {3000, 3, 0, 2517};
  for (int a = 0; a < 4; ++a) {
    std::vector<Entry> entries;
    for (int i = 0; i < counts[a]; ++i) {
      std::string name = "kits\\a" + std::to_string(a) + "\\t" + std::to_string(i) + ".fsh";
      // Every third entry is a RefPack stream declaring i + 7 bytes.
      std::string data = i % 3 == 0 ? std::string("\x10\xFB\x00", 3) + char((i + 7) >> 8) +
                                          char((i + 7) & 0xFF) + "xx"
                                    : std::string(static_cast<size_t>(i % 11), 'd');
      entries.push_back({name, data});
    }
    Archive(a + 1, entries);
  }
  Bytes table = Build();
  ASSERT_EQ(LE32(table, 1604), 5520u);
  ASSERT_EQ(table.size(), 1612u + 20u * 5520u);
  size_t k = 0;
  for (int a = 0; a < 4; ++a) {
    for (int i = 0; i < counts[a]; ++i, ++k) {
      const TableEntry e = EntryAt(table, k);
      const std::string name = "kits\\a" + std::to_string(a) + "\\t" + std::to_string(i) + ".fsh";
      ASSERT_EQ(std::memcmp(table.data() + 1608 + 20 * k, MakeFileKey(name).bytes, 8), 0) << name;
      ASSERT_EQ(e.position, static_cast<uint32_t>(i)) << name;
      ASSERT_EQ(e.archive, a + 1) << name;
      // Entry 300 declares 307, written as the bytes 01 33, while entry 301 holds 301 % 11 = 4
      // bytes.
      ASSERT_EQ(e.compressed, i % 3 == 0 ? 1 : 0) << name;
      ASSERT_EQ(e.size, i % 3 == 0 ? static_cast<uint32_t>(i + 7) : static_cast<uint32_t>(i % 11))
          << name;
    }
  }
}

TEST_F(FileTableTest, ADamagedArchiveKeepsTheOldTable) {
  Archive(1, {{"a", "1"}});
  // A header of 12 bytes that claims two entries and ends there. Archive 1 is sound, so one bad
  // archive beside a good one must be enough to stop the build.
  WriteFileBytes(dir_.Path("data/zdata_04.big"), std::string("BIGF\0\0\0\0\0\0\0\x02", 12));
  WriteFileBytes(dir_.Path("fifa.fat"), std::string("previous"));
  try {
    Build();
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.path().find("zdata_04.big"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(dir_.Path("fifa.fat")), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  // Nothing else may be left beside the table, such as a half-written new one.
  EXPECT_EQ(test::ListFolder(dir_.path()), (std::vector<std::string>{"data", "fifa.fat"}));
}

// Counted modulo 2^32 with none of its entries listed, an archive with a
// negative count would give a table whose count disagrees with its entries.
TEST_F(FileTableTest, ANegativeCountStopsTheBuildAndKeepsTheOldTable) {
  Archive(1, {{"a", "1"}});
  Bytes negative = MakeBig({{"b", "2"}});
  // The count is big-endian at byte 8: 00 00 00 01 becomes 80 00 00 01, which is 2147483649
  // unsigned and negative as a signed 32-bit number.
  negative[8] = 0x80;
  WriteFileBytes(dir_.Path("data/zdata_02.big"), negative);
  WriteFileBytes(dir_.Path("fifa.fat"), std::string("previous"));
  try {
    Build();
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_NE(e.path().find("zdata_02.big"), std::string::npos) << e.what();
    EXPECT_NE(e.cause().find("negative entry count (2147483649)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(dir_.Path("fifa.fat")), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}

TEST_F(FileTableTest, AnUnwritableTableIsAFileError) {
  Archive(1, {{"a", "1"}});
  // The folder no/such does not exist; the archive is good, so it is the writing that has to fail.
  EXPECT_THROW(BuildFileTable(dir_.Path("no/such/fifa.fat"), dir_.Path("data") + "/", test::kTestHost), FileError);
}

}  // namespace
}  // namespace zorbin
