/*
 * Checks the reading of Wine registry text against small files held in strings, so no Wine and no
 * disk access is needed. A table of cases runs through one parameterised test that compares
 * status, type and bytes of a single lookup. Separate tests cover what the table has no column
 * for: the reported key, CRLF input, damaged lines, the code page and the conversion of strings
 * into it. The sample files are shared constants that no test changes, so the tests can run in any
 * order.
 */
#include "wine/wine_registry.h"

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

// A named object because Case keeps a pointer to its file text, which must live until the cases
// have run.
const std::string kEmpty;

// Written in capitals while the files say "Software", so the lookups through it also depend on
// matching without letter case.
const std::string kKey = "SOFTWARE\\EA SPORTS\\FIFA 2005";

// Copies by the string's length, so zeros inside it survive. Callers must append '\0' to a
// std::string (hence the s suffix): adding it to a plain literal would be pointer arithmetic and
// lose the terminator.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// One lookup and its expected result. A missing key or value gives type 0 and no bytes, while a
// value too long for the buffer still reports its type, with no bytes.
struct Case {
  const char* name;
  const std::string* file;
  std::string key;
  std::string value;
  uint32_t bufferSize;
  RegistryStatus status;
  uint32_t type;
  std::vector<uint8_t> bytes;
};

class WineRegistryTest : public ::testing::TestWithParam<Case> {};

TEST_P(WineRegistryTest, FindsValueAsANarrowProgramSeesIt) {
  const Case& c = GetParam();
  // Code page and view stay at their defaults, so the table expects strings in kDefaultCodePage
  // and the 32-bit view of a win64 file.
  RegistryValue v = FindWineRegistryValue(*c.file, c.key, c.value, c.bufferSize);
  EXPECT_EQ(v.status, c.status);
  EXPECT_EQ(v.type, c.type);
  EXPECT_EQ(v.bytes, c.bytes);
}

using S = RegistryStatus;
using namespace std::string_literals;

// Some results are worked out from the file text. "Version" 00010002 is stored lowest byte first:
// 02 00 01 00. "English" has 7 letters, so with its terminator 8 bytes fit and 7 do not. "Multi"
// ends in two zeros, one written in the file and one added. "HexText" already holds its
// terminator, so none is added. "Software\EA SPORTS" has no section of its own, but a section
// below it makes it exist, giving kNoValue instead of kNoKey. Case names become test names, so
// they must be unique and free of spaces.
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
             // U+20AC is 0x80 in code page 1252.
             Bytes("a\\b\"c\nd\re\tfA\xe9\x80"s + '\0' + "gA" + '\0')},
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
  // The value "x" does not exist here, yet the source is set, and in the file's spelling, not the
  // caller's.
  EXPECT_EQ(FindWineRegistryValue(kWin32File, "software\\ea sports\\fifa 2005", "x", 255).source,
            "[Software\\EA SPORTS\\FIFA 2005]");
  // Even a key that is not found is reported with the Wow6432Node path that was searched.
  EXPECT_EQ(FindWineRegistryValue(kWin64File, "Software\\Missing", "x", 255).source,
            "[Software\\Wow6432Node\\Missing]");
}

// The "#arch=win64" line gets a carriage return too. If that hid the architecture, the lookup
// would return the "wrong view" folder of the 64-bit key.
TEST(WineRegistry, ReadsFileWithWindowsLineEnds) {
  std::string crlf;
  for (char c : kWin64File) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  RegistryValue v = FindWineRegistryValue(crlf, kKey, "Install Dir", 255);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.bytes, Bytes("D:\\Games\\FIFA 2005"s + '\0'));
}

