/*
 * Draws a sheet of captioned thumbnails as RGB pixels. MakeSheetPicture first scales each image to
 * thumbnail size; SizeOfSheet then derives the grid from the number of pictures alone.
 * DrawSheetBand paints one horizontal band, the title or one row of cells, on a Canvas that uses
 * whole-sheet coordinates and clips to its band, so bands can be made one at a time and in any
 * order. LayOutSheet joins them all into one picture. Text goes through a single shared Font,
 * whose measuring and drawing must agree for lines to fit and sit centred.
 */
#include "fsh/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// The captions' letters: DejaVu Sans Condensed (src/fsh/fonts, with its
// licence), compiled into the program (cmake/embed_file.cmake) and drawn by
// stb_truetype (Debian's libstb-dev): it has every letter of the Windows
// code pages 1250 to 1258 but two Arabic ones, the same in both builds.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "text/utf8.h"

namespace zorbin {

extern const unsigned char kSheetFont[];
extern const std::size_t kSheetFontSize;

namespace {

constexpr uint32_t kPad = 8;
constexpr uint32_t kLineHeight = 12;  // the line step; letters are 11 pixels high
constexpr float kLetterHeight = 11.0f;
constexpr uint32_t kCellWidth = kSheetThumbnail + 2 * kPad + 32;
// From top to bottom: 8 of padding, the thumbnail, a gap of 4, two text lines of 12 and 8 of
// padding, so a cell is 44 pixels higher than kSheetThumbnail.
constexpr uint32_t kCellHeight = kPad + kSheetThumbnail + 4 + 2 * kLineHeight + kPad;
constexpr uint32_t kTitleHeight = kLineHeight + 2 * kPad;
constexpr uint8_t kGround[3] = {46, 48, 54};
constexpr uint8_t kText[3] = {230, 230, 230};
constexpr uint8_t kDim[3] = {150, 156, 166};
constexpr uint8_t kTagText[3] = {20, 20, 24};
constexpr char32_t kMissing = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

// UTF-8 as code points; a byte that begins no character is U+FFFD.
std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8, i);
    i += c.length;
    const char32_t u = c.codePoint;
    // Control characters (below U+0020, and U+007F to U+009F) become U+FFFD too, so they show as a
    // mark instead of vanishing.
    out += (!c.valid || u < 0x20 || (u >= 0x7F && u < 0xA0)) ? kMissing : u;
  }
  return out;
}

// The sheet's font, read once.
class Font {
 public:
  static const Font& Sheet() {
    // A function-local static is built on first use, and the language guards that against several
    // threads arriving at once.
    static const Font font;
    return font;
  }

  // stb_truetype returns glyph 0 for a character the font lacks; the U+FFFD glyph stands in for
  // it.
  int Glyph(char32_t c) const {
    const int glyph = stbtt_FindGlyphIndex(&info_, static_cast<int>(c));
    return glyph != 0 ? glyph : missing_;
  }
  bool Has(char32_t c) const { return stbtt_FindGlyphIndex(&info_, static_cast<int>(c)) != 0; }

  // Sums kerning and advances unrounded and rounds up once at the end, so rounding errors do not
  // pile up over a long line. Draw moves its pen by the same steps; change both together, or Fit
  // and the centring will be off.
  int Width(const std::u32string& text) const {
    float pen = 0;
    int previous = 0;
    for (char32_t c : text) {
      const int glyph = Glyph(c);
      if (previous != 0) pen += scale_ * static_cast<float>(stbtt_GetGlyphKernAdvance(&info_, previous, glyph));
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &bearing);
      pen += scale_ * static_cast<float>(advance);
      previous = glyph;
    }
    return static_cast<int>(std::ceil(pen));
  }

  // Calls plot(x, y, coverage 0..255) for every pixel the text touches, its
  // top at `y`.
  template <class Plot>
  void Draw(int x, int y, const std::u32string& text, Plot plot) const {
    float pen = 0;
    int previous = 0;
    std::vector<unsigned char> bitmap;
    for (char32_t c : text) {
      const int glyph = Glyph(c);
      if (previous != 0) pen += scale_ * static_cast<float>(stbtt_GetGlyphKernAdvance(&info_, previous, glyph));
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      // The box is relative to the pen and the baseline, with y growing downwards, so y0 is
      // negative for the part of a letter above the baseline.
      stbtt_GetGlyphBitmapBox(&info_, glyph, scale_, scale_, &x0, &y0, &x1, &y1);
      const int w = x1 - x0, h = y1 - y0;
      // A space has an empty box: nothing is drawn, but the pen still advances below.
      if (w > 0 && h > 0) {
        bitmap.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        stbtt_MakeGlyphBitmap(&info_, bitmap.data(), w, h, w, scale_, scale_, glyph);
        // Only the position of the letter is rounded, not the pen: with x = 10, pen = 7.6 and x0 =
        // 1 the bitmap starts at 10 + 8 + 1 = 19.
        const int left = x + static_cast<int>(std::lround(pen)) + x0, top = y + baseline_ + y0;
        for (int j = 0; j < h; ++j)
          for (int i = 0; i < w; ++i)
            if (const unsigned char a = bitmap[static_cast<size_t>(j * w + i)]) plot(left + i, top + j, a);
      }
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &bearing);
      pen += scale_ * static_cast<float>(advance);
      previous = glyph;
    }
  }

 private:
  Font() {
    // stb_truetype keeps a pointer to the font data and does not copy it; the array lasts as long
    // as the program, as info_ needs.
    stbtt_InitFont(&info_, kSheetFont, stbtt_GetFontOffsetForIndex(kSheetFont, 0));
    // The scale makes the font's full height, from ascent to descent, 11 pixels. It must be set
    // before the baseline, which is the ascent in scaled pixels below the text's top.
    scale_ = stbtt_ScaleForPixelHeight(&info_, kLetterHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
    baseline_ = static_cast<int>(std::lround(static_cast<float>(ascent) * scale_));
    missing_ = stbtt_FindGlyphIndex(&info_, static_cast<int>(kMissing));
  }

  stbtt_fontinfo info_{};
  float scale_ = 1;
  int baseline_ = 0;
  int missing_ = 0;
};

