#include "fsh/contact_sheet.h"

#include <algorithm>
#include <cmath>

// stb_easy_font (Debian's libstb-dev) gives the captions' letters as little
// rectangles, which are filled in here: no font file, the same in both builds.
#include <stb_easy_font.h>

namespace zorbin {
namespace {

constexpr uint32_t kPad = 8;
constexpr uint32_t kLineHeight = 12;  // stb_easy_font's line step
constexpr uint32_t kCellWidth = kSheetThumbnail + 2 * kPad + 32;
constexpr uint32_t kCellHeight = kPad + kSheetThumbnail + 4 + 2 * kLineHeight + kPad;
constexpr uint32_t kTitleHeight = kLineHeight + 2 * kPad;
constexpr uint8_t kGround[3] = {46, 48, 54};
constexpr uint8_t kText[3] = {230, 230, 230};
constexpr uint8_t kDim[3] = {150, 156, 166};

// The bytes stb_easy_font draws: ASCII from space to tilde.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return out;
}

int TextWidth(const std::string& text) { return stb_easy_font_width(const_cast<char*>(text.c_str())); }

// The line as it fits in `width` pixels: whole, or its end after "...".
std::string Fit(const std::string& text, int width) {
  std::string line = Printable(text);
  if (TextWidth(line) <= width) return line;
  while (!line.empty() && TextWidth("..." + line) > width) line.erase(0, 1);
  return "..." + line;
}

class Canvas {
 public:
  Canvas(uint32_t width, uint32_t height) : sheet_{width, height, {}} {
    sheet_.rgb.resize(size_t{width} * height * 3);
    for (size_t i = 0; i < sheet_.rgb.size(); i += 3) std::copy(kGround, kGround + 3, &sheet_.rgb[i]);
  }

  void Fill(int x0, int y0, int x1, int y1, const uint8_t colour[3]) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(sheet_.width));
    y1 = std::min(y1, static_cast<int>(sheet_.height));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) std::copy(colour, colour + 3, Pixel(x, y));
  }

  void Text(int x, int y, const std::string& text, const uint8_t colour[3]) {
    // stb_easy_font says characters take 270 bytes of quads on average; the
    // busiest take a few times that, and a short buffer cuts the text off.
    std::vector<char> quads(text.size() * 1024 + 64);
    unsigned char unused[4] = {255, 255, 255, 255};
    const int count = stb_easy_font_print(static_cast<float>(x), static_cast<float>(y),
                                          const_cast<char*>(text.c_str()), unused, quads.data(),
                                          static_cast<int>(quads.size()));
    for (int q = 0; q < count; ++q) {
      // Four vertices of 16 bytes (x, y, z as floats, then a colour); the
      // first and third are opposite corners.
      const float* a = reinterpret_cast<const float*>(quads.data() + q * 64);
      const float* c = reinterpret_cast<const float*>(quads.data() + q * 64 + 32);
      Fill(static_cast<int>(std::lround(a[0])), static_cast<int>(std::lround(a[1])),
           static_cast<int>(std::lround(c[0])), static_cast<int>(std::lround(c[1])), colour);
    }
  }

  // The picture over a chequered ground, so that transparency shows.
  void Picture(int x0, int y0, const SheetPicture& p) {
    for (uint32_t y = 0; y < p.height; ++y) {
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint8_t* s = &p.rgba[(size_t{y} * p.width + x) * 4];
        const unsigned check = ((x / 8) + (y / 8)) % 2 ? 204 : 153;
        uint8_t* d = Pixel(x0 + static_cast<int>(x), y0 + static_cast<int>(y));
        for (int ch = 0; ch < 3; ++ch)
          d[ch] = static_cast<uint8_t>((s[ch] * s[3] + check * (255 - s[3]) + 127) / 255);
      }
    }
  }

  SheetCanvas Take() { return std::move(sheet_); }

 private:
  uint8_t* Pixel(int x, int y) { return &sheet_.rgb[(size_t(y) * sheet_.width + size_t(x)) * 3]; }
  SheetCanvas sheet_;
};

}  // namespace

SheetPicture MakeSheetPicture(const FshImage& image, std::string caption, std::string detail) {
  SheetPicture p;
  p.caption = std::move(caption);
  p.detail = std::move(detail);
  const uint32_t sw = image.info.width, sh = image.info.height;
  const uint32_t longer = std::max(sw, sh);
  if (longer <= kSheetThumbnail) {
    const uint32_t factor = kSheetThumbnail / longer;
    p.width = sw * factor;
    p.height = sh * factor;
  } else {
    p.width = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{sw} * kSheetThumbnail / longer));
    p.height = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{sh} * kSheetThumbnail / longer));
  }
  p.rgba.resize(size_t{p.width} * p.height * 4);
  for (uint32_t ty = 0; ty < p.height; ++ty) {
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
      for (int ch = 0; ch < 4; ++ch)
        p.rgba[(size_t{ty} * p.width + tx) * 4 + ch] = static_cast<uint8_t>((sum[ch] + n / 2) / n);
    }
  }
  return p;
}

SheetCanvas LayOutSheet(const std::string& title, const std::vector<SheetPicture>& pictures) {
  const size_t n = std::max<size_t>(pictures.size(), 1);
  // Nearly square, a little wider than high, at most eight across.
  const size_t columns = std::clamp<size_t>(static_cast<size_t>(std::ceil(std::sqrt(double(n) * 1.5))),
                                            std::min<size_t>(n, 4), 8);
  const size_t rows = (n + columns - 1) / columns;
  const uint32_t width = static_cast<uint32_t>(columns) * kCellWidth;
  Canvas canvas(width, kTitleHeight + static_cast<uint32_t>(rows) * kCellHeight);
  canvas.Text(static_cast<int>(kPad), static_cast<int>(kPad), Fit(title, static_cast<int>(width - 2 * kPad)), kText);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const SheetPicture& p = pictures[i];
    const int cellX = static_cast<int>((i % columns) * kCellWidth);
    const int cellY = static_cast<int>(kTitleHeight + (i / columns) * kCellHeight);
    const int x = cellX + static_cast<int>((kCellWidth - p.width) / 2);
    const int y = cellY + static_cast<int>(kPad + (kSheetThumbnail - p.height) / 2);
    canvas.Picture(x, y, p);
    const int textWidth = static_cast<int>(kCellWidth - kPad);
    const int textY = cellY + static_cast<int>(kPad + kSheetThumbnail + 4);
    const std::string caption = Fit(p.caption, textWidth);
    const std::string detail = Fit(p.detail, textWidth);
    canvas.Text(cellX + (static_cast<int>(kCellWidth) - TextWidth(caption)) / 2, textY, caption, kText);
    canvas.Text(cellX + (static_cast<int>(kCellWidth) - TextWidth(detail)) / 2,
                textY + static_cast<int>(kLineHeight), detail, kDim);
  }
  return canvas.Take();
}

}  // namespace zorbin
