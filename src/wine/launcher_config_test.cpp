/*
 * Checks the two launcher readers on literal text: Steam's library list in its nested and flat
 * layouts, and Heroic's JSON. Each test also feeds input that must give an empty list instead of
 * an error.
 */
#include "wine/launcher_config.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

TEST(LauncherConfig, SteamLibraryPaths) {
  // "PATH" matches because keys compare without case. "228980" is numeric but sits at depth 3, so
  // its value is no library.
  const std::string current = R"("libraryfolders"
{
	"contentstatsid"		"-123"
	"0"
	{
		"path"		"/home/me/.local/share/Steam"
		"label"		""
		"apps"
		{
			"228980"		"1034"
		}
	}
	// a comment
	"1"
	{
		"PATH"		"/mnt/games/Steam \"Library\""
		"apps" { }
	}
}
)";
  EXPECT_EQ(SteamLibraryPaths(current),
            (std::vector<std::string>{"/home/me/.local/share/Steam", "/mnt/games/Steam \"Library\""}));
  // The value "1" of the first pair is skipped with its key; otherwise it would be taken for a
  // library number.
  const std::string old = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n"
                          "\t\"1\"\t\t\"/mnt/old\\\\lib\"\n}\n";
  EXPECT_EQ(SteamLibraryPaths(old), (std::vector<std::string>{"/mnt/old\\lib"}));
  EXPECT_TRUE(SteamLibraryPaths("").empty());
  EXPECT_TRUE(SteamLibraryPaths("\"path\" \"/top/level/is/no/library\"").empty());
  // The text ends after the key, so there is no value to pair it with.
  EXPECT_TRUE(SteamLibraryPaths("\"libraryfolders\" { \"0\" { \"path\" ").empty());
}

TEST(LauncherConfig, HeroicWinePrefixes) {
  const std::string config = R"({
  "Fifa2005": {
    "autoInstallDxvk": true,
    "winePrefix": "/home/me/Games/Heroic/Prefixes/default/FIFA 2005 \u00dc",
    "wineVersion": { "bin": "/usr/bin/wine", "name": "Wine Default", "type": "wine" }
  },
  "Other": { "winePrefix": "", "note": "winePrefix" },
  "Third": { "winePrefix" : "C:\\x\/y\"z" },
  "version": "v0",
  "explicit": true
})";
  EXPECT_EQ(HeroicWinePrefixes(config),
            (std::vector<std::string>{"/home/me/Games/Heroic/Prefixes/default/FIFA 2005 \xc3\x9c",
                                      "C:\\x/y\"z"}));
  EXPECT_TRUE(HeroicWinePrefixes("{\"winePrefix\": 3}").empty());
  EXPECT_TRUE(HeroicWinePrefixes("{\"winePrefix\": \"unterminated").empty());
}

}  // namespace
}  // namespace zorbin
