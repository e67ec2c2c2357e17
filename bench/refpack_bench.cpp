// Speed and ratio of the RefPack encoder and decoder.
//
//   refpack_bench [--benchmark_filter=...]
//   ZORBIN_BENCH_DUMP=<dir> refpack_bench   also writes the inputs and their
//                                           packed forms there, e.g. to hold
//                                           the decoder against `lz4 -b`.
//
// Inputs: the lorem-ipsum test text, and synthetic game-like data (textures,
// text, tables, already-compressed noise, padding) built from a fixed seed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "big/refpack.h"
#include "big/refpack_compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Lorem() {
  std::ifstream file(std::string(ZORBIN_SOURCE_DIR) + "/src/big/testdata/loremipsum.txt",
                     std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whole words go in until the target is reached or passed, then the resize cuts the last one, so
// exactly n bytes are added. Each word takes two draws, and a change in their number or order
// alters all later data made from the same seed.
void AppendText(Bytes& out, std::mt19937& rng, size_t n) {
  static const char* const kWords[] = {
      "kit",    "home",   "away",    "third",  "shirt",  "shorts", "socks",  "team",
      "league", "number", "crest",   "collar", "sleeve", "sponsor", "name",  "colour",
      "=",      "0",      "1",       "255",    "true",   "false",  "[team]", "texture"};
  const size_t end = out.size() + n;
  while (out.size() < end) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 7 == 0 ? '\n' : ' ');
  }
  out.resize(end);
}

// A 32-bit RGBA picture: smooth gradients with a little noise, like kit art.
void AppendTexture(Bytes& out, std::mt19937& rng, size_t n) {
  const size_t width = 256;
  // The generator's result type may be wider than 32 bits on some platforms; narrowing it keeps
  // the shifts and sums below the same everywhere.
  const auto next = [&rng] { return static_cast<uint32_t>(rng()); };
  const uint32_t a = next() % 5, b = next() % 3, base = next();
  const size_t end = out.size() + n;
  for (size_t i = 0; out.size() < end; ++i) {
    const size_t x = i % width, y = i / width;
    // The second draw happens only for the roughly one pixel in eight that gets noise of 0 to 3.
    const uint32_t noise = (next() % 8 == 0) ? next() % 4 : 0;
    // With a = 4, b = 2, x = 10, y = 3 and no noise, v is 46, so the three colour bytes rise by
    // 46, 23 and 15 from the base. Each wraps modulo 256: 240 + 46 is stored as 30.
    const uint32_t v = static_cast<uint32_t>(x * a + y * b) + noise;
    out.push_back(static_cast<uint8_t>(base + v));
    out.push_back(static_cast<uint8_t>((base >> 8) + v / 2));
    out.push_back(static_cast<uint8_t>((base >> 16) + v / 3));
    out.push_back(0xFF);
  }
  // Pixels are four bytes, so an n that is not a multiple of four overshoots by up to three bytes,
  // trimmed here.
  out.resize(end);
}

