// Layout of a shape file (little-endian throughout):
//
//   header, 16 bytes: "SHPI", u32 file size, u32 entry count, 4-byte directory
//                     id (such as "G264")
//   directory:        per entry a 4-byte name and a u32 offset of its first block
//   block:            u8 code, u24 offset from this block to the next block of
//                     the same entry (0: none), u16 width, u16 height, u16
//                     centre x, u16 centre y, u16 position x, u16 position y
//                     (its top 4 bits count the mipmaps stored after the image),
//                     then the block's data
//
// Of a block attached to an image only the code and the next offset are
// common to all kinds: a name block (code 0x70) may be 8 bytes in all, its
// text after those four, so a chain may end in a block shorter than a header.
// An image's mipmaps follow its pixel data in the same block, each half the
// size of the one before (a side stops at 1), each in whole 4 x 4 blocks for
// DXT. The writer (fsh_writer.cpp) starts every block at a multiple of 16
// bytes, as files of the game do; the reader asks for no alignment.
//
// An entry's first block is its image; the blocks chained after it carry what
// belongs to it (a palette for an 8-bit image; names, metal bins, regions,
// which a preview skips). The entry named "!pal" holds the file's palette for
// 8-bit images that bring none of their own. A block's data runs to the next
// block of its entry or, for the last one, to the end of the file; with the
// code's 0x80 bit set it is RefPack-compressed. The whole file may also be
// stored RefPack-compressed in its archive.
#include "fsh/fsh_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "big/refpack.h"
#include "fsh/fsh_pixels.h"
#include "platform/error.h"
#include "text/hex_digits.h"

