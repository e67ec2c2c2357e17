/*
 * Builds small shape files in memory, runs the reader over them and compares the pixels, listed
 * details or error text with values written out beforehand. Each file comes from MakeFsh out of
 * named entries, each a chain of blocks; some tests then patch single bytes of the result to reach
 * a state the builder was not asked for. Those patches count from the start of the file, so they
 * depend on the builder's packing: 16 bytes of header, 8 per directory entry, then the blocks. The
 * tests share constant pixel data and no mutable state, so they can run in any order.
 */
#include "fsh/fsh_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "big/refpack_compress.h"
#include "platform/error.h"
#include "testsupport/fsh_builder.h"

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace test;
using ::testing::HasSubstr;

// One image block and the pixels it must give: data holds the stored bytes, rgba four bytes for
// each of width x height pixels. The expected values pin down rounding too. In the eight-alpha
// DXT5 case index 2 gives (6 * 200 + 100) / 7 = 185 and index 7 gives (200 + 6 * 100) / 7 = 114,
// both cut down, not rounded. The alpha indices are three bits each, lowest first: 0, 1, 2, 7 pack
// to 0x0E88, stored as 88 0E.
struct CodeCase {
  const char* what;
  uint8_t code;
  uint16_t width, height;
  Bytes data;
  Bytes rgba;  // worked out by hand from the format's rules
};

