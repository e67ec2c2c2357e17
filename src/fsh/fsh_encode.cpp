// DXT colour blocks are made by stb_dxt (Debian's libstb-dev) in its
// high-quality mode; DXT1 blocks with transparent texels, which stb_dxt does
// not make, and DXT3's explicit alphas are made here.
#include "fsh/fsh_encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "fsh/fsh_file.h"
#include "fsh/fsh_pixels.h"
#include "text/ascii_case.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace zorbin {
namespace {

struct FormatName {
  FshFormat format;
  const char* word;
  uint8_t code;
};
constexpr FormatName kFormats[] = {
    {FshFormat::k8888, "8888", kFshA8R8G8B8}, {FshFormat::k888, "888", kFshR8G8B8},
    {FshFormat::k1555, "1555", kFshA1R5G5B5}, {FshFormat::k565, "565", kFshR5G6B5},
    {FshFormat::k4444, "4444", kFshA4R4G4B4}, {FshFormat::k8bit, "8bit", kFshIndexed8},
    {FshFormat::kDxt1, "dxt1", kFshDxt1},     {FshFormat::kDxt3, "dxt3", kFshDxt3},
    {FshFormat::kDxt5, "dxt5", kFshDxt5},
};

const FormatName& NameOf(FshFormat format) {
  for (const FormatName& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];
}

// For each 8-bit value, the n-bit value the decoder widens nearest to it
// (the lower of two as near): what makes the 16-bit formats exact for
// colours they hold.
struct Narrowing {
  std::array<uint8_t, 256> to5, to6, to4;
  Narrowing() {
    Fill(to5, 31, [](unsigned v) { return (v << 3) | (v >> 2); });
    Fill(to6, 63, [](unsigned v) { return (v << 2) | (v >> 4); });
    Fill(to4, 15, [](unsigned v) { return v * 17; });
  }
  template <class Widen>
  static void Fill(std::array<uint8_t, 256>& table, unsigned top, Widen widen) {
    for (unsigned x = 0; x < 256; ++x) {
      unsigned best = 0;
      for (unsigned v = 1; v <= top; ++v) {
        const int d = std::abs(static_cast<int>(widen(v)) - static_cast<int>(x));
        if (d < std::abs(static_cast<int>(widen(best)) - static_cast<int>(x))) best = v;
      }
      table[x] = static_cast<uint8_t>(best);
    }
  }
};
const Narrowing& Narrow() {
  static const Narrowing n;
  return n;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t To565(const uint8_t* p) {
  const Narrowing& n = Narrow();
  return static_cast<uint16_t>(n.to5[p[0]] << 11 | n.to6[p[1]] << 5 | n.to5[p[2]]);
}

// The 4 x 4 pixels of block (bx, by); past the edge the nearest pixel inside.
void GatherBlock(const Picture& picture, uint32_t bx, uint32_t by, uint8_t block[64]) {
  for (uint32_t y = 0; y < 4; ++y) {
    const uint32_t sy = std::min(by * 4 + y, picture.height - 1);
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t sx = std::min(bx * 4 + x, picture.width - 1);
      std::memcpy(block + (y * 4 + x) * 4, &picture.rgba[(size_t{sy} * picture.width + sx) * 4], 4);
    }
  }
}

void Colours565(uint16_t c, int out[3]) {
  out[0] = ((c >> 11) << 3) | (c >> 13);
  out[1] = (((c >> 5) & 63) << 2) | ((c >> 9) & 3);
  out[2] = ((c & 31) << 3) | ((c >> 2) & 7);
}

// A DXT1 block with transparent texels: three colours (c0 <= c1: the two
// ends and their mean) and index 3 for alpha below one half. The ends are
// stb_dxt's for the opaque texels, the transparent ones replaced by their
// mean so that they pull the fit nowhere.
void EncodeDxt1Transparent(const uint8_t block[64], uint8_t out[8]) {
  bool opaque[16];
  uint32_t sum[3] = {}, count = 0;
  for (int i = 0; i < 16; ++i) {
    opaque[i] = block[i * 4 + 3] >= 128;
    if (!opaque[i]) continue;
    for (int ch = 0; ch < 3; ++ch) sum[ch] += block[i * 4 + ch];
    ++count;
  }
  uint16_t lo = 0, hi = 0;
  if (count != 0) {
    uint8_t filled[64];
    for (int i = 0; i < 16; ++i) {
      for (int ch = 0; ch < 3; ++ch)
        filled[i * 4 + ch] = opaque[i] ? block[i * 4 + ch] : static_cast<uint8_t>((sum[ch] + count / 2) / count);
      filled[i * 4 + 3] = 255;
    }
    uint8_t fit[8];
    stb_compress_dxt_block(fit, filled, 0, STB_DXT_HIGHQUAL);
    const uint16_t c0 = static_cast<uint16_t>(fit[0] | fit[1] << 8), c1 = static_cast<uint16_t>(fit[2] | fit[3] << 8);
    lo = std::min(c0, c1);
    hi = std::max(c0, c1);
  }
  int colours[3][3];
  Colours565(lo, colours[0]);
  Colours565(hi, colours[1]);
  for (int ch = 0; ch < 3; ++ch) colours[2][ch] = (colours[0][ch] + colours[1][ch]) / 2;
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t index = 3;
    if (opaque[i]) {
      int best = INT32_MAX;
      for (uint32_t k = 0; k < 3; ++k) {
        int d = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const int diff = colours[k][ch] - block[i * 4 + ch];
          d += diff * diff;
        }
        if (d < best) {
          best = d;
          index = k;
        }
      }
    }
    indices |= index << (2 * i);
  }
  out[0] = static_cast<uint8_t>(lo);
  out[1] = static_cast<uint8_t>(lo >> 8);
  out[2] = static_cast<uint8_t>(hi);
  out[3] = static_cast<uint8_t>(hi >> 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(indices >> (8 * k));
}

