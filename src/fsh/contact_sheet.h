// A contact sheet: many images scaled into cells laid out in rows, each with
// a caption under it, on one opaque picture (RGB) that a player opens to see
// what a pack holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fsh/fsh_file.h"

namespace zorbin {

// The largest side of an image on the sheet, in pixels.
inline constexpr uint32_t kSheetThumbnail = 128;
// How many images one sheet shows; a sheet of more would be a picture too
// large to open comfortably (and to hold in a 32-bit process).
inline constexpr size_t kSheetLimit = 400;

// What an install does with a picture's entry, shown as a tag over it.
enum class SheetMark {
  kNone,
  kAdds,      // the pack adds the entry to a game archive
  kReplaces,  // the pack puts it in place of an entry of the game
  kReplaced,  // the game's own entry that the one before it replaces
  kLoose,     // the pack writes it as a loose file
};

// One image made small for its cell, with up to two lines of caption in
// UTF-8, drawn in DejaVu Sans Condensed (letters the font lacks as U+FFFD);
// a line too long for the cell keeps its beginning and its end around "…".
struct SheetPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string caption;
  std::string detail;
  SheetMark mark = SheetMark::kNone;
};

// `image` scaled to fit kSheetThumbnail on its longer side (averaging the
// pixels each one covers; a smaller image is enlarged by whole pixels).
SheetPicture MakeSheetPicture(const FshImage& image, std::string caption, std::string detail);

struct SheetCanvas {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The sheet: `title` (UTF-8) across the top, then the pictures left to right
// in rows (transparent pixels over a chequered ground, as image editors show
// them), each with its mark.
SheetCanvas LayOutSheet(const std::string& title, const std::vector<SheetPicture>& pictures);

// The same sheet a band at a time, so that the whole picture (tens of MB for
// a full sheet) need never be in memory: band 0 is the title, band k the k-th
// row of pictures; one above the other, top to bottom, they are LayOutSheet's
// picture.
struct SheetSize {
  uint32_t width = 0, height = 0;
  size_t columns = 0, bands = 0;
};
SheetSize SizeOfSheet(size_t pictures);
SheetCanvas DrawSheetBand(const std::string& title, const std::vector<SheetPicture>& pictures, size_t band);

// True when the sheet's font has a letter for every character of `utf8`.
bool SheetFontHas(const std::string& utf8);

}  // namespace zorbin