// DXT blocks below: colour 0 red (F800), colour 1 blue (001F) or the other way
// round, and pixel indices 0, 1, 2, 3 for the first row (E4), 0 for the rest.
const CodeCase kCodes[] = {
    {"A8R8G8B8 stored B G R A", 0x7D, 2, 1, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x01},
     {0x30, 0x20, 0x10, 0x40, 0x80, 0x00, 0xFF, 0x01}},
    {"R8G8B8 stored B G R", 0x7F, 2, 1, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
    {"A1R5G5B5: FC00, 03E0, 8421", 0x7E, 3, 1, {0x00, 0xFC, 0xE0, 0x03, 0x21, 0x84},
     {255, 0, 0, 255, 0, 255, 0, 0, 8, 8, 8, 255}},
    {"R5G6B5: F800, 07E0, 0821", 0x78, 3, 1, {0x00, 0xF8, 0xE0, 0x07, 0x21, 0x08},
     {255, 0, 0, 255, 0, 255, 0, 255, 8, 4, 8, 255}},
    {"A4R4G4B4: 1234 and F00F", 0x6D, 1, 2, {0x34, 0x12, 0x0F, 0xF0}, {34, 51, 68, 17, 0, 0, 255, 255}},
    {"DXT1, four colours (c0 > c1), cut to 4 x 1", 0x60, 4, 1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
     {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}},
    {"DXT1, three colours and transparent (c0 <= c1)", 0x60, 4, 1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
     {0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0}},
    {"DXT1, second row of a 2 x 2 cut from the block", 0x60, 2, 2, {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x05, 0, 0},
     {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
    {"DXT3, alphas F 0 8 1, always four colours", 0x61, 4, 1,
     {0x0F, 0x18, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
     {0, 0, 255, 255, 255, 0, 0, 0, 85, 0, 170, 136, 170, 0, 85, 17}},
    {"DXT5, eight alphas (a0 200 > a1 100), indices 0 1 2 7", 0x62, 4, 1,
     {200, 100, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
     {255, 0, 0, 200, 0, 0, 255, 100, 170, 0, 85, 185, 85, 0, 170, 114}},
    {"DXT5, six alphas and 0, 255 (a0 100 <= a1 200), indices 2 6 7 1", 0x62, 4, 1,
     {100, 200, 0xF2, 0x03, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
     {255, 0, 0, 120, 0, 0, 255, 0, 170, 0, 85, 255, 85, 0, 170, 200}},
};

TEST(FshFile, EachImageCodeDecodesToTheHandWorkedPixels) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.what);
    const Bytes file = MakeFsh({{"kit", {{c.code, c.width, c.height, 0, c.data}}}});
    const std::vector<FshImage> images = ReadFshImages(file, "k.fsh");
    // An assertion rather than an expectation, because images[0] below must exist. It leaves the
    // whole test, so the cases after a failing one do not run.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].info.name, "kit");
    EXPECT_EQ(images[0].info.code, c.code);
    EXPECT_EQ(images[0].info.width, c.width);
    EXPECT_EQ(images[0].info.height, c.height);
    EXPECT_EQ(images[0].rgba, c.rgba);
  }
}

// The expected rgba has four bytes a pixel whatever the palette's own entry size; 24-bit palettes
// give alpha 255.
struct PaletteCase {
  const char* what;
  std::vector<FshEntry> entries;
  Bytes rgba;
};

TEST(FshFile, EightBitImagesTakeTheAttachedPaletteElseTheFilesOne) {
  // The indices 1, 0, 1 make a palette read in the wrong order or from the wrong block show up.
  // With the 32-bit palette, colour 1 is stored as 5, 6, 7, 8 in B G R A order, so the first pixel
  // must be 7, 6, 5, 8.
  const FshBlock pixels{0x7B, 3, 1, 0, {1, 0, 1}};
  const FshBlock name{0x70, 0, 0, 0, {'h', 'o', 'm', 'e', 0}};  // skipped
  const PaletteCase cases[] = {
      {"attached 32-bit palette, after a name block",
       {{"img", {pixels, name, {0x2A, 2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}}}}},
       {7, 6, 5, 8, 3, 2, 1, 4, 7, 6, 5, 8}},
      {"attached 16-bit palette",
       {{"img", {pixels, {0x2D, 2, 1, 0, {0x00, 0xFC, 0xE0, 0x83}}}}},
       {0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
      {"the file's !pal, 24-bit",
       {{"img", {pixels}}, {"!pal", {{0x24, 2, 1, 0, {10, 20, 30, 40, 50, 60}}}}},
       {60, 50, 40, 255, 30, 20, 10, 255, 60, 50, 40, 255}},
      {"an attached palette wins over !pal",
       {{"!pal", {{0x24, 2, 1, 0, {10, 20, 30, 40, 50, 60}}}},
        {"img", {pixels, {0x24, 2, 1, 0, {1, 1, 1, 2, 2, 2}}}}},
       {2, 2, 2, 255, 1, 1, 1, 255, 2, 2, 2, 255}},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<FshImage> images = ReadFshImages(MakeFsh(c.entries), "p.fsh");
    ASSERT_EQ(images.size(), 1u);  // "!pal" is no image
    EXPECT_EQ(images[0].info.name, "img");
    EXPECT_EQ(images[0].rgba, c.rgba);
  }
}

// Sixteen bytes are exactly 2 x 2 pixels of A8R8G8B8, so a test can make the data too short just
// by raising the width or dropping a byte.
const Bytes kFourPixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                           0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xFF};
const Bytes kFourPixelsRgba = {0x30, 0x20, 0x10, 0x40, 0x70, 0x60, 0x50, 0x80,
                               0xB0, 0xA0, 0x90, 0xC0, 0xF0, 0xE0, 0xD0, 0xFF};

TEST(FshFile, AFileStoredRefPackCompressedIsDecodedFirst) {
  // Two entries, so that the second one's offset is also seen to count from the start of the
  // unpacked bytes and not of the stored ones.
  Bytes plain = MakeFsh({{"a", {{0x7D, 2, 2, 0, kFourPixels}}}, {"b", {{0x7F, 1, 1, 0, {1, 2, 3}}}}});
  const Bytes packed = RefPackCompress(plain);
  // Guards the test itself: the reader unpacks only what carries the RefPack signature, and
  // without it this would merely repeat the plain case.
  ASSERT_EQ(packed[1], 0xFB);
  const std::vector<FshImage> images = ReadFshImages(packed, "p.fsh");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].rgba, kFourPixelsRgba);
  EXPECT_EQ(images[1].rgba, (Bytes{3, 2, 1, 255}));
}

TEST(FshFile, ABlockFlaggedCompressedHasRefPackPixelData) {
  // The RefPack header declares 16 bytes, just what 2 x 2 pixels need, so the block passes the
  // check on the declared size before it is unpacked.
  const Bytes file = MakeFsh({{"a", {{0x7D | 0x80, 2, 2, 0, RefPackCompress(kFourPixels)}}}});
  const std::vector<FshImage> images = ReadFshImages(file, "p.fsh");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].info.compressed);
  EXPECT_EQ(images[0].info.code, 0x7D);
  EXPECT_EQ(images[0].rgba, kFourPixelsRgba);
}

TEST(FshFile, WithMipmapsOnlyTheFirstImageIsDecoded) {
  // 2 x 2 then 1 x 1: position y's top four bits say one mipmap follows.
  Bytes data = kFourPixels;
  // The block now holds 20 bytes where the first image needs 16. The reader asks for at least the
  // needed size, so the extra four are accepted and left alone.
  data.insert(data.end(), {9, 9, 9, 9});
  const Bytes file = MakeFsh({{"m", {{0x7D, 2, 2, 0x1000, data}}}});
  const std::vector<FshImage> images = ReadFshImages(file, "m.fsh");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].info.mipmaps, 1);
  EXPECT_EQ(images[0].rgba, kFourPixelsRgba);
}