int TextWidth(const std::u32string& text) { return Font::Sheet().Width(text); }

// The line as it fits in `width` pixels: whole, or its beginning and its end
// around "…" (a name's folder and its file name both tell something).
std::u32string Fit(const std::string& utf8, int width) {
  const std::u32string line = CodePoints(utf8);
  if (TextWidth(line) <= width) return line;
  const size_t n = line.size();
  // Keeps the beginning and the end, the beginning getting the odd letter: with n = 10 and drop =
  // 3, head is 4 and tail is 3. Dropping all n leaves the ellipsis alone.
  auto cut = [&](size_t drop) {
    const size_t head = (n - drop + 1) / 2, tail = n - drop - head;
    return line.substr(0, head) + kEllipsis + line.substr(n - tail);
  };
  // The fewest letters dropped from the middle; the width only shrinks with
  // more dropped, so a halving search finds it (names come from packs: a
  // long one must not take long).
  size_t fits = n, tooWide = 0;
  // `fits` is a drop taken to fit and `tooWide` one that does not. If 4 of 10 letters must go, the
  // tries are 5 (fits), 2 and 3 (too wide), then 4 (fits). A drop of n is never measured, so the
  // bare ellipsis is the answer even where it is too wide.
  while (fits - tooWide > 1) {
    const size_t drop = tooWide + (fits - tooWide) / 2;
    (TextWidth(cut(drop)) <= width ? fits : tooWide) = drop;
  }
  return cut(fits);
}

// A mark's words and colour.
struct Tag {
  const char* words;
  uint8_t colour[3];
};
Tag TagOf(SheetMark mark) {
  switch (mark) {
    case SheetMark::kAdds:
      return {"adds", {112, 196, 120}};
    case SheetMark::kReplaces:
      return {"replaces", {236, 170, 84}};
    case SheetMark::kReplaced:
      return {"in the game now", {160, 166, 180}};
    case SheetMark::kLoose:
      return {"loose file", {120, 168, 232}};
    case SheetMark::kNone:
      break;
  }
  // Null words tell the caller to draw no tag.
  return {nullptr, {0, 0, 0}};
}

// A band of the sheet: rows `top` to `top` + height, drawn in the whole
// sheet's coordinates; what falls outside the band is left out.
class Canvas {
 public:
  // `height` is the height of the band alone, so the buffer holds just its rows, 3 bytes a pixel,
  // all set to the ground colour.
  Canvas(uint32_t width, uint32_t height, uint32_t top = 0) : sheet_{width, height, {}}, top_(static_cast<int>(top)) {
    sheet_.rgb.resize(size_t{width} * height * 3);
    for (size_t i = 0; i < sheet_.rgb.size(); i += 3) std::copy(kGround, kGround + 3, &sheet_.rgb[i]);
  }