TEST(WineRegistry, MalformedLinesAreSkipped) {
  // Every bad line but "garbage" names the value "A", so accepting one of them would end the
  // search before "good". There is no "#arch" line either, and the key is then read without
  // Wow6432Node.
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

// The code page parts of a Wine system.reg: CurrentControlSet is a link to
// ControlSet001, where wineboot writes the locale's code pages.
std::string CodePageFile(const std::string& acp, const std::string& gameDir) {
  // Both arguments are pasted in as they are, so gameDir must already be escaped the way the file
  // holds it. The link's section comes after the one it leads to.
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
         "[System\\\\ControlSet001\\\\Control\\\\Nls\\\\CodePage] 1700000000\n"
         "#time=1da0000000000000\n\"1250\"=\"c_1250.nls\"\n\"ACP\"=\"" + acp + "\"\n"
         "\"MACCP\"=\"10000\"\n\"OEMCP\"=\"866\"\n\n"
         "[System\\\\CurrentControlSet] 1700000000\n#time=1da0000000000000\n#link\n"
         "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,\\\n"
         "  5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,\\\n"
         "  65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,\\\n"
         "  30,00,30,00,31,00\n\n"
         "[Software\\\\EA SPORTS\\\\FIFA 2005] 1700000000\n\"Install Dir\"=\"" + gameDir + "\"\n";
}

TEST(WineRegistry, CodePageThroughTheControlSetLink) {
  EXPECT_EQ(FindWineCodePage(CodePageFile("1251", "")), 1251);
  EXPECT_EQ(FindWineCodePage(CodePageFile("932", "")), 932);
  // Written under CurrentControlSet itself, as a hand-made file may have it.
  EXPECT_EQ(FindWineCodePage("[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1\n"
                             "\"ACP\"=\"1250\"\n"),
            1250);
  // Three ways to reach the default: no CodePage key, an "ACP" that is not a number, and an empty
  // text.
  EXPECT_EQ(FindWineCodePage(kWin32File), kDefaultCodePage);
  EXPECT_EQ(FindWineCodePage(CodePageFile("not a number", "")), kDefaultCodePage);
  EXPECT_EQ(FindWineCodePage(kEmpty), kDefaultCodePage);
}

// The same escaped text can succeed or fail depending on the code page: \x418 is the byte C8 in
// 1251 but has no place in 1252. The three Japanese characters take 6 bytes plus the terminator,
// so a buffer of 7 fits and 6 does not.
TEST(WineRegistry, StringsComeBackInTheCodePage) {
  struct {
    const char* name;
    std::string escaped;  // as system.reg holds it
    int codePage;
    uint32_t bufferSize;
    RegistryStatus status;
    std::string narrow;
  } cases[] = {
      {"Latin", "C:\\\\Spiele\\\\FIFA 2005 \\xdc\\\\", 1252, 255, RegistryStatus::kFound,
       "C:\\Spiele\\FIFA 2005 \xdc\\"},
      {"Cyrillic", "C:\\\\\\x418\\x433\\x440\\x44b", 1251, 255, RegistryStatus::kFound,
       "C:\\\xc8\xe3\xf0\xfb"},
      {"CyrillicIn1252", "C:\\\\\\x418\\x433\\x440\\x44b", 1252, 255,
       RegistryStatus::kNotInCodePage, ""},
      // Two bytes a character in code page 932: the buffer counts those.
      {"JapaneseFits", "\\x30b2\\x30fc\\x30e0", 932, 7, RegistryStatus::kFound,
       "\x83\x51\x81\x5b\x83\x80"},
      {"JapaneseTooLong", "\\x30b2\\x30fc\\x30e0", 932, 6, RegistryStatus::kTooLong, ""},
  };
  for (const auto& c : cases) {
    // The file's own "ACP" is 1252 in every row, so the 1251 and 932 rows show that the argument
    // decides the conversion.
    RegistryValue v = FindWineRegistryValue(CodePageFile("1252", c.escaped), kKey, "Install Dir",
                                            c.bufferSize, c.codePage);
    EXPECT_EQ(v.status, c.status) << c.name;
    if (c.status == RegistryStatus::kFound) {
      EXPECT_EQ(v.bytes, Bytes(c.narrow + '\0')) << c.name;
    }
    // The expected UTF-8 text is fixed to the Cyrillic row, so another row with this status would
    // need its own expected text.
    if (c.status == RegistryStatus::kNotInCodePage) {
      EXPECT_EQ(v.text, "C:\\\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b") << c.name;
    }
  }
}

}  // namespace
}  // namespace zorbin
