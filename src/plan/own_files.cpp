#include "plan/own_files.h"

#include <cstring>

#include "plan/game_location.h"
#include "platform/atomic_file.h"
#include "platform/path_limit.h"
#include "text/ascii_case.h"

namespace zorbin {

const char* const kHistoryFolderName = "zorbin-history";

size_t LongestOwnFileName() {
  // A four-digit entry number, and the temp suffix with the widest process id
  // and counter (AtomicTempSuffix).
  return std::strlen("zorbin-history\\0001.journal") + kAtomicTempMarker.size() +
         std::strlen("ffffffff-4294967295");
}

std::string TempNamePrefix(const std::string& fileName) {
  return FoldAsciiCase(fileName) + std::string(kAtomicTempMarker);
}

std::string GameFolderLengthProblem(const std::string& gameFolder) {
  const size_t length = gameFolder.size();
  // The registry's buffer holds 254 characters and the final zero; the
  // separator the lookup adds is the 255th.
  const size_t gameLimit = kGameValueBufferSize;
  if (length > gameLimit)
    return "the game folder " + gameFolder + " is " + std::to_string(length - 1) +
           " characters long, and the game takes a folder of at most " +
           std::to_string(gameLimit - 1);
  const size_t pathLimit = LongestOpenablePath();
  if (pathLimit != 0 && length + LongestOwnFileName() > pathLimit)
    return "the game folder " + gameFolder + " is " + std::to_string(length - 1) +
           " characters long: zorbin's own files in it (its install history, and the temp files "
           "beside the files it replaces) need up to " +
           std::to_string(LongestOwnFileName() + 1) +
           " more, and Windows opens no path longer than " + std::to_string(pathLimit) +
           ": move the game to a folder of at most " +
           std::to_string(pathLimit - LongestOwnFileName() - 1) + " characters";
  return {};
}

}  // namespace zorbin
