// Any bytes as a shape file (.fsh): the reader either gives images whose pixel
// buffers are exactly width x height RGBA within the preview's limit, or
// raises FormatError; never anything else, and never out of bounds. Listing
// agrees with decoding, and the small images go through the PNG encoder and
// the contact sheet's scaling too.
#include <cstdint>

#include "fsh/contact_sheet.h"
#include "fsh/fsh_file.h"
#include "fsh/png_writer.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  std::vector<FshImageInfo> listed;
  try {
    listed = ListFshImages(in, "f");
  } catch (const FormatError&) {
    try {
      ReadFshImages(in, "f");
    } catch (const FormatError&) {
      return 0;
    }
    FUZZ_CHECK(!"decoding succeeded where listing failed");
  }
  std::vector<FshImage> images;
  try {
    images = ReadFshImages(in, "f");
  } catch (const FormatError&) {
    return 0;
  }
  FUZZ_CHECK(images.size() == listed.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const FshImage& image = images[i];
    FUZZ_CHECK(image.info.width == listed[i].width && image.info.height == listed[i].height);
    FUZZ_CHECK(image.info.width > 0 && image.info.height > 0);
    FUZZ_CHECK(uint64_t{image.info.width} * image.info.height <= kFshMaxPixels);
    FUZZ_CHECK(image.rgba.size() == size_t{image.info.width} * image.info.height * 4);
    if (uint64_t{image.info.width} * image.info.height <= 64 * 64) {
      FUZZ_CHECK(!EncodePng(image.rgba.data(), image.info.width, image.info.height, 4).empty());
      const SheetPicture p = MakeSheetPicture(image, "a", "b");
      FUZZ_CHECK(p.rgba.size() == size_t{p.width} * p.height * 4);
      FUZZ_CHECK(p.width <= kSheetThumbnail && p.height <= kSheetThumbnail);
    }
  }
  return 0;
}