// Arrays of small records: counters, flags and repeated fields.
void AppendTable(Bytes& out, std::mt19937& rng, size_t n) {
  const size_t end = out.size() + n;
  // Ids restart at 0 on each call, so separate tables share much of their content.
  for (uint32_t id = 0; out.size() < end; ++id) {
    uint8_t rec[16] = {};
    std::memcpy(rec, &id, 4);
    rec[4] = static_cast<uint8_t>(rng() % 4);
    // Cycles every 11 records: id 25 gives 3.
    rec[8] = static_cast<uint8_t>(id % 11);
    rec[12] = 0x3F;
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  out.resize(end);
}

// Parts of 512 to 66047 bytes are joined until n is reached. Size is drawn before kind, and of ten
// equally likely kinds three are texture, two each text, table and noise, and one zeros.
Bytes Synthetic(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 65536);
  while (out.size() < n) {
    const size_t part = 512 + rng() % 65536;
    switch (rng() % 10) {
      case 0: case 1: case 2: AppendTexture(out, rng, part); break;
      case 3: case 4: AppendText(out, rng, part); break;
      case 5: case 6: AppendTable(out, rng, part); break;
      case 7: case 8:  // already compressed
        for (size_t i = 0; i < part; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      default: out.insert(out.end(), part, 0); break;  // padding
    }
  }
  out.resize(n);
  return out;
}

// Builds each input on first use and keeps it. The returned reference stays valid as others are
// added, because std::map does not move its elements.
const Bytes& Input(int which) {
  static std::map<int, Bytes> cache;
  auto it = cache.find(which);
  if (it == cache.end()) {
    Bytes data;
    switch (which) {
      case 0: data = Lorem(); break;
      case 1: data = Synthetic(8 << 20, 2005); break;
      default: {
        std::mt19937 rng(7);
        AppendText(data, rng, 4 << 20);
      }
    }
    it = cache.emplace(which, std::move(data)).first;
  }
  return it->second;
}

// Must stay in step with the cases in Input; the names also become the dumped file names.
const char* InputName(int which) {
  return which == 0 ? "lorem" : which == 1 ? "synthetic_8MiB" : "text_4MiB";
}

// The first argument picks the input, the second the chain depth. Allocating and freeing the
// output is part of the measured time.
void BM_Compress(benchmark::State& state) {
  const Bytes& in = Input(static_cast<int>(state.range(0)));
  zorbin::RefPackCompressOptions options;
  options.chainDepth = static_cast<int>(state.range(1));
  size_t packed = 0;
  for (auto _ : state) {
    Bytes out = zorbin::RefPackCompress(in, options);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, as the decoding benchmarks do, so the speeds compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // Packed over raw, so lower is better: 8 MiB packed to 2 MiB gives 0.25.
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
  state.SetLabel(InputName(static_cast<int>(state.range(0))));
}

// Packing and the output allocation happen before the loop, leaving only decoding in the measured
// time.
void BM_Decode(benchmark::State& state) {
  const Bytes& in = Input(static_cast<int>(state.range(0)));
  const Bytes packed = zorbin::RefPackCompress(in);
  Bytes out(in.size());
  for (auto _ : state) {
    const auto r = zorbin::RefPackDecode(packed, out.data(), out.size());
    benchmark::DoNotOptimize(r.produced);
    // Makes the compiler treat the decoded bytes as used, so the writes are not dropped.
    benchmark::ClobberMemory();
  }
  // Compared after the loop to keep it out of the timing; the buffer then holds the last
  // iteration's result.
  if (out != in) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(InputName(static_cast<int>(state.range(0))));
}

// The classic entry point, allocation and zero fill included.
void BM_Decompress(benchmark::State& state) {
  const Bytes& in = Input(static_cast<int>(state.range(0)));
  const Bytes packed = zorbin::RefPackCompress(in);
  for (auto _ : state) {
    // Set inside the loop so each call starts from the full packed length.
    int32_t len = static_cast<int32_t>(packed.size());
    Bytes out = zorbin::RefPackDecompress(packed.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(InputName(static_cast<int>(state.range(0))));
}

// The two products add up: three inputs at depth 8, then two inputs at four depths, 11 runs in
// all.
BENCHMARK(BM_Compress)
    ->ArgsProduct({{0, 1, 2}, {8}})
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decompress)->Arg(1)->Unit(benchmark::kMicrosecond);

// The folder must already exist, since ofstream creates files but not directories.
void DumpInputs(const char* dir) {
  for (int which = 0; which < 3; ++which) {
    const Bytes& in = Input(which);
    const Bytes packed = zorbin::RefPackCompress(in);
    const std::string base = std::string(dir) + "/" + InputName(which);
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(base + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    std::ofstream(base + ".refpack", std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the flags are parsed, so a filter does not limit what is dumped. The inputs stay
  // cached for the benchmarks that follow.
  if (const char* dir = std::getenv("ZORBIN_BENCH_DUMP")) DumpInputs(dir);
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over ends the run with status
  // 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