TEST(FshFile, ListingGivesSizesAndFormatsWithoutDecoding) {
  // The blocks carry no pixel data at all. Listing checks only the header, directory and block
  // headers, so this passes, while decoding "home" would fail for want of data.
  const Bytes file = MakeFsh({{"home", {{0x60, 256, 128, 0x3000, {}}}},
                              {"!pal", {{0x2A, 256, 1, 0, {}}}},
                              {"away", {{0xFB, 64, 64, 0, {}}}},
                              {"odd", {{0x12, 8, 8, 0, {}}}}});
  const std::vector<FshImageInfo> list = ListFshImages(file, "l.fsh");
  // The "!pal" entry is left out, so "away" moves up to index 1 and "odd" to index 2. The unknown
  // code 0x12 is still listed, since only palettes are filtered.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "home");
  EXPECT_EQ(FshFormatName(list[0].code), "DXT1");
  EXPECT_EQ(list[0].width, 256u);
  EXPECT_EQ(list[0].height, 128u);
  // 0x3000 shifted right by 12 gives 3; the lower twelve bits of position y are not part of the
  // count.
  EXPECT_EQ(list[0].mipmaps, 3);
  EXPECT_EQ(FshFormatName(list[1].code), "8-bit indexed");
  EXPECT_TRUE(list[1].compressed);
  EXPECT_EQ(FshFormatName(list[2].code), "code 0x12");
}

struct DamageCase {
  const char* what;
  Bytes file;
  const char* cause;
};

// Takes the bytes by value, so the caller's file stays intact for the next case. An offset past
// the end throws from at() instead of writing outside the vector.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
  b.at(at) = value;
  return b;
}

TEST(FshFile, ADamagedFileIsAnErrorNamingTheFileAndTheFault) {
  // With a single entry the directory ends at byte 24 and the block starts there. So byte 8 is the
  // low byte of the entry count, 20 that of the block's offset, 25 that of the next offset and 28
  // that of the width. The total is 24 + 16 + 16 = 56 bytes.
  const Bytes good = MakeFsh({{"kit", {{0x7D, 2, 2, 0, kFourPixels}}}});
  const Bytes cut(good.begin(), good.end() - 3);
  Bytes wrongHeader = cut;
  // Without this the size check would stop the reader first. Now it gets as far as the pixels,
  // where 53 - 40 leaves 13 bytes of the 16.
  wrongHeader[4] = static_cast<uint8_t>(cut.size());  // the size field agrees, the pixels are still short
  const DamageCase cases[] = {
      {"not SHPI", WithByte(good, 0, 'X'), "not a shape file"},
      {"cut short (header's size)", cut, "cut short: the header gives 56 bytes, the file has 53"},
      {"pixels past the end", wrongHeader, "image 0 \"kit\" (A8R8G8B8, 2 x 2): 16 bytes of data are needed, the block has 13"},
      {"width past the data", WithByte(good, 28, 9), "image 0 \"kit\" (A8R8G8B8, 9 x 2): 72 bytes of data are needed"},
      {"directory larger than the file", WithByte(good, 8, 200), "the directory of 200 entries does not fit"},
      {"block offset outside", WithByte(good, 20, 250), "entry 0 \"kit\": its block at offset 250 lies outside"},
      {"next block outside", WithByte(good, 25, 0x60), "points to a next block 96 bytes on, outside"},
      {"palette missing", MakeFsh({{"kit", {{0x7B, 1, 1, 0, {0}}}}}), "8-bit image without a palette"},
      {"colour past the palette", MakeFsh({{"kit", {{0x7B, 1, 1, 0, {3}}, {0x24, 2, 1, 0, {1, 2, 3, 4, 5, 6}}}}}),
       "a pixel uses colour 3 of a palette of 2 colours"},
      {"palette past the end", MakeFsh({{"kit", {{0x7B, 1, 1, 0, {0}}, {0x2A, 9, 1, 0, {1, 2, 3, 4}}}}}),
       "its palette (32-bit palette): 36 bytes of data are needed, the block has 4"},
      {"unknown code", MakeFsh({{"kit", {{0x12, 1, 1, 0, {0}}}}}), "image code 0x12 is not one a preview can show"},
      {"no pixels", MakeFsh({{"kit", {{0x7D, 0, 4, 0, {}}}}}), "the image has no pixels"},
      {"too large", MakeFsh({{"kit", {{0x7D, 8192, 8192, 0, {}}}}}), "larger than the 4096 x 4096"},
      {"compressed block declaring too little", MakeFsh({{"kit", {{0xFD, 4, 4, 0, RefPackCompress(kFourPixels)}}}}),
       "its compressed data declares 16 bytes, 64 are needed"},
      {"compressed block damaged",
       MakeFsh({{"kit", {{0xFD, 2, 2, 0, {0x10, 0xFB, 0, 0, 16, 0xFF}}}}}),
       "its data is damaged RefPack data: it decodes to 0 bytes but declares 16"},
      {"whole file damaged RefPack", {0x10, 0xFB, 0, 1, 0, 0xE0, 1, 2, 3}, "the file is damaged RefPack data"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadFshImages(c.file, "pack.data: kits\\t01.fsh");
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.path(), "pack.data: kits\\t01.fsh");
      EXPECT_THAT(e.cause(), HasSubstr(c.cause));
      EXPECT_EQ(e.kind(), ErrorKind::kBadFormat);
    }
  }
}

