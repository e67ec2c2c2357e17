#include "text/game_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "platform/host_name.h"
#include "text/code_page.h"

namespace zorbin {
namespace {

// Host text does not become game text, nor game text host text, without
// saying so: the conversions are the only ways across.
static_assert(!std::is_convertible_v<std::string, GameText>);
static_assert(!std::is_convertible_v<const char*, GameText>);
static_assert(!std::is_convertible_v<std::string_view, GameText>);
static_assert(!std::is_convertible_v<GameText, std::string>);
static_assert(!std::is_convertible_v<GameText, std::string_view>);
static_assert(std::is_constructible_v<GameText, std::string>);
// The functions that cross take one kind and give the other.
static_assert(!std::is_invocable_v<decltype(&DisplayFromCodePage), std::string, int>);
static_assert(!std::is_invocable_v<decltype(&Utf8FromCodePage), std::string, int>);
static_assert(!std::is_invocable_v<decltype(&HostNameOfGameName), std::string, int>);
static_assert(!std::is_invocable_v<decltype(&PrintableGameText), std::string, int>);
static_assert(std::is_same_v<decltype(CodePageFromUtf8("", 0)), std::optional<GameText>>);
static_assert(std::is_same_v<decltype(GameTextOfArgument("", 0)), std::optional<GameText>>);

TEST(GameText, HoldsBytesAndComparesThemAsTheGameDoes) {
  const GameText koeln(std::string("K\xf6ln"));
  EXPECT_EQ(koeln.bytes(), "K\xf6ln");
  EXPECT_EQ(koeln.view(), "K\xf6ln");
  EXPECT_EQ(koeln.size(), 4u);
  EXPECT_FALSE(koeln.empty());
  EXPECT_TRUE(GameText().empty());
  // Byte for byte: letter case counts, and so does the code page's byte.
  struct {
    const char* a;
    const char* b;
    bool equal;
    bool less;
  } cases[] = {{"a", "a", true, false}, {"a", "A", false, false}, {"A", "a", false, true},
               {"K\xf6ln", "K\xd6ln", false, false}, {"", "a", false, true}, {"ab", "a", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(GameText(c.a) == GameText(c.b), c.equal);
    EXPECT_EQ(GameText(c.a) < GameText(c.b), c.less);
  }
}

TEST(GameText, JoinsAndHashesAsItsBytes) {
  GameText path("data\\");
  path += GameText("K\xf6ln");
  EXPECT_EQ(path, GameText("data\\K\xf6ln"));
  EXPECT_EQ(GameText("a") + GameText("b"), GameText("ab"));
  const std::unordered_set<GameText> names{GameText("a"), GameText("A"), GameText("a")};
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(std::hash<GameText>()(GameText("x\xf6")), std::hash<std::string_view>()("x\xf6"));
}

TEST(GameText, PrintsItsBytesForTestMessages) {
  std::ostringstream out;
  PrintTo(GameText("K\xf6ln\n"), &out);
  EXPECT_EQ(out.str(), "GameText(\"K\\xF6ln\\x0A\")");
}

}  // namespace
}  // namespace zorbin