// Rows of blocks [firstRow, endRow) into `out`, which holds every row.
void EncodeDxtRows(FshFormat format, const Picture& picture, uint32_t firstRow, uint32_t endRow, uint8_t* out) {
  const uint32_t blocksWide = (picture.width + 3) / 4;
  const size_t blockBytes = format == FshFormat::kDxt1 ? 8 : 16;
  out += size_t{firstRow} * blocksWide * blockBytes;
  uint8_t block[64];
  for (uint32_t by = firstRow; by < endRow; ++by) {
    for (uint32_t bx = 0; bx < blocksWide; ++bx, out += blockBytes) {
      GatherBlock(picture, bx, by, block);
      if (format == FshFormat::kDxt1) {
        bool transparent = false;
        for (int i = 0; i < 16; ++i) transparent = transparent || block[i * 4 + 3] < 128;
        if (transparent) {
          EncodeDxt1Transparent(block, out);
        } else {
          stb_compress_dxt_block(out, block, 0, STB_DXT_HIGHQUAL);
        }
      } else if (format == FshFormat::kDxt5) {
        stb_compress_dxt_block(out, block, 1, STB_DXT_HIGHQUAL);
      } else {
        // Sixteen 4-bit alphas, the first pixel in the low nibble, then a
        // colour block (always four colours in DXT3).
        const Narrowing& n = Narrow();
        for (int i = 0; i < 8; ++i)
          out[i] = static_cast<uint8_t>(n.to4[block[i * 8 + 3]] | n.to4[block[i * 8 + 7]] << 4);
        stb_compress_dxt_block(out + 8, block, 0, STB_DXT_HIGHQUAL);
      }
    }
  }
}

