#include "big/refpack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "big/byte_order.h"

namespace zorbin {

bool IsRefPack(const uint8_t* p, size_t n) {
  return n >= 2 && (p[0] & 0xFE) == 0x10 && p[1] == 0xFB;
}

uint32_t RefPackDeclaredSize(const uint8_t* p, size_t n) {
  return n >= 5 ? LoadBE24(p + 2) : 0;
}

size_t RefPackHeaderSize(const uint8_t* p, size_t n) {
  return (n >= 1 && (p[0] & 1) != 0) ? 8 : 5;
}

namespace {

// Copies `len` bytes from `dist` bytes back, with the result of a forward
// byte-by-byte copy: when dist < len the bytes just written are copied again,
// repeating the last `dist` bytes. `room` is how many bytes may be written at
// dst (at least len); the extra room lets short copies go in fixed-size chunks.
//
// A chunked copy with chunk size <= dist reads only bytes that are already
// final, so it gives the byte-wise result; chunks are 16 or 8 bytes wide when
// the distance and the room allow, otherwise the pattern is doubled in place.
inline void CopyMatch(uint8_t* dst, size_t dist, size_t len, size_t room) {
  const uint8_t* src = dst - dist;
  if (dist >= 16 && room >= len + 16) {
    for (size_t i = 0; i < len; i += 16) std::memcpy(dst + i, src + i, 16);
  } else if (dist >= 8 && room >= len + 8) {
    for (size_t i = 0; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (dist >= len) {
    std::memcpy(dst, src, len);
  } else if (dist == 1) {
    std::memset(dst, *src, len);
  } else {
    // [src, dst + done) repeats with period dist, so a copy of up to
    // (dist + done) bytes from src does not overlap its destination and the
    // repeated stretch doubles with every step.
    size_t done = 0;
    size_t span = dist;
    while (done < len) {
      const size_t n = span < len - done ? span : len - done;
      std::memcpy(dst + done, dst + done - span, n);
      done += n;
      span *= 2;
    }
  }
}

template <size_t N>
inline void Copy(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, N);
}

// For a match closer than 8 bytes: the smallest multiple of its distance that
// is at least 8. Once that many bytes of the pattern are in place, copying
// from that far back in 8-byte chunks repeats the same pattern.
constexpr uint8_t kPatternStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The match copy of the fast path. The caller guarantees len + 32 bytes of room
// at dst and dist <= dst - out, so every chunk below stays inside the output and
// reads only bytes already final (a chunk is never wider than the distance it
// copies from).
inline void CopyMatchWide(uint8_t* dst, size_t dist, size_t len) {
  const uint8_t* src = dst - dist;
  if (dist >= 16) {
    // Most matches of text are short and far back: two unconditional 16-byte
    // copies cover them without a data-dependent loop.
    Copy<16>(dst, src);
    Copy<16>(dst + 16, src + 16);
    for (size_t i = 32; i < len; i += 16) Copy<16>(dst + i, src + i);
  } else if (dist >= 8) {
    Copy<8>(dst, src);
    Copy<8>(dst + 8, src + 8);
    for (size_t i = 16; i < len; i += 8) Copy<8>(dst + i, src + i);
  } else {
    // Lay down the first 8 bytes one by one (each may depend on the one just
    // written), then continue from the stride back, which holds the same
    // pattern and is far enough for 8-byte chunks.
    for (size_t i = 0; i < 8; ++i) dst[i] = src[i];
    const size_t stride = kPatternStride[dist];
    for (size_t i = 8; i < len; i += 8) Copy<8>(dst + i, dst + i - stride);
  }
}

}  // namespace

// Stream layout. A header, then commands up to a stop command.
//
//   header: byte 0 flags (bit 0 set: 8-byte header, else 5-byte), byte 1 0xFB,
//           bytes 2..4 the uncompressed size, 24-bit big-endian; with the
//           8-byte header bytes 5..7 follow and are ignored.
//
// Each command copies L literal bytes, which follow its command bytes, and then
// M bytes from D bytes back in the output (D counted from the position after
// the literals; D < M repeats a pattern). b0 is the first command byte, b1..b3
// the ones after it.
//
//   b0 0x00..0x7F  2 bytes  L = b0 & 3                     (0..3)
//                           M = ((b0 >> 2) & 7) + 3         (3..10)
//                           D = ((b0 & 0x60) << 3) + b1 + 1 (1..1024)
//   b0 0x80..0xBF  3 bytes  L = b1 >> 6                     (0..3)
//                           M = (b0 & 0x3F) + 4             (4..67)
//                           D = ((b1 & 0x3F) << 8) + b2 + 1 (1..16384)
//   b0 0xC0..0xDF  4 bytes  L = b0 & 3                      (0..3)
//                           M = (((b0 >> 2) & 3) << 8) + b3 + 5   (5..1028)
//                           D = ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1
//                                                           (1..131072)
//   b0 0xE0..0xFB  1 byte   L = ((b0 & 0x1F) << 2) + 4     (4..112), no copy
//   b0 0xFC..0xFF  1 byte   stop: L = b0 & 3 (0..3), no copy. The literals are
//                           taken only while the output is not yet full.
//
// A command is checked whole before any of it is applied: its command bytes and
// literals must lie inside the input, its literals and copy inside the output,
// and its copy source at or after the start of the output. The first command
// that fails stops decoding, so the caller sees the shortfall in `produced`.
RefPackDecodeResult RefPackDecode(std::span<const uint8_t> in, uint8_t* out, size_t outCap) {
  RefPackDecodeResult result;
  const uint8_t* const begin = in.data();
  const size_t header = RefPackHeaderSize(begin, in.size());
  if (in.size() <= header) {
    result.consumed = in.size();
    return result;
  }

  const uint8_t* ip = begin + header;
  const uint8_t* const iend = begin + in.size();
  uint8_t* op = out;
  uint8_t* const oend = out + outCap;
  RefPackEnd end = RefPackEnd::kInputEnd;

  // Fast path, away from both ends of the buffers: every command byte and short
  // literal run is read as a fixed 4-byte word and every copy goes in fixed wide
  // chunks, which the slack makes safe. A command the fast path cannot prove
  // safe here (a bound violation, too little room left, a stop) is left
  // untouched for the careful loop below, which then decodes it and the rest.
  constexpr size_t kInSlack = 16;    // 4 command bytes + a 4-byte literal word
  constexpr size_t kOutSlack = 32;   // how far a match copy may write past its end
  constexpr size_t kRunSlack = 128;  // a 112-byte literal run in 16-byte chunks
  while (static_cast<size_t>(iend - ip) >= kInSlack) {
    const uint32_t b0 = ip[0];
    const size_t outLeft = static_cast<size_t>(oend - op);
    if (b0 >= 0xE0) {
      if (b0 >= 0xFC) break;
      const size_t lit = ((b0 & 0x1F) << 2) + 4;
      if (static_cast<size_t>(iend - ip) < kRunSlack || outLeft < kRunSlack) break;
      for (size_t i = 0; i < lit; i += 16) Copy<16>(op + i, ip + 1 + i);
      op += lit;
      ip += 1 + lit;
      continue;
    }
    const uint32_t b1 = ip[1];
    const uint32_t b2 = ip[2];
    size_t lit, len, dist, size;
    if (b0 < 0xC0) {
      // The 2- and 3-byte forms alternate in text with no pattern a branch
      // predictor could follow, so both are decoded and the fields picked by
      // mask.
      const size_t two = size_t{0} - size_t{b0 < 0x80};  // all ones or zero
      lit = (b0 & 3 & two) | ((b1 >> 6) & ~two);
      len = ((((b0 >> 2) & 7) + 3) & two) | (((b0 & 0x3F) + 4) & ~two);
      dist = ((((b0 & 0x60) << 3) + b1 + 1) & two) | ((((b1 & 0x3F) << 8) + b2 + 1) & ~two);
      size = 3 - (two & 1);
    } else {
      lit = b0 & 3;
      len = (((b0 >> 2) & 3) << 8) + ip[3] + 5;
      dist = ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1;
      size = 4;
    }
    if (lit + len + kOutSlack > outLeft || dist > static_cast<size_t>(op - out) + lit) break;
    Copy<4>(op, ip + size);  // the bytes past `lit` are overwritten by the match
    op += lit;
    ip += size + lit;
    CopyMatchWide(op, dist, len);
    op += len;
  }

  while (ip < iend) {
    const uint8_t* const command = ip;
    const size_t avail = static_cast<size_t>(iend - ip);
    const uint32_t b0 = ip[0];
    size_t lit;
    size_t len = 0;
    size_t dist = 0;

    if (b0 < 0x80) {
      if (avail < 2) { end = RefPackEnd::kBoundViolation; break; }
      lit = b0 & 3;
      len = ((b0 >> 2) & 7) + 3;
      dist = ((b0 & 0x60) << 3) + ip[1] + 1;
      ip += 2;
    } else if (b0 < 0xC0) {
      if (avail < 3) { end = RefPackEnd::kBoundViolation; break; }
      const uint32_t b1 = ip[1];
      lit = b1 >> 6;
      len = (b0 & 0x3F) + 4;
      dist = ((b1 & 0x3F) << 8) + ip[2] + 1;
      ip += 3;
    } else if (b0 < 0xE0) {
      if (avail < 4) { end = RefPackEnd::kBoundViolation; break; }
      lit = b0 & 3;
      len = (((b0 >> 2) & 3) << 8) + ip[3] + 5;
      dist = ((b0 & 0x10) << 12) + (uint32_t{ip[1]} << 8) + ip[2] + 1;
      ip += 4;
    } else if (b0 < 0xFC) {
      lit = ((b0 & 0x1F) << 2) + 4;
      ip += 1;
    } else {
      // Stop. Once the output is full its literals are not wanted (and the
      // stream need not carry them).
      lit = b0 & 3;
      ip += 1;
      if (op < oend && lit != 0) {
        if (lit > static_cast<size_t>(iend - ip) || lit > static_cast<size_t>(oend - op)) {
          ip = command;
          end = RefPackEnd::kBoundViolation;
          break;
        }
        std::memcpy(op, ip, lit);
        op += lit;
        ip += lit;
      }
      end = RefPackEnd::kStopCommand;
      break;
    }

    const size_t inLeft = static_cast<size_t>(iend - ip);
    const size_t outLeft = static_cast<size_t>(oend - op);
    const size_t written = static_cast<size_t>(op - out);
    if (lit > inLeft || lit + len > outLeft || (len != 0 && dist > written + lit)) {
      ip = command;
      end = RefPackEnd::kBoundViolation;
      break;
    }

    if (lit <= 4 && inLeft >= 4 && outLeft >= 4) {
      std::memcpy(op, ip, 4);  // the bytes past `lit` are overwritten later
    } else {
      std::memcpy(op, ip, lit);
    }
    op += lit;
    ip += lit;
    if (len != 0) {
      CopyMatch(op, dist, len, outLeft - lit);
      op += len;
    }
  }

  result.produced = static_cast<size_t>(op - out);
  result.consumed = static_cast<size_t>(ip - begin);
  result.end = end;
  return result;
}

std::vector<uint8_t> RefPackDecompress(const uint8_t* src, int32_t& len) {
  const size_t available = len > 0 ? static_cast<size_t>(len) : 0;
  const uint32_t declared = RefPackDeclaredSize(src, available);

  std::vector<uint8_t> out;
  try {
    out.resize(declared);
  } catch (const std::bad_alloc&) {
    std::fputs("Insufficient memory.\n", stdout);
    std::fflush(stdout);
    std::abort();
  }

  const RefPackDecodeResult result = RefPackDecode({src, available}, out.data(), out.size());
  if (result.produced != declared) {
    // Chunked copies may have left scratch bytes past the end of what was
    // decoded; keep the unwritten tail deterministic.
    std::memset(out.data() + result.produced, 0, declared - result.produced);
    std::printf("Warning: bad length ? %d instead of %d\n", static_cast<int>(result.produced),
                static_cast<int>(declared));
    std::fflush(stdout);
  }
  len = static_cast<int32_t>(declared);
  return out;
}

}  // namespace zorbin
