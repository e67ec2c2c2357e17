/*
 * Checks shape files by making them from pictures and reading them back. The pictures are computed
 * from formulas suited to what each format can hold, and Source turns them into PNG bytes because
 * CreateFsh takes encoded files. Results go through the reader's functions, or are checked byte by
 * byte where the layout matters. Exact cases compare every pixel, lossy ones need a minimum
 * signal-to-noise ratio. Further tests take the shape of an old file built by hand, and check that
 * refusals name the right picture.
 */
#include "fsh/fsh_create.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fsh/fsh_file.h"
#include "fsh/fsh_pixels.h"
#include "fsh/fsh_writer.h"
#include "fsh/png_writer.h"
#include "platform/error.h"
#include "testsupport/fsh_builder.h"

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

// A picture of `w` x `h` whose pixels `colour(x, y, rgba)` sets.
template <class F>
Picture MakePicture(uint32_t w, uint32_t h, F colour) {
  // The pixels start as zeros, and `colour` gets a pointer to the four bytes of its own pixel, so
  // a callback has to set alpha itself or the pixel stays transparent.
  Picture p{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) colour(x, y, &p.rgba[(size_t{y} * w + x) * 4]);
  return p;
}

FshPictureSource Source(const Picture& p, const std::string& label, std::optional<std::string> name = {}) {
  return {label, EncodePng(p.rgba.data(), p.width, p.height, 4), std::move(name)};
}

// Peak signal-to-noise ratio in decibels over all bytes, alpha included; higher is closer. If
// every byte is off by one, the mean square error is 1 and the result is 10 * log10(65025), about
// 48.1. `b` must be at least as long as `a`.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal pictures would divide by zero; 99 stands for "exact", the same value FormatCase uses.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Channel values each format holds exactly: n-bit values widened as the
// decoder widens them.
uint8_t W5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The top bits are repeated in the low ones, so the range reaches both ends: 63 gives 252 | 3 =
// 255, and 32 gives 128 | 2 = 130.
uint8_t W6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The sides are not multiples of four, so the 4 x 4 blocks of the dxt formats are only partly
// filled at the right and bottom edges: 37 is 9 blocks and 1 pixel, 23 is 5 blocks and 3. The
// casts wrap, which gives sharp jumps in colour and alpha.
const Picture kAnyColours = MakePicture(37, 23, [](uint32_t x, uint32_t y, uint8_t* p) {
  p[0] = static_cast<uint8_t>(x * 7 + y * 3);
  p[1] = static_cast<uint8_t>(x * y);
  p[2] = static_cast<uint8_t>(255 - x * 5);
  p[3] = static_cast<uint8_t>(y * 11 + x);
});
// The colours of kAnyColours with full alpha, for formats that store none: Psnr and the exact
// comparison count the alpha bytes too.
const Picture kOpaque = MakePicture(37, 23, [](uint32_t x, uint32_t y, uint8_t* p) {
  p[0] = static_cast<uint8_t>(x * 7 + y * 3);
  p[1] = static_cast<uint8_t>(x * y);
  p[2] = static_cast<uint8_t>(255 - x * 5);
  p[3] = 255;
});
// Every channel is a widened 5-bit value (y * 3 reaches only 24) and alpha is just 0 or 255, so
// nothing is rounded. Transparent pixels have colours as well, and the exact comparison requires
// those to survive.
const Picture k1555Colours = MakePicture(32, 9, [](uint32_t x, uint32_t y, uint8_t* p) {
  p[0] = W5(x);
  p[1] = W5((x + y) & 31);
  p[2] = W5(y * 3);
  p[3] = (x + y) % 3 == 0 ? 0 : 255;
});
// Over 64 columns green takes each 6-bit value once, and red each 5-bit value twice.
const Picture k565Colours = MakePicture(64, 5, [](uint32_t x, uint32_t y, uint8_t* p) {
  p[0] = W5(x / 2);
  p[1] = W6(x);
  p[2] = W5(31 - y);
  p[3] = 255;
});
// Multiplying by 17 repeats a 4-bit value in both halves of the byte: 15 becomes 255 and 1 becomes
// 0x11.
const Picture k4444Colours = MakePicture(16, 16, [](uint32_t x, uint32_t y, uint8_t* p) {
  p[0] = static_cast<uint8_t>(x * 17);
  p[1] = static_cast<uint8_t>(y * 17);
  p[2] = static_cast<uint8_t>(((x + y) & 15) * 17);
  p[3] = static_cast<uint8_t>(((x * y) & 15) * 17);
});
const Picture kFewColours = MakePicture(50, 30, [](uint32_t x, uint32_t y, uint8_t* p) {
  // x / 5 and y / 3 both run from 0 to 9, so k runs from 0 to 99. That gives 100 distinct colours,
  // few enough for a palette of 256 to hold each exactly.
  const unsigned k = (x / 5 + y / 3 * 10) % 200;  // 200 colours, some transparent
  p[0] = static_cast<uint8_t>(k);
  p[1] = static_cast<uint8_t>(k * 7);
  p[2] = static_cast<uint8_t>(k * 13);
  p[3] = k % 10 == 0 ? 0 : 255;
});
// Smooth, as a painted or photographed kit is, with a little grain.
const Picture kPhotoLike = MakePicture(96, 80, [](uint32_t x, uint32_t y, uint8_t* p) {
  // The shift keeps the top 4 bits of the 32-bit mix, so the grain is 0 to 15 and the same on
  // every run. Unsigned overflow in the products wraps and is well defined.
  const unsigned grain = (x * 2654435761u ^ y * 40503u) >> 28;
  p[0] = static_cast<uint8_t>(std::min(255u, 40 + x * 2 + grain));
  p[1] = static_cast<uint8_t>(std::min(255u, 20 + y * 2 + grain));
  p[2] = static_cast<uint8_t>(std::min(255u, 60 + (x + y) + grain));
  p[3] = 255;
});

