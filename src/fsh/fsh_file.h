// EA's shape files (".fsh", magic "SHPI"): the game's textures. A file is a
// header, a directory of named entries, and for each entry a chain of blocks:
// the image itself first, then blocks attached to it (a palette, its name,
// pixel regions, ...). The byte layout is spelled out above the reader in
// fsh_file.cpp.
//
// A shape file is untrusted input (it comes from a pack or an archive): every
// size and offset is checked against the bytes before anything is allocated
// from it, and a file that does not fit raises FormatError naming the file
// (the label the caller gives) and what is wrong, never reads out of bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "text/game_text.h"

namespace zorbin {

// Image codes (the low seven bits of a block's code; 0x80 flags RefPack).
enum FshCode : uint8_t {
  kFshA8R8G8B8 = 0x7D,
  kFshR8G8B8 = 0x7F,
  kFshA1R5G5B5 = 0x7E,
  kFshR5G6B5 = 0x78,
  kFshA4R4G4B4 = 0x6D,
  kFshIndexed8 = 0x7B,
  kFshDxt1 = 0x60,
  kFshDxt3 = 0x61,
  kFshDxt5 = 0x62,
  // Palettes, attached to an 8-bit image or as the file's entry "!pal".
  kFshPalette32 = 0x2A,
  kFshPalette24 = 0x24,
  kFshPalette16 = 0x2D,
};
inline constexpr uint8_t kFshCompressedFlag = 0x80;

// The sizes of the layout spelled out above the reader (fsh_file.cpp), which
// the writer (fsh_writer.cpp) lays its files out by too.
namespace fsh_layout {
inline constexpr uint8_t kMagic[4] = {'S', 'H', 'P', 'I'};
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kDirectoryEntryBytes = 8;
inline constexpr size_t kBlockHeaderBytes = 16;
// What every block has, however short: its code and the offset of the next.
inline constexpr size_t kBlockLinkBytes = 4;
// The largest offset to a next block (u24).
inline constexpr size_t kMaxNextOffset = (size_t{1} << 24) - 1;
// Where the writer starts each block: a multiple of this from the file's start.
inline constexpr size_t kBlockAlignment = 16;
// The mipmap count: the top four bits of an image block's position y.
inline constexpr int kMipmapShift = 12;
inline constexpr int kMaxMipmaps = 15;
inline constexpr char kPaletteEntryName[4] = {'!', 'p', 'a', 'l'};
// The directory id a file gets when nothing else gives it one.
inline constexpr char kDefaultDirectoryId[4] = {'G', '2', '6', '4'};
}  // namespace fsh_layout

// What a preview may allocate for one image: 4096 x 4096 pixels of RGBA.
inline constexpr uint64_t kFshMaxPixels = uint64_t{4096} * 4096;
// A whole file, or one compressed block, is at most what RefPack's 24-bit
// size field can declare.
inline constexpr size_t kFshMaxFileBytes = size_t{1} << 24;

// One image of a file as its block header describes it.
struct FshImageInfo {
  std::string name;        // the directory's 4-byte name ("home") as stored, trailing NULs dropped
  uint8_t code = 0;        // image code, without the compression flag
  bool compressed = false; // the block's pixel data is RefPack-compressed
  int mipmaps = 0;         // smaller images stored after the first
  uint32_t width = 0;
  uint32_t height = 0;
};

struct FshImage {
  FshImageInfo info;
  std::vector<uint8_t> rgba;  // width * height pixels, R G B A, rows top to bottom
};

// "DXT1", "A8R8G8B8", "8-bit indexed", ...; "code 0xNN" for one it does not know.
std::string FshFormatName(uint8_t code);

// True when `bytes` starts like a shape file: "SHPI", or RefPack data (which
// may hold one; only decoding tells).
bool LooksLikeFsh(std::span<const uint8_t> bytes);

// How messages show an image's name (bytes of the game's code page): the
// program passes its way of printing them, given the name with its control
// characters already as \xHH; empty gives every byte that is not printable
// ASCII as \xHH.
using FshNameShown = std::function<std::string(const GameText&)>;

// The images of the file in `bytes` (stored RefPack-compressed as a whole, or
// not), in directory order, without decoding any pixels. Entries that are not
// images ("!pal", other blocks) are left out; an image of a code the decoder
// does not know is listed. Raises FormatError(label, ...) when the header,
// directory or a block header does not fit the file.
std::vector<FshImageInfo> ListFshImages(std::span<const uint8_t> bytes, const std::string& label,
                                        const FshNameShown& shown = {});

// Every image of the file, decoded (the first, largest, image of one with
// mipmaps). Raises FormatError(label, ...) naming the image and the fault when
// any of them cannot be decoded: a size past the end of the data, an unknown
// code, an 8-bit image without a palette, damaged compressed data.
std::vector<FshImage> ReadFshImages(std::span<const uint8_t> bytes, const std::string& label,
                                    const FshNameShown& shown = {});

// What a new file takes from an old one to have its shape (`fsh create
// --like`): its directory id, and of each image in directory order its name,
// code, mipmap count and the blocks attached to it other than palettes (name
// blocks and the like), each as stored, from its code to the next block.
struct FshShapeImage {
  std::array<uint8_t, 4> name{};
  FshImageInfo info;
  std::vector<std::vector<uint8_t>> attachments;
};
struct FshShape {
  std::array<uint8_t, 4> directoryId{};
  std::vector<FshShapeImage> images;
};
FshShape ReadFshShape(std::span<const uint8_t> bytes, const std::string& label, const FshNameShown& shown = {});

}  // namespace zorbin
