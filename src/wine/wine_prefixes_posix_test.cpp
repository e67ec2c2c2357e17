/*
 * Builds a home folder with prefixes from each launcher and checks that FindLauncherPrefixes
 * returns them once each, in order and with the right labels. It also mixes in entries that must
 * be left out, and checks that an empty home gives an empty list.
 */
#include "wine/wine_prefixes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A header line is enough, since the search only asks whether system.reg exists and does not read
// it.
void Prefix(const fs::path& folder) { WriteFileBytes(folder / "system.reg", std::string("WINE REGISTRY Version 2\n")); }

TEST(WinePrefixes, EveryLauncherOnceEach) {
  TempDir home;
  const fs::path h = home.path();
  Prefix(h / "Games/fifa-2005");
  WriteFileBytes(h / ".config/lutris/games/fifa-2005-1700000000.yml",
                 "game:\n  exe: x.exe\n  prefix: " + (h / "Games/fifa-2005").string() + "\n");
  // Names a prefix that does not exist, so it must not show up in the result.
  WriteFileBytes(h / ".local/share/lutris/games/gone.yml", std::string("game:\n  prefix: /no/such/prefix\n"));
  Prefix(h / ".local/share/bottles/bottles/Gaming");
  Prefix(h / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat");
  fs::create_directories(h / ".local/share/bottles/bottles/not-a-prefix");
  Prefix(h / ".local/share/Steam/steamapps/compatdata/4000000001/pfx");
  fs::create_directories(h / ".steam");
  // Makes two of the Steam roots one folder, so app 4000000001 is reached twice and must be listed
  // once.
  fs::create_directory_symlink(h / ".local/share/Steam", h / ".steam/steam");
  // lib2 is not among the fixed Steam roots; only libraryfolders.vdf leads to it.
  Prefix(h / "lib2/steamapps/compatdata/77/pfx");
  WriteFileBytes(h / ".local/share/Steam/steamapps/libraryfolders.vdf",
                 "\"libraryfolders\"\n{\n \"0\" { \"path\" \"" + (h / ".local/share/Steam").string() +
                     "\" }\n \"1\" { \"path\" \"" + (h / "lib2").string() + "\" }\n}\n");
  Prefix(h / "Games/Heroic/Prefixes/default/FIFA 2005");
  Prefix(h / "Games/Heroic/Prefixes/Old");
  Prefix(h / "heroic-elsewhere");
  // The "~/" has to be expanded to the temporary home, not the user's own.
  WriteFileBytes(h / ".config/heroic/GamesConfig/Fifa.json",
                 "{\"Fifa\": {\"winePrefix\": \"~/heroic-elsewhere\"}}");
  Prefix(h / ".PlayOnLinux/wineprefix/FIFA2005");

  std::vector<FoundPrefix> found = FindLauncherPrefixes(h.string());
  std::vector<std::pair<std::string, std::string>> got;
  for (const FoundPrefix& p : found) got.emplace_back(p.launcher, p.path);
  // Results have symlinks resolved, and the temporary folder may itself lie behind one, so the
  // expected paths start from the resolved home.
  const fs::path real = fs::canonical(h);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Lutris (fifa-2005-1700000000)", (real / "Games/fifa-2005").string()},
      {"Bottles (Gaming)", (real / ".local/share/bottles/bottles/Gaming").string()},
      {"Bottles (Flat)", (real / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat").string()},
      // ~/.steam/steam and ~/.local/share/Steam are one root, and it lists itself.
      {"Steam (Proton) app 4000000001",
       (real / ".local/share/Steam/steamapps/compatdata/4000000001/pfx").string()},
      {"Steam (Proton) app 77", (real / "lib2/steamapps/compatdata/77/pfx").string()},
      {"Heroic (Old)", (real / "Games/Heroic/Prefixes/Old").string()},
      {"Heroic (FIFA 2005)", (real / "Games/Heroic/Prefixes/default/FIFA 2005").string()},
      {"Heroic (Fifa)", (real / "heroic-elsewhere").string()},
      {"PlayOnLinux (FIFA2005)", (real / ".PlayOnLinux/wineprefix/FIFA2005").string()},
  };
  // Order counts in this comparison. "Old" comes before "FIFA 2005" because the latter lies in
  // "default", and a capital O sorts before a small d.
  EXPECT_EQ(got, expected);
}

// None of the launcher folders exist here, which must give an empty list and no exception.
TEST(WinePrefixes, EmptyHome) {
  TempDir home;
  EXPECT_TRUE(FindLauncherPrefixes(home.Path()).empty());
}

}  // namespace
}  // namespace zorbin
