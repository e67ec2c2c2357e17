/*
 * Checks which prefix ChoosePrefix picks and the exact wording of the reasons when the game is not
 * found. The PrefixGame records are filled in by hand, so the paths in them need not exist on the
 * machine. One table drives ChoosePrefix and PrefixChoiceWhy over whole sets of prefixes; the
 * other drives WhyPrefixGivesNoGame over single ones. Both compare complete messages, so a change
 * of wording has to be made here too.
 */
#include "wine/prefix_game.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

// Replaces the closing NUL with a backslash: "C:\FIFA" plus NUL gives "C:\FIFA\". Fewer than two
// bytes means an empty string at best, which names no folder.
std::string FolderOf(const RegistryValue& value) {
  if (value.status != RegistryStatus::kFound || value.bytes.size() < 2) return {};
  return std::string(value.bytes.begin(), value.bytes.end() - 1) + "\\";
}
std::string NoReason(const RegistryValue&) { return {}; }
// Answers no for every folder, so a record holds the game only where its `holds` field was set by
// hand.
bool Never(const std::string&) { return false; }

// The buffer size of 255 counts the closing NUL, which is why the message for a value that is too
// long speaks of 254 characters.
const GameQuestion kQuestion{"SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir", 255, FolderOf, NoReason, Never,
                             "data\\zdata_NN.big"};

// The closing NUL is added for every status, so even a missing value has one byte here; FolderOf
// looks at the status first and still gives "".
RegistryValue Value(RegistryStatus status, const std::string& text = "") {
  RegistryValue v;
  v.status = status;
  v.type = 1;
  v.bytes.assign(text.begin(), text.end());
  v.bytes.push_back(0);
  v.source = "[Software\\EA SPORTS\\FIFA 2005]";
  return v;
}

// A prefix as InspectPrefix would find it.
PrefixGame Prefix(const std::string& path, PrefixOrigin kind, const std::string& origin, RegistryStatus status,
                  const std::string& folder = "", bool holds = false) {
  PrefixGame g;
  g.prefix = g.real = path;
  g.kind = kind;
  g.origin = origin;
  g.codePage = 1252;
  g.hasRegistry = true;
  g.value = Value(status, folder);
  g.folder = FolderOf(g.value);
  // One flag sets both fields, so kFound with `holds` left false describes a registry that names a
  // folder which is gone. A folder that exists without the game needs `exists` set afterwards.
  g.exists = g.holds = holds;
  return g;
}

// Without a system.reg there can be no key either, so the status is kNoKey to match what
// InspectPrefix would report.
PrefixGame NoPrefix(const std::string& path) {
  PrefixGame g = Prefix(path, PrefixOrigin::kHomeWine, "~/.wine", RegistryStatus::kNoKey);
  g.hasRegistry = false;
  return g;
}

