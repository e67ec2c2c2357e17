/*
 * Checks the reading of file tables in two ways: against a small table built in SetUp, compared
 * field by field and then damaged case by case, and against tables built from pseudo-random
 * archives. Archives go into a temporary folder, BuildFileTable turns them into a table, and
 * ReadFileTable or ParseFileTable reads it back. The expected rows are worked out here from the
 * archives' contents, so a mistake shared by builder and reader still shows. ShuffledBig supplies
 * archives whose data order differs from their directory order.
 */
#include "fat/file_table_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fat/file_key.h"
#include "fat/file_table.h"
#include "platform/error.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

// Overwrites four existing bytes, lowest first; `b` must already reach at + 4, as nothing here
// grows it. PutLE32(b, 1600, 24) writes 18 00 00 00.
void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A table made by the builder from two archives, one of them with a RefPack entry.
class FileTableReaderTest : public ::testing::Test {
 protected:
  // Numbers 1 and 3 leave a gap at 2, so a row's archive number cannot be mistaken for a running
  // count. The table comes to 1608 + 3 * 20 + 4 = 1672 bytes, and the damage cases below rely on
  // those offsets.
  void SetUp() override {
    WriteFileBytes(dir_.Path("data/zdata_01.big"), MakeBig({{"a.o", "hello"}}));
    WriteFileBytes(dir_.Path("data/zdata_03.big"),
                   MakeBig({{"x.txt", "xyz"}, {"kits\\k.fsh", std::string("\x10\xFB\x00\x01\x00\xFC", 6)}}));
    BuildFileTable(dir_.Path("fifa.fat"), dir_.Path("data") + "/", test::kTestHost);
    bytes_ = ReadFileBytes(dir_.Path("fifa.fat"));
  }
  test::TempDir dir_;
  Bytes bytes_;
};

TEST_F(FileTableReaderTest, ReadsBackWhatTheBuilderWrote) {
  FileTable t = ReadFileTable(dir_.Path("fifa.fat"), test::kTestHost);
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
  // Rows follow archive number, then directory order, and position starts at 0 again in each
  // archive. The RefPack entry holds 6 bytes, yet its size is 256: the three bytes after 10 FB, 00
  // 01 00, are read highest first.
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
  // The offsets follow the layout: slot count at 8, slots from 12, entry size at 1600, entry count
  // at 1604, rows from 1608. Cutting at 1608 + 50 leaves two and a half of the three rows, and
  // dropping 2 bytes leaves half of the end marker, so a partial field has to be refused as well
  // as an absent one.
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
    // A fresh copy for each case keeps the damage from adding up.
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
    ReadFileTable(dir.Path("none.fat"), test::kTestHost);
    ADD_FAILURE() << "read a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.Path("none.fat"));
  }
}

