/*
 * Feeds registry text held in memory to FindWineRegistryValue and checks the status, type and
 * bytes that come back. Rows of one table drive a single parameterised test, each looking up a key
 * and a value in one of three texts. The tests after it cover what a row cannot hold: the key
 * named as the source, CRLF line ends and lines that do not parse.
 */
#include "platform/wine_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorbin {
namespace {

// A 32-bit prefix as Wine writes it, with a neighbour key whose name starts the
// same way and an unrelated key after it.
const std::string kWin32File = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[Software\\EA SPORTS\\FIFA 2005] 1700000000
#time=1da0b0c0d0e0f00
"Install Dir"="C:\\Program Files\\EA SPORTS\\FIFA 2005\\"
"Language"="English"
"Version"=dword:00010002
"Esc"="a\\b\"c\nd\re\tf\x41\xe9\x20ac\0g\101"
"Expand"=str(2):"%ProgramFiles%\\EA SPORTS"
"Multi"=str(7):"one\0two\0"
"Blob"=hex:01,02,ff
"HexText"=hex(2):25,00,50,00,46,00,25,00,5c,00,\
  58,00,00,00
"Empty"=""
@="default text"

[Software\\EA SPORTS\\FIFA 2005\\Patch] 1700000000
"Only In Sub"="sub"

[Software\\Wine] 1700000000
"Version"="win10"
)";

// A 64-bit prefix: the 32-bit program's key lives below Wow6432Node, and the
// same key in the 64-bit view must not be picked up.
const std::string kWin64File = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\EA SPORTS\\FIFA 2005] 1700000000
"Install Dir"="C:\\wrong view\\"

[Software\\Wow6432Node\\EA SPORTS\\FIFA 2005] 1700000000
"Install Dir"="D:\\Games\\FIFA 2005"

[Software\\Wow6432Node\\Only32] 1700000000
"x"="y"
)";

const std::string kEmpty;

// Spelled SOFTWARE where the texts have Software, so a lookup with it also needs the match to
// ignore case.
const std::string kKey = "SOFTWARE\\EA SPORTS\\FIFA 2005";

// Copies the string's full length, NULs included, so a case must add the terminator itself, as in
// "y"s + '\0'.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct Case {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const std::string* file;
  std::string key;
  std::string value;
  // Counts the terminating NUL: "English" needs 8, so 8 is found and 7 gives kTooLong.
  uint32_t bufferSize;
  RegistryStatus status;
  // The registry's type number: 1 for a plain string, 2 for str(2) and hex(2), 3 for hex, 4 for
  // dword, 7 for str(7). It is 0 when the key or value is missing, but kTooLong still reports it.
  uint32_t type;
  std::vector<uint8_t> bytes;
};

class WineRegistryTest : public ::testing::TestWithParam<Case> {};

TEST_P(WineRegistryTest, FindsValueAsANarrowProgramSeesIt) {
  const Case& c = GetParam();
  RegistryValue v = FindWineRegistryValue(*c.file, c.key, c.value, c.bufferSize);
  EXPECT_EQ(v.status, c.status);
  EXPECT_EQ(v.type, c.type);
  EXPECT_EQ(v.bytes, c.bytes);
}

using S = RegistryStatus;
using namespace std::string_literals;

