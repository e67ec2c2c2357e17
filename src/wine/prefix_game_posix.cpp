// Looking at the Wine prefixes on this machine for the game.
#include <filesystem>
#include <set>

#include "text/code_page.h"
#include "platform/host_path.h"
#include "platform/registry.h"
#include "wine/prefix_game.h"
#include "wine/wine_prefixes.h"
#include "wine/wine_registry.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;

// When the path cannot be resolved, as for a folder that does not exist, it comes back as given,
// so `real` still names the prefix.
std::string RealPath(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

// The error_code overload answers false for a missing or unreadable folder instead of throwing.
bool HasRegistry(const std::string& prefix) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(prefix) / "system.reg", ec);
}

}  // namespace

int PrefixCodePage(const std::string& prefix) { return FindWineCodePage(ReadSmallTextFile(prefix + "/system.reg")); }

// Climbs from `folder` itself towards the root and returns the first folder holding system.reg:
// /h/pfx/drive_c gives /h/pfx. The path need not exist in full, since weakly_canonical resolves
// only the part that does.
std::string PrefixAround(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return {};
  for (; !p.empty(); p = p.parent_path()) {
    if (fs::is_regular_file(p / "system.reg", ec)) return p.string();
    // The parent of the root is the root itself, so without this stop the loop would not end.
    if (p == p.root_path()) break;
  }
  return {};
}

PrefixGame InspectPrefix(const std::string& prefix, PrefixOrigin kind, const std::string& origin, int codePage,
                         const GameQuestion& question) {
  PrefixGame g;
  g.prefix = prefix;
  g.real = RealPath(prefix);
  g.kind = kind;
  g.origin = origin;
  // 0 means no code page was given. It must be settled before `host` is built, because the
  // registry read and the folder checks all go through `host`.
  g.codePage = codePage != 0 ? codePage : PrefixCodePage(prefix);
  g.host = {prefix, g.codePage};
  g.value = ReadMachineRegistryValue(question.keyPath, question.valueName, question.bufferSize, g.host);
  // Called whatever the status, so `folderOf` has to give "" for a value that was not found.
  g.folder = question.folderOf(g.value);
  if (!g.folder.empty()) {
    g.hostFolder = HostPath(g.folder, g.host);
    g.exists = FolderExists(g.folder, g.host);
    g.holds = g.exists && question.holds(g.hostFolder);
  }
  g.hasRegistry = HasRegistry(prefix);
  // The remaining steps only explain a missing key; with any other status their fields keep their
  // defaults.
  if (g.value.status != RegistryStatus::kNoKey) return g;
  if (!g.hasRegistry) {
    g.isGameFolder = question.holds(prefix);
    if (!g.isGameFolder) g.around = PrefixAround(prefix);
    return g;
  }
  const std::string text = ReadSmallTextFile(prefix + "/system.reg");
  g.view64 = FindWineRegistryValue(text, question.keyPath, question.valueName, question.bufferSize, g.codePage,
                                   /*as32Bit=*/false);
  // "SOFTWARE\..." read from Software\Wow6432Node\...
  const std::string below = question.keyPath.substr(question.keyPath.find('\\') + 1);
  // "SOFTWARE\EA SPORTS\FIFA 2005" leaves "EA SPORTS\FIFA 2005" in `below`. A path without a
  // backslash is kept whole, as npos + 1 wraps to 0.
  g.wow = FindWineRegistryValue(text, "Software\\Wow6432Node\\" + below, question.valueName, question.bufferSize,
                                g.codePage);
  return g;
}

std::vector<PrefixGame> InspectAllPrefixes(const PrefixSearch& search, const GameQuestion& question) {
  std::vector<PrefixGame> all;
  std::set<std::string> seen;
  auto add = [&](const std::string& path, PrefixOrigin kind, const std::string& origin) {
    if (!HasRegistry(path)) return;
    std::error_code ec;
    const std::string real = fs::canonical(path, ec).string();
    // The first way to reach a folder wins: if $WINEPREFIX is a link to ~/.wine, the folder is
    // listed once, as $WINEPREFIX.
    if (ec || !seen.insert(real).second) return;
    all.push_back(InspectPrefix(path, kind, origin, search.codePage, question));
  };
  if (!search.environment.empty()) add(search.environment, PrefixOrigin::kEnvironment, "$WINEPREFIX");
  add(search.home + "/.wine", PrefixOrigin::kHomeWine, "~/.wine");
  for (const FoundPrefix& p : FindLauncherPrefixes(search.home)) add(p.path, PrefixOrigin::kLauncher, p.launcher);
  return all;
}

// The option goes before the environment. The named prefix and ~/.wine are inspected even without
// a system.reg, which InspectAllPrefixes would pass over, so that the reason can still be told.
PrefixChoice FindGamePrefix(const PrefixSearch& search, const GameQuestion& question) {
  std::optional<PrefixGame> named;
  if (!search.option.empty()) {
    named = InspectPrefix(search.option, PrefixOrigin::kOption, "--wine-prefix", search.codePage, question);
  } else if (!search.environment.empty()) {
    named = InspectPrefix(search.environment, PrefixOrigin::kEnvironment, "$WINEPREFIX", search.codePage, question);
  }
  PrefixGame homeWine =
      InspectPrefix(search.home + "/.wine", PrefixOrigin::kHomeWine, "~/.wine", search.codePage, question);
  return ChoosePrefix(std::move(named), std::move(homeWine), InspectAllPrefixes(search, question));
}

}  // namespace zorbin
