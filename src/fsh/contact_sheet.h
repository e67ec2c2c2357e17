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

// One image made small for its cell, with up to two lines of caption
// (bytes 0x20..0x7E are drawn, others as '?'; a line too long for the cell
// keeps its end, after "...").
struct SheetPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string caption;
  std::string detail;
};

// `image` scaled to fit kSheetThumbnail on its longer side (averaging the
// pixels each one covers; a smaller image is enlarged by whole pixels).
SheetPicture MakeSheetPicture(const FshImage& image, std::string caption, std::string detail);

struct SheetCanvas {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The sheet: `title` across the top, then the pictures left to right in rows
// (transparent pixels over a chequered ground, as image editors show them).
SheetCanvas LayOutSheet(const std::string& title, const std::vector<SheetPicture>& pictures);

}  // namespace zorbin
