/*
 * Turns decoded pictures into the bytes of one shape file. For each picture CreateFsh first
 * settles name, format, mipmap count and attachments in a plan, then encodes pixels from that
 * plan, so choices and their errors come before the costly work. A value given for the picture or
 * in the options wins over the `like` file's, which wins over the built-in default. Entries keep
 * the order of the pictures, and the finished file is checked against the size limit at the end.
 */
#include "fsh/fsh_create.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "fsh/fsh_pixels.h"
#include "fsh/fsh_writer.h"
#include "platform/error.h"

namespace zorbin {
namespace {

// What one image will be, settled before any pixel is encoded. `mipmaps` counts the levels below
// the full-size one, so 0 still means one level.
struct ImagePlan {
  std::array<uint8_t, 4> name{};
  FshFormat format = FshFormat::k8888;
  int mipmaps = 0;
  std::vector<std::vector<uint8_t>> attachments;
};

std::string ShownName(const std::string& name, const FshCreateOptions& o) {
  return o.shown ? o.shown(GameText(name)) : name;
}

// `k` indexes the `like` file's images unchecked: CreateFsh must have compared the two counts
// first.
ImagePlan PlanImage(const FshPictureSource& source, size_t k, const Picture& picture, const FshCreateOptions& o) {
  ImagePlan plan;
  const FshShapeImage* like = o.like != nullptr ? &o.like->images[k] : nullptr;
  std::string name;
  if (source.name) name = *source.name;
  else if (like != nullptr) name.assign(reinterpret_cast<const char*>(like->name.data()), 4);
  else name = DefaultImageName(source.label);
  // The length is in bytes, not letters. A name from `like` is always 4 bytes, padding included,
  // so only a given or default name can fail here.
  if (name.size() > 4 || name.empty())
    throw FormatError(source.label, "the image name \"" + ShownName(name, o) + "\" is not 1 to 4 characters");
  // A shorter name keeps the zero bytes the plan began with: "ab" is stored as 'a', 'b', 0, 0.
  std::memcpy(plan.name.data(), name.data(), name.size());

  // A format given outright skips the look at the old code, so a `like` image in a format that
  // cannot be written still serves for its name and attachments.
  if (o.format) {
    plan.format = *o.format;
  } else if (like != nullptr) {
    const std::optional<FshFormat> format = FshFormatOfCode(like->info.code);
    if (!format)
      throw FormatError(o.likeLabel, "image " + std::to_string(k) + " is " + FshFormatName(like->info.code) +
                                         ", a format zorbin does not write; give --format");
    plan.format = *format;
  }
  const int most = AutoMipmapCount(picture.width, picture.height);
  if (o.mipmaps && *o.mipmaps == kAutoMipmaps) {
    plan.mipmaps = most;
  } else if (o.mipmaps) {
    plan.mipmaps = *o.mipmaps;
  } else if (like != nullptr) {
    // The old file's count, as far as the new picture's size allows.
    plan.mipmaps = std::min(like->info.mipmaps, most);
  }
  // kAutoMipmaps (-1) was resolved above, so a negative count here is one such as -2.
  if (plan.mipmaps > fsh_layout::kMaxMipmaps || plan.mipmaps < 0)
    throw FormatError(source.label, std::to_string(plan.mipmaps) + " mipmaps is more than a shape file counts (15)");
  if (like != nullptr) plan.attachments = like->attachments;
  return plan;
}

FshOutEntry EncodeImage(const ImagePlan& plan, const Picture& picture) {
  FshOutEntry entry;
  entry.name = plan.name;
  std::vector<Picture> levels{picture};
  // Each level is made from the full picture, not from the level before, so rounding does not
  // build up.
  for (int level = 1; level <= plan.mipmaps; ++level) levels.push_back(MipmapLevel(picture, level));
  std::vector<uint8_t> data;
  std::vector<uint8_t> palette;
  if (plan.format == FshFormat::k8bit) {
    // One palette for every level: the picture's own.
    const std::vector<Rgba> colours = ChoosePalette(picture.rgba);
    // Every level is mapped to the same colours, since the entry gets a single palette block.
    for (const Picture& level : levels) {
      const std::vector<uint8_t> indices = EncodeIndexed(level, colours);
      data.insert(data.end(), indices.begin(), indices.end());
    }
    palette = EncodePalette32(colours);
  } else {
    for (const Picture& level : levels) {
      const std::vector<uint8_t> pixels = EncodeFshPixels(plan.format, level);
      data.insert(data.end(), pixels.begin(), pixels.end());
    }
  }
  entry.blocks.push_back(MakeFshBlock(FshFormatCode(plan.format), static_cast<uint16_t>(picture.width),
                                      static_cast<uint16_t>(picture.height), plan.mipmaps, data));
  // Always 256 wide, because EncodePalette32 fills unused places with zeros.
  if (!palette.empty()) entry.blocks.push_back(MakeFshBlock(kFshPalette32, 256, 1, 0, palette));
  for (const std::vector<uint8_t>& a : plan.attachments) entry.blocks.push_back({a});
  return entry;
}

}  // namespace

std::string DefaultImageName(const std::string& fileName) {
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  std::string stem = fileName.substr(fileName.find_last_of("/\\") + 1);
  const size_t dot = stem.find_last_of('.');
  // A leading dot is no extension: ".png" stays whole, while "kits/home.old.png" becomes
  // "home.old", then "home".
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem.substr(0, 4);
}

std::optional<std::array<uint8_t, 4>> ParseDirectoryId(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  std::array<uint8_t, 4> id{};
  std::memcpy(id.data(), text.data(), 4);
  return id;
}

std::vector<uint8_t> CreateFsh(const std::vector<FshPictureSource>& pictures, const FshCreateOptions& o) {
  if (o.like != nullptr && o.like->images.size() != pictures.size())
    throw FormatError(o.likeLabel, "has " + std::to_string(o.like->images.size()) + " image" +
                                       (o.like->images.size() == 1 ? "" : "s") + ", but " +
                                       std::to_string(pictures.size()) + " picture" +
                                       (pictures.size() == 1 ? " is" : "s are") + " given; give one per image");
  std::vector<FshOutEntry> entries;
  std::set<std::array<uint8_t, 4>> names;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const FshPictureSource& source = pictures[k];
    const Picture picture = DecodePicture(source.bytes, source.label);
    const ImagePlan plan = PlanImage(source, k, picture, o);
    // Compares all four padded bytes, so case counts: "Home" and "home" may stand together.
    if (!names.insert(plan.name).second) {
      std::string name(reinterpret_cast<const char*>(plan.name.data()), 4);
      // Drops the zero padding for the message; a name of zeros only becomes empty, again through
      // npos + 1.
      name.erase(name.find_last_not_of('\0') + 1);
      throw FormatError(source.label, "a second image named \"" + ShownName(name, o) +
                                          "\" (give each picture its own name: PICTURE=NAME)");
    }
    entries.push_back(EncodeImage(plan, picture));
  }
  std::array<uint8_t, 4> id{};
  if (o.directoryId) id = *o.directoryId;
  else if (o.like != nullptr) id = o.like->directoryId;
  else std::memcpy(id.data(), fsh_layout::kDefaultDirectoryId, 4);
  std::vector<uint8_t> file;
  try {
    file = WriteFshFile(entries, id);
  } catch (const std::length_error& e) {
    throw FormatError(pictures.empty() ? std::string("the shape file") : pictures.back().label, e.what());
  }
  if (file.size() > kFshMaxFileBytes)
    throw FormatError(pictures.empty() ? std::string("the shape file") : pictures.front().label,
                      "the shape file would be " + std::to_string(file.size()) + " bytes, more than the " +
                          std::to_string(kFshMaxFileBytes) +
                          " a shape file may have; use smaller pictures or a smaller format (dxt1, 8bit)");
  return file;
}

}  // namespace zorbin
