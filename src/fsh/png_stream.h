// A PNG file written a band of rows at a time: 8 bits a channel, RGB or RGBA,
// not interlaced. What it holds at once is the rows of one call and the row
// before them, whatever the image's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zorbin {

class PngStream {
 public:
  // Each piece of the file goes to `sink` as soon as it is made, the first
  // (signature and header) at construction. Raises std::length_error for a
  // row too long for the format's encoder.
  using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
  PngStream(uint32_t width, uint32_t height, int channels, Sink sink);

  // The next `rows` rows, top to bottom, no padding between them. Raises
  // std::logic_error past the image's height.
  void WriteRows(const uint8_t* pixels, uint32_t rows);
  // After the last row: the file's end. Raises std::logic_error when rows
  // are missing.
  void Finish();

 private:
  void Chunk(const char* type, const std::vector<uint8_t>& data);
  void Bits(uint32_t value, int count);
  void Code(uint32_t code, int length);
  void Literal(unsigned symbol);
  void Match(size_t length, size_t distance);
  void Deflate(const std::vector<uint8_t>& data);

  uint32_t width_, height_;
  int channels_;
  size_t stride_ = 0;
  Sink sink_;
  std::vector<uint8_t> previous_;  // the last row written, for the filters
  std::vector<uint8_t> bits_;      // compressed bytes not yet in a chunk
  uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  uint32_t adlerA_ = 1, adlerB_ = 0;
  uint32_t written_ = 0;
  bool finished_ = false;
};

}  // namespace zorbin
