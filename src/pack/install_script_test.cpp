/*
 * Checks the record layout from both sides: script bytes are parsed and compared field by field,
 * then serialized and compared with the source. The inputs sit at the edges, such as lengths just
 * around a multiple of 402, a text field with no zero byte and a text too long for its field.
 * Parse gives a test a fresh list, while the appending test calls ParseInstallScript itself to
 * reuse one.
 */
#include "pack/install_script.h"

#include <gtest/gtest.h>

#include "testsupport/big_builder.h"

namespace zorbin {
namespace {

InstallRecordList Parse(const std::string& bytes) {
  InstallRecordList list;
  ParseInstallScript(list, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return list;
}

TEST(ParseInstallScript, WholeRecordsOnly) {
  std::string one = test::MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 0}});
  struct Case {
    size_t length;
    size_t records;
  } cases[] = {{0, 0}, {401, 0}, {402, 1}, {803, 1}, {804, 2}, {805, 2}};
  // Three records make 1206 bytes, enough for the longest prefix of 805 to be cut from real data.
  std::string source = one + one + one;
  for (const Case& c : cases) EXPECT_EQ(Parse(source.substr(0, c.length)).size(), c.records) << c.length;
}

TEST(ParseInstallScript, CopiesEveryFieldAsStored) {
  // The 7 and the 200 show that the two flag bytes are kept as stored and not reduced to the known
  // values.
  std::string bytes = test::MakeScript({{"KIT.fsh", "data\\zdata_01.big", 7, 1},
                                        {"", "", 0, 200},
                                        {"x", "data\\kits\\", 0, 9}});
  // "abc", a zero byte, then more bytes: the text is "abc".
  bytes[402 * 1 + 0] = 'a';
  bytes[402 * 1 + 1] = 'b';
  bytes[402 * 1 + 2] = 'c';
  bytes[402 * 1 + 4] = 'z';
  auto list = Parse(bytes);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->FileName(), "KIT.fsh");
  EXPECT_EQ(list[0]->Target(), "data\\zdata_01.big");
  EXPECT_EQ(list[0]->inArchive, 7);
  EXPECT_EQ(list[0]->operation, 1);
  EXPECT_EQ(list[1]->FileName(), "abc");
  EXPECT_EQ(list[1]->fileName[4], 'z');  // kept, never used
  EXPECT_EQ(list[1]->Target(), "");
  EXPECT_EQ(list[1]->operation, 200);
  EXPECT_EQ(list[2]->Target(), "data\\kits\\");
  EXPECT_EQ(SerializeInstallScript(list), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(ParseInstallScript, AFieldWithoutZeroByteStopsAtItsEnd) {
  std::string bytes(402, 'n');
  // Replaces bytes 200 to 399 only, so the target differs from the name and a read running past
  // byte 199 would show up as a 't'.
  bytes.replace(200, 200, std::string(200, 't'));
  auto list = Parse(bytes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileName(), std::string(200, 'n'));
  EXPECT_EQ(list[0]->Target(), std::string(200, 't'));
}

TEST(ParseInstallScript, AppendsToTheList) {
  std::string bytes = test::MakeScript({{"a", "t", 0, 0}});
  InstallRecordList list;
  ParseInstallScript(list, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ParseInstallScript(list, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(list.size(), 2u);
}

TEST(SetRecordText, AlwaysLeavesAZeroByte) {
  InstallRecord r;
  SetRecordText(r.fileName, std::string(300, 'x'));
  EXPECT_EQ(r.FileName(), std::string(199, 'x'));
  // The field still holds 199 'x' from the call before, so the zero bytes checked at 2 and 3 prove
  // that the old text was cleared.
  SetRecordText(r.fileName, "ab");
  EXPECT_EQ(r.FileName(), "ab");
  EXPECT_EQ(r.fileName[2], 0);
  EXPECT_EQ(r.fileName[3], 0);
}

}  // namespace
}  // namespace zorbin
