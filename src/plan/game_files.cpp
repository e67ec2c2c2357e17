#include "plan/game_files.h"

#include "plan/own_files.h"
#include "pack/safe_path.h"
#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

GameFiles::GameFiles(std::string gameFolder, const HostContext& host)
    : gameFolder_(std::move(gameFolder)), host_(host), files_(gameFolder_, host) {}

std::string GameFiles::Identity(const std::string& relative) {
  return files_.Identity(relative).value_or(relative);
}

// Records and journals name the same few files and folders over and over:
// each spelling is resolved once (a resolution looks at every folder on the
// way).
const std::string& GameFiles::Resolved(const std::string& relative) {
  auto [it, fresh] = resolved_.try_emplace(relative);
  if (fresh) it->second = ResolvedPath(gameFolder_ + relative, host_);
  return it->second;
}

std::optional<std::string> GameFiles::Refusal(const std::string& relative) {
  auto [known, fresh] = refusals_.try_emplace(relative);
  if (!fresh) return known->second;
  std::optional<std::string>& refusal = known->second;
  refusal = UnsafeFilePathReason(relative);
  if (refusal || gameFolder_.empty()) return refusal;
  try {
    // A name the system cannot spell (a character outside its code page)
    // cannot be written either; better refused now than half-way through.
    HostPath(gameFolder_ + relative, host_);
    // The install history is zorbin's alone: a pack that could write there
    // could plant an entry that the next run acts on. Decided on where the
    // path leads, not on how it is spelt.
    if (ResolvedInside(Resolved(relative), Resolved(kHistoryFolderName))) {
      refusal = std::string("it lies in the install history's folder (") + kHistoryFolderName +
                "), which only zorbin writes";
      return refusal;
    }
    const std::string identity = Identity(relative);
    const size_t cut = identity.find_last_of('\\');
    if (cut != std::string::npos && ResolvedInside(Resolved(""), Resolved(identity.substr(0, cut + 1))))
      refusal = "a link on the way leads back to the game folder or to a folder that holds it";
  } catch (const Error& e) {
    refusal = e.cause();
  }
  return refusal;
}

}  // namespace zorbin
