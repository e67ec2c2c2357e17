#include "fat/file_table_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fat/file_table.h"
#include "platform/error.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using test::Entry;
using test::MakeBig;
using test::ReadFileBytes;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A table made by the builder from two archives, one of them with a RefPack entry.
class FileTableReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.Path("data/zdata_01.big"), MakeBig({{"a.o", "hello"}}));
    WriteFileBytes(dir_.Path("data/zdata_03.big"),
                   MakeBig({{"x.txt", "xyz"}, {"kits\\k.fsh", std::string("\x10\xFB\x00\x01\x00\xFC", 6)}}));
    BuildFileTable(dir_.Path("fifa.fat"), dir_.Path("data") + "/");
    bytes_ = ReadFileBytes(dir_.Path("fifa.fat"));
  }
  test::TempDir dir_;
  Bytes bytes_;
};

TEST_F(FileTableReaderTest, ReadsBackWhatTheBuilderWrote) {
  FileTable t = ReadFileTable(dir_.Path("fifa.fat"));
  EXPECT_EQ(Bytes(t.fixedBytes, t.fixedBytes + 4), (Bytes{0x62, 0x2C, 0x02, 0x00}));
  ASSERT_EQ(t.slotNames.size(), 99u);
  EXPECT_EQ(t.slotNames[0], "zdata_00.big");
  EXPECT_EQ(t.slotNames[98], "zdata_98.big");
  EXPECT_EQ(t.separator, 0xFFFFFFFFu);
  EXPECT_EQ(t.entrySize, 20u);
  EXPECT_EQ(t.entryCount, 3u);
  EXPECT_EQ(t.endMarker, 0xFFFFFFFFu);
  EXPECT_EQ(t.trailingBytes, 0u);

  struct Want {
    std::string name;
    uint32_t position, size;
    int archive, compressed;
  };
  const Want want[] = {{"a.o", 0, 5, 1, 0}, {"x.txt", 0, 3, 3, 0}, {"kits\\k.fsh", 1, 256, 3, 1}};
  ASSERT_EQ(t.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const FileTableEntry& e = t.entries[i];
    EXPECT_EQ(0, std::memcmp(e.key.bytes, MakeFileKey(want[i].name).bytes, 8)) << i;
    EXPECT_EQ(e.position, want[i].position) << i;
    EXPECT_EQ(e.size, want[i].size) << i;
    EXPECT_EQ(e.archive, want[i].archive) << i;
    EXPECT_EQ(e.compressed, want[i].compressed) << i;
    EXPECT_EQ(e.reserved, 0) << i;
  }
}

TEST_F(FileTableReaderTest, KeepsBytesAfterTheEndMarkerAsACount) {
  bytes_.insert(bytes_.end(), {1, 2, 3});
  EXPECT_EQ(ParseFileTable(bytes_, "t.fat").trailingBytes, 3u);
}

TEST_F(FileTableReaderTest, RefusesTablesThatDoNotFitTheirFile) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }, "Bad ID"},
      {"other magic", [](Bytes& b) { b[3] = 'X'; }, "Bad ID"},
      {"cut in the fixed header", [](Bytes& b) { b.resize(10); }, "cut short"},
      {"cut in the slots", [](Bytes& b) { b.resize(700); }, "do not fit"},
      {"slot count past the file", [](Bytes& b) { PutLE32(b, 8, 0xFFFFFFFFu); }, "do not fit"},
      {"other entry size", [](Bytes& b) { PutLE32(b, 1600, 24); }, "entries of 24 bytes"},
      {"entry count past the file", [](Bytes& b) { PutLE32(b, 1604, 0x10000000u); }, "do not fit"},
      {"cut in the entries", [](Bytes& b) { b.resize(1608 + 50); }, "do not fit"},
      {"no end marker", [](Bytes& b) { b.resize(b.size() - 2); }, "end marker"},
  };
  for (const Case& c : cases) {
    Bytes b = bytes_;
    c.damage(b);
    try {
      ParseFileTable(b, "t.fat");
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.path(), "t.fat") << c.what;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(FileTableReader, MissingFileIsAFileErrorNamingIt) {
  test::TempDir dir;
  try {
    ReadFileTable(dir.Path("none.fat"));
    ADD_FAILURE() << "read a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.Path("none.fat"));
  }
}

}  // namespace
}  // namespace zorbin
