/*
 * Fixes the manifest text format from both directions: which records a text parses into, which
 * lines are refused and with what message, and which line a record is formatted as. The last test
 * closes the loop by parsing each formatted line again, so a change to quoting or defaults in only
 * one of the two functions shows up there.
 */
#include "install/pack_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  EXPECT_THROW(ParseManifest(text, "m.txt"), FormatError);

  auto records = ParseManifest(
      "# header\n"
      "add data\\zdata_01.big kits/a.fsh\r\n"
      "replace \"data\\\\my kits.big\" \"b c.fsh\"\n"
      "loose - readme.txt\n"
      "loose \"\" art/x.txt as x.txt\n"
      "loose \"-\" \"\\\"q\\x09\" as \"a\\\\b\"\n"
      "archive-op:7 data\\z.big c.fsh\n"
      "raw:0:9 data\\ d.txt\n",
      "m.txt");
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

TEST(PackManifest, RejectsMalformedLinesNamingTheLine) {
  // The field count includes the kind, so "add a" has 2. A quoted "as" is plain text, not the
  // keyword, which leaves 5 fields. In the quoted target, \z is no known escape.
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
      {"add \"data\\z.big\" b", "backslash"},
      {"add a \"\"", "FILE is empty"},
      {"add a b as \"\"", "entry name is empty"},
      {"add a b as \"x\\x00y\"", "zero byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      ParseManifest(std::string("# first\n") + c.line + "\n", "m.txt");
      // Reached only when nothing was thrown; it records the failure without ending the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.path(), "m.txt");
      EXPECT_THAT(e.cause(), HasSubstr("line 2: "));
      EXPECT_THAT(e.cause(), HasSubstr(c.cause));
    }
  }
  // The two sides of the length limit: a name of 200 characters is refused, one of 199 passes.
  EXPECT_THROW(ParseManifest("add a " + std::string(200, 'n') + "\n", "m"), FormatError);
  EXPECT_NO_THROW(ParseManifest("add a " + std::string(199, 'n') + "\n", "m"));
}

TEST(PackManifest, FormattedLinesParseBackToTheSameRecord) {
  // The raw form appears where no named kind fits: 7 is no ordinary inArchive value, and loose
  // would parse back with operation 0, not 5. The entry kits/a.fsh needs its "as", since the
  // default would turn the slash into a backslash.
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
    auto back = ParseManifest(line, "m");
    // Stops here on a wrong count, because back[0] below needs an element.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].entryName, c.fileName);
    EXPECT_EQ(back[0].target, c.target);
    EXPECT_EQ(back[0].inArchive, c.inArchive);
    EXPECT_EQ(back[0].operation, c.operation);
  }
}

}  // namespace
}  // namespace zorbin
