// Where zorbin may write in a game folder, and which file of it each spelling
// names.
//
// One rule, for the plan, which judges a pack's paths by it, and for the
// install history, which judges the paths of its journals by it: the history
// accepts exactly what the plan accepted, so an install that went in can
// always be taken back. A file's identity (FolderFiles in resolved_path.h) is
// worked out once, by the plan; the write, the journal and everything that
// reads the history after use it and nothing else.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/resolved_path.h"

namespace zorbin {

class GameFiles {
 public:
  // `gameFolder` is a system path in `host` ending in a separator, or empty:
  // then only the text of a path is judged.
  GameFiles(std::string gameFolder, const HostContext& host);

  // nullopt when a file may be written at `relative`; else why not: the pack
  // path rule (safe_path.h); a name the system cannot spell; a path that
  // leads into the install history's folder, wherever links and short names
  // take it; a folder on the way that a link leads back to the game folder or
  // to a folder holding it (".." by another name). A link that leads
  // elsewhere (the data folder moved to another disk) is the player's
  // arrangement and is part of the game.
  std::optional<std::string> Refusal(const std::string& relative);

  // The file `relative` names among the files met (see FolderFiles).
  std::optional<size_t> IndexOf(const std::string& relative) { return files_.IndexOf(relative); }
  const FolderFiles::File& at(size_t index) const { return files_.at(index); }
  // Its identity; `relative` itself when it has none (it climbs out).
  std::string Identity(const std::string& relative);

 private:
  const std::string& Resolved(const std::string& relative);

  std::string gameFolder_;
  HostContext host_;
  FolderFiles files_;
  std::map<std::string, std::string> resolved_;  // ResolvedPath by spelling
  std::map<std::string, std::optional<std::string>> refusals_;
};

}  // namespace zorbin
