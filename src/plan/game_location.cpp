/*
 * Turns a registry value into the game folder's path and checks on disk that the folder holds the
 * game's archives. LookUpGameFolder reads the value, lets GameFolderFromValue judge it and looks
 * at the disk only if that gave a folder. WhyFoundValueGivesNoFolder repeats GameFolderFromValue's
 * tests in the same order, so the two must change together; otherwise a lookup could fail without
 * a reason.
 */
#include "plan/game_location.h"

#include <filesystem>
#include <system_error>

#include "fat/file_table.h"
#include "text/ascii_case.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin {

std::string GameFolderFromValue(const RegistryValue& value) {
  if (value.status != RegistryStatus::kFound) return {};
  if (value.type != 1 && value.type != 2) return {};  // REG_SZ, REG_EXPAND_SZ
  // The size includes the final zero byte, so the longest text is 254 characters, the number the
  // messages give.
  if (value.bytes.size() > kGameValueBufferSize) return {};
  // A string stored without its terminator could run into whatever follows it
  // in the buffer; only properly ended (or empty) values count.
  if (!value.bytes.empty() && value.bytes.back() != 0) return {};
  std::string folder;
  for (uint8_t b : value.bytes) {
    if (b == 0) break;
    folder.push_back(static_cast<char>(b));
  }
  // `C:\Game` becomes `C:\Game\`, but empty text stays empty: a lone backslash would name a root
  // folder and no longer count as "no folder".
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return folder;
}

bool HoldsGameArchives(const std::string& hostFolder) {
  namespace fs = std::filesystem;
  // With an error code the iterators do not throw on a folder that is missing or cannot be listed;
  // the loop ends and the answer is false.
  std::error_code ec;
  for (fs::directory_iterator it(FsPathOfHostPath(hostFolder), ec), end; !ec && it != end; it.increment(ec)) {
    // The scan goes on after a match, since a case-sensitive file system can hold both `data` and
    // `Data`.
    if (!EqualIgnoringAsciiCase(it->path().filename().string(), "data")) continue;
    // Kept apart from `ec` so that a `data` that cannot be listed, such as a plain file, does not
    // end the outer loop.
    std::error_code inner;
    for (fs::directory_iterator f(it->path(), inner); !inner && f != end; f.increment(inner)) {
      if (ZdataArchiveNumber(f->path().filename().string()) != 0) return true;
    }
  }
  return false;
}

std::string WhyFoundValueGivesNoFolder(const RegistryValue& value) {
  if (value.type != 1 && value.type != 2)
    return "the value is of type " + std::to_string(value.type) + ", not a string (REG_SZ or REG_EXPAND_SZ)";
  if (value.bytes.size() > kGameValueBufferSize)
    return "the value is longer than " + std::to_string(kGameValueBufferSize - 1) + " characters";
  if (!value.bytes.empty() && value.bytes.back() != 0) return "the value is stored without a final zero byte";
  // Type, length and final zero have passed by now, so an empty result can only mean empty text.
  if (GameFolderFromValue(value).empty()) return "the value is empty";
  return {};
}

std::string WhyValueGivesNoFolder(const RegistryValue& value) {
  switch (value.status) {
    case RegistryStatus::kNoKey:
      return "the key is missing (is the game installed?)";
    case RegistryStatus::kNoValue:
      return std::string("the key has no value \"") + kGameValueName + "\"";
    case RegistryStatus::kTooLong:
      return "the value is longer than " + std::to_string(kGameValueBufferSize - 1) + " characters";
    case RegistryStatus::kNotInCodePage:
      return "the value has characters that the system's code page does not have";
    case RegistryStatus::kFound:
      break;
  }
  return WhyFoundValueGivesNoFolder(value);
}

std::string WhyFolderIsNoGame(const std::string& folder, const HostContext& host) {
  if (!FolderExists(folder, host))
    return "the registry names " + folder + ", which does not exist: was the game moved or uninstalled?";
  if (!HoldsGameArchives(HostPath(folder, host)))
    return "the registry names " + folder + ", which holds no data\\zdata_NN.big: was the game moved or uninstalled?";
  return {};
}

std::string LookUpGameFolder(const HostContext& host, std::string* whyNotFound) {
  const RegistryValue value = ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize, host);
  const std::string folder = GameFolderFromValue(value);
  const std::string why = folder.empty() ? WhyValueGivesNoFolder(value) : WhyFolderIsNoGame(folder, host);
  if (why.empty()) return folder;
  // Written only on failure; after a successful lookup the caller's string is left as it was.
  if (whyNotFound) *whyNotFound = why;
  return {};
}

}  // namespace zorbin
