/*
 * Feeds manifest text to ParseManifest and checks the records and problems that come back, with
 * the line number each one carries. A malformed line must give one problem and no record, while
 * the good lines around it still parse. Two tests also go the other way: an InstallRecord is
 * formatted as a line and parsed again, and must come back with the same bytes. Expected names are
 * written as bytes of code page 1252, such as \xf6 for "ö". A change to quoting or escaping must
 * keep ParseManifest and FormatManifestLine in step.
 */
#include "pack/pack_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text/code_page.h"
#include "platform/error.h"

namespace zorbin {
namespace {

using ::testing::HasSubstr;

TEST(PackManifest, ParsesKindsFieldsQuotesAndComments) {
  const char* text =
      "# a comment\n"
      "\n"
      "add data\\zdata_01.big kits/a.fsh\n"
      "  replace\tdata\\zdata_02.big   kits\\b.fsh   # not a comment: a fourth field?\n";
  // A trailing `#` word is a field like any other, so that line is malformed.
  EXPECT_EQ(ParseManifest(text, "m.txt", 1252).problems.size(), 1u);

  // A bare `-` and an empty `""` both mean no target, while a quoted `"-"` is a target really
  // named `-`. Without `as`, the entry name is FILE with each `/` turned into `\`: `kits/a.fsh`
  // gives `kits\a.fsh`.
  auto [records, problems] = ParseManifest(
      "# header\n"
      "add data\\zdata_01.big kits/a.fsh\r\n"
      "replace \"data\\\\my kits.big\" \"b c.fsh\"\n"
      "loose - readme.txt\n"
      "loose \"\" art/x.txt as x.txt\n"
      "loose \"-\" \"\\\"q\\x09\" as \"a\\\\b\"\n"
      "archive-op:7 data\\z.big c.fsh\n"
      "raw:0:9 data\\ d.txt\n",
      "m.txt", 1252);
  EXPECT_TRUE(problems.empty());
  // Must stop the test on a mismatch: the loop below indexes `want` by record position, and an
  // eighth record would read past its end.
  ASSERT_EQ(records.size(), 7u);
  struct Want {
    int inArchive, operation;
    std::string target, file, entry;
    int line;
  };
  const Want want[] = {
      {1, 0, "data\\zdata_01.big", "kits/a.fsh", "kits\\a.fsh", 2},
      {1, 1, "data\\my kits.big", "b c.fsh", "b c.fsh", 3},
      {0, 0, "", "readme.txt", "readme.txt", 4},
      {0, 0, "", "art/x.txt", "x.txt", 5},
      {0, 0, "-", "\"q\t", "a\\b", 6},
      {1, 7, "data\\z.big", "c.fsh", "c.fsh", 7},
      {0, 9, "data\\", "d.txt", "d.txt", 8},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].inArchive, want[i].inArchive);
    EXPECT_EQ(records[i].operation, want[i].operation);
    EXPECT_EQ(records[i].target, want[i].target);
    EXPECT_EQ(records[i].file, want[i].file);
    EXPECT_EQ(records[i].entryName, want[i].entry);
    EXPECT_EQ(records[i].line, want[i].line);
  }
}

