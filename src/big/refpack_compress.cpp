#include "big/refpack_compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorbin {

namespace {

constexpr size_t kWindow = 131072;   // farthest distance of the 4-byte copy form
constexpr size_t kMaxCopy = 1028;    // longest copy of one command
constexpr size_t kShortReach = 1024; // 2-byte form: 3..10 bytes
constexpr size_t kMidReach = 16384;  // 3-byte form: 4..67 bytes
constexpr size_t kMaxLiteralRun = 112;

// Encoder tuning: copies at least kLazyLimit long are not second-guessed, ones
// at least kGoodLength long only with a shallow search; after 2^kSkipShift
// positions without a copy the search starts skipping positions, at most
// kMaxSkip at a time.
constexpr size_t kLazyLimit = 32;
constexpr size_t kGoodLength = 8;
constexpr size_t kSkipShift = 5;
constexpr size_t kMaxSkip = 32;

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Length of the common prefix of a and b, at most `limit`.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t len = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      const uint64_t diff = Load64(a + len) ^ Load64(b + len);
      if (diff != 0) return len + static_cast<size_t>(std::countr_zero(diff) >> 3);
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// Output bytes spent on a copy of `len` bytes from `dist` back; 0 when no
// command form can express it. Copies longer than one command are split.
inline size_t CopyCost(size_t len, size_t dist) {
  if (len >= 3 && len <= 10 && dist <= kShortReach) return 2;
  if (len >= 4 && len <= 67 && dist <= kMidReach) return 3;
  if (len >= 5) return 4 * ((len + kMaxCopy - 1) / kMaxCopy);
  return 0;
}

struct Match {
  size_t len = 0;
  size_t dist = 0;
  ptrdiff_t gain = 0;  // input bytes covered minus output bytes spent
};

class Encoder {
 public:
  Encoder(std::span<const uint8_t> in, const RefPackCompressOptions& options)
      : base_(in.data()), size_(in.size()), options_(options) {
    const int bits = std::clamp(static_cast<int>(std::bit_width(size_)), 10, 16);
    hashShift_ = 32 - bits;
    head_.assign(size_t{1} << bits, -1);
    head3_.assign(size_t{1} << bits, -1);
    const size_t chain = std::min(kWindow, std::bit_ceil(std::max<size_t>(size_, 1)));
    prev_.resize(chain);
    prevMask_ = chain - 1;
    if (options_.chainDepth < 1) options_.chainDepth = 1;
    if (options_.niceLength < 3) options_.niceLength = 3;
  }

  std::vector<uint8_t> Run() {
    // Literals cost at most 1/112 extra plus one command per run, and every
    // copy taken saves at least the byte that run's command costs; the bound
    // keeps some slack on top.
    std::vector<uint8_t> out(5 + size_ + size_ / 56 + 16);
    op_ = out.data();
    *op_++ = 0x10;
    *op_++ = 0xFB;
    *op_++ = static_cast<uint8_t>(size_ >> 16);
    *op_++ = static_cast<uint8_t>(size_ >> 8);
    *op_++ = static_cast<uint8_t>(size_);

    // Positions below `last` have the 4 bytes the chain hash needs.
    const size_t last = size_ >= 4 ? size_ - 3 : 0;
    size_t pos = 0;
    size_t literalStart = 0;
    size_t misses = 0;
    while (pos < last) {
      Insert(pos);
      Match match = Find(pos, options_.chainDepth);
      if (match.gain <= 0) {
        // In data that does not compress, look at fewer and fewer positions
        // (they still go into the chains), as LZ4 does.
        pos += std::min(kMaxSkip, 1 + (++misses >> kSkipShift));
        continue;
      }
      misses = 0;
      // Positions skipped over may belong to this copy: take them back. The
      // chains then hold positions past `pos`, so there is no lazy step.
      bool extended = false;
      while (pos > literalStart && pos > match.dist &&
             base_[pos - 1] == base_[pos - 1 - match.dist]) {
        --pos;
        ++match.len;
        extended = true;
      }
      if (extended) {
        match.gain = static_cast<ptrdiff_t>(match.len) -
                     static_cast<ptrdiff_t>(CopyCost(match.len, match.dist));
      } else if (options_.lazy) {
        // A better copy one byte on is worth the literal it leaves behind. A
        // long copy is taken as it is, and a good one only looked past briefly.
        while (match.len < kLazyLimit && pos + 1 < last) {
          Insert(pos + 1);
          const int depth = match.len >= kGoodLength ? (options_.chainDepth + 3) / 4
                                                     : options_.chainDepth;
          const Match next = Find(pos + 1, depth);
          if (next.gain <= match.gain) break;
          ++pos;
          match = next;
        }
      }
      const size_t pending = EmitLiteralRuns(literalStart, pos - literalStart);
      EmitCopy(pos - pending, pending, match.dist, match.len);
      pos += match.len;
      literalStart = pos;
    }

    const size_t pending = EmitLiteralRuns(literalStart, size_ - literalStart);
    *op_++ = static_cast<uint8_t>(0xFC | pending);
    if (pending != 0) std::memcpy(op_, base_ + size_ - pending, pending);
    op_ += pending;
    out.resize(static_cast<size_t>(op_ - out.data()));
    return out;
  }