// An archive whose data lies in the order `order` gives (a permutation of the
// entries), with `gap` bytes between neighbours: directory order and file
// order differ, as they may in archives written by other tools.
Bytes ShuffledBig(const std::vector<Entry>& entries, const std::vector<size_t>& order, size_t gap) {
  // 16 header bytes, 8 for the closing "L253" block, and per entry two 4-byte numbers, the name
  // and its zero byte. Entries a.o (5 bytes) and x.txt (3 bytes) give 24 + 12 + 14 = 50; with
  // order {1, 0} and gap 10, x.txt lies at 50, a.o at 63, and the file is 78 bytes long.
  size_t header = 16 + 8;
  for (const Entry& e : entries) header += e.name.size() + 9;
  std::vector<uint32_t> offsets(entries.size());
  size_t at = header;
  for (size_t k : order) {
    offsets[k] = static_cast<uint32_t>(at);
    at += entries[k].data.size() + gap;
  }
  Bytes out(at, 0xEE);
  auto be = [&](size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  std::memcpy(out.data(), "BIGF", 4);
  // The file size is little-endian, while the count, the header length and the directory's numbers
  // are big-endian.
  PutLE32(out, 4, static_cast<uint32_t>(at));
  be(8, static_cast<uint32_t>(entries.size()));
  be(12, static_cast<uint32_t>(header));
  size_t pos = 16;
  for (size_t i = 0; i < entries.size(); ++i) {
    be(pos, offsets[i]);
    be(pos + 4, static_cast<uint32_t>(entries[i].data.size()));
    std::memcpy(out.data() + pos + 8, entries[i].name.data(), entries[i].name.size());
    out[pos + 8 + entries[i].name.size()] = 0;
    pos += entries[i].name.size() + 9;
  }
  std::memcpy(out.data() + pos, "L253\0\0\0\0", 8);
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(out.data() + offsets[i], entries[i].data.data(), entries[i].data.size());
  return out;
}

// Whatever the archives hold, the table the builder writes reads back without a
// complaint (as `zorbin fat dump` reads it), and every row says what the layout
// says it must.
TEST(FileTableProperty, EveryTableTheBuilderWritesReadsBackCleanly) {
  // The seed is fixed, so a failing round comes back on the next run of the same program, and not
  // 0, from which the xorshift steps would never leave 0.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&](size_t bound) -> size_t {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return bound == 0 ? 0 : static_cast<size_t>(state % bound);
  };
  for (int round = 0; round < 24; ++round) {
    test::TempDir dir;
    struct Expected {
      std::string name;
      uint32_t position, size;
      int archive, compressed;
    };
    std::vector<Expected> expected;
    // Numbers 0 and 19 lie outside the builder's range and are written all the same: they get no
    // expected rows. About a third of the numbers are left out.
    for (int nn = 0; nn <= 19; ++nn) {
      if (next(3) == 0) continue;
      std::vector<Entry> entries;
      const size_t count = next(4) == 0 ? next(400) : next(12);
      for (size_t i = 0; i < count; ++i) {
        std::string name = (next(6) == 0 ? "player____model60__" : "kits\\t") + std::to_string(next(100000)) + ".o";
        // Lengths around the five bytes that decide a row, and now and then
        // long enough that neighbouring heads lie beyond one read.
        size_t length = next(5) == 0 ? 4000 + next(90000) : next(9);
        std::string data(length, 'd');
        for (char& c : data) c = static_cast<char>(next(256));
        // From 2 bytes on, half get the RefPack mark, so some streams are too short for the five
        // header bytes and must count as stored.
        if (length >= 2 && next(2) == 0) {
          data[0] = static_cast<char>(0x10 | next(2));
          data[1] = static_cast<char>(0xFB);
        }
        entries.push_back({name, data});
      }
      std::vector<size_t> order(entries.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Fisher-Yates: each place is swapped with one at or before it, which keeps `order` a
      // permutation, as ShuffledBig requires.
      for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next(i)]);
      WriteFileBytes(dir.Path("data/" + ZdataArchiveName(nn)), ShuffledBig(entries, order, next(3) * 7000));
      if (nn < kFirstZdata || nn > kLastZdata) continue;
      for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& d = entries[i].data;
        const auto* b = reinterpret_cast<const uint8_t*>(d.data());
        // Judged from the data, not from the branch above that set the mark, since random bytes
        // may form one by chance. Fewer than 5 bytes cannot hold the declared size.
        const bool compressed = d.size() >= 5 && (b[0] & 0xFE) == 0x10 && b[1] == 0xFB;
        const uint32_t size = !compressed ? static_cast<uint32_t>(d.size())
                              : entries[i].name.starts_with("player____model60__")
                                  ? 73552u
                                  : uint32_t{b[2]} << 16 | uint32_t{b[3]} << 8 | b[4];
        expected.push_back({entries[i].name, static_cast<uint32_t>(i), size, nn, compressed ? 1 : 0});
      }
    }
    BuildFileTable(dir.Path("fifa.fat"), dir.Path("data") + "/", test::kTestHost);
    const FileTable t = ReadFileTable(dir.Path("fifa.fat"), test::kTestHost);
    // front() runs only on failure, when the list has at least one sentence: GoogleTest skips the
    // streamed message of a check that holds.
    EXPECT_TRUE(FileTableOddities(t).empty()) << "round " << round << ": " << FileTableOddities(t).front();
    ASSERT_EQ(t.entryCount, expected.size()) << "round " << round;
    ASSERT_EQ(t.entries.size(), expected.size()) << "round " << round;
    for (size_t k = 0; k < expected.size(); ++k) {
      const FileTableEntry& e = t.entries[k];
      const Expected& x = expected[k];
      ASSERT_EQ(std::memcmp(e.key.bytes, MakeFileKey(x.name).bytes, 8), 0) << x.name;
      ASSERT_EQ(e.position, x.position) << x.name;
      ASSERT_EQ(e.size, x.size) << x.name << " in round " << round;
      ASSERT_EQ(e.archive, x.archive) << x.name;
      ASSERT_EQ(e.compressed, x.compressed) << x.name;
      ASSERT_EQ(e.reserved, 0) << x.name;
    }
  }
}

}  // namespace
}  // namespace zorbin