TEST(PackManifest, ReportsEveryMalformedLineNamingItAndReadsTheRest) {
  // Quoting takes away a word's special meaning: `"add"` is no kind, `"as"` is counted as a plain
  // fifth field and `"format"` is no option. The bytes d1 84 are UTF-8 for a Cyrillic letter that
  // code page 1252 lacks. 256 is one more than the byte that holds an operation can take.
  const struct {
    const char* line;
    const char* cause;
  } cases[] = {
      {"copy a b", "unknown kind"},
      {"\"add\" a b", "unknown kind"},
      {"archive-op:256 a b", "unknown kind"},
      {"raw:1 a b", "unknown kind"},
      {"add a", "found 2 fields"},
      {"add a b c", "found 4 fields"},
      {"add a b \"as\" c", "found 5 fields"},
      {"add a \"b", "no closing quote"},
      {"add a \"b\"c", "closing quote"},
      {"add a \"\"", "FILE is empty"},
      {"add a b as \"\"", "entry name is empty"},
      {"add a b as \"x\\x00y\"", "zero byte"},
      {"add a b as \"\xd1\x84\"", "code page 1252"},
      {"add a b.png as c.fsh format", "found 6 fields"},
      {"add a b.png as c.fsh format dxt2", "unknown format \"dxt2\" (8888, 888, 1555, 565, 4444, 8bit, dxt1"},
      {"add a b.png as c.fsh mipmaps 16", "mipmaps \"16\" is not a count from 0 to 15 or auto"},
      {"add a b.png as c.fsh like ../old.fsh", "like \"../old.fsh\" is not a path below"},
      {"add a b.png as c.fsh format dxt1 format 8bit", "`format` is given twice"},
      {"add a b.png as c.fsh \"format\" dxt1", "unknown option \"format\" after `as NAME`"},
  };
  std::string text = "# first\n";
  for (const auto& c : cases) text += std::string(c.line) + "\nadd a good.fsh\n";
  // One byte over the limit. The last check of this test shows that 199 bytes still pass.
  text += "add a " + std::string(200, 'n') + "\n";
  const Manifest m = ParseManifest(text, "m.txt", 1252);
  // One problem for each case and one for the overlong name after them. A line that reported two
  // problems would shift every index used below.
  ASSERT_EQ(m.problems.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    const int line = static_cast<int>(2 + 2 * i);
    EXPECT_EQ(m.problems[i].line, line);
    EXPECT_THAT(m.problems[i].text, HasSubstr("m.txt: line " + std::to_string(line) + ": "));
    EXPECT_THAT(m.problems[i].text, HasSubstr(cases[i].cause));
  }
  EXPECT_THAT(m.problems.back().text, HasSubstr("longer than 199 bytes"));
  // The good line after each bad one is read all the same.
  EXPECT_EQ(m.records.size(), std::size(cases));
  EXPECT_TRUE(ParseManifest("add a " + std::string(199, 'n') + "\n", "m", 1252).problems.empty());
}

// Options may come in any order after the name, and their values are kept as written: `8BIT` is
// accepted but not lowered to `8bit`. `art` has no picture extension and still takes `mipmaps`, so
// the parser does not judge options by FILE's ending.
TEST(PackManifest, PicturesTakeFormatMipmapsAndLikeAfterTheirName) {
  const Manifest m = ParseManifest(
      "add data\\zdata_01.big art/t101_home.png as kits\\t101_home.fsh format dxt1\n"
      "add data\\zdata_01.big art/a.png as kits\\a.fsh like old/a.fsh mipmaps auto format 8BIT\n"
      "add data\\zdata_01.big art as kits mipmaps 3\n"
      "add data\\zdata_01.big art/b.png as kits\\b.fsh\n",
      "m.txt", 1252);
  // The streamed text is evaluated only when the assertion fails, so problems[0] is never touched
  // while the list is empty.
  ASSERT_TRUE(m.problems.empty()) << m.problems[0].text;
  ASSERT_EQ(m.records.size(), 4u);
  EXPECT_EQ(m.records[0].entryName, "kits\\t101_home.fsh");
  EXPECT_EQ(m.records[0].format, "dxt1");
  EXPECT_EQ(m.records[1].format, "8BIT");
  EXPECT_EQ(m.records[1].mipmaps, "auto");
  EXPECT_EQ(m.records[1].like, "old/a.fsh");
  EXPECT_EQ(m.records[2].mipmaps, "3");
  EXPECT_TRUE(m.records[2].HasPictureOptions());
  EXPECT_FALSE(m.records[3].HasPictureOptions());
}

TEST(PackManifest, InsideQuotesABackslashIsItselfUnlessItEscapes) {
  // Raw strings keep the fields exactly as a manifest holds them. `\x` takes two hex digits and no
  // more, so `\x0ab` is a newline followed by `b`. `\T` and `\b` are no escapes and keep their
  // backslash.
  const struct {
    const char* field;
    const char* name;
  } cases[] = {
      {R"("kits\Trikot a.fsh")", "kits\\Trikot a.fsh"},  // a Windows path as it is written
      {R"("data\\kits\\a.fsh")", "data\\kits\\a.fsh"},   // doubled, as before
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("\x41\x0ab")", "A\nb"},
      {R"("ends\")", nullptr},                          // \" is a quote: the field is not closed
      {R"("a\b\\")", "a\\b\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Manifest m = ParseManifest(std::string("add a b as ") + c.field + "\n", "m", 1252);
    // A null name marks a field that must be refused; there is no record to compare then.
    if (c.name == nullptr) {
      EXPECT_EQ(m.problems.size(), 1u);
      continue;
    }
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].entryName, c.name);
  }
}

