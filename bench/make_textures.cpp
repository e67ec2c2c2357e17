// An archive of real shape files (.fsh), the size of one of the game's
// archives of textures, for timing `zorbin preview` against ImageMagick.
//
//   make_textures --out FILE.big [--scale S] [--seed N]
//
// At scale 1 it holds 800 textures (about 48 MB) in the mix of formats the game uses: DXT1,
// DXT3 and DXT5 from 128 to 512 pixels a side, 8-bit images with their
// palettes, and 32-, 16- and 24-bit ones; half of them are stored
// RefPack-compressed whole, as the game's archives store many. The pictures
// are gradients, stripes and a little noise, so that they compress about as
// real textures do. Scale S multiplies the count. The same scale and seed
// always give the same bytes; an archive already there is left as it is.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_rng.h"
#include "big/big_archive.h"
#include "big/refpack_compress.h"
#include "platform/error.h"
#include "testsupport/fsh_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zorbin::bench::Rng;

// What it writes are host paths: no Wine prefix, no code page.
const zorbin::HostContext kHostPaths{};


struct Kind {
  uint8_t code;
  uint16_t width, height;
  int weight;
};
// What a game archive of textures holds, roughly: mostly DXT, many 8-bit.
constexpr Kind kKinds[] = {
    {0x60, 256, 256, 25}, {0x60, 512, 512, 10}, {0x62, 256, 256, 15}, {0x61, 128, 128, 5},
    {0x7B, 256, 256, 20}, {0x7D, 256, 128, 10}, {0x78, 256, 256, 5},  {0x6D, 128, 128, 5},
    {0x7E, 64, 64, 3},    {0x7F, 128, 64, 2},
};

// A picture: a diagonal gradient between two colours, stripes of a third,
// and noise of a few levels.
Bytes Picture(uint32_t w, uint32_t h, Rng& rng) {
  uint8_t a[3], b[3], c[3];
  for (int ch = 0; ch < 3; ++ch) {
    a[ch] = static_cast<uint8_t>(rng.Below(256));
    b[ch] = static_cast<uint8_t>(rng.Below(256));
    c[ch] = static_cast<uint8_t>(rng.Below(256));
  }
  const uint32_t period = 8 + rng.Below(40);
  Bytes rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      const uint32_t t = (x + y) * 255 / (w + h);
      const bool stripe = (x / period) % 3 == 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int base = stripe ? c[ch] : (a[ch] * (255 - t) + b[ch] * t) / 255;
        p[ch] = static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng.Below(9)) - 4, 0, 255));
      }
      p[3] = static_cast<uint8_t>(x < w / 8 ? x * 255 / std::max<uint32_t>(1, w / 8) : 255);
    }
  }
  return rgba;
}

uint16_t To565(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
}

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A plain DXT encoder: per block the darkest and brightest colour as the
// ends, each pixel the nearest of the four; alphas likewise.
Bytes Dxt(uint8_t code, uint32_t w, uint32_t h, const Bytes& rgba) {
  Bytes out;
  for (uint32_t by = 0; by < h; by += 4) {
    for (uint32_t bx = 0; bx < w; bx += 4) {
      const uint8_t* px[16];
      for (int i = 0; i < 16; ++i)
        px[i] = &rgba[((size_t{by} + i / 4) * w + bx + i % 4) * 4];
      auto luma = [](const uint8_t* p) { return p[0] * 3 + p[1] * 6 + p[2]; };
      int lo = 0, hi = 0;
      uint8_t alo = 255, ahi = 0;
      for (int i = 1; i < 16; ++i) {
        if (luma(px[i]) < luma(px[lo])) lo = i;
        if (luma(px[i]) > luma(px[hi])) hi = i;
      }
      for (const uint8_t* p : px) {
        alo = std::min(alo, p[3]);
        ahi = std::max(ahi, p[3]);
      }
      if (code == 0x61) {
        for (int i = 0; i < 16; i += 2) out.push_back(static_cast<uint8_t>((px[i][3] >> 4) | (px[i + 1][3] >> 4) << 4));
      } else if (code == 0x62) {
        out.push_back(ahi);
        out.push_back(alo);
        uint64_t bits = 0;
        for (int i = 0; i < 16; ++i) {
          // Index 0 is ahi, 1 alo, 2..7 the steps between from ahi down.
          const int step = ahi == alo ? 0 : (ahi - px[i][3]) * 7 / (ahi - alo);
          const uint64_t index = step == 0 ? 0 : step == 7 ? 1 : static_cast<uint64_t>(step + 1);
          bits |= index << (3 * i);
        }
        for (int k = 0; k < 6; ++k) out.push_back(static_cast<uint8_t>(bits >> (8 * k)));
      }
      uint16_t c0 = To565(px[hi]), c1 = To565(px[lo]);
      if (c0 == c1 && c0 > 0) --c1;
      if (c0 < c1) std::swap(c0, c1);
      Put16(out, c0);
      Put16(out, c1);
      uint32_t indices = 0;
      const int l0 = luma(px[hi]), l1 = luma(px[lo]);
      for (int i = 0; i < 16; ++i) {
        const int t = l0 == l1 ? 0 : (l0 - luma(px[i])) * 3 / (l0 - l1);  // 0 at c0, 3 at c1
        static constexpr uint32_t kOrder[4] = {0, 2, 3, 1};
        indices |= kOrder[std::clamp(t, 0, 3)] << (2 * i);
      }
      Put16(out, indices & 0xFFFF);
      Put16(out, indices >> 16);
    }
  }
  return out;
}