// One format with a picture to put through it, the least quality accepted and the code byte the
// reader must report. The picture is a pointer, so it has to outlive the table.
struct FormatCase {
  const char* what;
  FshFormat format;
  const Picture* picture;
  double minPsnr;  // 99: exact
  uint8_t code;
};

// Pictures that fit a format exactly ask for 99; the others have bounds that allow for the
// format's loss. 8bit and 565 appear both ways.
const FormatCase kFormats[] = {
    {"8888 holds every picture", FshFormat::k8888, &kAnyColours, 99, 0x7D},
    {"888 holds an opaque one", FshFormat::k888, &kOpaque, 99, 0x7F},
    {"1555 holds 5-bit colours with 1-bit alpha", FshFormat::k1555, &k1555Colours, 99, 0x7E},
    {"565 holds 5-6-5 colours", FshFormat::k565, &k565Colours, 99, 0x78},
    {"4444 holds 4-bit channels", FshFormat::k4444, &k4444Colours, 99, 0x6D},
    {"8bit holds 200 colours exactly", FshFormat::k8bit, &kFewColours, 99, 0x7B},
    {"8bit of a photo-like picture", FshFormat::k8bit, &kPhotoLike, 38, 0x7B},
    {"565 of any opaque picture", FshFormat::k565, &kOpaque, 35, 0x78},
    {"dxt1 of a photo-like picture", FshFormat::kDxt1, &kPhotoLike, 36, 0x60},
    {"dxt3 of a picture with alpha, odd sides", FshFormat::kDxt3, &kAnyColours, 28, 0x61},
    {"dxt5 of a picture with alpha, odd sides", FshFormat::kDxt5, &kAnyColours, 28, 0x62},
};

TEST(FshCreate, EachFormatComesBackThroughTheReader) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    FshCreateOptions o;
    o.format = c.format;
    const Bytes file = CreateFsh({Source(*c.picture, "art/t101_home.png")}, o);
    const std::vector<FshImage> images = ReadFshImages(file, "out.fsh");
    ASSERT_EQ(images.size(), 1u);
    // The label's folder and extension are dropped and the stem is cut to four bytes, as no name
    // is given.
    EXPECT_EQ(images[0].info.name, "t101");
    EXPECT_EQ(images[0].info.code, c.code);
    EXPECT_EQ(images[0].info.width, c.picture->width);
    EXPECT_EQ(images[0].info.height, c.picture->height);
    // Exact cases compare the vectors directly, so a difference in size fails as well; Psnr would
    // not notice one.
    if (c.minPsnr >= 99) {
      EXPECT_EQ(images[0].rgba, c.picture->rgba);
    } else {
      EXPECT_GE(Psnr(images[0].rgba, c.picture->rgba), c.minPsnr);
    }
  }
}

