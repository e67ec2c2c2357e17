#include "big/refpack_compress.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "big/refpack.h"

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"kit",   "home",  "away", "shirt", "shorts", "socks",
                                       "team",  "league", "the", "of",    "and",    "number",
                                       "crest", "sponsor", "collar", "sleeve"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % std::size(kWords)];
    s += (rng() % 9 == 0) ? ".\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Text, noise, runs and structured records in turn, like a game's data.
Bytes Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const size_t part = 1 + rng() % 20000;
    Bytes chunk;
    switch (rng() % 4) {
      case 0: chunk = Text(part, static_cast<uint32_t>(rng())); break;
      case 1: chunk = Noise(part / 4 + 1, static_cast<uint32_t>(rng())); break;
      case 2: chunk.assign(part, static_cast<uint8_t>(rng())); break;
      default:
        for (size_t i = 0; i < part; ++i) chunk.push_back(static_cast<uint8_t>((i % 16) * (rng() % 3)));
    }
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  out.resize(n);
  return out;
}

// `block` noise bytes followed by `repeat` more that continue them with period
// `block`, so the only match there is lies exactly `block` bytes back.
Bytes RepeatAt(size_t block, size_t repeat) {
  Bytes out = Noise(block, static_cast<uint32_t>(block * 7 + repeat));
  for (size_t i = 0; i < repeat; ++i) {
    const uint8_t b = out[i];  // past `block` this repeats the repeat itself
    out.push_back(b);
  }
  return out;
}

void ExpectRoundTrip(const Bytes& input, const RefPackCompressOptions& options = {}) {
  const Bytes packed = RefPackCompress(input, options);
  ASSERT_GE(packed.size(), 6u);
  EXPECT_TRUE(IsRefPack(packed.data(), packed.size()));
  EXPECT_EQ(packed[0], 0x10);
  EXPECT_EQ(RefPackDeclaredSize(packed.data(), packed.size()), input.size());

  Bytes out(input.size());
  const RefPackDecodeResult r = RefPackDecode(packed, out.data(), out.size());
  EXPECT_EQ(r.end, RefPackEnd::kStopCommand);
  EXPECT_EQ(r.consumed, packed.size());
  ASSERT_EQ(r.produced, input.size());
  EXPECT_TRUE(out == input);
}

TEST(RefPackCompressTest, RoundTripsVariedData) {
  const struct {
    const char* what;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"1 byte", {0x41}},
      {"2 bytes", {0x41, 0x41}},
      {"3 bytes", {0x41, 0x41, 0x41}},
      {"4 bytes", {0x41, 0x41, 0x41, 0x41}},
      {"5 bytes", {1, 2, 3, 4, 5}},
      {"1000 bytes of text", Text(1000, 1)},
      {"100 KiB of noise", Noise(100000, 2)},
      {"a 300000-byte run", Bytes(300000, 0)},
      {"short period", [] {
         Bytes b;
         for (int i = 0; i < 50000; ++i) b.push_back(static_cast<uint8_t>("abcabd"[i % 6]));
         return b;
       }()},
      {"3 MiB mixed", Mixed(3 << 20, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRoundTrip(c.input);
  }
}

TEST(RefPackCompressTest, ShortInputsAreLiteralsAndAStop) {
  // Under 4 bytes everything rides in the stop command.
  EXPECT_EQ(RefPackCompress(Bytes{}), (Bytes{0x10, 0xFB, 0, 0, 0, 0xFC}));
  EXPECT_EQ(RefPackCompress(Bytes{'a', 'b', 'c'}), (Bytes{0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'}));
  EXPECT_EQ(RefPackCompress(Bytes{'a', 'b', 'c', 'd', 'e'}),
            (Bytes{0x10, 0xFB, 0, 0, 5, 0xE0, 'a', 'b', 'c', 'd', 0xFD, 'e'}));
}

// Repeats at the edges of each form's reach, with lengths at the edges of the
// forms' copy lengths. Up to 131072 back the repeat must be found and cost next
// to nothing; one byte further it is out of reach and stays literal.
TEST(RefPackCompressTest, FindsRepeatsAtTheReachLimits) {
  const size_t blocks[] = {1024, 1025, 16384, 16385, 131072, 131073};
  const size_t lengths[] = {3, 4, 5, 10, 11, 67, 68, 1028, 1029, 1033, 5000};
  for (const size_t block : blocks) {
    for (const size_t repeat : lengths) {
      SCOPED_TRACE(testing::Message() << "block=" << block << " repeat=" << repeat);
      const Bytes input = RepeatAt(block, repeat);
      ExpectRoundTrip(input);
      const size_t packed = RefPackCompress(input).size();
      if (block <= 131072 && repeat >= 1028) {
        // The noise as literals, then a few commands for the repeat.
        EXPECT_LT(packed, block + block / 112 + 16 + 4 * (repeat / 1028 + 1));
      } else if (block > 131072) {
        // Noise costs a little more than itself; a found repeat would not.
        EXPECT_GT(packed, input.size());
      }
    }
  }
}

TEST(RefPackCompressTest, EveryOptionSettingRoundTrips) {
  const Bytes input = Mixed(400000, 9);
  const RefPackCompressOptions settings[] = {
      {1, 3, false}, {1, 1028, true}, {4, 32, true}, {64, 258, true}, {256, 1028, false},
  };
  for (const auto& o : settings) {
    SCOPED_TRACE(testing::Message() << o.chainDepth << "/" << o.niceLength << "/" << o.lazy);
    ExpectRoundTrip(input, o);
  }
}

TEST(RefPackCompressTest, CompressesRedundantData) {
  const Bytes text = Text(200000, 5);
  EXPECT_LT(RefPackCompress(text).size(), text.size() / 3);
  EXPECT_LT(RefPackCompress(Bytes(1 << 20, 7)).size(), 5000u);
}

TEST(RefPackCompressTest, SizeFieldLimit) {
  const Bytes largest((size_t{1} << 24) - 1, 0x55);
  ExpectRoundTrip(largest);
  const Bytes tooLarge(size_t{1} << 24, 0x55);
  EXPECT_THROW(RefPackCompress(tooLarge), std::length_error);
  try {
    RefPackCompress(tooLarge);
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("16777216"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zorbin
