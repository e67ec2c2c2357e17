// RefPack decoder and encoder on real-sized inputs: the compressed entries of a
// synthetic game (make_game) and a text corpus. Google Benchmark; scripts/bench
// runs it and holds the figures against lz4 and gzip on the same bytes.
//
//   codec_bench --game DATA_DIR --text FILE [--dump DIR] [--decode-mb N]
//               [--compress-mb N] [benchmark flags]
//
// Decode:   up to N MB (default 256) of output from the game's compressed
//           entries, each entry decoded on its own as the game would; and the
//           text corpus packed in 4 MiB pieces.
// Compress: up to N MB (default 32) of those entries' decoded bytes, entry by
//           entry, and the text corpus, with the encoder's default settings.
// --dump DIR writes the decoded game sample (game_decode.bin), the compress
// sample (game_compress.bin) so that other tools can be run on the same bytes.
// Throughput is reported as output bytes for decoding and input bytes for
// encoding; "ratio" is packed size over plain size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "big/refpack.h"
#include "big/refpack_compress.h"
#include "fat/file_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Corpus {
  std::vector<Bytes> packed;  // RefPack streams
  std::vector<Bytes> plain;   // what they decode to
  size_t plainBytes = 0;
  size_t packedBytes = 0;
  size_t largest = 0;

  void Add(Bytes p, Bytes u) {
    plainBytes += u.size();
    packedBytes += p.size();
    largest = std::max(largest, u.size());
    packed.push_back(std::move(p));
    plain.push_back(std::move(u));
  }
};

Corpus g_gameDecode, g_gameCompress, g_text;

Bytes Decode(std::span<const uint8_t> in) {
  Bytes out(zorbin::RefPackDeclaredSize(in.data(), in.size()));
  const auto r = zorbin::RefPackDecode(in, out.data(), out.size());
  if (r.boundViolation() || r.produced != out.size()) {
    std::fprintf(stderr, "codec_bench: an entry of the game does not decode\n");
    std::exit(1);
  }
  return out;
}

// The compressed entries of zdata_01 .. zdata_18, in table order, until `limit`
// bytes of output are collected.
void LoadGame(const std::string& dataDir, size_t decodeLimit, size_t compressLimit) {
  for (int nn = zorbin::kFirstZdata; nn <= zorbin::kLastZdata; ++nn) {
    auto archive = zorbin::BigArchive::Open(dataDir + "/" + zorbin::ZdataArchiveName(nn));
    for (int i = 0; i < archive->RecordCount(); ++i) {
      const zorbin::RecordData& data = archive->RecordAt(i)->data;
      uint8_t head[5];
      const size_t headLength = data.Read(0, head, sizeof head);
      if (headLength < 5 || !zorbin::IsRefPack(head, headLength)) continue;
      const bool wantDecode = g_gameDecode.plainBytes < decodeLimit;
      const bool wantCompress = g_gameCompress.plainBytes < compressLimit;
      if (!wantDecode && !wantCompress) return;
      Bytes packed = data.ReadAll(SIZE_MAX);
      Bytes plain = Decode(packed);
      if (wantCompress) g_gameCompress.Add(packed, plain);
      if (wantDecode) g_gameDecode.Add(std::move(packed), std::move(plain));
    }
  }
}

void LoadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (all.empty()) {
    std::fprintf(stderr, "codec_bench: %s is empty or missing\n", path.c_str());
    std::exit(1);
  }
  constexpr size_t kPiece = 4 << 20;
  for (size_t at = 0; at < all.size(); at += kPiece) {
    Bytes piece(all.begin() + static_cast<ptrdiff_t>(at),
                all.begin() + static_cast<ptrdiff_t>(std::min(all.size(), at + kPiece)));
    Bytes packed = zorbin::RefPackCompress(piece);
    g_text.Add(std::move(packed), std::move(piece));
  }
}

void Dump(const std::string& path, const Corpus& c) {
  std::ofstream out(path, std::ios::binary);
  for (const Bytes& b : c.plain)
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) {
    std::fprintf(stderr, "codec_bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void DecodeAll(benchmark::State& state, const Corpus& c) {
  Bytes out(c.largest + 64);
  for (auto _ : state) {
    for (const Bytes& p : c.packed) {
      const auto r = zorbin::RefPackDecode(p, out.data(), out.size());
      benchmark::DoNotOptimize(r.produced);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plainBytes));
  state.counters["plain_bytes"] = static_cast<double>(c.plainBytes);
  state.counters["entries"] = static_cast<double>(c.packed.size());
}

void CompressAll(benchmark::State& state, const Corpus& c) {
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (const Bytes& u : c.plain) packed += zorbin::RefPackCompress(u).size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plainBytes));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(c.plainBytes);
  state.counters["plain_bytes"] = static_cast<double>(c.plainBytes);
}

int Usage() {
  std::fprintf(stderr,
               "usage: codec_bench --game DATA_DIR --text FILE [--dump DIR] [--decode-mb N] "
               "[--compress-mb N] [benchmark flags]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string game, text, dump;
  double decodeMb = 256, compressMb = 32;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool ours = a == "--game" || a == "--text" || a == "--dump" || a == "--decode-mb" ||
                      a == "--compress-mb";
    if (!ours) {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--game") game = v;
    else if (a == "--text") text = v;
    else if (a == "--dump") dump = v;
    else if (a == "--decode-mb") decodeMb = std::atof(v);
    else compressMb = std::atof(v);
  }
  if (game.empty() || text.empty()) return Usage();
  try {
    LoadGame(game, static_cast<size_t>(decodeMb * 1e6), static_cast<size_t>(compressMb * 1e6));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "codec_bench: %s\n", e.what());
    return 1;
  }
  if (g_gameDecode.packed.empty()) {
    std::fprintf(stderr, "codec_bench: no compressed entries in %s\n", game.c_str());
    return 1;
  }
  LoadText(text);
  if (!dump.empty()) {
    Dump(dump + "/game_decode.bin", g_gameDecode);
    Dump(dump + "/game_compress.bin", g_gameCompress);
  }
  benchmark::RegisterBenchmark("decode/game", [](benchmark::State& s) { DecodeAll(s, g_gameDecode); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode/text", [](benchmark::State& s) { DecodeAll(s, g_text); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compress/game", [](benchmark::State& s) { CompressAll(s, g_gameCompress); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compress/text", [](benchmark::State& s) { CompressAll(s, g_text); })
      ->Unit(benchmark::kMillisecond);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