TEST(FshCreate, SixteenBitFormatsKeepEveryValueTheyHold) {
  // Every 5- and 6-bit value once, then back: the narrowing undoes the widening.
  const Picture all = MakePicture(64, 2, [](uint32_t x, uint32_t y, uint8_t* p) {
    // x % 32 passes through the 5-bit values twice while green covers all 64 of its own. Blue is
    // shifted by one in the second row, so the two rows differ.
    p[0] = W5(x % 32);
    p[1] = W6(x);
    p[2] = W5((x + y) % 32);
    p[3] = 255;
  });
  FshCreateOptions o;
  o.format = FshFormat::k565;
  EXPECT_EQ(ReadFshImages(CreateFsh({Source(all, "a.png")}, o), "a")[0].rgba, all.rgba);
}

TEST(FshCreate, Dxt1MakesTexelsBelowHalfAlphaTransparent) {
  const Picture p = MakePicture(8, 4, [](uint32_t x, uint32_t y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(200 - x * 10);
    px[1] = 50;
    px[2] = static_cast<uint8_t>(y * 30);
    // 127 and 128 sit on either side of the threshold. The 8 x 4 picture is two dxt1 blocks,
    // columns 0 to 3 and 4 to 7, and each mixes transparent and opaque texels.
    px[3] = x == 1 || (x == 6 && y == 2) ? 100 : x == 5 ? 127 : x == 2 ? 128 : 255;
  });
  FshCreateOptions o;
  o.format = FshFormat::kDxt1;
  const FshImage image = ReadFshImages(CreateFsh({Source(p, "a.png")}, o), "a")[0];
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const size_t i = (size_t{y} * 8 + x) * 4;
      EXPECT_EQ(image.rgba[i + 3], p.rgba[i + 3] < 128 ? 0 : 255);
      // Colour is compared only where the texel stays opaque, since a transparent dxt1 texel keeps
      // no colour of its own. The tolerance of 24 leaves room for the few colours a block can
      // hold.
      if (p.rgba[i + 3] >= 128) {
        EXPECT_LE(std::abs(int(image.rgba[i]) - p.rgba[i]), 24);
      }
    }
  }
}

TEST(FshCreate, TheLayoutIsTheReadersWithEveryBlockOn16Bytes) {
  FshCreateOptions o;
  o.format = FshFormat::k8bit;
  o.mipmaps = 2;
  o.directoryId = ParseDirectoryId("GIMX");
  const Picture small = MakePicture(5, 3, [](uint32_t x, uint32_t, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x); p[3] = 255; });
  const Bytes file = CreateFsh({Source(small, "one.png", "home"), Source(small, "two.png", "away")}, o);
  ASSERT_GE(file.size(), 48u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "SHPI");
  // The size is little-endian; three bytes are enough for a file this small.
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, int(file.size()));
  EXPECT_EQ(file[8], 2);
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "GIMX");
  EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "home");
  for (size_t e = 0; e < 2; ++e) {
    // A directory entry is 8 bytes, a name and then an offset, and the first starts at byte 16.
    // The offsets are therefore at 20 and 28, and their low two bytes suffice here.
    const size_t at = file[20 + e * 8] | file[21 + e * 8] << 8;
    EXPECT_EQ(at % 16, 0u);
    EXPECT_EQ(file[at], 0x7B);
    EXPECT_EQ(file[at + 15] >> 4, 2);  // mipmaps in position y's top bits
    // The next offset counts from the start of its own block, not of the file, so the palette is
    // found at `at + next`.
    const size_t next = file[at + 1] | file[at + 2] << 8;
    // 5x3, 2x1 and 1x1 indices, then the palette on the next 16 bytes.
    EXPECT_EQ(next, 16u + 16u + 2u + 1u + 13u);
    EXPECT_EQ(file[at + next], 0x2A);
    EXPECT_EQ(file[at + next + 4] | file[at + next + 5] << 8, 256);
  }
  const std::vector<FshImageInfo> list = ListFshImages(file, "f");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "away");
  EXPECT_EQ(list[1].mipmaps, 2);
  // Reading the second image shows that its offset and its own palette are used, though both
  // pictures are the same.
  EXPECT_EQ(ReadFshImages(file, "f")[1].rgba, small.rgba);
}

