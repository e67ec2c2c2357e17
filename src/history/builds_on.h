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
  void Archive(const std::vector<Touch>& touches, size_t i, const ArchiveEdit& edit, const std::string& relative);

  // The later installs (indexes into the history, in order) that build on install `earlier`.
  std::vector<size_t> On(size_t earlier) const;
  // The refusal of an undo of `earlier` that later installs build on ("later
  // installs build on it, …: #5 p.data: replaced …"), "" when none does.
  std::string Refusal(size_t earlier) const;

 private:
  // What a later install took, worded only for a refusal: the listing asks
  // only who, of every pair of 200 installs.
  struct Took {
    const std::string* wroteAgain = nullptr;  // a file written whole again, as the later one spells it
    std::string replaced, archive;            // else an added entry replaced, in that archive
  };
  std::string Words(size_t earlier, const Took& t) const;
  // Whether touch i of a file's touches takes what touch j < i wrote (Files).
  bool WritesOver(const std::vector<Touch>& touches, size_t j, size_t i) const;
  // What each later install took from `earlier`, in the order it was noted.
  std::map<size_t, std::vector<Took>> TookFrom(size_t earlier) const;

  const std::vector<FoundEntry>& history_;
  // What was noted, in order: the touches of each file (every pair of them is
  // judged when asked, not when noted: 200 installs of one file are 20,000
  // pairs, and the listing asks only who builds on each), and each added
  // entry replaced.
  struct Noted {
    size_t file = 0;  // into files_, or, for an added entry replaced, npos
    size_t earlier = 0, later = 0;
    Took took;
  };
  std::vector<std::vector<Touch>> files_;
  std::vector<Noted> noted_;
  std::map<std::string, std::map<size_t, size_t>> adders_;  // by archive key: position -> the touch's entry
};

}  // namespace zorbin::history