// In Escapes, \x41 and the octal \101 both give "A", \xe9 stays one byte and \x20ac comes out as
// "?". The dword 00010002 is expected low byte first, as 02 00 01 00. HexText holds UTF-16 units
// (25,00 is "%"), narrowed to one byte each. "Software\EA SPORTS" has no header of its own, yet
// counts as existing because a key lies below it, hence kNoValue and not kNoKey.
INSTANTIATE_TEST_SUITE_P(
    Cases, WineRegistryTest,
    ::testing::Values(
        Case{"Win32String", &kWin32File, kKey, "Install Dir", 255, S::kFound, 1,
             Bytes("C:\\Program Files\\EA SPORTS\\FIFA 2005\\"s + '\0')},
        Case{"KeyAndValueIgnoreCase", &kWin32File, "software\\ea Sports\\FIFA 2005", "INSTALL dir",
             255, S::kFound, 1, Bytes("C:\\Program Files\\EA SPORTS\\FIFA 2005\\"s + '\0')},
        Case{"Win64ReadsWow6432Node", &kWin64File, kKey, "Install Dir", 255, S::kFound, 1,
             Bytes("D:\\Games\\FIFA 2005"s + '\0')},
        Case{"Win64AlreadyInWow6432Node", &kWin64File, "Software\\Wow6432Node\\Only32", "x", 255,
             S::kFound, 1, Bytes("y"s + '\0')},
        Case{"Win64KeyOnlyIn64BitView", &kWin32File, "Software\\Wow6432Node\\EA SPORTS\\FIFA 2005",
             "Install Dir", 255, S::kNoKey, 0, {}},
        Case{"Escapes", &kWin32File, kKey, "Esc", 255, S::kFound, 1,
             Bytes("a\\b\"c\nd\re\tfA\xe9?"s + '\0' + "gA" + '\0')},
        Case{"ExpandString", &kWin32File, kKey, "Expand", 255, S::kFound, 2,
             Bytes("%ProgramFiles%\\EA SPORTS"s + '\0')},
        Case{"MultiString", &kWin32File, kKey, "Multi", 255, S::kFound, 7,
             Bytes("one"s + '\0' + "two" + '\0' + '\0')},
        Case{"Dword", &kWin32File, kKey, "Version", 255, S::kFound, 4, {0x02, 0x00, 0x01, 0x00}},
        Case{"Binary", &kWin32File, kKey, "Blob", 255, S::kFound, 3, {0x01, 0x02, 0xff}},
        Case{"HexTextOverTwoLines", &kWin32File, kKey, "HexText", 255, S::kFound, 2,
             Bytes("%PF%\\X"s + '\0')},
        Case{"EmptyString", &kWin32File, kKey, "Empty", 255, S::kFound, 1, {0}},
        Case{"DefaultValue", &kWin32File, kKey, "", 255, S::kFound, 1,
             Bytes("default text"s + '\0')},
        Case{"MissingValue", &kWin32File, kKey, "Nope", 255, S::kNoValue, 0, {}},
        Case{"ValueOfSubKeyNotInKey", &kWin32File, kKey, "Only In Sub", 255, S::kNoValue, 0, {}},
        Case{"ValueOfNextKeyNotInKey", &kWin32File, kKey + "\\Patch", "Version", 255,
             S::kNoValue, 0, {}},
        Case{"MissingKey", &kWin32File, "Software\\EA SPORTS\\FIFA 2006", "Install Dir", 255,
             S::kNoKey, 0, {}},
        Case{"ParentKeyExistsThroughSubKey", &kWin32File, "Software\\EA SPORTS", "Install Dir", 255,
             S::kNoValue, 0, {}},
        Case{"ExactFit", &kWin32File, kKey, "Language", 8, S::kFound, 1, Bytes("English"s + '\0')},
        Case{"OneByteTooFew", &kWin32File, kKey, "Language", 7, S::kTooLong, 1, {}},
        Case{"EmptyFile", &kEmpty, kKey, "Install Dir", 255, S::kNoKey, 0, {}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(WineRegistry, SourceNamesTheKeyRead) {
  EXPECT_EQ(FindWineRegistryValue(kWin64File, kKey, "Install Dir", 255).source,
            "[Software\\Wow6432Node\\EA SPORTS\\FIFA 2005]");
  // The value "x" is missing here, but the source is still given, in the letter case of the file's
  // header and not of the request.
  EXPECT_EQ(FindWineRegistryValue(kWin32File, "software\\ea sports\\fifa 2005", "x", 255).source,
            "[Software\\EA SPORTS\\FIFA 2005]");
  // A key that is not found is named by the path looked for, with Wow6432Node put in after
  // Software.
  EXPECT_EQ(FindWineRegistryValue(kWin64File, "Software\\Missing", "x", 255).source,
            "[Software\\Wow6432Node\\Missing]");
}

TEST(WineRegistry, ReadsFileWithWindowsLineEnds) {
  std::string crlf;
  for (char c : kWin64File) {
    // A '\r' taken as part of a line would spoil the key's header or end up in the value's bytes.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  RegistryValue v = FindWineRegistryValue(crlf, kKey, "Install Dir", 255);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.bytes, Bytes("D:\\Games\\FIFA 2005"s + '\0'));
}

// The good line comes last, so a reader that gave up at a bad one would never reach it. The bad
// ones lack a closing quote, hex digits, a list element, an "=" or any form at all.
TEST(WineRegistry, MalformedLinesAreSkipped) {
  const std::string file =
      "[Software\\\\K] 1\n"
      "\"A\"=\"unterminated\n"
      "\"A\"=dword:xyz\n"
      "\"A\"=hex(zz):00\n"
      "\"A\"=hex:1,,2\n"
      "\"A\"\n"
      "garbage\n"
      "\"A\"=\"good\"\n";
  RegistryValue v = FindWineRegistryValue(file, "Software\\K", "A", 255);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.bytes, Bytes("good"s + '\0'));
}

}  // namespace
}  // namespace zorbin