TEST(FshCreate, MipmapLevelsHalveEachSideDownToOne) {
  FshCreateOptions o;
  o.format = FshFormat::kDxt1;
  o.mipmaps = kAutoMipmaps;
  const Bytes file = CreateFsh({Source(kPhotoLike, "k.png")}, o);  // 96 x 80: 48x40 ... 3x2 1x1
  const FshImageInfo info = ListFshImages(file, "k")[0];
  // Halving 96 x 80 gives 48 x 40, 24 x 20, 12 x 10, 6 x 5, 3 x 2 and 1 x 1, which is six levels
  // below the full picture.
  EXPECT_EQ(info.mipmaps, 6);
  uint64_t bytes = 0;
  for (int level = 0; level <= 6; ++level)
    bytes += FshPixelBytes(0x60, MipmapSide(96, level), MipmapSide(80, level));
  // The 16-byte header and one 8-byte directory entry make 24, rounded up to 32 so that the block
  // starts on 16 bytes; the other 16 are the block's own header.
  EXPECT_EQ(file.size(), 32u + 16u + bytes);
}

TEST(FshCreate, LikeTakesTheShapeOfAnOldFile) {
  // The old file: dxt1 with 3 mipmaps and a name block, then a 4444 image
  // with a palette and, at the very end of the file, an 8-byte name block.
  const Bytes homeName = {'H', 'o', 'm', 'e', ' ', 'k', 'i', 't', 0};
  // 0x3000 holds the mipmap count in its top four bits, here 3. The 56 bytes are the dxt1 levels:
  // 32 for 8 x 8, then one 8-byte block each for 4 x 4, 2 x 2 and 1 x 1. The byte 0xE9 checks that
  // a name outside ASCII is carried over unchanged.
  Bytes old = test::MakeFsh({{"home", {{0x60, 8, 8, 0x3000, Bytes(56, 0)}, {0x70, 0, 0, 0, homeName}}},
                             {"gk\xE9", {{0x6D, 2, 2, 0, Bytes(8, 0)}, {0x2A, 1, 1, 0, Bytes(4, 0)}}}},
                            "G265");
  // The palette is the last block: 16 bytes of header and one 4-byte colour. Its next offset is
  // set to those 20 bytes, so it points at whatever is appended.
  const size_t paletteAt = old.size() - 20;
  ASSERT_EQ(old[paletteAt], 0x2A);
  old[paletteAt + 1] = 20;  // the palette points on to the short block
  // Only 8 bytes long, shorter than an ordinary 16-byte block header, so the reader has to accept
  // a block that ends with the file.
  const Bytes shortBlock = {0x70, 0, 0, 0, 'g', 'k', 0, 0};
  old.insert(old.end(), shortBlock.begin(), shortBlock.end());
  // The header must count the appended bytes. Only the lowest byte of the size is rewritten, which
  // is enough while the file stays under 256 bytes.
  old[4] = static_cast<uint8_t>(old.size());
  const FshShape shape = ReadFshShape(old, "old.fsh");
  ASSERT_EQ(shape.images.size(), 2u);
  ASSERT_EQ(shape.images[0].attachments.size(), 1u);
  EXPECT_EQ(shape.images[0].attachments[0].size(), 16u + homeName.size());
  ASSERT_EQ(shape.images[1].attachments.size(), 1u);  // the palette is not taken
  EXPECT_EQ(shape.images[1].attachments[0], shortBlock);

  FshCreateOptions o;
  o.like = &shape;
  o.likeLabel = "old.fsh";
  // 96 x 80 has room for six mipmaps, so the old count of 3 is kept rather than lowered.
  const Bytes file = CreateFsh({Source(kPhotoLike, "a.png"), Source(k4444Colours, "b.png")}, o);
  const FshShape made = ReadFshShape(file, "new.fsh");
  EXPECT_EQ(made.directoryId, shape.directoryId);
  ASSERT_EQ(made.images.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(made.images[k].name, shape.images[k].name);
    EXPECT_EQ(made.images[k].info.code, shape.images[k].info.code);
    EXPECT_EQ(made.images[k].info.mipmaps, shape.images[k].info.mipmaps);
  }
  // The name blocks come along as they were, but for their next offsets
  // (and the zeros up to the next entry's 16 bytes).
  ASSERT_EQ(made.images[0].attachments.size(), 1u);
  const Bytes& moved = made.images[0].attachments[0];
  const Bytes& was = shape.images[0].attachments[0];
  ASSERT_GE(moved.size(), was.size());
  // Starts at byte 4, past the code and the three bytes of the next offset. The old block has 25
  // bytes, so 21 are compared.
  EXPECT_EQ(Bytes(moved.begin() + 4, moved.begin() + static_cast<std::ptrdiff_t>(was.size())), Bytes(was.begin() + 4, was.end()));
  ASSERT_EQ(made.images[1].attachments.size(), 1u);
  EXPECT_EQ(made.images[1].attachments[0], shortBlock);
  EXPECT_EQ(ReadFshImages(file, "new.fsh")[1].rgba, k4444Colours.rgba);

  // Given options win over the old file's.
  o.format = FshFormat::k8888;
  o.mipmaps = 0;
  // Only the first picture has a name of its own; the second still takes the old file's.
  const Bytes plain = CreateFsh({Source(kPhotoLike, "a.png", "kit"), Source(k4444Colours, "b.png")}, o);
  const std::vector<FshImageInfo> list = ListFshImages(plain, "p");
  EXPECT_EQ(list[0].name, "kit");
  EXPECT_EQ(list[0].code, 0x7D);
  EXPECT_EQ(list[0].mipmaps, 0);
}

