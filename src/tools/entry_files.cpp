/*
 * Takes the names typed on the command line to files on the host in four steps. EntryPatterns
 * folds the arguments into match keys, SelectEntries turns them into entry positions plus the
 * arguments that picked nothing, and PlanEntryFiles turns the positions into checked host paths.
 * PrepareEntryFile then creates the folders of one planned file, so it belongs after the whole
 * plan has been returned. The steps share no state: an entry's index in the archive's directory
 * ties them together. The caller decides what an unmatched argument means.
 */
#include "tools/entry_files.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "tools/tools.h"
#include "pack/safe_path.h"
#include "text/ascii_case.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin::cli {
namespace {

// A name folded for matching: ASCII case ignored, as the game looks names up,
// and "/" the same as "\".
std::string MatchKey(const std::string& text) {
  // Patterns and entry names both go through here, so "Kits/A.fsh" typed and "kits\a.fsh" stored
  // give one key. Comparing a key with an unfolded name would miss such pairs.
  std::string key = FoldAsciiCase(text);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// Shell-style matching of a whole (folded) name: * any run of characters,
// separators included; ? any one character; [abc], [a-z], [!a] one character
// of a set. There are no escapes: "\" separates folders; [*] matches a "*".
bool GlobMatch(std::string_view p, std::string_view s) {
  // Walks both texts once and remembers only the latest "*": `starP` is its place in the pattern,
  // `starS` where the text after it is being tried. For "*.fsh" on "a.b.fsh" the first "." matches
  // at 1, "b" fails against "f", and the retries move on until ".fsh" matches from 3.
  size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    bool advanced = false;
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
      continue;
    }
    if (pi < p.size() && p[pi] == '?') {
      advanced = true;
      ++pi;
    } else if (pi < p.size() && p[pi] == '[') {
      size_t k = pi + 1;
      const bool negate = k < p.size() && (p[k] == '!' || p[k] == '^');
      if (negate) ++k;
      bool match = false;
      const size_t first = k;
      // A "]" directly after the "[" or the negation is a member and does not close the set, so
      // "[]a]" matches "]" or "a".
      while (k < p.size() && (p[k] != ']' || k == first)) {
        // A "-" makes a range only with a character other than "]" after it; in "[a-]" it is an
        // ordinary member.
        if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
          match |= p[k] <= s[si] && s[si] <= p[k + 2];
          k += 3;
        } else {
          match |= p[k] == s[si];
          ++k;
        }
      }
      if (k < p.size()) {  // a closed set
        if (match != negate) {
          advanced = true;
          pi = k + 1;
        }
      } else if (s[si] == '[') {  // an unclosed "[" stands for itself
        advanced = true;
        ++pi;
      }
    } else if (pi < p.size() && p[pi] == s[si]) {
      advanced = true;
      ++pi;
    }
    if (advanced) {
      ++si;
    } else if (starP != std::string_view::npos) {
      // Mismatch after a "*": let the star take one more character and try the rest of the pattern
      // again from there.
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up, so what is left of the pattern may only be stars, which match nothing at
  // all.
  return pi == p.size();
}

}  // namespace

std::string ShownName(const std::string& name, int codePage) { return PrintableGameText(GameText(name), codePage); }

std::string QuotedEntryName(const std::string& name, int codePage) {
  return "\"" + ShownName(name, codePage) + "\"";
}

std::string EntryLabel(int index, const std::string& name, int codePage) {
  return "entry " + std::to_string(index) + " " + QuotedEntryName(name, codePage);
}

std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts;
  std::string current;
  // Runs one step past the last character so that the final part is added by the same branch as
  // the others. "kits\\.\a.fsh" gives "kits" and "a.fsh". A ".." is kept as a part, so this split
  // is no path check.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (!current.empty() && current != ".") parts.push_back(current);
      current.clear();
    } else {
      current.push_back(name[i]);
    }
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count, char separator) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(separator);
    out += parts[i];
  }
  return out;
}

EntryPatterns::EntryPatterns(const std::vector<std::string>& arguments, int codePage) {
  for (const std::string& a : arguments) {
    keys_.push_back(MatchKey(GameNameOfArgument(a, codePage)));
    // `globs_` and `keys_` run in step with the arguments, so an index names the same argument in
    // both and in the caller's list.
    globs_.push_back(a.find_first_of("*?[") != std::string::npos);
  }
}

bool EntryPatterns::Matches(size_t k, const std::string& name) const {
  return globs_[k] ? GlobMatch(keys_[k], MatchKey(name)) : keys_[k] == MatchKey(name);
}

