/*
 * Turns folders and wildcard patterns into lists of paths. ListFolderFiles walks a tree and builds
 * a file's entry name and host path side by side from the same path parts, reporting the file as a
 * problem when either cannot be built. MatchWildcards instead grows a set of candidate paths one
 * pattern part at a time and settles at the end which of them exist.
 */
#include "platform/folder_walk.h"

#include <algorithm>
#include <optional>

#include "text/ascii_case.h"
#include "text/utf8.h"
#include "platform/atomic_file.h"
#include "platform/host_name.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;

// u8string() gives char8_t text, so the bytes are copied one for one; path.string() would convert
// to the narrow encoding on Windows.
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// How messages name a host path: its narrow form where there is one.
std::string Shown(const fs::path& path) {
  if (std::optional<std::string> narrow = HostPathOfFsPath(path)) return *narrow;
  return Utf8Of(path);
}

// The code points of UTF-8 text, ASCII letters folded; a byte that starts no
// valid sequence stands for itself.
std::u32string FoldedCodePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text, i);
    i += c.length;
    // FoldAscii takes a char, so a code point of 0x80 or more must not reach it: U+0141 cut to
    // eight bits would be 0x41, the letter A.
    out.push_back(c.valid && c.codePoint < 0x80 ? static_cast<char32_t>(FoldAscii(static_cast<char>(c.codePoint)))
                                                : c.codePoint);
  }
  return out;
}

// Goes back only to the latest star, which is enough: an earlier star that took its shortest run
// leaves the most text for what follows. For a*b*c against aXbYbZc, the first star settles on X,
// and the second grows through YbZ until c fits. Both arguments must be folded already.
bool Match(std::u32string_view p, std::u32string_view s) {
  size_t pi = 0, si = 0, starP = std::u32string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (starP != std::u32string_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  return Match(FoldedCodePoints(pattern), FoldedCodePoints(name));
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

fs::path CanonicalOfHostPath(const std::string& hostPath) {
  const fs::path path = FsPathOfHostPath(hostPath);
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, so an output can be named
  // before it is made.
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

FolderListing ListFolderFiles(const std::string& folder, int codePage, const std::vector<fs::path>& skip) {
  const fs::path root = FsPathOfHostPath(folder);
  const bool endsInSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  FolderListing listing;
  // Without an error_code the walk throws filesystem_error when a folder cannot be read, rather
  // than return a partial listing.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path& host = it->path();
    if (IsTempFileName(Utf8Of(host.filename()))) continue;
    std::error_code ec;
    // Paths are compared as spelled, so an entry of skip matches only in canonical form.
    if (std::find(skip.begin(), skip.end(), fs::weakly_canonical(host, ec)) != skip.end()) continue;
    std::string name, below;
    std::optional<std::string> problem;
    for (const fs::path& part : host.lexically_relative(root)) {
      std::optional<GameText> game = GameNameOfHostName(part, codePage);
      std::optional<std::string> system = HostPathOfFsPath(part);
      // Searched in UTF-8, where the byte 0x5C is never part of a longer character, as it can be
      // in some double-byte code pages.
      if (Utf8Of(part).find('\\') != std::string::npos) {
        problem = "the file name holds a backslash, which separates folders in an archive entry name; "
                  "rename it first";
      } else if (!game) {
        problem = "the name has a character that code page " + std::to_string(codePage) +
                  " (the game's names) cannot hold; rename it, or see --codepage";
      } else if (!system) {
        problem = "the name has a character that the system's ANSI code page cannot hold; rename it";
      }
      if (problem) break;
      name += (name.empty() ? "" : "\\") + game->bytes();
      below += (below.empty() ? "" : std::string(1, separator)) + *system;
    }
    if (problem) {
      listing.problems.push_back(Shown(host) + ": " + *problem);
      continue;
    }
    listing.files.push_back({folder + (endsInSeparator ? "" : std::string(1, separator)) + below, below, name});
  }
  std::sort(listing.files.begin(), listing.files.end(),
            [](const WalkedFile& a, const WalkedFile& b) { return a.name < b.name; });
  // The same folder gives the same messages, in the same order, every time.
  std::sort(listing.problems.begin(), listing.problems.end());
  return listing;
}

std::vector<fs::path> MatchWildcards(const fs::path& pattern) {
  std::vector<fs::path> found{pattern.root_path()};
  for (const fs::path& part : pattern.relative_path()) {
    const std::string text = Utf8Of(part);
    std::vector<fs::path> next;
    for (const fs::path& f : found) {
      if (!HasWildcards(text)) {
        // A plain part is joined without looking at the disk; the last loop drops what does not
        // exist.
        next.push_back(f / part);
        continue;
      }
      std::error_code ec;
      std::vector<fs::path> matches;
      // An empty path is listed as ".", yet matches are joined to f itself, so *.fsh gives a.fsh
      // and not ./a.fsh. A folder that cannot be listed sets ec and adds nothing.
      for (auto it = fs::directory_iterator(f.empty() ? fs::path(".") : f, ec);
           !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (WildcardMatch(text, Utf8Of(name))) matches.push_back(f / name);
      }
      // As the folder's names would be listed by dir: ignoring case, then exactly.
      std::sort(matches.begin(), matches.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = Utf8Of(a), y = Utf8Of(b);
        const std::string fx = FoldAsciiCase(x), fy = FoldAsciiCase(y);
        return fx != fy ? fx < fy : x < y;
      });
      next.insert(next.end(), matches.begin(), matches.end());
    }
    found = std::move(next);
  }
  // A pattern stands for files that are there.
  std::vector<fs::path> existing;
  for (const fs::path& f : found) {
    std::error_code ec;
    // An empty pattern leaves one empty path in found, which is dropped here.
    if (!f.empty() && fs::exists(f, ec)) existing.push_back(f);
  }
  return existing;
}

}  // namespace zorbin