struct RefusalCase {
  const char* what;
  std::vector<FshPictureSource> pictures;
  const char* path;
  const char* cause;
};

TEST(FshCreate, ABadPictureOrNameIsRefusedNamingTheFile) {
  const Bytes png = EncodePng(kOpaque.rgba.data(), kOpaque.width, kOpaque.height, 4);
  Bytes damaged = png;
  damaged.resize(png.size() / 2);
  Bytes big = png;
  // The width in a PNG is big-endian after the 8-byte signature and the chunk's length and type:
  // 0x1001 is 4097. The chunk's checksum is left as it was, so the size has to be the reason
  // reported.
  big[16] = 0, big[17] = 0, big[18] = 0x10, big[19] = 0x01;  // IHDR width 4097
  const RefusalCase cases[] = {
      {"not a picture", {{"notes.png", Bytes{'h', 'e', 'l', 'l', 'o'}, {}}}, "notes.png", "cannot be read as a picture"},
      {"empty", {{"e.png", {}, {}}}, "e.png", "empty"},
      {"cut short", {{"cut.png", damaged, {}}}, "cut.png", "the picture is damaged"},
      {"too large", {{"big.png", big, {}}}, "big.png", "4097 x 23 pixels, larger than the 4096 x 4096"},
      {"name too long", {{"a.png", png, "homes"}}, "a.png", "\"homes\" is not 1 to 4 characters"},
      {"two of one name", {{"a.png", png, {}}, {"a2.png", png, "a"}}, "a2.png", "a second image named \"a\""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      CreateFsh(c.pictures, {});
      // Reached only when CreateFsh accepts the input; without it a missing refusal would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_THAT(e.cause(), HasSubstr(c.cause));
    }
  }
}

TEST(FshCreate, FormatsAreNamedAsTheCommandLineNamesThem) {
  for (const char* word : {"8888", "888", "1555", "565", "4444", "8bit", "dxt1", "dxt3", "dxt5"}) {
    const std::optional<FshFormat> f = ParseFshFormat(word);
    ASSERT_TRUE(f) << word;
    EXPECT_EQ(FshFormatWord(*f), word);
    // The code of a format must lead back to the same format, which `like` depends on to pick up
    // an old image's format.
    EXPECT_EQ(FshFormatOfCode(FshFormatCode(*f)), f);
  }
  EXPECT_EQ(ParseFshFormat("DXT1"), FshFormat::kDxt1);
  EXPECT_FALSE(ParseFshFormat("dxt2"));
  EXPECT_EQ(DefaultImageName("art/t101_home.png"), "t101");
  // A backslash separates folders too, and a stem shorter than four bytes is returned without
  // padding.
  EXPECT_EQ(DefaultImageName("C:\\kits\\gk.tga"), "gk");
}

}  // namespace
}  // namespace zorbin