EntrySelection SelectEntries(const BigArchive& archive, const EntryPatterns& patterns,
                             const std::function<bool(const std::string&)>& globPicks) {
  auto picks = [&](const std::string& name) { return !globPicks || globPicks(name); };
  std::vector<bool> used(patterns.size(), false);
  EntrySelection selection;
  for (int i = 0; i < archive.RecordCount(); ++i) {
    const std::string& name = archive.RecordAt(i)->name;
    bool wanted = patterns.size() == 0 && picks(name);
    for (size_t k = 0; k < patterns.size(); ++k) {
      // A plain name skips `globPicks`, so an entry asked for by name is chosen whatever its kind.
      // The loop goes on after a match because each argument must be marked as used, while the
      // entry is still added only once.
      if (patterns.Matches(k, name) && (!patterns.IsGlob(k) || picks(name))) {
        used[k] = true;
        wanted = true;
      }
    }
    if (wanted) selection.chosen.push_back(i);
  }
  for (size_t k = 0; k < patterns.size(); ++k)
    if (!used[k]) selection.unmatched.push_back(k);
  return selection;
}

std::vector<EntryFile> PlanEntryFiles(const BigArchive& archive, const std::vector<int>& chosen,
                                        const std::string& subject, int codePage) {
  // Refusals are collected and raised after the loop, so one run reports each bad name rather than
  // the first alone.
  std::vector<std::string> refusals;
  std::vector<EntryFile> plan;
  // Folded paths, so that names differing only in case land on one file, as
  // they would on Windows.
  std::map<std::string, int> files;
  std::set<std::string> folders;
  for (int i : chosen) {
    const std::string& name = archive.RecordAt(i)->name;
    std::vector<std::string> parts = NameParts(name);
    // The check is made on the name as stored, before its parts are converted to host names.
    std::optional<std::string> unsafe = UnsafeFilePathReason(name, "the output folder");
    if (!unsafe && parts.empty()) unsafe = "it names a folder, not a file";
    // The host's names for the game's bytes: Köln is written as Köln.
    for (std::string& part : parts) {
      if (unsafe) break;
      if (std::optional<std::string> host = HostNameOfGameName(GameText(part), codePage)) part = *host;
      else unsafe = "its name is no text of code page " + std::to_string(codePage) + " (see --codepage)";
    }
    if (unsafe) {
      refusals.push_back(subject + ": " + EntryLabel(i, name, codePage) + " is refused: " + *unsafe);
      continue;
    }
    const std::string key = FoldAsciiCase(JoinParts(parts, parts.size(), '/'));
    // The first entry keeps the path. A repeat is only a note, not a refusal, and the plan goes on
    // without it.
    if (auto same = files.find(key); same != files.end()) {
      PrintProblem("note: " + EntryLabel(i, name, codePage) + " skipped: it has the file name of entry " +
                   std::to_string(same->second) + ", which is written");
      continue;
    }
    std::string clash;
    // A path cannot be both file and folder. After "kits\a.fsh", an entry "KITS" is refused here;
    // in the other order the loop below finds "kits" among the files when it tests the leading
    // folders of "kits\a.fsh".
    if (folders.count(key) != 0) clash = "a folder of an earlier entry";
    for (size_t k = 1; k < parts.size() && clash.empty(); ++k) {
      if (auto f = files.find(FoldAsciiCase(JoinParts(parts, k, '/'))); f != files.end())
        clash = "the file of entry " + std::to_string(f->second);
    }
    if (!clash.empty()) {
      refusals.push_back(subject + ": " + EntryLabel(i, name, codePage) + " is refused: its path is " + clash);
      continue;
    }
    // Only entries that are kept claim their path and folders, so a refused or skipped one cannot
    // cause a clash for a later entry.
    files.emplace(key, i);
    for (size_t k = 1; k < parts.size(); ++k) folders.insert(FoldAsciiCase(JoinParts(parts, k, '/')));
    plan.push_back({i, std::move(parts)});
  }
  if (!refusals.empty()) {
    for (const std::string& r : refusals) PrintProblem(r);
    throw ToolError(subject, std::to_string(refusals.size()) +
                    (refusals.size() == 1 ? " entry has a name" : " entries have names") +
                    " that cannot be written safely; nothing was written");
  }
  return plan;
}

std::string PrepareEntryFile(const std::string& dir, const EntryFile& file, const std::string& suffix) {
  // HostPath matches existing folders ignoring case, as the game's Windows would.
  const std::string target =
      HostPath(dir + "/" + JoinParts(file.parts, file.parts.size(), '/') + suffix, kToolHost);
  // The narrow path is the host's (the ANSI code page on Windows), which
  // std::filesystem would read as UTF-8 there.
  std::filesystem::create_directories(FsPathOfHostPath(target).parent_path());
  return target;
}

}  // namespace zorbin::cli
