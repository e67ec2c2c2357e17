/*
 * Host paths pass through byte for byte, while the game's names are converted between UTF-8 and
 * the caller's code page, so only those conversions can answer nullopt.
 */
#include "text/code_page.h"
#include "platform/host_name.h"

namespace zorbin {

// POSIX names are UTF-8 bytes, which std::filesystem keeps as they are.

int HostCodePage() { return 65001; }

std::filesystem::path FsPathOfHostPath(const std::string& hostPath) {
  return std::filesystem::path(hostPath);
}

std::optional<std::string> HostPathOfFsPath(const std::filesystem::path& path) {
  return path.native();
}

// Copied without checking that it is valid UTF-8, so the optional always holds a value.
std::optional<std::string> HostPathOfUtf8(std::string_view utf8) { return std::string(utf8); }

std::optional<GameText> GameNameOfHostName(const std::filesystem::path& name, int codePage) {
  return CodePageFromUtf8(name.native(), codePage);
}

std::optional<std::string> HostNameOfGameName(const GameText& name, int codePage) {
  // In 1252 the single byte F6 becomes the two bytes C3 B6, so lengths may differ.
  return Utf8FromCodePage(name, codePage);
}

std::optional<GameText> GameTextOfArgument(std::string_view text, int codePage) {
  return CodePageFromUtf8(text, codePage);
}

std::string PrintableGameText(const GameText& name, int codePage) {
  return DisplayFromCodePage(name, codePage);
}

}  // namespace zorbin