// Each case gives the named prefix, ~/.wine and the full list, as FindGamePrefix does, and expects
// one chosen path, two counts and a message.
TEST(PrefixGame, ChoiceAndWhy) {
  using S = RegistryStatus;
  const PrefixGame homeEmpty = Prefix("/h/.wine", PrefixOrigin::kHomeWine, "~/.wine", S::kNoKey);
  const PrefixGame homeGame = Prefix("/h/.wine", PrefixOrigin::kHomeWine, "~/.wine", S::kFound, "C:\\FIFA", true);
  // Differs from `lutrisGame` only in not holding the game, so the two show what a missing folder
  // alone changes.
  const PrefixGame lutrisMoved =
      Prefix("/h/Games/fifa", PrefixOrigin::kLauncher, "Lutris (fifa)", S::kFound, "C:\\Games\\FIFA 2005");
  const PrefixGame lutrisGame =
      Prefix("/h/Games/fifa", PrefixOrigin::kLauncher, "Lutris (fifa)", S::kFound, "C:\\Games\\FIFA 2005", true);
  const PrefixGame bottleNoValue = Prefix("/h/b/Gaming", PrefixOrigin::kLauncher, "Bottles (Gaming)", S::kNoValue);
  const PrefixGame bottleGame =
      Prefix("/h/b/Gaming", PrefixOrigin::kLauncher, "Bottles (Gaming)", S::kFound, "C:\\FIFA", true);
  // Stands first in the lists that contain it, the place InspectAllPrefixes gives $WINEPREFIX.
  const PrefixGame emptyEnv = Prefix("/e", PrefixOrigin::kEnvironment, "$WINEPREFIX", S::kNoKey);
  // Left out of `all` in its case, because InspectAllPrefixes does not add the --wine-prefix
  // folder. The message expected there says nothing about other prefixes.
  const PrefixGame option = Prefix("/o", PrefixOrigin::kOption, "--wine-prefix", S::kNoKey);
  const std::string moved = "the registry names C:\\Games\\FIFA 2005\\, which does not exist: was the game moved "
                            "or uninstalled?";
  struct {
    const char* name;
    std::optional<PrefixGame> named;
    PrefixGame homeWine;
    std::vector<PrefixGame> all;
    std::string chosen;
    // `others` counts further prefixes with the game beside the chosen one: 1 when ~/.wine and a
    // bottle both hold it. `several` counts the candidates when no single one can be picked: with
    // two launcher prefixes it is 2, `others` is 0 and the choice stays at ~/.wine.
    size_t others, several;
    std::string why;  // "" when the chosen prefix holds the game
  } cases[] = {
      {"~/.wine holds it, a launcher too", std::nullopt, homeGame, {homeGame, bottleGame}, "/h/.wine", 1, 0, ""},
      {"one launcher holds it", std::nullopt, homeEmpty, {homeEmpty, lutrisGame}, "/h/Games/fifa", 0, 0, ""},
      {"two launchers hold it", std::nullopt, homeEmpty, {homeEmpty, lutrisGame, bottleGame}, "/h/.wine", 0, 2, ""},
      // The game moved inside a launcher's prefix, and there is no ~/.wine:
      // the prefix whose registry names the missing folder is the one told.
      {"moved, no ~/.wine", std::nullopt, NoPrefix("/h/.wine"), {bottleNoValue, lutrisMoved}, "/h/Games/fifa", 0, 0,
       "the Wine prefix /h/Games/fifa (Lutris (fifa)): " + moved + "; no other Wine prefix holds the game (`w` lists "
       "every prefix)"},
      {"moved, ~/.wine without the key", std::nullopt, homeEmpty, {homeEmpty, lutrisMoved}, "/h/Games/fifa", 0, 0,
       "the Wine prefix /h/Games/fifa (Lutris (fifa)): " + moved + "; no other Wine prefix holds the game (`w` lists "
       "every prefix)"},
      {"a key without the value beats no key", std::nullopt, homeEmpty, {homeEmpty, bottleNoValue}, "/h/b/Gaming", 0,
       0,
       "the Wine prefix /h/b/Gaming (Bottles (Gaming)): the key has no value \"Install Dir\"; no other Wine prefix "
       "holds the game (`w` lists every prefix)"},
      {"nothing anywhere", std::nullopt, NoPrefix("/h/.wine"), {}, "/h/.wine", 0, 0,
       "the Wine prefix /h/.wine (~/.wine): there is no /h/.wine/system.reg (is /h/.wine a Wine prefix?); no other "
       "Wine prefix holds the game (`w` lists every prefix)"},
      // A named prefix is used as it is; the one that names the missing folder is told too.
      {"$WINEPREFIX empty, game moved elsewhere", emptyEnv, homeEmpty, {emptyEnv, homeEmpty, lutrisMoved}, "/e", 0, 0,
       "the Wine prefix /e ($WINEPREFIX): the key is missing; the Wine prefix /h/Games/fifa (Lutris (fifa)): " +
           moved + "; no other Wine prefix holds the game (`w` lists every prefix)"},
      {"$WINEPREFIX empty, game elsewhere", emptyEnv, homeEmpty, {emptyEnv, homeEmpty, bottleGame}, "/e", 1, 0,
       "the Wine prefix /e ($WINEPREFIX): the key is missing; the game is in the Wine prefix /h/b/Gaming (Bottles "
       "(Gaming)): C:\\FIFA\\ (give --wine-prefix /h/b/Gaming) (`w` lists every prefix)"},
      {"--wine-prefix without the game", option, homeEmpty, {homeEmpty}, "/o", 0, 0,
       "the Wine prefix /o (--wine-prefix): the key is missing (`w` lists every prefix)"},
  };
  for (const auto& c : cases) {
    const PrefixChoice choice = ChoosePrefix(c.named, c.homeWine, c.all);
    EXPECT_EQ(choice.game.prefix, c.chosen) << c.name;
    EXPECT_EQ(choice.others.size(), c.others) << c.name;
    EXPECT_EQ(choice.several.size(), c.several) << c.name;
    // With several candidates the chosen ~/.wine is only a fallback, so its message is not
    // compared and `why` stays empty in that case.
    if (c.several == 0) {
      // A chosen prefix that holds the game counts as an empty reason; PrefixChoiceWhy is asked
      // only when there is something to explain.
      EXPECT_EQ(choice.game.holds ? std::string() : PrefixChoiceWhy(choice, kQuestion, "w"), c.why) << c.name;
    }
  }
}