// Each block is fitted on its own, so a large picture's rows of blocks are
// shared out among threads; the bytes are the same however many there are.
void EncodeDxt(FshFormat format, const Picture& picture, std::vector<uint8_t>& out) {
  const uint32_t blocksHigh = (picture.height + 3) / 4;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(FshPixelBytes(FshFormatCode(format), picture.width, picture.height)));
  constexpr uint32_t kRowsAThread = 16;
  const uint32_t threads =
      std::clamp<uint32_t>(std::min(std::thread::hardware_concurrency(), 8u), 1, std::max<uint32_t>(1, blocksHigh / kRowsAThread));
  if (threads == 1) {
    EncodeDxtRows(format, picture, 0, blocksHigh, out.data() + at);
    return;
  }
  Narrow();  // made once, before the threads read it
  std::vector<std::thread> workers;
  const uint32_t share = (blocksHigh + threads - 1) / threads;
  for (uint32_t t = 1; t < threads; ++t) {
    const uint32_t first = std::min(blocksHigh, t * share), end = std::min(blocksHigh, first + share);
    workers.emplace_back([&, first, end] { EncodeDxtRows(format, picture, first, end, out.data() + at); });
  }
  EncodeDxtRows(format, picture, 0, std::min(blocksHigh, share), out.data() + at);
  for (std::thread& w : workers) w.join();
}

}  // namespace

std::optional<FshFormat> ParseFshFormat(std::string_view word) {
  const std::string key = FoldAsciiCase(std::string(word));
  for (const FormatName& f : kFormats)
    if (key == f.word) return f.format;
  return std::nullopt;
}

std::string FshFormatWord(FshFormat format) { return NameOf(format).word; }

std::string FshFormatWords() {
  std::string words;
  for (const FormatName& f : kFormats) words += (words.empty() ? "" : ", ") + std::string(f.word);
  return words;
}

uint8_t FshFormatCode(FshFormat format) { return NameOf(format).code; }

std::optional<FshFormat> FshFormatOfCode(uint8_t code) {
  for (const FormatName& f : kFormats)
    if (f.code == (code & 0x7F)) return f.format;
  return std::nullopt;
}

std::vector<uint8_t> EncodeFshPixels(FshFormat format, const Picture& picture) {
  const Narrowing& n = Narrow();
  const size_t pixels = size_t{picture.width} * picture.height;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(FshPixelBytes(FshFormatCode(format), picture.width, picture.height)));
  for (size_t i = 0; i < pixels && format != FshFormat::kDxt1 && format != FshFormat::kDxt3 &&
                     format != FshFormat::kDxt5;
       ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    switch (format) {
      case FshFormat::k8888: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
      case FshFormat::k888: out.insert(out.end(), {p[2], p[1], p[0]}); break;
      case FshFormat::k1555:
        Put16(out, (p[3] >= 128 ? 0x8000u : 0u) | n.to5[p[0]] << 10 | n.to5[p[1]] << 5 | n.to5[p[2]]);
        break;
      case FshFormat::k565: Put16(out, To565(p)); break;
      case FshFormat::k4444:
        Put16(out, static_cast<uint32_t>(n.to4[p[3]]) << 12 | n.to4[p[0]] << 8 | n.to4[p[1]] << 4 | n.to4[p[2]]);
        break;
      default: break;
    }
  }
  if (format == FshFormat::kDxt1 || format == FshFormat::kDxt3 || format == FshFormat::kDxt5)
    EncodeDxt(format, picture, out);
  return out;
}

std::vector<uint8_t> EncodeIndexed(const Picture& picture, const std::vector<Rgba>& palette) {
  return MapToPalette(picture.rgba, palette);
}

std::vector<uint8_t> EncodePalette32(const std::vector<Rgba>& palette) {
  std::vector<uint8_t> out(256 * 4, 0);
  for (size_t k = 0; k < palette.size() && k < 256; ++k) {
    out[k * 4] = palette[k][2];
    out[k * 4 + 1] = palette[k][1];
    out[k * 4 + 2] = palette[k][0];
    out[k * 4 + 3] = palette[k][3];
  }
  return out;
}

}  // namespace zorbin
