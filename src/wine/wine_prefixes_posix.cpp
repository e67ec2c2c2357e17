/*
 * Gathers the Wine prefixes that game launchers keep under a home folder. FindLauncherPrefixes
 * goes through the launchers one after another, taking candidate folders from directory listings
 * or from paths in their config files, and hands each to one Collector. The Collector drops
 * candidates without a system.reg and those already seen, so the search code can offer folders
 * freely. Missing folders and unreadable files simply yield nothing. The order of the calls is the
 * order of the result and decides which launcher's name a shared folder gets.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "wine/launcher_config.h"
#include "wine/lutris_game.h"
#include "wine/wine_prefixes.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) { return ReadSmallTextFile(file.string()); }

// The folders directly inside `folder`, sorted; none when it is missing.
std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // An error while listing ends the loop but keeps what was found so far. The type check has its
  // own error code, so one entry that cannot be examined is skipped without ending the listing.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) found.push_back(it->path());
  }
  // Directory order is unspecified; sorting keeps the result the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

// `extension` includes the dot, as in ".yml", and is compared with case.
std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && it->path().extension() == extension)
      found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class Collector {
 public:
  explicit Collector(std::string home) : home_(std::move(home)) {}

  // Launchers write "~/..." now and then; the rest are absolute.
  fs::path Expand(const std::string& path) const {
    if (path == "~") return home_;
    // Both characters of "~/" are cut off: joining "/x" to the home folder would replace it, as an
    // absolute path does.
    if (path.rfind("~/", 0) == 0) return fs::path(home_) / path.substr(2);
    return path;
  }

  // Stores the resolved path, so that a folder reached through a link compares equal to the folder
  // itself. The label of a later duplicate is dropped.
  void Add(const fs::path& folder, const std::string& launcher) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / "system.reg", ec)) return;
    fs::path real = fs::canonical(folder, ec);
    if (ec) return;
    if (!seen_.insert(real.string()).second) return;
    found_.push_back({real.string(), launcher});
  }

  // Moves the list out, so it is the last call on a Collector.
  std::vector<FoundPrefix> Take() { return std::move(found_); }

 private:
  std::string home_;
  std::set<std::string> seen_;
  std::vector<FoundPrefix> found_;
};

void Steam(Collector& c, const fs::path& root) {
  // The root comes first and is searched even when libraryfolders.vdf is missing. If the file
  // lists the root again, Add drops the repeats.
  std::vector<fs::path> libraries{root};
  for (const std::string& path :
       SteamLibraryPaths(ReadText(root / "steamapps" / "libraryfolders.vdf"))) {
    libraries.push_back(c.Expand(path));
  }
  for (const fs::path& library : libraries) {
    for (const fs::path& app : Subfolders(library / "steamapps" / "compatdata"))
      c.Add(app / "pfx", "Steam (Proton) app " + app.filename().string());
  }
}

}  // namespace

std::string ReadSmallTextFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<FoundPrefix> FindLauncherPrefixes(const std::string& home) {
  const fs::path h(home);
  Collector c(home);
  for (const char* games : {".config/lutris/games", ".local/share/lutris/games"}) {
    for (const fs::path& file : FilesEndingIn(h / games, ".yml")) {
      if (std::optional<std::string> prefix = LutrisGamePrefix(ReadText(file)))
        c.Add(c.Expand(*prefix), "Lutris (" + file.stem().string() + ")");
    }
  }
  for (const char* bottles :
       {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
    for (const fs::path& bottle : Subfolders(h / bottles))
      c.Add(bottle, "Bottles (" + bottle.filename().string() + ")");
  }
  // These roots may be links to one another; the apps are then listed under the first.
  for (const char* root : {".steam/steam", ".local/share/Steam",
                           ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                           "snap/steam/common/.local/share/Steam"}) {
    Steam(c, h / root);
  }
  for (const fs::path& prefix : Subfolders(h / "Games" / "Heroic" / "Prefixes")) {
    // Both levels are offered: "default" without a system.reg is passed over, while "default/FIFA
    // 2005" inside it is still found.
    c.Add(prefix, "Heroic (" + prefix.filename().string() + ")");
    for (const fs::path& inner : Subfolders(prefix))
      c.Add(inner, "Heroic (" + inner.filename().string() + ")");
  }
  for (const char* configs :
       {".config/heroic/GamesConfig", ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"}) {
    for (const fs::path& file : FilesEndingIn(h / configs, ".json")) {
      // One config file can name more than one prefix; all of them get the file's name as label.
      for (const std::string& prefix : HeroicWinePrefixes(ReadText(file)))
        c.Add(c.Expand(prefix), "Heroic (" + file.stem().string() + ")");
    }
  }
  for (const fs::path& prefix : Subfolders(h / ".PlayOnLinux" / "wineprefix"))
    c.Add(prefix, "PlayOnLinux (" + prefix.filename().string() + ")");
  return c.Take();
}

}  // namespace zorbin
