// A synthetic game installation at the size of the real one, and a kit pack to
// install into it, for timing zorbin against plain file copies.
//
//   make_game --out DIR [--scale S] [--seed N] [--threads N]
//
// Writes, all determined by scale and seed (never by the thread count):
//   DIR/pristine/data/zdata_01.big .. zdata_18.big   the game's archives
//   DIR/pristine/data/fifa.fat                       their file table
//   DIR/pack/files.data                              the pack with install.exec
//   DIR/game.env                                     facts for scripts/bench
//   DIR/complete                                     last, once all is written
// A DIR whose "complete" file matches the parameters is left as it is.
//
// At scale 1 the game has about 20,000 entries and 1.6 GB of data: mostly
// small files of a few KB, textures of tens to hundreds of KB and a few files
// of several MB; about half of the entries are RefPack-compressed. A scale S
// multiplies both the entry count and the entry sizes by sqrt(S), so the
// archives shrink in proportion to S. The pack does not scale: it adds 60
// textures to the largest archive, replaces 60 entries of the second largest
// and writes 4 loose files, so that an install does the same work at every
// scale and only the size of the archives around it changes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_rng.h"
#include "big/big_archive.h"
#include "big/refpack.h"
#include "big/refpack_compress.h"
#include "fat/file_table.h"
#include "pack/install_script.h"
#include "platform/error.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using zorbin::bench::Rng;

// What it writes are host paths: no Wine prefix, no code page.
const zorbin::HostContext kHostPaths{};

constexpr const char* kFormatVersion = "zorbin-bench-game 2";
constexpr int kArchives = 18;
constexpr int kFullEntryCount = 20000;
// Relative sizes of zdata_01 .. zdata_18.
constexpr int kWeights[kArchives] = {2, 1, 3, 1, 2, 1, 4, 1, 1, 2, 1, 1, 3, 1, 2, 1, 1, 1};
constexpr int kPackAdds = 60;
constexpr int kPackReplaces = 60;

// splitmix64: fast, and good enough to make data that looks irregular.

uint64_t Mix(uint64_t seed, uint64_t a, uint64_t b) {
  Rng r(seed * 0x100000001B3ull ^ (a << 40) ^ (b << 8) ^ 0x5A17);
  r.Next();
  return r.Next();
}

enum class Content { kTexture, kText, kTable, kNoise };

// Kit art: runs of flat colour, stretches repeated from a little earlier with
// slight changes, and noisy detail. Compresses to roughly half.
void FillTexture(uint8_t* out, size_t n, Rng& rng) {
  size_t i = 0;
  uint32_t pixel = static_cast<uint32_t>(rng.Next()) | 0xFF000000u;
  while (i < n) {
    size_t span = std::min<size_t>(n - i, 16 + rng.Below(1500));
    const uint32_t kind = rng.Below(10);
    if (kind < 3) {  // flat colour
      for (size_t k = 0; k < span; ++k) out[i + k] = static_cast<uint8_t>(pixel >> (8 * ((i + k) & 3)));
      pixel += static_cast<uint32_t>(rng.Below(64)) * 0x010101u;
    } else if (kind < 6 && i > 4096) {  // repeat of earlier art, a few bytes touched
      const size_t back = 256 + rng.Below(static_cast<uint32_t>(std::min<size_t>(i, 60000) - 256));
      for (size_t k = 0; k < span; ++k) out[i + k] = out[i + k - back];
      for (int t = 0; t < 3; ++t) out[i + rng.Below(static_cast<uint32_t>(span))] ^= 0x11;
    } else {  // detail: random bytes of limited range around a base
      uint64_t bits = 0;
      for (size_t k = 0; k < span; ++k) {
        if ((k & 7) == 0) bits = rng.Next();
        out[i + k] = static_cast<uint8_t>((pixel >> (8 * (k & 3))) + ((bits >> (8 * (k & 7))) & 0x1F));
      }
    }
    i += span;
  }
}

void FillText(uint8_t* out, size_t n, Rng& rng) {
  static const char* const kWords[] = {
      "kit",   "home",   "away",   "third",   "shirt",   "shorts", "socks",  "team",
      "league", "number", "crest", "collar",  "sleeve",  "sponsor", "name", "colour",
      "=",     "0",      "1",      "255",     "true",    "false",  "[team]", "texture",
      "player", "model",  "stadium", "referee", "goalkeeper", "season", "2005", "badge"};
  size_t i = 0;
  while (i < n) {
    const char* w = kWords[rng.Below(static_cast<uint32_t>(std::size(kWords)))];
    for (; *w != '\0' && i < n; ++w) out[i++] = static_cast<uint8_t>(*w);
    if (i < n) out[i++] = rng.Below(7) == 0 ? '\n' : ' ';
  }
}