TEST(FshFile, AShortBlockAtTheEndOfTheFileIsAnAttachmentLikeAnyOther) {
  // An 8-byte name block (code 0x70, its text after the next offset) ends
  // the file, chained from the image.
  Bytes file = MakeFsh({{"kit", {{0x7D, 2, 2, 0, kFourPixels}}}});
  // The image block is the last 32 bytes, a 16-byte header and 16 bytes of pixels. A next offset
  // of 32 therefore lands exactly where the name block is appended.
  const size_t blockAt = file.size() - 32;
  ASSERT_EQ(file[blockAt], 0x7D);
  file[blockAt + 1] = 32;
  file.insert(file.end(), {0x70, 0, 0, 0, 'k', 'i', 't', 0});
  file[4] = static_cast<uint8_t>(file.size());
  const std::vector<FshImage> images = ReadFshImages(file, "k.fsh");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rgba, kFourPixelsRgba);
  EXPECT_EQ(ListFshImages(file, "k.fsh").size(), 1u);
  // Fewer than the four bytes of code and offset are still outside.
  file.resize(file.size() - 5);
  file[4] = static_cast<uint8_t>(file.size());
  // Three bytes of the name block are left. The image's next offset is checked while the directory
  // is read, so this fails although an A8R8G8B8 image never looks for a palette.
  EXPECT_THROW(ReadFshImages(file, "k.fsh"), FormatError);
}

TEST(FshFile, MessagesShowImageNamesAsTheCallerShowsThem) {
  // A width of 9 needs 72 bytes where 16 are stored, which forces an error message that carries
  // the name.
  const Bytes file = MakeFsh({{"gk\xE9", {{0x7D, 9, 2, 0, kFourPixels}}}});
  try {
    ReadFshImages(file, "k.fsh");
    ADD_FAILURE() << "no error";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.cause(), HasSubstr("image 0 \"gk\\xE9\""));  // always UTF-8
  }
  try {
    ReadFshImages(file, "k.fsh", [](const GameText& name) { return name == GameText("gk\xE9") ? "gk\xC3\xA9" : "?"; });
    ADD_FAILURE() << "no error";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.cause(), HasSubstr("image 0 \"gk\xC3\xA9\""));
  }
  // Listing does not compare the size with the data, so the same file gives no error here.
  EXPECT_EQ(ListFshImages(file, "k.fsh")[0].name, "gk\xE9");  // the bytes as stored
}

TEST(FshFile, EveryCutOfAFileIsAnErrorNotACrash) {
  const Bytes file = MakeFsh({{"img", {{0x7B, 2, 2, 0, {0, 1, 1, 0}}, {0x2A, 2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}}}},
                              {"dxt", {{0xE0, 4, 4, 0, RefPackCompress(Bytes{0, 0xF8, 0x1F, 0, 1, 2, 3, 4})}}}});
  ASSERT_EQ(ReadFshImages(file, "f").size(), 2u);
  for (size_t n = 0; n < file.size(); ++n) {
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    // The header still declares the full size, so each cut ends at the header or size check.
    EXPECT_THROW(ReadFshImages(cut, "f"), FormatError) << n;
    // With the header's size made to agree, the reader goes further in: a
    // cut through the last RefPack stop command may even still decode.
    if (n >= 8) {
      // Either outcome is accepted from here on, but an exception other than FormatError still
      // fails the test.
      cut[4] = static_cast<uint8_t>(n);
      cut[5] = cut[6] = cut[7] = 0;
      try {
        ReadFshImages(cut, "f");
      } catch (const FormatError&) {
      }
    }
  }
}

}  // namespace
}  // namespace zorbin