 private:
  uint32_t Hash4(size_t pos) const { return (Load32(base_ + pos) * 2654435761u) >> hashShift_; }
  uint32_t Hash3(size_t pos) const {
    return ((Load32(base_ + pos) & 0xFFFFFFu) * 2246822519u) >> hashShift_;
  }

  // Adds every position below `end` (that has 4 bytes) to the chains.
  void Insert(size_t end) {
    const size_t limit = std::min(end, size_ >= 4 ? size_ - 3 : size_t{0});
    for (; inserted_ < limit; ++inserted_) {
      const uint32_t h = Hash4(inserted_);
      prev_[inserted_ & prevMask_] = head_[h];
      head_[h] = static_cast<int32_t>(inserted_);
      head3_[Hash3(inserted_)] = static_cast<int32_t>(inserted_);
    }
  }

  void Consider(Match& best, size_t len, size_t dist) const {
    const size_t cost = CopyCost(len, dist);
    if (cost == 0) return;
    const ptrdiff_t gain = static_cast<ptrdiff_t>(len) - static_cast<ptrdiff_t>(cost);
    if (gain > best.gain) best = {len, dist, gain};
  }

  // The best copy for the bytes at `pos`, which must not be in the chains yet
  // while everything before it is. Candidates come nearest first, and for a
  // given length a nearer one never costs more, so only a longer match can win.
  Match Find(size_t pos, int depth) const {
    Match best;
    const uint8_t* cur = base_ + pos;
    const size_t limit = size_ - pos;
    const size_t nice = static_cast<size_t>(options_.niceLength);
    for (int32_t cand = head_[Hash4(pos)]; cand >= 0 && depth > 0; --depth) {
      const size_t at = static_cast<size_t>(cand);
      const size_t dist = pos - at;
      if (dist > kWindow) break;
      if (best.len == 0 || (best.len < limit && base_[at + best.len] == cur[best.len])) {
        const size_t len = CommonLength(base_ + at, cur, limit);
        Consider(best, len, dist);
        if (best.len >= nice || best.len >= limit) break;
      }
      cand = prev_[at & prevMask_];
    }
    if (best.len < 4) {
      // Three bytes close by still pay for a 2-byte command.
      const int32_t cand = head3_[Hash3(pos)];
      if (cand >= 0 && pos - static_cast<size_t>(cand) <= kShortReach) {
        const size_t at = static_cast<size_t>(cand);
        Consider(best, CommonLength(base_ + at, cur, limit), pos - at);
      }
    }
    return best;
  }

  // Writes the literals [from, from + count) as 4..112-byte literal commands
  // and returns how many (0..3) are left for the next command to carry.
  size_t EmitLiteralRuns(size_t from, size_t count) {
    const uint8_t* src = base_ + from;
    while (count >= 4) {
      const size_t run = std::min(kMaxLiteralRun, count & ~size_t{3});
      *op_++ = static_cast<uint8_t>(0xE0 | ((run - 4) >> 2));
      std::memcpy(op_, src, run);
      op_ += run;
      src += run;
      count -= run;
    }
    return count;
  }

  // Writes a copy of `len` bytes from `dist` back, preceded by `literals`
  // (0..3) bytes starting at input position `from`. A copy longer than one
  // command is split so that every piece stays expressible.
  void EmitCopy(size_t from, size_t literals, size_t dist, size_t len) {
    const size_t d = dist - 1;
    while (len > 0) {
      size_t piece = len;
      if (piece > kMaxCopy) piece = len - kMaxCopy >= 5 ? kMaxCopy : len - 5;
      const size_t m = piece;
      if (m <= 10 && dist <= kShortReach) {
        *op_++ = static_cast<uint8_t>(((d >> 3) & 0x60) | ((m - 3) << 2) | literals);
        *op_++ = static_cast<uint8_t>(d);
      } else if (m >= 4 && m <= 67 && dist <= kMidReach) {
        *op_++ = static_cast<uint8_t>(0x80 | (m - 4));
        *op_++ = static_cast<uint8_t>((literals << 6) | (d >> 8));
        *op_++ = static_cast<uint8_t>(d);
      } else {
        *op_++ = static_cast<uint8_t>(0xC0 | ((d >> 12) & 0x10) | (((m - 5) >> 8) << 2) | literals);
        *op_++ = static_cast<uint8_t>(d >> 8);
        *op_++ = static_cast<uint8_t>(d);
        *op_++ = static_cast<uint8_t>(m - 5);
      }
      std::memcpy(op_, base_ + from, literals);
      op_ += literals;
      literals = 0;
      len -= piece;
    }
  }

  const uint8_t* base_;
  size_t size_;
  RefPackCompressOptions options_;
  int hashShift_ = 16;
  std::vector<int32_t> head_;
  std::vector<int32_t> head3_;
  std::vector<int32_t> prev_;
  size_t prevMask_ = 0;
  size_t inserted_ = 0;
  uint8_t* op_ = nullptr;
};

}  // namespace

std::vector<uint8_t> RefPackCompress(std::span<const uint8_t> in,
                                     const RefPackCompressOptions& options) {
  if (in.size() >= kRefPackInputLimit) {
    throw std::length_error("RefPack cannot hold " + std::to_string(in.size()) +
                            " bytes: its size field has 24 bits, so inputs must be under " +
                            std::to_string(kRefPackInputLimit) + " bytes (16 MiB)");
  }
  return Encoder(in, options).Run();
}

}  // namespace zorbin
