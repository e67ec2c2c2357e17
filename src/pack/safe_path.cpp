/*
 * Judges a relative path by its text alone and returns the reason for refusing it, or nullopt.
 * UnsafePathReason checks the whole string first and then each component; UnsafeFilePathReason
 * runs it and then looks at the last component. The file system is not consulted, so where links
 * lead is left to callers such as GameFiles::Refusal.
 */
#include "pack/safe_path.h"

#include <string_view>
#include <vector>

namespace zorbin {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens these names as devices in any folder, whatever follows a dot.
bool IsReservedDeviceName(std::string_view component) {
  // The name is cut at its first dot and only then loses its trailing spaces, so `COM1 .txt`
  // becomes `COM1`.
  std::string base;
  for (char c : component) {
    if (c == '.') break;
    base.push_back(Upper(c));
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kFixed) {
    if (base == name) return true;
  }
  // The length test comes first so that base[3] exists. It also lets `LPT10` through, and the
  // digit range lets `COM0` through.
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
      base[3] >= '1' && base[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::optional<std::string> UnsafePathReason(const std::string& relative, std::string_view folder) {
  if (relative.empty()) return std::nullopt;
  // Must precede the next test, which would match these paths too and give a less exact reason.
  if (relative.starts_with("\\\\") || relative.starts_with("//"))
    return "it is a network (UNC) or device path";
  if (relative[0] == '\\' || relative[0] == '/') return "it is an absolute path";
  if (relative.find(':') != std::string::npos) return "it names a drive or a stream (a colon)";
  for (char c : relative) {
    // Where char is signed, a byte such as f6 is negative and would count as a control character
    // without the cast.
    if (static_cast<unsigned char>(c) < 0x20) return "it holds a control character";
  }
  std::vector<std::string_view> parts;
  std::string_view rest(relative);
  size_t start = 0;
  // Runs one step past the last character so that the final component is stored too: `data\kits\`
  // gives `data`, `kits` and an empty part.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;  // "a\\b" and "a\.\b" stay in place
    // Has to come before the test for a final dot, which would also refuse `..` but for the wrong
    // reason.
    if (part == "..") return "it climbs out of " + std::string(folder) + " (\"..\")";
    if (part.back() == '.' || part.back() == ' ')
      return "a part of it ends in a dot or a space (\"" + std::string(part) + "\")";
    if (IsReservedDeviceName(part))
      return "it names a device (\"" + std::string(part) + "\")";
  }
  return std::nullopt;
}

std::optional<std::string> UnsafeFilePathReason(const std::string& relative,
                                                std::string_view folder) {
  if (auto reason = UnsafePathReason(relative, folder)) return reason;
  const size_t slash = relative.find_last_of("\\/");
  const std::string_view last =
      std::string_view(relative).substr(slash == std::string::npos ? 0 : slash + 1);
  // `data\kits\` leaves an empty last part. The empty path, which UnsafePathReason accepts, is
  // refused here as well.
  if (last.empty() || last == ".") return "it names a folder, not a file";
  return std::nullopt;
}

}  // namespace zorbin