  // x1 and y1 are exclusive. After clipping, a rectangle outside the band has its start at or past
  // its end, and the loops do nothing.
  void Fill(int x0, int y0, int x1, int y1, const uint8_t colour[3]) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, top_);
    x1 = std::min(x1, static_cast<int>(sheet_.width));
    y1 = std::min(y1, top_ + static_cast<int>(sheet_.height));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) std::copy(colour, colour + 3, Pixel(x, y));
  }

  // `text` with its top at `y`, its letters blended into the ground.
  void Text(int x, int y, const std::u32string& text, const uint8_t colour[3]) {
    Font::Sheet().Draw(x, y, text, [&](int px, int py, unsigned char a) {
      if (!Inside(px, py)) return;
      uint8_t* d = Pixel(px, py);
      // Adding 127 rounds to the nearest value. Text 230 over ground 46 at coverage 128 gives
      // (29440 + 5842 + 127) / 255 = 138; coverage 255 gives exactly 230.
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>((colour[ch] * a + d[ch] * (255 - a) + 127) / 255);
    });
  }

  // The picture over a chequered ground, so that transparency shows.
  void Picture(int x0, int y0, const SheetPicture& p) {
    for (uint32_t y = 0; y < p.height; ++y) {
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint8_t* s = &p.rgba[(size_t{y} * p.width + x) * 4];
        // Squares of 8 pixels, counted from the picture's own corner, so the pattern is the same
        // wherever the picture lies.
        const unsigned check = ((x / 8) + (y / 8)) % 2 ? 204 : 153;
        if (!Inside(x0 + static_cast<int>(x), y0 + static_cast<int>(y))) continue;
        uint8_t* d = Pixel(x0 + static_cast<int>(x), y0 + static_cast<int>(y));
        for (int ch = 0; ch < 3; ++ch)
          d[ch] = static_cast<uint8_t>((s[ch] * s[3] + check * (255 - s[3]) + 127) / 255);
      }
    }
  }

  // Moves the pixels out, so this must be the last call on a canvas.
  SheetCanvas Take() { return std::move(sheet_); }

 private:
  bool Inside(int x, int y) const {
    return x >= 0 && y >= top_ && x < static_cast<int>(sheet_.width) && y < top_ + static_cast<int>(sheet_.height);
  }
  // Does no bounds check: callers clip or ask Inside first. Rows count from the band's top, so
  // with top_ = 28 the sheet's row 30 is row 2 of the buffer.
  uint8_t* Pixel(int x, int y) { return &sheet_.rgb[(size_t(y - top_) * sheet_.width + size_t(x)) * 3]; }
  SheetCanvas sheet_;
  int top_;
};

}  // namespace

SheetPicture MakeSheetPicture(const FshImage& image, std::string caption, std::string detail) {
  SheetPicture p;
  p.caption = std::move(caption);
  p.detail = std::move(detail);
  const uint32_t sw = image.info.width, sh = image.info.height;
  const uint32_t longer = std::max(sw, sh);
  if (longer <= kSheetThumbnail) {
    // Small pictures grow by a whole factor, so each source pixel becomes an even square. A longer
    // side over half of kSheetThumbnail gives factor 1, and the picture keeps its size.
    const uint32_t factor = kSheetThumbnail / longer;
    p.width = sw * factor;
    p.height = sh * factor;
  } else {
    // The longer side becomes kSheetThumbnail. The minimum of 1 keeps a very thin picture from
    // losing its other side, and the 64-bit product cannot overflow.
    p.width = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{sw} * kSheetThumbnail / longer));
    p.height = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{sh} * kSheetThumbnail / longer));
  }
  p.rgba.resize(size_t{p.width} * p.height * 4);
  for (uint32_t ty = 0; ty < p.height; ++ty) {
    // Each target row averages source rows y0 up to but not including y1. Shrinking 10 rows to 4
    // gives 0-2, 2-5, 5-7 and 7-10, with no row missed or used twice. When enlarging, y1 can equal
    // y0, and the minimum of y0 + 1 keeps one row to read. Columns work the same way.
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{ty} * sh / p.height);
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{ty + 1} * sh / p.height));
    for (uint32_t tx = 0; tx < p.width; ++tx) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{tx} * sw / p.width);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{tx + 1} * sw / p.width));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
          for (int ch = 0; ch < 4; ++ch) sum[ch] += image.rgba[(size_t{y} * sw + x) * 4 + ch];
      const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
      // Half of n is added to round to nearest: values 1 and 2 give (3 + 1) / 2 = 2.
      for (int ch = 0; ch < 4; ++ch)
        p.rgba[(size_t{ty} * p.width + tx) * 4 + ch] = static_cast<uint8_t>((sum[ch] + n / 2) / n);
    }
  }
  return p;
}