// Each record sets just the fields that one diagnosis of InspectPrefix would fill in, so each
// message can be traced to its cause.
TEST(PrefixGame, WhyNoGame) {
  using S = RegistryStatus;
  PrefixGame gameFolder = NoPrefix("/h/FIFA");
  gameFolder.isGameFolder = true;
  // /h/pfx is what PrefixAround would find when climbing from drive_c.
  PrefixGame inside = NoPrefix("/h/pfx/drive_c");
  inside.around = "/h/pfx";
  PrefixGame wide = Prefix("/p", PrefixOrigin::kHomeWine, "~/.wine", S::kNoKey);
  // The main status stays kNoKey while the 64-bit view has the value, which is the pair that leads
  // to the 64-bit message.
  wide.view64 = Value(S::kFound, "C:\\FIFA");
  PrefixGame wow = Prefix("/p", PrefixOrigin::kHomeWine, "~/.wine", S::kNoKey);
  // kNoValue is enough here: the key being present under Wow6432Node gives the message, even
  // without its value.
  wow.wow = Value(S::kNoValue);
  // The message quotes this source, and Value fills in the plain key, so it has to be replaced.
  wow.wow.source = "[Software\\Wow6432Node\\EA SPORTS\\FIFA 2005]";
  PrefixGame empty = Prefix("/p", PrefixOrigin::kHomeWine, "~/.wine", S::kFound, "C:\\F");
  // Only `exists` is set, so the message says the folder holds no archives instead of that it does
  // not exist.
  empty.exists = true;
  struct {
    const char* name;
    PrefixGame g;
    std::string why;
  } cases[] = {
      {"game folder", gameFolder,
       "there is no /h/FIFA/system.reg: /h/FIFA is the game folder, not a Wine prefix (give --game /h/FIFA)"},
      {"inside a prefix", inside,
       "there is no /h/pfx/drive_c/system.reg: /h/pfx/drive_c is a folder inside the Wine prefix /h/pfx (give "
       "--wine-prefix /h/pfx)"},
      {"64-bit view", wide,
       "the key is missing; the prefix is 64-bit and the key is only in its 64-bit view, [Software\\EA SPORTS\\FIFA "
       "2005], which the 32-bit game does not read (run the game's setup again, or give --game DIR)"},
      {"Wow6432Node", wow,
       "the key is missing; the prefix is 32-bit and the key is only under Software\\Wow6432Node, "
       "[Software\\Wow6432Node\\EA SPORTS\\FIFA 2005], where its programs do not look (run the game's setup again, or "
       "give --game DIR)"},
      {"too long", Prefix("/p", PrefixOrigin::kHomeWine, "~/.wine", S::kTooLong),
       "the value is longer than 254 characters in code page 1252"},
      {"no archives", empty,
       "the registry names C:\\F\\, which holds no data\\zdata_NN.big: was the game moved or uninstalled?"},
  };
  for (const auto& c : cases) EXPECT_EQ(WhyPrefixGivesNoGame(c.g, kQuestion), c.why) << c.name;
}

}  // namespace
}  // namespace zorbin