TEST(PackManifest, Utf8AndCodePageManifestsGiveTheSameNames) {
  // "Köln" and the euro sign: UTF-8 as editors save it today, with and without
  // a byte-order mark, and the code page's own bytes, as older manifests are.
  const std::string utf8 = "add data\\zdata_01.big \"kits\\K\xc3\xb6ln.fsh\" as \"kits\\K\xc3\xb6ln \xe2\x82\xac.fsh\"\n"
                           "loose \"data\\K\xc3\xb6ln\\\\\" readme.txt\n";
  // The byte f6 cannot occur in UTF-8, so this text cannot pass for UTF-8 and has to be read as
  // code page 1252.
  const std::string legacy = "add data\\zdata_01.big \"kits\\K\xf6ln.fsh\" as \"kits\\K\xf6ln \x80.fsh\"\n"
                             "loose \"data\\K\xf6ln\\\\\" readme.txt\n";
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8, legacy}) {
    const Manifest m = ParseManifest(text, "m", 1252);
    ASSERT_TRUE(m.problems.empty()) << m.problems[0].text;
    ASSERT_EQ(m.records.size(), 2u);
    EXPECT_EQ(m.records[0].entryName, "kits\\K\xf6ln \x80.fsh");
    // The target is written with a doubled backslash before its closing quote, because a single
    // one would escape that quote. One backslash is left after parsing.
    EXPECT_EQ(m.records[1].target, "data\\K\xf6ln\\");
    // FILE stays a host name: UTF-8 on POSIX.
#ifndef _WIN32
    EXPECT_EQ(m.records[0].file, "kits\\K\xc3\xb6ln.fsh");
#endif
  }
  // In the Cyrillic code page the same UTF-8 manifest cannot hold "ö".
  EXPECT_EQ(ParseManifest(utf8, "m", 1251).problems.size(), 2u);
}

// UTF-16 as Windows PowerShell 5.1 writes `pack show > m.txt` (little-endian,
// CRLF), or big-endian, each with its byte-order mark.
std::string Utf16WithMark(const std::string& utf8, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  // `utf8` must be well formed: the lead byte alone decides how many bytes are read, with no check
  // against the end. For c3 b6 the lead leaves 3, and 3 << 6 | 0x36 is f6, "ö".
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t code = c;
    size_t n = 1;
    // Tested from the longest form down, since a lead byte of e0 or more also passes the c0 test.
    if (c >= 0xF0) code = c & 0x07, n = 4;
    else if (c >= 0xE0) code = c & 0x0F, n = 3;
    else if (c >= 0xC0) code = c & 0x1F, n = 2;
    for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    std::u16string units;
    // Code points above ffff need a surrogate pair: 1f600 less 10000 is f600, whose upper ten bits
    // give d83d and lower ten de00.
    if (code >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
    for (char16_t u : units) {
      // Each unit is split by hand, so the result does not depend on the byte order of the machine
      // running the test. The euro sign, 20ac, becomes ac 20 in little-endian order.
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
  }
  return out;
}

TEST(PackManifest, Utf16WithAByteOrderMarkIsRead) {
  const std::string utf8 = "# made by pack show\r\n"
                           "add data\\zdata_01.big \"kits\\K\xc3\xb6ln.fsh\" as \"kits\\K\xc3\xb6ln \xe2\x82\xac.fsh\"\r\n"
                           "loose \"data\\K\xc3\xb6ln\\\\\" readme.txt\r\n";
  for (bool little : {true, false}) {
    const Manifest m = ParseManifest(Utf16WithMark(utf8, little), "m.txt", 1252);
    ASSERT_TRUE(m.problems.empty()) << m.problems[0].text;
    ASSERT_EQ(m.records.size(), 2u) << little;
    EXPECT_EQ(m.records[0].entryName, "kits\\K\xf6ln \x80.fsh");
    // CRLF ends one line, not two, also after the conversion from UTF-16.
    EXPECT_EQ(m.records[0].line, 2);
    EXPECT_EQ(m.records[1].target, "data\\K\xf6ln\\");
  }
  // A lone surrogate or an odd byte at the end: no UTF-16 text, said once.
  for (const std::string& bad : {std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8), std::string("\xFF\xFE" "a\0b", 5)}) {
    // Both inputs are built with an explicit length, as their zero bytes would otherwise cut them
    // short. Their literals are split because a following `a` or `b` would be read as part of the
    // hex escape.
    const Manifest m = ParseManifest(bad, "m.txt", 1252);
    ASSERT_EQ(m.problems.size(), 1u);
    EXPECT_EQ(m.problems[0].text, "m.txt: line 1: the file begins as UTF-16 but is no UTF-16 text");
    // The `a` before the fault is not kept either: the text is refused as a whole.
    EXPECT_TRUE(m.records.empty());
  }
}

