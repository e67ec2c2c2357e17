// RefPack, EA's byte-oriented LZ77 scheme, as found in the game's archive
// entries. The stream layout is described above the decoder in refpack.cpp.
//
// Every function here is bounded by the buffers it is given: a stream that is
// cut short or that asks for bytes it cannot have stops decoding at the
// offending command instead of reading or writing out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorbin {

// True when p starts with a RefPack signature: 10 FB (5-byte header) or
// 11 FB (8-byte header). Needs n >= 2, false otherwise.
bool IsRefPack(const uint8_t* p, size_t n);

// The uncompressed size the header declares (bytes 2..4, big-endian). Needs
// n >= 5; a shorter buffer cannot hold the field and gives 0.
uint32_t RefPackDeclaredSize(const uint8_t* p, size_t n);

// Where the commands start: 8 when bit 0 of the first byte is set, else 5.
// An empty buffer gives 5.
size_t RefPackHeaderSize(const uint8_t* p, size_t n);

// Why decoding ended.
enum class RefPackEnd {
  kStopCommand,     // a stop command (FC..FF) was decoded
  kInputEnd,        // the input ran out between commands
  kBoundViolation,  // a command would read past the input, write past the
                    // output or copy from before its start; it was not applied
};

struct RefPackDecodeResult {
  size_t produced = 0;  // output bytes written, from out[0]
  size_t consumed = 0;  // input bytes used, header included; on a violation,
                        // the offset of the command that was refused
  RefPackEnd end = RefPackEnd::kInputEnd;

  bool boundViolation() const { return end == RefPackEnd::kBoundViolation; }
};

// Decodes the whole stream `in` (header included) into out[0, outCap). Writes
// nothing beyond outCap and reads nothing outside `in`. Bytes of `out` beyond
// `produced` may have been overwritten with scratch data (the decoder copies in
// wide chunks when there is room). A stream no longer than its header decodes
// to nothing.
RefPackDecodeResult RefPackDecode(std::span<const uint8_t> in, uint8_t* out, size_t outCap);

// The classic entry point. On entry `len` is the number of bytes available at
// `src` (negative counts as 0); on return it is the declared size, always.
// The buffer returned has exactly the declared size; bytes no command wrote
// are zero. When the bytes produced differ from the declared size, prints
// "Warning: bad length ? <produced> instead of <declared>" to standard output.
// When the buffer cannot be allocated, prints "Insufficient memory." and
// aborts. A stream shorter than 5 bytes declares 0 bytes.
std::vector<uint8_t> RefPackDecompress(const uint8_t* src, int32_t& len);

}  // namespace zorbin
