// A PNG written a few rows at a time, for pictures too large to hold whole
// (the contact sheet of an archive). stb_image_write, which writes the
// previews, wants the whole image and keeps two copies of it while it works;
// this one keeps only the rows it is given and the row before them. Its
// compression is deflate with the fixed codes and a bounded search for
// repeats, like stb's own: a sheet is mostly flat ground, which that packs
// well.
#include "fsh/png_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zorbin {
namespace {

// Entry n is the CRC-32 remainder of the single byte n, lowest bit first, which lets Chunk take a
// whole byte per step. Built once, on first use.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// PNG's numbers and the zlib checksum have their high byte first, unlike the bits of the deflate
// stream.
void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Entry l is length symbol 257 + l: the shortest length it stands for, with the extra bits below
// choosing among those that follow. Entry 8 has base 11 and one extra bit, so it covers 11 and 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances work the same way; the last entry, 24577 with 13 extra bits, ends at 32768, the full
// window.
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kChainLimit = 24;

// a is the byte to the left, b above, c above left; the one nearest a + b - c wins. Ties go to a,
// then b, and a decoder must break them the same way. With 10, 20, 10 the target is 20, so b is
// taken.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

PngStream::PngStream(uint32_t width, uint32_t height, int channels, Sink sink)
    : width_(width), height_(height), channels_(channels), sink_(std::move(sink)) {
  // Multiplied in 64 bits, so that a huge width cannot wrap round and pass the limit.
  const uint64_t stride = uint64_t{width} * static_cast<uint64_t>(channels);
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) || stride > (1u << 30))
    throw std::length_error("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels cannot be written as PNG");
  stride_ = static_cast<size_t>(stride);
  // PNG filters the first row as if a row of zeros stood above it.
  previous_.assign(stride_, 0);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  sink_(kSignature, sizeof kSignature);
  std::vector<uint8_t> header;
  PutBig32(header, width);
  PutBig32(header, height);
  // Eight bits a channel, colour type 2 (RGB) or 6 (RGBA), then the standard compression and
  // filter methods and no interlacing.
  header.insert(header.end(), {8, static_cast<uint8_t>(channels == 3 ? 2 : 6), 0, 0, 0});
  Chunk("IHDR", header);
  bits_.insert(bits_.end(), {0x78, 0x01});  // deflate, 32 KiB window, no dictionary
}

void PngStream::Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 12);
  PutBig32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uint32_t crc = 0xFFFFFFFFu;
  // The CRC covers the type and the data but not the length, hence the start at 4.
  for (size_t i = 4; i < out.size(); ++i) crc = CrcTable()[(crc ^ out[i]) & 0xFF] ^ (crc >> 8);
  PutBig32(out, crc ^ 0xFFFFFFFFu);
  sink_(out.data(), out.size());
}