TEST(PackManifest, FormattedLinesParseBackToTheSameRecord) {
  // Quotes appear only where the bare word would read back differently: for a space, a tab, a
  // leading quote or a lone `-`. `#x` and `a"b` stay bare. `kits/a.fsh` needs its `as`, since the
  // default entry name would turn the slash into a backslash. Pairs of inArchive and operation
  // without a word of their own, such as 7 and 3, are written as `raw`.
  const struct {
    std::string fileName, target;
    uint8_t inArchive, operation;
    std::string line;
  } cases[] = {
      {"kits\\a.fsh", "data\\zdata_01.big", 1, 0, "add data\\zdata_01.big kits\\a.fsh"},
      {"b.fsh", "data\\my kits.big", 1, 1, "replace \"data\\\\my kits.big\" b.fsh"},
      {"read me.txt", "", 0, 0, "loose - \"read me.txt\""},
      {"x", "-", 0, 0, "loose \"-\" x"},
      {"\"quoted\"", "t\tab", 1, 2, "archive-op:2 \"t\\x09ab\" \"\\\"quoted\\\"\""},
      {"kits/a.fsh", "data\\", 7, 3, "raw:7:3 data\\ kits/a.fsh as kits/a.fsh"},
      {"a\"b", "#x", 0, 5, "raw:0:5 #x a\"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InstallRecord r;
    SetRecordText(r.fileName, c.fileName);
    SetRecordText(r.target, c.target);
    r.inArchive = c.inArchive;
    r.operation = c.operation;
    const std::string line = FormatManifestLine(r);
    EXPECT_EQ(line, c.line);
    auto back = ParseManifest(line, "m", 1252).records;
    ASSERT_EQ(back.size(), 1u);
    // The stored name is compared with entryName, not with file, which is a name on the host and
    // may be spelt in other bytes.
    EXPECT_EQ(back[0].entryName, c.fileName);
    EXPECT_EQ(back[0].target, c.target);
    EXPECT_EQ(back[0].inArchive, c.inArchive);
    EXPECT_EQ(back[0].operation, c.operation);
  }
}

TEST(PackManifest, LinesPrintedAsTextReadBackAsTheSameBytes) {
  // "ö", the euro sign, and 81, which is no letter of code page 1252 (Windows
  // reads it as the control U+0081).
  for (const std::string name : {"kits\\K\xf6ln \x80.fsh", "odd\x81name.fsh", "\x81"}) {
    SCOPED_TRACE(name);
    InstallRecord r;
    SetRecordText(r.fileName, name);
    SetRecordText(r.target, "data\\K\xf6ln\\");
    // The line is formatted for the code page and then converted to display text, so the parser is
    // given what a user would see and copy, not the record's own bytes.
    const std::string printed = DisplayFromCodePage(GameText(FormatManifestLine(r, 1252)), 1252);
    const Manifest back = ParseManifest(printed, "m", 1252);
    ASSERT_TRUE(back.problems.empty()) << printed << "\n" << back.problems.front().text;
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].entryName, name) << printed;
    EXPECT_EQ(back.records[0].target, "data\\K\xf6ln\\") << printed;
  }
}

}  // namespace
}  // namespace zorbin