zorbin::test::FshEntry Texture(const Kind& k, Rng& rng) {
  const Bytes rgba = Picture(k.width, k.height, rng);
  const size_t pixels = size_t{k.width} * k.height;
  zorbin::test::FshEntry e{"tex", {}};
  Bytes data;
  switch (k.code) {
    case 0x60: case 0x61: case 0x62: data = Dxt(k.code, k.width, k.height, rgba); break;
    case 0x7D:
      for (size_t i = 0; i < pixels; ++i) data.insert(data.end(), {rgba[i * 4 + 2], rgba[i * 4 + 1], rgba[i * 4], rgba[i * 4 + 3]});
      break;
    case 0x7F:
      for (size_t i = 0; i < pixels; ++i) data.insert(data.end(), {rgba[i * 4 + 2], rgba[i * 4 + 1], rgba[i * 4]});
      break;
    case 0x78:
      for (size_t i = 0; i < pixels; ++i) Put16(data, To565(&rgba[i * 4]));
      break;
    case 0x6D:
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        Put16(data, static_cast<uint32_t>((p[3] >> 4) << 12 | (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)));
      }
      break;
    case 0x7E:
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        Put16(data, static_cast<uint32_t>((p[3] >= 128) << 15 | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)));
      }
      break;
    default: {  // 8-bit: the green channel as the index into a palette of 256
      for (size_t i = 0; i < pixels; ++i) data.push_back(rgba[i * 4 + 1]);
      Bytes palette;
      for (int c = 0; c < 256; ++c)
        palette.insert(palette.end(), {static_cast<uint8_t>(c / 2), static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 255});
      e.blocks.push_back({k.code, k.width, k.height, 0, data});
      e.blocks.push_back({0x2A, 256, 1, 0, palette});
      return e;
    }
  }
  e.blocks.push_back({k.code, k.width, k.height, 0, data});
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  double scale = 1;
  uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--out") out = argv[i + 1];
    else if (arg == "--scale") scale = std::atof(argv[i + 1]);
    else if (arg == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (out.empty() || scale <= 0) {
    std::fprintf(stderr, "usage: make_textures --out FILE.big [--scale S] [--seed N]\n");
    return 2;
  }
  if (std::filesystem::exists(out)) return 0;
  const int count = std::max(4, static_cast<int>(std::lround(800 * scale)));
  int total = 0;
  for (const Kind& k : kKinds) total += k.weight;
  try {
    Rng rng{seed};
    auto archive = zorbin::BigArchive::Create(out + ".part", kHostPaths);
    for (int i = 0; i < count; ++i) {
      int pick = static_cast<int>(rng.Below(static_cast<uint32_t>(total)));
      const Kind* kind = kKinds;
      while (pick >= kind->weight) pick -= (kind++)->weight;
      Bytes file = zorbin::test::MakeFsh({Texture(*kind, rng)});
      if (rng.Below(2) == 0) file = zorbin::RefPackCompress(file);
      auto record = std::make_unique<zorbin::BigRecord>();
      char name[64];
      std::snprintf(name, sizeof name, "kits\\league%02d\\t%04d_%s.fsh", i % 20, i, i % 2 ? "away" : "home");
      record->name = name;
      record->SetData(std::move(file));
      archive->AddRecord(std::move(record));
    }
    if (!archive->Save()) throw std::runtime_error(archive->LastError());
    std::filesystem::rename(out + ".part", out);
    std::printf("%s: %d textures\n", out.c_str(), count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_textures: %s\n", e.what());
    return 1;
  }
  return 0;
}