namespace zorbin {
namespace {

using fsh_layout::kBlockHeaderBytes;
using fsh_layout::kBlockLinkBytes;
using fsh_layout::kDirectoryEntryBytes;
using fsh_layout::kHeaderBytes;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le24(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }
uint32_t Le32(const uint8_t* p) { return Le24(p) | static_cast<uint32_t>(p[3]) << 24; }

std::string Hex2(unsigned v) {
  std::string text = "0x";
  AppendHexByte(text, static_cast<uint8_t>(v));
  return text;
}

// A 4-byte name as stored, NULs at the end dropped.
std::string EntryName(const uint8_t* p) {
  size_t n = 4;
  while (n > 0 && p[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A name with the bytes below 0x20 (and 0x7F, and with `high` those from
// 0x80 on) as \xHH: control characters never reach a message, and without a
// code page to show them through neither do bytes that are no UTF-8.
std::string EscapedName(const std::string& name, bool high) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (high && u > 0x7F)) AppendEscapedByte(out, u);
    else out.push_back(c);
  }
  return out;
}

struct Block {
  size_t offset = 0;  // of its header, in the file
  uint8_t code = 0;   // as stored, flag included
  uint32_t next = 0;
  uint16_t width = 0, height = 0, positionY = 0;
  size_t headerBytes = kBlockHeaderBytes;  // fewer for a short block at the end of the file
  size_t dataEnd = 0;  // where its data ends in the file

  size_t dataStart() const { return offset + headerBytes; }
  size_t dataSize() const { return dataEnd - dataStart(); }
  uint8_t kind() const { return code & 0x7F; }
  bool compressed() const { return (code & kFshCompressedFlag) != 0; }
};

class Reader {
 public:
  Reader(std::span<const uint8_t> stored, const std::string& label, const FshNameShown& shown)
      : label_(label), shown_(shown) {
    if (stored.size() >= 2 && IsRefPack(stored.data(), stored.size())) {
      unpacked_ = Unpack(stored, "the file");
      file_ = *unpacked_;
    } else {
      file_ = stored;
    }
    ReadDirectory();
  }

  std::vector<FshImageInfo> List() const {
    std::vector<FshImageInfo> images;
    for (size_t i = 0; i < names_.size(); ++i)
      if (IsImageEntry(i)) images.push_back(Info(i));
    return images;
  }

  std::vector<FshImage> Read() const {
    std::vector<FshImage> images;
    for (size_t i = 0; i < names_.size(); ++i)
      if (IsImageEntry(i)) images.push_back(Decode(i));
    return images;
  }

 private:
  [[noreturn]] void Fail(const std::string& cause) const { throw FormatError(label_, cause); }

  std::string ImageLabel(size_t i) const { return "image " + std::to_string(i) + " \"" + names_[i] + "\""; }

 public:
  FshShape Shape() const {
    FshShape shape;
    std::memcpy(shape.directoryId.data(), file_.data() + 12, 4);
    for (size_t i = 0; i < names_.size(); ++i) {
      if (!IsImageEntry(i)) continue;
      FshShapeImage image;
      std::memcpy(image.name.data(), rawNames_[i].data(), 4);
      image.info = Info(i);
      Block b = firsts_[i];
      while (b.next != 0) {
        b = BlockAt(b.offset + b.next, i);
        if (FshPaletteEntryBytes(b.kind()) != 0) continue;
        // The last block of a chain ends where the next entry begins, or
        // with the file.
        size_t end = b.next != 0 ? b.offset + b.next : file_.size();
        if (b.next == 0)
          for (const Block& first : firsts_)
            if (first.offset > b.offset) end = std::min(end, first.offset);
        image.attachments.emplace_back(file_.begin() + static_cast<std::ptrdiff_t>(b.offset),
                                       file_.begin() + static_cast<std::ptrdiff_t>(end));
      }
      shape.images.push_back(std::move(image));
    }
    return shape;
  }

 private:

  // RefPack data (a whole file or a block's data), decoded in full: it must
  // give exactly the size its header declares.
  std::vector<uint8_t> Unpack(std::span<const uint8_t> packed, const std::string& what) const {
    if (packed.size() < 5) Fail(what + " is RefPack data cut short (" + std::to_string(packed.size()) + " bytes)");
    const uint32_t declared = RefPackDeclaredSize(packed.data(), packed.size());
    std::vector<uint8_t> out(declared);
    const RefPackDecodeResult r = RefPackDecode(packed, out.data(), out.size());
    if (r.boundViolation() || r.produced != declared)
      Fail(what + " is damaged RefPack data: it decodes to " + std::to_string(r.produced) +
           " bytes but declares " + std::to_string(declared));
    return out;
  }

  void ReadDirectory() {
    if (file_.size() < kHeaderBytes || std::memcmp(file_.data(), fsh_layout::kMagic, 4) != 0)
      Fail(file_.size() < 4 || std::memcmp(file_.data(), fsh_layout::kMagic, 4) != 0
               ? "not a shape file (it does not begin with \"SHPI\")"
               : "cut short: " + std::to_string(file_.size()) + " bytes hold no whole header");
    const uint32_t declaredSize = Le32(file_.data() + 4);
    if (declaredSize > file_.size())
      Fail("cut short: the header gives " + std::to_string(declaredSize) + " bytes, the file has " +
           std::to_string(file_.size()));
    const uint32_t count = Le32(file_.data() + 8);
    if (count > (file_.size() - kHeaderBytes) / kDirectoryEntryBytes)
      Fail("the directory of " + std::to_string(count) + " entries does not fit in the file's " +
           std::to_string(file_.size()) + " bytes");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = file_.data() + kHeaderBytes + size_t{i} * kDirectoryEntryBytes;
      const std::string name = EntryName(e);
      names_.push_back(shown_ ? shown_(GameText(EscapedName(name, false))) : EscapedName(name, true));
      rawNames_.emplace_back(reinterpret_cast<const char*>(e), 4);
      const uint32_t offset = Le32(e + 4);
      if (offset < kHeaderBytes + size_t{count} * kDirectoryEntryBytes || offset > file_.size() ||
          file_.size() - offset < kBlockHeaderBytes)
        Fail("entry " + std::to_string(i) + " \"" + names_.back() + "\": its block at offset " +
             std::to_string(offset) + " lies outside the file's " + std::to_string(file_.size()) + " bytes");
      firsts_.push_back(BlockAt(offset, i));
    }
  }

  Block BlockAt(size_t offset, size_t entry) const {
    Block b;
    const uint8_t* p = file_.data() + offset;
    b.offset = offset;
    b.code = p[0];
    b.next = Le24(p + 1);
    // Only a block at the end of the file can be shorter than a header (the
    // chain's checks below see to that); its missing fields read as 0.
    b.headerBytes = std::min(kBlockHeaderBytes, file_.size() - offset);
    if (b.headerBytes == kBlockHeaderBytes) {
      b.width = Le16(p + 4);
      b.height = Le16(p + 6);
      b.positionY = Le16(p + 14);
    }
    b.dataEnd = file_.size();
    if (b.next != 0) {
      // A next block needs its code and offset inside the file; how much more
      // it has depends on its kind.
      if (b.next < b.headerBytes || b.next > file_.size() - offset ||
          file_.size() - offset - b.next < kBlockLinkBytes)
        Fail("entry " + std::to_string(entry) + " \"" + names_[entry] + "\": the block at offset " +
             std::to_string(offset) + " points to a next block " + std::to_string(b.next) +
             " bytes on, outside the file's " + std::to_string(file_.size()) + " bytes");
      b.dataEnd = offset + b.next;
    }
    return b;
  }

  bool IsPaletteEntry(size_t i) const {
    return rawNames_[i] == std::string(fsh_layout::kPaletteEntryName, 4);
  }
  bool IsImageEntry(size_t i) const {
    return !IsPaletteEntry(i) && FshPaletteEntryBytes(firsts_[i].kind()) == 0;
  }

  FshImageInfo Info(size_t i) const {
    const Block& b = firsts_[i];
    FshImageInfo info;
    info.name = EntryName(reinterpret_cast<const uint8_t*>(rawNames_[i].data()));
    info.code = b.kind();
    info.compressed = b.compressed();
    info.mipmaps = b.positionY >> 12;
    info.width = b.width;
    info.height = b.height;
    return info;
  }

  // A block's data, decoded when it is compressed; at least `needed` bytes or
  // an error that says what `what` is short of.
  std::span<const uint8_t> DataOf(const Block& b, uint64_t needed, const std::string& what,
                                  std::vector<uint8_t>& scratch) const {
    std::span<const uint8_t> data = file_.subspan(b.dataStart(), b.dataSize());
    if (b.compressed()) {
      if (data.size() >= 5 && RefPackDeclaredSize(data.data(), data.size()) < needed)
        Fail(what + ": its compressed data declares " +
             std::to_string(RefPackDeclaredSize(data.data(), data.size())) + " bytes, " +
             std::to_string(needed) + " are needed");
      scratch = Unpack(data, what + ": its data");
      data = scratch;
    }
    if (data.size() < needed)
      Fail(what + ": " + std::to_string(needed) + " bytes of data are needed, the block has " +
           std::to_string(data.size()) + (b.next == 0 ? " (to the end of the file)" : ""));
    return data;
  }

  std::optional<FshPalette> PaletteOf(const Block& b, const std::string& what) const {
    std::vector<uint8_t> scratch;
    const size_t step = FshPaletteEntryBytes(b.kind());
    std::span<const uint8_t> data = DataOf(b, uint64_t{b.width} * step, what, scratch);
    return DecodeFshPalette(b.kind(), data.data(), b.width);
  }

  // The palette attached to the image's block, else the file's "!pal".
  std::optional<FshPalette> FindPalette(size_t i) const {
    Block b = firsts_[i];
    // Each next block lies further on in the file, so the chain ends.
    while (b.next != 0) {
      b = BlockAt(b.offset + b.next, i);
      if (FshPaletteEntryBytes(b.kind()) != 0)
        return PaletteOf(b, ImageLabel(i) + ": its palette (" + FshFormatName(b.kind()) + ")");
    }
    for (size_t k = 0; k < names_.size(); ++k) {
      if (IsPaletteEntry(k) && FshPaletteEntryBytes(firsts_[k].kind()) != 0)
        return PaletteOf(firsts_[k], "the file's palette \"!pal\" (" + FshFormatName(firsts_[k].kind()) + ")");
    }
    return std::nullopt;
  }

  FshImage Decode(size_t i) const {
    FshImage image;
    image.info = Info(i);
    const FshImageInfo& info = image.info;
    const std::string what = ImageLabel(i) + " (" + FshFormatName(info.code) + ", " +
                             std::to_string(info.width) + " x " + std::to_string(info.height) + ")";
    const uint64_t needed = FshPixelBytes(info.code, info.width, info.height);
    if (needed == 0 && info.width != 0 && info.height != 0)
      Fail(ImageLabel(i) + ": image code " + Hex2(info.code) + " is not one a preview can show");
    if (info.width == 0 || info.height == 0) Fail(what + ": the image has no pixels");
    if (uint64_t{info.width} * info.height > kFshMaxPixels)
      Fail(what + ": larger than the 4096 x 4096 pixels a preview takes");
    std::optional<FshPalette> palette;
    if (info.code == kFshIndexed8) {
      palette = FindPalette(i);
      if (!palette)
        Fail(what + ": an 8-bit image without a palette (no palette block is attached to it and the "
                    "file has no \"!pal\" entry)");
    }
    std::vector<uint8_t> scratch;
    std::span<const uint8_t> data = DataOf(firsts_[i], needed, what, scratch);
    image.rgba.resize(size_t{info.width} * info.height * 4);
    int badIndex = 0;
    if (!DecodeFshPixels(info.code, info.width, info.height, data.data(), palette ? &*palette : nullptr,
                         image.rgba.data(), &badIndex))
      Fail(what + ": a pixel uses colour " + std::to_string(badIndex) + " of a palette of " +
           std::to_string(palette ? palette->count : 0) + " colours");
    return image;
  }

  std::string label_;
  const FshNameShown& shown_;
  std::optional<std::vector<uint8_t>> unpacked_;
  std::span<const uint8_t> file_;
  std::vector<std::string> names_;     // for messages
  std::vector<std::string> rawNames_;  // the 4 bytes as stored
  std::vector<Block> firsts_;          // each entry's first block
};

}  // namespace

std::string FshFormatName(uint8_t code) {
  switch (code & 0x7F) {
    case kFshA8R8G8B8: return "A8R8G8B8";
    case kFshR8G8B8: return "R8G8B8";
    case kFshA1R5G5B5: return "A1R5G5B5";
    case kFshR5G6B5: return "R5G6B5";
    case kFshA4R4G4B4: return "A4R4G4B4";
    case kFshIndexed8: return "8-bit indexed";
    case kFshDxt1: return "DXT1";
    case kFshDxt3: return "DXT3";
    case kFshDxt5: return "DXT5";
    case kFshPalette32: return "32-bit palette";
    case kFshPalette24: return "24-bit palette";
    case kFshPalette16: return "16-bit palette";
    default: return "code " + Hex2(code);
  }
}

bool LooksLikeFsh(std::span<const uint8_t> bytes) {
  return (bytes.size() >= 4 && std::memcmp(bytes.data(), fsh_layout::kMagic, 4) == 0) ||
         (bytes.size() >= 2 && IsRefPack(bytes.data(), bytes.size()));
}

std::vector<FshImageInfo> ListFshImages(std::span<const uint8_t> bytes, const std::string& label,
                                        const FshNameShown& shown) {
  return Reader(bytes, label, shown).List();
}

std::vector<FshImage> ReadFshImages(std::span<const uint8_t> bytes, const std::string& label,
                                    const FshNameShown& shown) {
  return Reader(bytes, label, shown).Read();
}

FshShape ReadFshShape(std::span<const uint8_t> bytes, const std::string& label, const FshNameShown& shown) {
  return Reader(bytes, label, shown).Shape();
}

}  // namespace zorbin