SheetSize SizeOfSheet(size_t pictures) {
  // An empty list is laid out as if it had one picture, which keeps the row count and the clamp's
  // bounds valid.
  const size_t n = std::max<size_t>(pictures, 1);
  // Nearly square, a little wider than high, at most eight across.
  const size_t columns = std::clamp<size_t>(static_cast<size_t>(std::ceil(std::sqrt(double(n) * 1.5))),
                                            std::min<size_t>(n, 4), 8);
  // Rounds up, for a last row that is partly filled. Ten pictures: the root of 15 is 3.87, so 4
  // columns and 13 / 4 = 3 rows. Four pictures: the root gives 3, but the lower bound makes it 4
  // columns in one row.
  const size_t rows = (n + columns - 1) / columns;
  // The title is a band of its own, hence rows + 1.
  return {static_cast<uint32_t>(columns) * kCellWidth, kTitleHeight + static_cast<uint32_t>(rows) * kCellHeight,
          columns, rows + 1};
}

SheetCanvas DrawSheetBand(const std::string& title, const std::vector<SheetPicture>& pictures, size_t band) {
  const SheetSize size = SizeOfSheet(pictures.size());
  const uint32_t width = size.width;
  const size_t columns = size.columns;
  // Band 0 is the title, 28 pixels high; band k from 1 on is picture row k - 1, kCellHeight high.
  if (band == 0) {
    Canvas canvas(width, kTitleHeight, 0);
    canvas.Text(static_cast<int>(kPad), static_cast<int>(kPad), Fit(title, static_cast<int>(width - 2 * kPad)), kText);
    return canvas.Take();
  }
  const size_t row = band - 1;
  const uint32_t top = kTitleHeight + static_cast<uint32_t>(row) * kCellHeight;
  Canvas canvas(width, kCellHeight, top);
  // The last row may have fewer pictures than columns; its other cells keep the ground colour.
  const size_t first = row * columns, last = std::min(pictures.size(), first + columns);
  for (size_t i = first; i < last; ++i) {
    const SheetPicture& p = pictures[i];
    const int cellX = static_cast<int>((i % columns) * kCellWidth);
    const int cellY = static_cast<int>(top);
    // The subtractions are unsigned and rely on pictures no larger than kSheetThumbnail either
    // way, which MakeSheetPicture ensures.
    const int x = cellX + static_cast<int>((kCellWidth - p.width) / 2);
    const int y = cellY + static_cast<int>(kPad + (kSheetThumbnail - p.height) / 2);
    canvas.Picture(x, y, p);
    const int textWidth = static_cast<int>(kCellWidth - kPad);
    const int textY = cellY + static_cast<int>(kPad + kSheetThumbnail + 4);
    // Shortened first, because the centring below needs the width of the text as drawn. The limit
    // leaves 4 pixels free on each side of the cell.
    const std::u32string caption = Fit(p.caption, textWidth);
    const std::u32string detail = Fit(p.detail, textWidth);
    canvas.Text(cellX + (static_cast<int>(kCellWidth) - TextWidth(caption)) / 2, textY, caption, kText);
    canvas.Text(cellX + (static_cast<int>(kCellWidth) - TextWidth(detail)) / 2,
                textY + static_cast<int>(kLineHeight), detail, kDim);
    // The mark, a tag at the cell's top left over the picture's corner.
    if (const Tag tag = TagOf(p.mark); tag.words != nullptr) {
      const std::u32string words = CodePoints(tag.words);
      const int tagX = cellX + 4, tagY = cellY + 2;
      // Drawn after the picture so that it lies on top. The box is 6 wider and 2 higher than the
      // text line, which leaves 3 pixels at each side and 1 above.
      canvas.Fill(tagX, tagY, tagX + TextWidth(words) + 6, tagY + static_cast<int>(kLineHeight) + 2, tag.colour);
      canvas.Text(tagX + 3, tagY + 1, words, kTagText);
    }
  }
  return canvas.Take();
}

SheetCanvas LayOutSheet(const std::string& title, const std::vector<SheetPicture>& pictures) {
  const SheetSize size = SizeOfSheet(pictures.size());
  SheetCanvas sheet{size.width, size.height, {}};
  sheet.rgb.reserve(size_t{size.width} * size.height * 3);
  // The bands share one width and their heights add up to size.height, so appending them from top
  // to bottom gives the whole sheet's rows in order.
  for (size_t band = 0; band < size.bands; ++band) {
    const SheetCanvas part = DrawSheetBand(title, pictures, band);
    sheet.rgb.insert(sheet.rgb.end(), part.rgb.begin(), part.rgb.end());
  }
  return sheet;
}

// Asks Has, not Glyph, because Glyph hides a missing letter behind its substitute. Malformed bytes
// and control characters are looked up as U+FFFD, and an empty text gives true.
bool SheetFontHas(const std::string& utf8) {
  for (char32_t c : CodePoints(utf8))
    if (!Font::Sheet().Has(c)) return false;
  return true;
}

}  // namespace zorbin