void FillTable(uint8_t* out, size_t n, Rng& rng) {
  for (size_t i = 0; i < n; ++i) {
    const size_t field = i & 15;
    const uint32_t id = static_cast<uint32_t>(i >> 4);
    uint8_t v = 0;
    if (field < 4) v = static_cast<uint8_t>(id >> (8 * field));
    else if (field == 4) v = static_cast<uint8_t>(rng.Below(4));
    else if (field == 8) v = static_cast<uint8_t>(id % 11);
    else if (field == 12) v = 0x3F;
    out[i] = v;
  }
}

void FillNoise(uint8_t* out, size_t n, Rng& rng) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t v = rng.Next();
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(rng.Next());
}

Bytes MakeContent(Content kind, size_t n, Rng& rng) {
  Bytes out(n);
  switch (kind) {
    case Content::kTexture: FillTexture(out.data(), n, rng); break;
    case Content::kText: FillText(out.data(), n, rng); break;
    case Content::kTable: FillTable(out.data(), n, rng); break;
    case Content::kNoise: FillNoise(out.data(), n, rng); break;
  }
  // Stored data must not pass for a RefPack stream by accident.
  if (n >= 2 && (out[0] & 0xFE) == 0x10 && out[1] == 0xFB) out[1] = 0;
  return out;
}

Bytes Compress(const Bytes& plain) {
  zorbin::RefPackCompressOptions fast;
  fast.chainDepth = 2;
  fast.lazy = false;
  return zorbin::RefPackCompress(plain, fast);
}

struct Entry {
  std::string name;
  Bytes data;
  bool compressed = false;
  size_t plainSize = 0;
};

// One entry of the game, a pure function of (seed, archive, index, size factor).
Entry MakeEntry(uint64_t seed, int archive, int index, double sizeFactor) {
  Rng rng(Mix(seed, static_cast<uint64_t>(archive), static_cast<uint64_t>(index)));
  const uint32_t serial = static_cast<uint32_t>(archive * 100000 + index);
  static const char* const kKits[] = {"home", "away", "third", "gk"};
  char name[160];
  Content content;
  size_t size;
  const double pick = rng.Unit();
  // Most textures are packed, most small files are not: half of the entries,
  // and about half of the bytes, end up compressed.
  const double packChance = rng.Unit();
  bool compressed = packChance < 0.35;
  if (pick < 0.005) {  // a few big files: stadiums, speech banks
    size = rng.LogUniform(2.5e6, 9e6);
    compressed = packChance < 0.75;
    if (rng.Below(2) == 0) {
      std::snprintf(name, sizeof name, "stadium\\s%03u\\stadium_%u.fsh", serial % 40, serial);
      content = Content::kTexture;
    } else {
      std::snprintf(name, sizeof name, "audio\\speech\\eng\\bank%u.big", serial);
      content = Content::kNoise;
      compressed = false;  // audio is already packed
    }
  } else if (pick < 0.38) {  // textures
    size = rng.LogUniform(70e3, 720e3);
    compressed = packChance < 0.75;
    const uint32_t team = rng.Below(900);
    switch (rng.Below(4)) {
      case 0: case 1:
        std::snprintf(name, sizeof name, "kits\\league%02u\\t%u__%s_%u.fsh", team % 30, team,
                      kKits[rng.Below(4)], serial);
        break;
      case 2: std::snprintf(name, sizeof name, "faces\\p%u.fsh", serial); break;
      default:
        std::snprintf(name, sizeof name, "fe\\art\\screen_%u.fsh", serial);
    }
    content = Content::kTexture;
  } else {  // many small files
    size = rng.LogUniform(1e3, 16e3);
    switch (rng.Below(8)) {
      case 0:
        std::snprintf(name, sizeof name, "fe\\text\\lang%u.loc", serial);
        content = Content::kText;
        break;
      case 1:
        std::snprintf(name, sizeof name, "data\\settings\\team%u.ini", serial);
        content = Content::kText;
        break;
      case 2:
        std::snprintf(name, sizeof name, "docs\\notes_%u.txt", serial);
        content = Content::kText;
        break;
      case 3:
        std::snprintf(name, sizeof name, "models\\player____model60__%u.o", serial);
        content = Content::kTable;
        break;
      case 4:
        std::snprintf(name, sizeof name, "models\\ball%u.o", serial);
        content = Content::kTable;
        break;
      case 5:
        std::snprintf(name, sizeof name, "kits\\numbers\\n%u.fsh", serial);
        content = Content::kTexture;
        break;
      case 6:
        std::snprintf(name, sizeof name, "sfx\\crowd%u.dat", serial);
        content = Content::kNoise;
        break;
      default:
        std::snprintf(name, sizeof name, "data\\db\\table%u.dat", serial);
        content = Content::kTable;
    }
  }
  size = std::max<size_t>(16, static_cast<size_t>(static_cast<double>(size) * sizeFactor));
  size = std::min(size, zorbin::kRefPackInputLimit - 1);
  Entry e;
  e.name = name;
  e.data = MakeContent(content, size, rng);
  e.plainSize = size;
  if (compressed) {
    e.data = Compress(e.data);
    e.compressed = true;
  }
  return e;
}

