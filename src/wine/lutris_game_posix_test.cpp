/*
 * Runs LutrisGamePrefix over a table of small YAML texts, each with the prefix it must give or
 * nullopt. The accepted texts cover the scalar styles, escapes, folding and flow mappings; the
 * rejected ones cover a key in the wrong place, null or empty values, values that are no scalar,
 * and text that does not parse.
 */
#include "wine/lutris_game.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

// A lone ~ is YAML's null and gives nullopt, while ~/Games/fifa is an ordinary scalar that comes
// back with its tilde unexpanded.
TEST(LutrisGame, Prefix) {
  struct {
    const char* name;
    // Escapes pass through two layers: \\xDF here is \xDF in the YAML, which the parser decodes to
    // U+00DF, expected as the bytes C3 9F. The expected literal is split before "ball" because C++
    // would otherwise read the b and a as further hex digits.
    std::string yaml;
    std::optional<std::string> prefix;
  } cases[] = {
      {"plain",
       "game:\n  exe: /home/me/Games/fifa/drive_c/fifa.exe\n  prefix: /home/me/Games/fifa\n"
       "system: {}\nwine:\n  version: lutris-7.2\n",
       "/home/me/Games/fifa"},
      {"single quoted", "game:\n  prefix: '/home/me/It''s FIFA' # mine\n", "/home/me/It's FIFA"},
      {"double quoted", "game:\n    prefix: \"/home/me/A \\\"B\\\"\"\n", "/home/me/A \"B\""},
      {"comment after plain", "game:\n  prefix: /home/me/fifa  # the prefix\n", "/home/me/fifa"},
      {"tilde", "game:\r\n  prefix: ~/Games/fifa\r\n", "~/Games/fifa"},
      // As PyYAML writes letters beyond ASCII (allow_unicode off): escapes.
      {"escaped letters", "game:\n  exe: /home/me/x.exe\n  prefix: \"/home/me/Games/Fu\\xDFball M\\xFCnchen 2005\"\n",
       "/home/me/Games/Fu\xc3\x9f" "ball M\xc3\xbc" "nchen 2005"},
      {"unicode escapes", "game:\n  prefix: \"/home/me/\\u0418\\U0001F600\"\n",
       "/home/me/\xd0\x98\xf0\x9f\x98\x80"},
      // Past 80 columns PyYAML folds a scalar onto the next line.
      {"plain folded",
       "game:\n  prefix: /home/me/Games/a very long folder name that goes well past the eighty columns\n"
       "    of one line/FIFA 2005 prefix\n",
       "/home/me/Games/a very long folder name that goes well past the eighty columns of one line/FIFA 2005 prefix"},
      {"double quoted folded",
       "game:\n  prefix: \"/home/me/Games/a very long folder name that goes well past the eighty columns\\\n"
       "    \\ of one line/M\\xFCnchen FIFA 2005 prefix and more words to wrap\"\n",
       "/home/me/Games/a very long folder name that goes well past the eighty columns of one "
       "line/M\xc3\xbcnchen FIFA 2005 prefix and more words to wrap"},
      {"flow mapping", "game: {exe: x, prefix: /home/me/flow}\n", "/home/me/flow"},
      {"document marker", "---\ngame:\n  prefix: /home/me/fifa\n...\n", "/home/me/fifa"},
      {"other block only", "wine:\n  prefix: /not/this\ngame:\n  exe: x\n", std::nullopt},
      {"nested deeper", "game:\n  exe: x\n  args:\n    prefix: /not/this\n", std::nullopt},
      {"empty", "game:\n  prefix:\n  exe: x\n", std::nullopt},
      {"null", "game:\n  prefix: null\n", std::nullopt},
      {"tilde alone", "game:\n  prefix: ~\n", std::nullopt},
      {"quoted empty", "game:\n  prefix: ''\n", std::nullopt},
      {"a list", "game:\n  prefix:\n    - /a\n", std::nullopt},
      {"none", "game:\n  exe: x\n", std::nullopt},
      {"game no mapping", "game: fifa\n", std::nullopt},
      {"no mapping at all", "- game\n", std::nullopt},
      {"nothing", "", std::nullopt},
      {"damaged", "game:\n  prefix: \"/unterminated\n", std::nullopt},
      {"tab indentation", "game:\n\tprefix: /x\n", std::nullopt},
  };
  // The case name is printed on a mismatch, and EXPECT_EQ lets the remaining cases run.
  for (const auto& c : cases) EXPECT_EQ(LutrisGamePrefix(c.yaml), c.prefix) << c.name;
}

}  // namespace
}  // namespace zorbin
