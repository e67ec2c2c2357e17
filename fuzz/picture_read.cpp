// Any bytes as a picture file, as `fsh create` and a manifest's picture
// records read one: either a picture of exactly width x height RGBA pixels
// within 4096 x 4096, or FormatError naming the file (a damaged PNG or PSD is
// a clear error); never anything else, never out of bounds. A small picture
// read goes on through every encoder, and each file made reads back at its
// size.
#include <cstdint>

#include "fsh/fsh_create.h"
#include "fsh/fsh_file.h"
#include "fsh/picture_file.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture picture;
  try {
    picture = DecodePicture({data, size}, "art/kit.png");
  } catch (const FormatError& e) {
    FUZZ_CHECK(e.path() == "art/kit.png");
    FUZZ_CHECK(!e.cause().empty());
    return 0;
  }
  FUZZ_CHECK(picture.width > 0 && picture.height > 0);
  FUZZ_CHECK(picture.width <= kPictureMaxSide && picture.height <= kPictureMaxSide);
  FUZZ_CHECK(picture.rgba.size() == size_t{picture.width} * picture.height * 4);
  if (uint64_t{picture.width} * picture.height > 32 * 32) return 0;
  for (FshFormat format : {FshFormat::k8888, FshFormat::k1555, FshFormat::k8bit, FshFormat::kDxt1, FshFormat::kDxt5}) {
    FshCreateOptions options;
    options.format = format;
    options.mipmaps = kAutoMipmaps;
    const std::vector<uint8_t> file = CreateFsh({{"art/kit.png", {data, data + size}, "kit"}}, options);
    const std::vector<FshImage> images = ReadFshImages(file, "kit.fsh");
    FUZZ_CHECK(images.size() == 1);
    FUZZ_CHECK(images[0].info.width == picture.width && images[0].info.height == picture.height);
    if (format == FshFormat::k8888) FUZZ_CHECK(images[0].rgba == picture.rgba);
  }
  return 0;
}
