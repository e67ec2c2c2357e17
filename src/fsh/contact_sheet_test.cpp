#include "fsh/contact_sheet.h"

#include <gtest/gtest.h>

#include <set>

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

}  // namespace
}  // namespace zorbin