void PngStream::Bits(uint32_t value, int count) {
  // At most 7 bits are left over from earlier calls and at most 13 are added, so 32 bits suffice.
  // `value` must have no bits set above `count`, or they would spoil what follows.
  bitBuffer_ |= value << bitCount_;
  bitCount_ += count;
  while (bitCount_ >= 8) {
    bits_.push_back(static_cast<uint8_t>(bitBuffer_));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
}

// A Huffman code goes out from its first bit: reversed into the stream's order.
void PngStream::Code(uint32_t code, int length) {
  // The three-bit code 110 becomes 011. Extra bits skip this step and go to Bits directly, since
  // deflate sends them lowest bit first.
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
  Bits(reversed, length);
}

void PngStream::Literal(unsigned symbol) {
  // Deflate's fixed code has four ranges of symbols; 65 goes out as 0x71 in 8 bits. Symbols from
  // 256 up are the end of block and the match lengths.
  if (symbol < 144) Code(0x30 + symbol, 8);
  else if (symbol < 256) Code(0x190 + symbol - 144, 9);
  else if (symbol < 280) Code(symbol - 256, 7);
  else Code(0xC0 + symbol - 280, 8);
}

void PngStream::Match(size_t length, size_t distance) {
  // Both searches run down from the largest base, so `length` must be at least 3 and `distance` at
  // least 1. Length 12 gives symbol 265 with extra bit 1; distance 100 gives code 13 (base 97)
  // with extra value 3.
  int l = 28;
  while (kLengthBase[l] > length) --l;
  Literal(257 + static_cast<unsigned>(l));
  Bits(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  Code(static_cast<uint32_t>(d), 5);
  Bits(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// One block of the fixed codes, not the last, for `data`: repeats are looked
// for within it only, so nothing of earlier rows need be kept.
void PngStream::Deflate(const std::vector<uint8_t>& data) {
  Bits(0, 1);  // not the last block
  Bits(1, 2);  // fixed codes
  // `head` holds the latest position for each hash and `chain` the one before it with the same
  // hash, in a slot reused every kWindow positions; -1 means none.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> chain(kWindow, -1);
  auto hash = [&](size_t i) {
    // Reads three bytes, so callers first check that i + kMinMatch <= n. Collisions do no harm, as
    // the bytes themselves are compared later.
    const uint32_t v = data[i] | (uint32_t{data[i + 1]} << 8) | (uint32_t{data[i + 2]} << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    size_t bestLength = 0, bestDistance = 0;
    if (i + kMinMatch <= n) {
      const uint32_t h = hash(i);
      int32_t candidate = head[h];
      for (int tries = 0; candidate >= 0 && tries < kChainLimit; ++tries) {
        const size_t c = static_cast<size_t>(candidate);
        if (i - c > kWindow - 1) break;
        // Keeps the comparison inside the data. A match may run past i into its own output:
        // distance 1 repeats one byte many times.
        const size_t limit = std::min(kMaxMatch, n - i);
        size_t length = 0;
        while (length < limit && data[c + length] == data[i + length]) ++length;
        // Candidates come newest first, so among equal lengths the nearest is kept, which never
        // needs more distance bits.
        if (length > bestLength) {
          bestLength = length;
          bestDistance = i - c;
          if (length == limit) break;
        }
        const int32_t next = chain[c % kWindow];
        // Links must lead strictly backwards, so that the walk cannot circle.
        if (next >= candidate) break;
        candidate = next;
      }
    }
    const size_t advance = bestLength >= kMinMatch ? bestLength : 1;
    if (bestLength >= kMinMatch) Match(bestLength, bestDistance);
    else Literal(data[i]);
    // Positions inside a match are entered as well, so later repeats can start there. The last two
    // bytes have no full triple to hash and are only stepped over.
    for (size_t k = 0; k < advance; ++k, ++i) {
      if (i + kMinMatch > n) continue;
      const uint32_t h = hash(i);
      chain[i % kWindow] = head[h];
      head[h] = static_cast<int32_t>(i);
    }
  }
  Literal(256);  // end of the block
}

void PngStream::WriteRows(const uint8_t* pixels, uint32_t rows) {
  // written_ never exceeds height_, so the subtraction cannot wrap.
  if (finished_ || rows > height_ - written_) throw std::logic_error("PNG rows past the image's height");
  std::vector<uint8_t> filtered;
  filtered.reserve((stride_ + 1) * rows);
  std::vector<uint8_t> trial(stride_), best(stride_);
  const size_t bpp = static_cast<size_t>(channels_);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = pixels + size_t{r} * stride_;
    // The filter whose bytes lie nearest zero, as encoders commonly choose.
    uint64_t bestCost = UINT64_MAX;
    uint8_t bestType = 0;
    for (uint8_t type = 0; type < 5; ++type) {
      uint64_t cost = 0;
      for (size_t x = 0; x < stride_; ++x) {
        // Neighbours are the same channel one pixel away, and those left of the row count as 0.
        // They are raw bytes, not filtered ones, because a decoder predicts from restored pixels.
        const int a = x >= bpp ? row[x - bpp] : 0, b = previous_[x], c = x >= bpp ? previous_[x - bpp] : 0;
        const uint8_t predicted = type == 0   ? 0
                                  : type == 1 ? static_cast<uint8_t>(a)
                                  : type == 2 ? static_cast<uint8_t>(b)
                                  : type == 3 ? static_cast<uint8_t>((a + b) / 2)
                                              : Paeth(a, b, c);
        trial[x] = static_cast<uint8_t>(row[x] - predicted);
        // Taken as signed, a difference of 255 is -1 and costs 1.
        cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(trial[x])));
      }
      if (cost < bestCost) {
        bestCost = cost;
        bestType = type;
        // Swapping saves a copy; `trial` is wholly overwritten by the next filter.
        best.swap(trial);
      }
    }
    filtered.push_back(bestType);
    filtered.insert(filtered.end(), best.begin(), best.end());
    previous_.assign(row, row + stride_);
  }
  for (uint8_t byte : filtered) {
    // The checksum is of the filtered bytes before compression and runs on across calls.
    adlerA_ = (adlerA_ + byte) % 65521;
    adlerB_ = (adlerB_ + adlerA_) % 65521;
  }
  Deflate(filtered);
  written_ += rows;
  // Up to 7 bits may stay in bitBuffer_; the next block carries on from them, so bands need not
  // end on a byte.
  if (!bits_.empty()) {
    Chunk("IDAT", bits_);
    bits_.clear();
  }
}

void PngStream::Finish() {
  if (finished_) return;
  if (written_ != height_) throw std::logic_error("PNG ended before its last row");
  // WriteRows marks each of its blocks as not the last, so an empty one has to close the stream.
  Bits(1, 1);  // the last block: empty
  Bits(1, 2);
  Literal(256);
  // The checksum must begin on a whole byte, so the last one is filled with zero bits.
  if (bitCount_ > 0) Bits(0, 8 - bitCount_);
  PutBig32(bits_, (adlerB_ << 16) | adlerA_);
  Chunk("IDAT", bits_);
  bits_.clear();
  Chunk("IEND", {});
  finished_ = true;
}

}  // namespace zorbin
