#include "fsh/contact_sheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "text/code_page.h"

namespace zorbin {
namespace {

FshImage Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  FshImage image;
  image.info.width = w;
  image.info.height = h;
  for (size_t i = 0; i < size_t{w} * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
  return image;
}

TEST(ContactSheet, PicturesFitTheCellKeepingTheirShape) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  for (Case c : {Case{256, 128, 128, 64}, Case{512, 512, 128, 128}, Case{32, 16, 128, 64}, Case{100, 30, 100, 30},
                 Case{4096, 1, 128, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const SheetPicture p = MakeSheetPicture(Solid(c.w, c.h, 10, 20, 30), "a", "b");
    EXPECT_EQ(p.width, c.tw);
    EXPECT_EQ(p.height, c.th);
    ASSERT_EQ(p.rgba.size(), size_t{c.tw} * c.th * 4);
    EXPECT_EQ(p.rgba[0], 10);
    EXPECT_EQ(p.rgba[p.rgba.size() - 2], 30);
  }
}

TEST(ContactSheet, ShrinkingAveragesThePixelsEachOneCovers) {
  // 256 x 2 columns of black and white: every picture pixel covers two of each.
  FshImage image = Solid(256, 2, 0, 0, 0);
  for (size_t x = 0; x < 256; x += 2) {
    for (size_t y = 0; y < 2; ++y)
      for (int ch = 0; ch < 3; ++ch) image.rgba[(y * 256 + x) * 4 + ch] = 255;
  }
  const SheetPicture p = MakeSheetPicture(image, "", "");
  ASSERT_EQ(p.width, 128u);
  ASSERT_EQ(p.height, 1u);
  EXPECT_EQ(p.rgba[0], 128);
  EXPECT_EQ(p.rgba[3], 255);
}

TEST(ContactSheet, LaysPicturesOutInRowsWithCaptionsAndChequeredTransparency) {
  std::vector<SheetPicture> pictures;
  for (int i = 0; i < 6; ++i) pictures.push_back(MakeSheetPicture(Solid(64, 64, 255, 0, 0), "kits\\t0" + std::to_string(i) + ".fsh", "home"));
  pictures.push_back(MakeSheetPicture(Solid(64, 64, 0, 0, 0, 0), "clear.fsh", "a very long second line that cannot fit in one cell at all"));
  const SheetCanvas sheet = LayOutSheet("files.data: 7 images", pictures);
  // Seven pictures: four across, two rows.
  ASSERT_EQ(sheet.rgb.size(), size_t{sheet.width} * sheet.height * 3);
  const uint32_t cellWidth = sheet.width / 4;
  EXPECT_GT(sheet.height, 2 * (kSheetThumbnail + 24));
  // A pixel as 0xRRGGBB.
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &sheet.rgb[(size_t{y} * sheet.width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  const uint32_t rowHeight = (sheet.height - 28) / 2;
  // The middle of the first cell's picture is red, as is that of the fourth.
  EXPECT_EQ(at(cellWidth / 2, 28 + 8 + 64), 0xFF0000u);
  EXPECT_EQ(at(cellWidth * 3 + cellWidth / 2, 28 + 8 + 64), 0xFF0000u);
  // The transparent one (second row, third cell) shows the two greys of the chequered ground.
  std::set<uint32_t> greys;
  for (uint32_t x = 0; x < 32; ++x) greys.insert(at(cellWidth * 2 + cellWidth / 2 - 16 + x, 28 + rowHeight + 8 + 64));
  EXPECT_EQ(greys, (std::set<uint32_t>{0x999999, 0xCCCCCC}));
  // Captions are drawn in light letters under each picture.
  bool lettered = false;
  for (uint32_t y = 28 + 8 + kSheetThumbnail; y < 28 + rowHeight; ++y)
    for (uint32_t x = 0; x < cellWidth; ++x) lettered |= (at(x, y) >> 16) > 200;
  EXPECT_TRUE(lettered);
}

// Names are drawn in their own letters: the letters of every Windows code
// page the game may use are in the font (but two Arabic ones of 1256), and a
// name in one code page draws as the same name in another.
TEST(ContactSheet, TheFontHasTheCodePagesLetters) {
  for (int codePage = 1250; codePage <= 1258; ++codePage) {
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
      const std::optional<std::string> letter = Utf8FromCodePage(GameText(std::string(1, static_cast<char>(byte))), codePage);
      if (!letter || letter->empty() || byte == 0x7F) continue;
      // No letter: Windows gives bytes a code page lacks as control characters.
      if (*letter >= "\u0080" && *letter <= "\u009f") continue;
      if (*letter == "\u06C1" || *letter == "\u06D2") continue;  // Arabic heh goal, yeh barree (1256)
      EXPECT_TRUE(SheetFontHas(*letter)) << "code page " << codePage << ", byte " << byte;
    }
  }
  EXPECT_TRUE(SheetFontHas("K\u00f6ln \u0421\u043f\u0430\u0440\u0442\u0430\u043a \u039f\u03bb\u03c5\u03bc\u03c0\u03b9\u03b1\u03ba\u03cc\u03c2"));
  EXPECT_FALSE(SheetFontHas("\u4e2d"));  // no CJK letters
}

TEST(ContactSheet, LettersOutsideAsciiAreDrawnAndLongLinesKeepBothEnds) {
  // One picture; the caption line is the only difference between sheets.
  auto caption = [](const std::string& text) {
    const SheetCanvas sheet = LayOutSheet("t", {MakeSheetPicture(Solid(8, 8, 0, 0, 0), text, "")});
    // The caption's band under the picture.
    const uint32_t top = 28 + 8 + kSheetThumbnail + 4;
    return std::vector<uint8_t>(sheet.rgb.begin() + std::ptrdiff_t{top} * sheet.width * 3,
                                sheet.rgb.begin() + std::ptrdiff_t{top + 12} * sheet.width * 3);
  };
  EXPECT_NE(caption("K\u00f6ln.fsh"), caption("Koln.fsh"));
  EXPECT_NE(caption("K\u00f6ln.fsh"), caption("K?ln.fsh"));
  EXPECT_EQ(caption("K\u00f6ln.fsh"), caption("K\u00f6ln.fsh"));
  // Too long for the cell: its beginning and its end stay, whatever the middle.
  const std::string middle(60, 'x');
  EXPECT_EQ(caption("kits\\" + middle + "a" + middle + "\\home.fsh"),
            caption("kits\\" + middle + "b" + middle + "\\home.fsh"));
  EXPECT_NE(caption("kits\\" + middle + "\\home.fsh"), caption("kits\\" + middle + "\\away.fsh"));
  EXPECT_NE(caption("kats\\" + middle + "\\home.fsh"), caption("kits\\" + middle + "\\home.fsh"));
}

TEST(ContactSheet, EachMarkHasItsTag) {
  // The tag sits at the cell's top left; each mark its own colour, none none.
  std::set<std::vector<uint8_t>> corners;
  for (SheetMark mark : {SheetMark::kNone, SheetMark::kAdds, SheetMark::kReplaces, SheetMark::kReplaced,
                         SheetMark::kLoose}) {
    SheetPicture p = MakeSheetPicture(Solid(128, 128, 0, 0, 255), "a.fsh", "");
    p.mark = mark;
    const SheetCanvas sheet = LayOutSheet("t", {p});
    const size_t at = (size_t{28 + 3} * sheet.width + 5) * 3;
    corners.insert(std::vector<uint8_t>(sheet.rgb.begin() + std::ptrdiff_t(at), sheet.rgb.begin() + std::ptrdiff_t(at + 3)));
  }
  EXPECT_EQ(corners.size(), 5u);
}

}  // namespace
}  // namespace zorbin

namespace zorbin {
namespace {

// The bands are the sheet's rows of cells under its title, each as wide as
// the sheet; for any number of pictures they stack up to its size.
TEST(ContactSheet, BandsStackUpToTheSheet) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{9}, size_t{40}}) {
    SCOPED_TRACE(n);
    std::vector<SheetPicture> pictures;
    for (size_t i = 0; i < n; ++i)
      pictures.push_back(MakeSheetPicture(Solid(32, 16, 0, 200, 0), "p" + std::to_string(i), "detail"));
    const SheetSize size = SizeOfSheet(n);
    const SheetCanvas whole = LayOutSheet("title", pictures);
    EXPECT_EQ(whole.width, size.width);
    EXPECT_EQ(whole.height, size.height);
    EXPECT_EQ(size.bands, 1 + (std::max<size_t>(n, 1) + size.columns - 1) / size.columns);
    uint32_t rows = 0;
    for (size_t band = 0; band < size.bands; ++band) {
      const SheetCanvas part = DrawSheetBand("title", pictures, band);
      EXPECT_EQ(part.width, size.width);
      ASSERT_EQ(part.rgb.size(), size_t{part.width} * part.height * 3);
      rows += part.height;
    }
    EXPECT_EQ(rows, size.height);
  }
}

}  // namespace
}  // namespace zorbin