// Runs fn(i) for i in [0, n) on `threads` threads.
template <class Fn>
void ParallelFor(size_t n, unsigned threads, Fn fn) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    });
  }
  for (auto& th : pool) th.join();
}

void WriteArchive(const std::string& path, std::vector<Entry>& entries) {
  auto archive = zorbin::BigArchive::Create(path, kHostPaths);
  for (auto& e : entries) {
    auto record = std::make_unique<zorbin::BigRecord>();
    record->name = e.name;
    record->SetData(std::move(e.data));
    archive->AddRecord(std::move(record));
  }
  if (!archive->Save()) throw std::runtime_error(archive->LastError());
}

struct Totals {
  uint64_t entries = 0, bytes = 0, compressedEntries = 0, compressedBytes = 0, plainBytes = 0;
};

double Mb(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

int Usage() {
  std::fprintf(stderr, "usage: make_game --out DIR [--scale S] [--seed N] [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  double scale = 1.0;
  uint64_t seed = 1;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--out") out = argv[++i];
    else if (a == "--scale") scale = std::atof(argv[++i]);
    else if (a == "--seed") seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else return Usage();
  }
  if (out.empty() || !(scale > 0) || scale > 4) return Usage();

  std::ostringstream stamp;
  stamp << kFormatVersion << " scale=" << scale << " seed=" << seed << "\n";
  const fs::path dir(out);
  {
    std::ifstream done(dir / "complete");
    std::stringstream have;
    have << done.rdbuf();
    if (done && have.str() == stamp.str()) {
      std::printf("make_game: %s is up to date\n", out.c_str());
      return 0;
    }
  }
  try {
    fs::remove_all(dir);
    fs::create_directories(dir / "pristine" / "data");
    fs::create_directories(dir / "pack");
    const std::string data = (dir / "pristine" / "data").string() + "/";

    const double factor = std::sqrt(scale);
    const int total = std::max(kArchives * 4, static_cast<int>(std::lround(kFullEntryCount * factor)));
    int weightSum = 0;
    for (int w : kWeights) weightSum += w;
    // Archives by size: the pack adds to the largest and replaces in the next.
    int largest = 0, second = -1;
    for (int k = 1; k < kArchives; ++k)
      if (kWeights[k] > kWeights[largest]) largest = k;
    for (int k = 0; k < kArchives; ++k)
      if (k != largest && (second < 0 || kWeights[k] > kWeights[second])) second = k;

    Totals totals;
    std::vector<std::pair<std::string, size_t>> replaceable;  // names in `second`, sizes
    for (int k = 0; k < kArchives; ++k) {
      const int count = std::max(4, total * kWeights[k] / weightSum);
      std::vector<Entry> entries(static_cast<size_t>(count));
      ParallelFor(entries.size(), threads,
                  [&](size_t i) { entries[i] = MakeEntry(seed, k + 1, static_cast<int>(i), factor); });
      for (const Entry& e : entries) {
        ++totals.entries;
        totals.bytes += e.data.size();
        if (e.compressed) {
          ++totals.compressedEntries;
          totals.compressedBytes += e.data.size();
          totals.plainBytes += e.plainSize;
        }
      }
      if (k == second)
        for (const Entry& e : entries) replaceable.emplace_back(e.name, e.plainSize);
      WriteArchive(data + zorbin::ZdataArchiveName(k + 1), entries);
    }
    zorbin::BuildFileTable(data + "fifa.fat", data, kHostPaths);

    // The pack: new kits for the largest archive, replacements for entries
    // spread over the second, and a few loose files.
    const std::string addTarget = "data\\" + zorbin::ZdataArchiveName(largest + 1);
    const std::string replaceTarget = "data\\" + zorbin::ZdataArchiveName(second + 1);
    struct PackFile {
      std::string name;
      std::string target;
      uint8_t inArchive;
      uint8_t operation;
      Entry entry;
    };
    std::vector<PackFile> files;
    for (int i = 0; i < kPackAdds; ++i)
      files.push_back({"kits\\zorbin_pack\\t" + std::to_string(9000 + i / 3) + "__" +
                           (i % 3 == 0 ? "home" : i % 3 == 1 ? "away" : "third") + ".fsh",
                       addTarget, 1, zorbin::kOperationAdd, {}});
    const size_t replaces = std::min<size_t>(kPackReplaces, replaceable.size());
    for (size_t i = 0; i < replaces; ++i) {
      const auto& victim = replaceable[i * replaceable.size() / replaces];
      files.push_back({victim.first, replaceTarget, 1, zorbin::kOperationReplace, {}});
    }
    const char* const kLoose[][2] = {{"zorbin_pack_readme.txt", ""},
                                     {"zorbin_pack.ini", ""},
                                     {"kitpack_names.loc", "data\\"},
                                     {"kitpack_colours.ini", "data\\"}};
    for (const auto& loose : kLoose) files.push_back({loose[0], loose[1], 0, 0, {}});
    ParallelFor(files.size(), threads, [&](size_t i) {
      Rng rng(Mix(seed, 99, i));
      const bool text = files[i].inArchive == 0;
      const size_t size = text ? 2000 + rng.Below(6000) : rng.LogUniform(60e3, 500e3);
      Entry& e = files[i].entry;
      e.name = files[i].name;
      e.plainSize = size;
      e.data = MakeContent(text ? Content::kText : Content::kTexture, size, rng);
      if (!text && i % 2 == 0) {
        e.data = Compress(e.data);
        e.compressed = true;
      }
    });
    zorbin::InstallRecordList script;
    std::vector<Entry> packEntries;
    for (PackFile& f : files) {
      auto r = std::make_unique<zorbin::InstallRecord>();
      zorbin::SetRecordText(r->fileName, f.name);
      zorbin::SetRecordText(r->target, f.target);
      r->inArchive = f.inArchive;
      r->operation = f.operation;
      script.push_back(std::move(r));
      packEntries.push_back(std::move(f.entry));
    }
    Entry scriptEntry;
    scriptEntry.name = "install.exec";
    scriptEntry.data = zorbin::SerializeInstallScript(script);
    packEntries.insert(packEntries.begin(), std::move(scriptEntry));
    uint64_t packBytes = 0;
    for (const Entry& e : packEntries) packBytes += e.data.size();
    WriteArchive((dir / "pack" / "files.data").string(), packEntries);

    std::ofstream env(dir / "game.env");
    env << "GAME_ENTRIES=" << totals.entries << "\n"
        << "GAME_BYTES=" << totals.bytes << "\n"
        << "GAME_COMPRESSED_ENTRIES=" << totals.compressedEntries << "\n"
        << "GAME_COMPRESSED_BYTES=" << totals.compressedBytes << "\n"
        << "GAME_COMPRESSED_PLAIN_BYTES=" << totals.plainBytes << "\n"
        << "ADD_ARCHIVE=" << zorbin::ZdataArchiveName(largest + 1) << "\n"
        << "REPLACE_ARCHIVE=" << zorbin::ZdataArchiveName(second + 1) << "\n"
        << "PACK_FILES=" << files.size() << "\n"
        << "PACK_BYTES=" << fs::file_size(dir / "pack" / "files.data") << "\n"
        << "PACK_DATA_BYTES=" << packBytes << "\n"
        << "LOOSE_FILES=\"";
    for (size_t i = 0; i < std::size(kLoose); ++i) {
      std::string path = std::string(kLoose[i][1]) + kLoose[i][0];
      std::replace(path.begin(), path.end(), '\\', '/');
      env << (i ? " " : "") << path;
    }
    env << "\"\n";
    env.close();
    if (!env) throw std::runtime_error("cannot write game.env");
    std::ofstream(dir / "complete") << stamp.str();
    std::printf("make_game: %s: %llu entries, %.1f MB in 18 archives (%llu compressed, %.1f MB "
                "holding %.1f MB), pack %zu files %.1f MB\n",
                out.c_str(), static_cast<unsigned long long>(totals.entries), Mb(totals.bytes),
                static_cast<unsigned long long>(totals.compressedEntries),
                Mb(totals.compressedBytes), Mb(totals.plainBytes), files.size(), Mb(packBytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_game: %s\n", e.what());
    return 1;
  }
  return 0;
}
