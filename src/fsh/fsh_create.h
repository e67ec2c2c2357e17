// A shape file made from pictures: what `fsh create` and a manifest's
// picture records do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fsh/fsh_encode.h"
#include "fsh/fsh_file.h"

namespace zorbin {

// One picture file and the image it becomes.
struct FshPictureSource {
  std::string label;            // how messages name the file
  std::vector<uint8_t> bytes;   // the file's contents
  std::optional<std::string> name;  // the image's name, bytes of the code page, 1 to 4 of them
};

// -1 for `--mipmaps auto`.
inline constexpr int kAutoMipmaps = -1;

struct FshCreateOptions {
  std::optional<FshFormat> format;          // default: --like's, else 8888
  std::optional<int> mipmaps;               // a count, or kAutoMipmaps; default: --like's, else none
  std::optional<std::array<uint8_t, 4>> directoryId;  // default: --like's, else "G264"
  // The file whose shape the new one takes (`--like`): for image k its name,
  // code and mipmap count and what is attached to it, unless given here.
  const FshShape* like = nullptr;
  std::string likeLabel;
  FshNameShown shown;  // how messages show an image's name
};

// The bytes of the file: one entry per picture, in order. Raises FormatError
// naming the picture for one that cannot be read or is too large, and for a
// `like` of another number of images or one whose format cannot be written;
// ToolError-like problems (a name too long, two images of one name) as
// FormatError naming the picture too.
std::vector<uint8_t> CreateFsh(const std::vector<FshPictureSource>& pictures, const FshCreateOptions& options);

// The image name a file gets by default: the first four bytes of its stem
// (the name without its folder and its last extension).
std::string DefaultImageName(const std::string& fileName);

// A 4-character directory id from text: exactly 4 bytes, or nullopt.
std::optional<std::array<uint8_t, 4>> ParseDirectoryId(const std::string& text);

}  // namespace zorbin
