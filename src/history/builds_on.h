// Which later installs build on an earlier one, so that it cannot be taken
// back before them: one rule, and its words, for `undo N` (which refuses by
// it), `history` and `history N` (which list it).
//
// A later install builds on an earlier one when it wrote again, whole, a file
// the earlier one wrote (a loose file, an archive written whole, or a file of
// another kind: an index or the table is made anew by each install that writes
// it and takes nothing), or replaced an entry the earlier one added to an
// archive. Replacing an entry the earlier one replaced builds on nothing: the
// later install simply wins.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/history_chain.h"

namespace zorbin::history {

class BuildsOn {
 public:
  explicit BuildsOn(const std::vector<FoundEntry>& history) : history_(history) {}

  // The touches of one file, in order (some of them, from an earlier one on):
  // notes each later touch that writes it whole over an earlier one.
  void Files(const std::vector<Touch>& touches);
  // The change touch `i` of `touches` made to the archive `relative` (as the
  // earliest of them spells it), changes asked for in the order of the
  // touches: notes each replace of an entry an earlier touch added.
  void Archive(const std::vector<Touch>& touches, size_t i, const ArchiveChange& change, const std::string& relative);

  // By later install (index into the history): what it took from install `earlier`.
  const std::map<size_t, std::string>& On(size_t earlier) const;
  // The refusal of an undo of `earlier` that later installs build on ("later
  // installs build on it, …: #5 p.data: replaced …"), "" when none does.
  std::string Refusal(size_t earlier) const;

 private:
  void Took(size_t earlier, size_t later, const std::string& what);

  const std::vector<FoundEntry>& history_;
  std::map<size_t, std::map<size_t, std::string>> took_;
  std::map<std::string, std::map<size_t, size_t>> adders_;  // by archive key: position -> the touch's entry
};

}  // namespace zorbin::history
