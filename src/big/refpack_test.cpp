/*
 * Builds RefPack streams from hand-written bytes and from small command builders, decodes them,
 * and compares output, declared size, stop reason and printed text with what they should be.
 * Expected output comes from appending literals and copying one byte at a time, so it shares no
 * code with the decoder under test. Checks of the returned buffer and the warning go through
 * RefPackDecompress with standard output captured, while checks of the stopping offset and reason
 * call RefPackDecode directly. The random test runs a second, byte-wise decoder on the same stream
 * and capacity and requires both to agree on output, bytes consumed and end reason.
 */
#include "big/refpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps only the low 24 bits of `declared`, high byte first: 0x123456 becomes 12 34 56. Bit 0 of
// the first byte is clear, so commands start at offset 5.
Bytes Header(uint32_t declared) {
  return {0x10, 0xFB, static_cast<uint8_t>(declared >> 16), static_cast<uint8_t>(declared >> 8),
          static_cast<uint8_t>(declared)};
}

// `more` must not be the same vector as `to`, because insert may not take its range from the
// vector it grows.
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Literal commands for `data` (whose size must be a multiple of 4).
void AppendLiterals(Bytes& stream, const Bytes& data) {
  size_t at = 0;
  while (at < data.size()) {
    // 112 is itself a multiple of 4, so a total divisible by 4 leaves every run divisible by 4.
    // With 6 bytes left, the command byte would be E0, which announces 4, and the other 2 would be
    // read as commands. For 131072 bytes this gives 1170 full runs and a last one of 32, command
    // E7.
    const size_t run = std::min<size_t>(112, data.size() - at);
    stream.push_back(static_cast<uint8_t>(0xE0 + (run - 4) / 4));
    stream.insert(stream.end(), data.begin() + at, data.begin() + at + run);
    at += run;
  }
}

// Copy commands built from their parameters (the hand-written byte forms in
// CommandFormsAtTheirLimits pin the bit layout these follow).
Bytes Copy2(size_t l, size_t m, size_t d) {
  // Distance is stored less one: its bits 8 and 9 go to bits 5 and 6 of the first byte, the low 8
  // bits to the second. For l=1, m=6, d=259, d-1 is 0x102, giving 0x20 | 0x0C | 1 = 2D, then 02.
  return {static_cast<uint8_t>((((d - 1) >> 3) & 0x60) | ((m - 3) << 2) | l),
          static_cast<uint8_t>(d - 1)};
}
Bytes Copy3(size_t l, size_t m, size_t d) {
  // Here the literal count sits in the top two bits of the second byte, above the 6 high bits of
  // the distance. For l=1, m=9, d=785, d-1 is 0x310, giving 85, 43, 10.
  return {static_cast<uint8_t>(0x80 | (m - 4)), static_cast<uint8_t>((l << 6) | ((d - 1) >> 8)),
          static_cast<uint8_t>(d - 1)};
}
Bytes Copy4(size_t l, size_t m, size_t d) {
  // Bit 16 of d-1 moves to bit 4 of the first byte and bits 8 and 9 of m-5 to bits 2 and 3. For
  // l=1, m=520, d=259, m-5 is 0x203, giving C9 01 02 03; d=65537 with m=5 and no literals gives D0
  // 00 00 00.
  return {static_cast<uint8_t>(0xC0 | (((d - 1) >> 12) & 0x10) | (((m - 5) >> 8) << 2) | l),
          static_cast<uint8_t>((d - 1) >> 8), static_cast<uint8_t>(d - 1),
          static_cast<uint8_t>(m - 5)};
}

Bytes Noise(size_t n, uint32_t seed) {
  // The engine's output is fixed by the C++ standard, so a given seed yields the same bytes on
  // each run and platform.
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// What a command does, the slow obvious way: literals, then a byte-wise copy.
void ApplyCommand(Bytes& out, const Bytes& literals, size_t m, size_t d) {
  Append(out, literals);
  // The size grows with each push, so the source index moves forward too and a copy with d < m
  // reads bytes it has just written: "abc" with m=6, d=3 becomes "abcabcabc". The caller must
  // ensure that d is at least 1 and no more than the output size once the literals are in.
  for (size_t i = 0; i < m; ++i) out.push_back(out[out.size() - d]);
}

struct Decompressed {
  Bytes out;
  // Holds the declared size after the call, not the length of `out` as measured.
  int32_t len;
  std::string printed;
};

Decompressed DecompressCapturing(const Bytes& stream) {
  Decompressed r;
  r.len = static_cast<int32_t>(stream.size());
  // Only one stdout capture can be active at a time, so it is opened and closed around this single
  // call. `len` goes in as the stream's size and comes back as the declared size.
  testing::internal::CaptureStdout();
  r.out = RefPackDecompress(stream.data(), r.len);
  r.printed = testing::internal::GetCapturedStdout();
  return r;
}

std::string Warning(size_t produced, size_t declared) {
  // Compared as a whole string, newline included, so a change to the decoder's wording or line
  // ending shows up in these tests.
  return "Warning: bad length ? " + std::to_string(produced) + " instead of " +
         std::to_string(declared) + "\n";
}

TEST(RefPackTest, SignatureAndDeclaredSize) {
  const struct {
    // The two answers are independent: the rows starting 12 FB, 90 FB and 10 FA carry no
    // signature, yet their size field still reads as 1.
    Bytes bytes;
    bool refpack;
    uint32_t declared;
  } cases[] = {
      {{0x10, 0xFB, 0x12, 0x34, 0x56}, true, 0x123456},
      {{0x11, 0xFB, 0x00, 0x00, 0x09}, true, 9},
      {{0x10, 0xFB, 0xFF, 0xFF}, true, 0},  // too short for the size field
      {{0x10, 0xFB}, true, 0},
      {{0x10}, false, 0},
      {{}, false, 0},
      {{0x12, 0xFB, 0, 0, 1}, false, 1},
      {{0x90, 0xFB, 0, 0, 1}, false, 1},
      {{0x10, 0xFA, 0, 0, 1}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsRefPack(c.bytes.data(), c.bytes.size()), c.refpack);
    EXPECT_EQ(RefPackDeclaredSize(c.bytes.data(), c.bytes.size()), c.declared);
  }
}

TEST(RefPackTest, WorkedExamples) {
  const Bytes abc3 = {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63};
  // In the second and third streams 0F 02 means 3 literals, then 6 bytes from 3 back: "abc" is
  // written and repeated twice. The third has an 8-byte header, so AA BB CC must be skipped rather
  // than run as commands.
  const struct {
    Bytes stream;
    Bytes expected;
  } cases[] = {
      {{0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}},
      {{0x10, 0xFB, 0x00, 0x00, 0x09, 0x0F, 0x02, 0x61, 0x62, 0x63, 0xFC}, abc3},
      {{0x11, 0xFB, 0x00, 0x00, 0x09, 0xAA, 0xBB, 0xCC, 0x0F, 0x02, 0x61, 0x62, 0x63, 0xFC}, abc3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stream));
    const Decompressed r = DecompressCapturing(c.stream);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.len, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(r.printed, "");
  }
}

// Each copy form at its smallest and largest parameters and in between,
// written out by hand, applied after 131072 bytes of noise so that every
// distance reaches exactly as far back as it says.
TEST(RefPackTest, CommandFormsAtTheirLimits) {
  const struct {
    Bytes command;
    size_t l, m, d;
  } cases[] = {
      {{0x00, 0x00}, 0, 3, 1},
      {{0x2D, 0x02}, 1, 6, 259},
      {{0x7F, 0xFF}, 3, 10, 1024},
      {{0x80, 0x00, 0x00}, 0, 4, 1},
      {{0x85, 0x43, 0x10}, 1, 9, 785},
      {{0xBF, 0xFF, 0xFF}, 3, 67, 16384},
      {{0xC0, 0x00, 0x00, 0x00}, 0, 5, 1},
      {{0xC9, 0x01, 0x02, 0x03}, 1, 520, 259},
      {{0xD0, 0x00, 0x00, 0x00}, 0, 5, 65537},
      {{0xDF, 0xFF, 0xFF, 0xFF}, 3, 1028, 131072},
  };
  // The length is a multiple of 4, as AppendLiterals requires, and equals the longest distance. In
  // random bytes a distance that is off by even one copies visibly different data, which a run of
  // equal bytes would hide.
  const Bytes prefix = Noise(131072, 1);
  const Bytes literals = {'x', 'y', 'z'};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.command));
    const Bytes lits(literals.begin(), literals.begin() + c.l);
    Bytes expected = prefix;
    // Must come before the header is built, since the header declares the size of the finished
    // output.
    ApplyCommand(expected, lits, c.m, c.d);

    Bytes stream = Header(static_cast<uint32_t>(expected.size()));
    AppendLiterals(stream, prefix);
    Append(stream, c.command);
    // A copy's literals follow the complete command in the stream but precede the copied bytes in
    // the output.
    Append(stream, lits);
    stream.push_back(0xFC);

    const Decompressed r = DecompressCapturing(stream);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.printed, "");
  }
}

TEST(RefPackTest, LiteralAndStopCommands) {
  const struct {
    uint8_t command;
    size_t count;
    bool stop;
  } cases[] = {
      {0xE0, 4, false},  {0xE1, 8, false}, {0xFA, 108, false}, {0xFB, 112, false},
      {0xFC, 0, true},   {0xFD, 1, true},  {0xFE, 2, true},    {0xFF, 3, true},
  };
  // Run lengths come from the low five bits, times 4 plus 4: FA gives 26 * 4 + 4 = 108. In FC..FF
  // the low two bits are the literal count instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    const Bytes data = Noise(c.count, c.command);
    Bytes stream = Header(static_cast<uint32_t>(c.count));
    stream.push_back(c.command);
    Append(stream, data);
    // A stop command already ends the stream. A second one would be left unread, and the check
    // that `consumed` equals the stream size would fail.
    if (!c.stop) stream.push_back(0xFC);

    const Decompressed r = DecompressCapturing(stream);
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.printed, "");
    // The temporary buffer lives until the end of this full expression, long enough for the call;
    // its contents are dropped because the output was compared above.
    const RefPackDecodeResult d = RefPackDecode(stream, Bytes(c.count).data(), c.count);
    EXPECT_EQ(d.end, RefPackEnd::kStopCommand);
    EXPECT_EQ(d.consumed, stream.size());
  }
}

// Streams that run no command at all, and a stop met with the output full.
TEST(RefPackTest, StreamsWithoutWork) {
  const struct {
    const char* what;
    Bytes stream;
    int32_t declared;
  } cases[] = {
      {"5-byte header only", {0x10, 0xFB, 0x00, 0x00, 0x07}, 7},
      {"8-byte header only", {0x11, 0xFB, 0x00, 0x00, 0x07, 0xAA, 0xBB, 0xCC}, 7},
      {"8-byte header cut to 5", {0x11, 0xFB, 0x00, 0x00, 0x07}, 7},
      {"8-byte header cut to 7", {0x11, 0xFB, 0x00, 0x00, 0x07, 0xFF, 0xFF}, 7},
      {"declared 0, no commands", {0x10, 0xFB, 0x00, 0x00, 0x00}, 0},
      {"declared 0, stop", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}, 0},
      {"declared 0, stop wanting literals", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFF}, 0},
      {"shorter than the size field", {0x10, 0xFB, 0x00, 0x00}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decompressed r = DecompressCapturing(c.stream);
    EXPECT_EQ(r.len, c.declared);
    // With no command run, the buffer still has the declared size and is all zeros.
    EXPECT_EQ(r.out, Bytes(static_cast<size_t>(c.declared), 0));
    // Zero bytes produced is a mismatch only when something was declared, so the rows declaring 0
    // must print nothing, even the one whose stop asks for three missing literals.
    EXPECT_EQ(r.printed, c.declared == 0 ? "" : Warning(0, static_cast<size_t>(c.declared)));
  }

  // Output full: the stop's literals are neither wanted nor read.
  const Bytes full = {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 'a', 'b', 'c', 'd', 0xFF};
  // FF asks for 3 literals and the input ends right after it. Because the 4 declared bytes are
  // already written, the stop is accepted without looking for them.
  const Decompressed r = DecompressCapturing(full);
  EXPECT_EQ(r.out, (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(r.printed, "");
}

// Copies shorter than their length repeat the last `d` bytes, in every form,
// with the output ending right at the copy (no spare room after it) and with
// spare room (where the decoder may copy in wide chunks).
TEST(RefPackTest, OverlappingCopiesRepeatThePattern) {
  const struct {
    Bytes (*form)(size_t, size_t, size_t);
    size_t m, d;
  } cases[] = {
      {Copy2, 10, 1},    {Copy2, 10, 2},   {Copy2, 10, 3},   {Copy2, 10, 9},
      {Copy3, 67, 1},    {Copy3, 67, 2},   {Copy3, 67, 5},   {Copy3, 67, 8},
      {Copy3, 67, 16},   {Copy3, 67, 17},  {Copy3, 67, 66},  {Copy4, 1028, 1},
      {Copy4, 1028, 2},  {Copy4, 1028, 3}, {Copy4, 1028, 7}, {Copy4, 1028, 8},
      {Copy4, 1028, 12}, {Copy4, 1028, 15}, {Copy4, 1028, 16}, {Copy4, 1028, 31},
      {Copy4, 1028, 100}, {Copy4, 1028, 1027},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "m=" << c.m << " d=" << c.d);
    // The pattern: d noise bytes, the first 4-aligned bunch via literal
    // commands and the rest as the copy's own literals.
    const Bytes pattern = Noise(c.d, static_cast<uint32_t>(c.d));
    // Literal runs come only in multiples of 4, so the remainder of 0..3 bytes rides on the copy
    // command. For d=1027 that is 1024 bytes as runs and l=3; for d=1 there is no run and l=1.
    const size_t aligned = c.d & ~size_t{3};
    const size_t l = c.d - aligned;
    const Bytes head(pattern.begin(), pattern.begin() + aligned);
    const Bytes tail(pattern.begin() + aligned, pattern.end());
    Bytes expected = head;
    ApplyCommand(expected, tail, c.m, c.d);

    Bytes stream = Header(static_cast<uint32_t>(expected.size()));
    AppendLiterals(stream, head);
    Append(stream, c.form(l, c.m, c.d));
    Append(stream, tail);
    stream.push_back(0xFC);

    const Decompressed r = DecompressCapturing(stream);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.printed, "");

    // The 64 spare bytes give the decoder space past the end of the copy. Only the produced part
    // is compared, since scratch data may lie beyond it.
    Bytes roomy(expected.size() + 64, 0);
    const RefPackDecodeResult d = RefPackDecode(stream, roomy.data(), roomy.size());
    ASSERT_EQ(d.produced, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), roomy.begin()));
  }
}

// A command that would read past the input, write past the declared size or
// copy from before the output's start is refused whole: decoding stops there.
TEST(RefPackTest, BoundViolationsStopAtTheCommand) {
  // Offsets in `consumed` point at the refused command: 5 is directly after the header, 10 is
  // after the header and one E0 run with its four bytes. The distance rows fit the declared size,
  // so only the distance can be the cause: 81 00 04 copies 5 bytes from 5 back with 4 written, and
  // 4 + 5 is exactly the declared 9.
  const struct {
    const char* what;
    Bytes stream;
    size_t produced;
    size_t consumed;
    RefPackEnd end;
  } cases[] = {
      {"literal run past input end", {0x10, 0xFB, 0, 0, 8, 0xE0, 'a', 'b'}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"copy's literals past input end", {0x10, 0xFB, 0, 0, 8, 0x03, 0x00, 'a'}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"stop's literals past input end", {0x10, 0xFB, 0, 0, 3, 0xFF, 'a'}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"copy before output start", {0x10, 0xFB, 0, 0, 4, 0x01, 0x01, 'a', 0xFC}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"copy with empty output", {0x10, 0xFB, 0, 0, 3, 0x00, 0x00, 0xFC}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"copy one byte too far back",
       {0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0x81, 0x00, 0x04, 0xFC}, 4, 10,
       RefPackEnd::kBoundViolation},
      {"literal run past declared size", {0x10, 0xFB, 0, 0, 2, 0xE0, 'a', 'b', 'c', 'd'}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"copy past declared size",
       {0x10, 0xFB, 0, 0, 5, 0xE0, 'a', 'b', 'c', 'd', 0x00, 0x00, 0xFC}, 4, 10,
       RefPackEnd::kBoundViolation},
      {"stop's literals past declared size", {0x10, 0xFB, 0, 0, 2, 0xFF, 'a', 'b', 'c'}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"2-byte command cut off", {0x10, 0xFB, 0, 0, 5, 0x00}, 0, 5, RefPackEnd::kBoundViolation},
      {"3-byte command cut off", {0x10, 0xFB, 0, 0, 5, 0x80, 0x00}, 0, 5,
       RefPackEnd::kBoundViolation},
      {"4-byte command cut off",
       {0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0xC0, 0x00, 0x00}, 4, 10,
       RefPackEnd::kBoundViolation},
      {"input ends without a stop", {0x10, 0xFB, 0, 0, 6, 0xE0, 'a', 'b', 'c', 'd'}, 4, 10,
       RefPackEnd::kInputEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t declared = RefPackDeclaredSize(c.stream.data(), c.stream.size());
    // Sizing the buffer to the declared size makes that size the write limit, the same limit the
    // classic entry point is expected to apply below.
    Bytes out(declared);
    const RefPackDecodeResult d = RefPackDecode(c.stream, out.data(), out.size());
    EXPECT_EQ(d.produced, c.produced);
    EXPECT_EQ(d.consumed, c.consumed);
    EXPECT_EQ(d.end, c.end);

    const Decompressed r = DecompressCapturing(c.stream);
    EXPECT_EQ(r.len, static_cast<int32_t>(declared));
    EXPECT_EQ(r.printed, c.produced == declared ? "" : Warning(c.produced, declared));
  }
}

// Differential check of the fast copy paths against the obvious byte-wise
// decoder, on random command sequences that often end or break anywhere.
struct Reference {
  Bytes out;
  size_t consumed;
  RefPackEnd end;
};

Reference ReferenceDecode(const Bytes& in, size_t cap) {
  const size_t header = (!in.empty() && (in[0] & 1)) ? 8 : 5;
  // A stream that is no longer than its header, the empty one included, counts as wholly consumed
  // and is not a violation.
  if (in.size() <= header) return {{}, in.size(), RefPackEnd::kInputEnd};
  Bytes out;
  size_t i = header;
  // Captures `out` by reference, so it returns whatever was decoded before the refused command.
  // `at` must be that command's first byte, not the position after it.
  const auto refuse = [&](size_t at) { return Reference{out, at, RefPackEnd::kBoundViolation}; };
  while (i < in.size()) {
    const size_t at = i;
    const size_t left = in.size() - i;
    const uint8_t b0 = in[i];
    size_t l = 0, m = 0, d = 0, size = 1;
    if (b0 < 0x80) {
      if (left < 2) return refuse(at);
      // For 2D 02 this gives l=1, m=3+3=6 and d=0x100+2+1=259, the inverse of Copy2.
      size = 2, l = b0 & 3, m = ((b0 >> 2) & 7) + 3, d = ((b0 & 0x60) << 3) + in[i + 1] + 1;
    } else if (b0 < 0xC0) {
      if (left < 3) return refuse(at);
      size = 3, l = in[i + 1] >> 6, m = (b0 & 0x3F) + 4;
      d = ((in[i + 1] & 0x3F) << 8) + in[i + 2] + 1;
    } else if (b0 < 0xE0) {
      if (left < 4) return refuse(at);
      size = 4, l = b0 & 3, m = (((b0 >> 2) & 3) << 8) + in[i + 3] + 5;
      // Shifting bit 4 left by 12 makes it 65536, the top bit of the distance. DF FF FF reaches
      // 65536 + 65280 + 255 + 1 = 131072.
      d = ((b0 & 0x10) << 12) + (in[i + 1] << 8) + in[i + 2] + 1;
    } else if (b0 < 0xFC) {
      // A literal run leaves m and d at 0, so it shares the bounds check and ApplyCommand below
      // with the copy forms.
      l = ((b0 & 0x1F) << 2) + 4;
    } else {
      l = b0 & 3;
      ++i;
      // With the output full, the stop's literals are neither checked nor consumed, and `consumed`
      // ends just after the command byte. Otherwise they must fit both the input and the capacity,
      // or the whole stop is refused.
      if (out.size() < cap) {
        if (i + l > in.size() || out.size() + l > cap) return refuse(at);
        out.insert(out.end(), in.begin() + i, in.begin() + i + l);
        i += l;
      }
      return {out, i, RefPackEnd::kStopCommand};
    }
    i += size;
    // All limits are tested before anything is appended, so a refused command leaves no partial
    // output. The distance is measured against the size including this command's literals, because
    // the copy may start inside them.
    if (i + l > in.size() || out.size() + l + m > cap || (m != 0 && d > out.size() + l)) {
      return refuse(at);
    }
    ApplyCommand(out, Bytes(in.begin() + i, in.begin() + i + l), m, d);
    i += l;
  }
  return {out, i, RefPackEnd::kInputEnd};
}

// A random command sequence; distances are mostly valid, now and then one too
// far, and at most `near` when that is not 0 (short, overlapping copies).
// Adds the bytes it would decode to to `written`.
Bytes RandomCommands(std::mt19937& rng, size_t commands, size_t near, size_t& written) {
  const auto pick = [&](size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
  };
  Bytes stream;
  for (size_t k = 0; k < commands; ++k) {
    // Values 3 and 4 both select a literal run, so about two commands in five are runs and supply
    // data for copies to reach.
    const size_t form = pick(0, 4);
    const size_t l = pick(0, 3);
    const auto dist = [&](size_t reach) {
      if (near != 0) reach = std::min(reach, near);
      // Counts this command's own literals as reachable, so `dist` has to be called before
      // `written` is advanced. With 10 bytes written, l=2 and a reach of 1024, valid distances are
      // 1..12.
      const size_t most = std::min(reach, written + l);
      // About one time in 31 the result is one past the valid range, 13 in that example, unless
      // the form's reach caps it. With nothing to copy from it is 1, which the decoder must
      // refuse.
      return (most == 0 || pick(0, 30) == 0) ? std::min(reach, most + 1) : pick(1, most);
    };
    size_t m = 0;
    if (form == 0) {
      m = pick(3, 10), Append(stream, Copy2(l, m, dist(1024)));
    } else if (form == 1) {
      m = pick(4, 67), Append(stream, Copy3(l, m, dist(16384)));
    } else if (form == 2) {
      // Three times in four the length stays within 40, so long copies do not dominate the output.
      m = pick(5, pick(0, 3) == 0 ? 1028 : 40), Append(stream, Copy4(l, m, dist(131072)));
    } else {
      const size_t run = 4 * pick(1, 28);
      stream.push_back(static_cast<uint8_t>(0xE0 + (run - 4) / 4));
      Append(stream, Noise(run, static_cast<uint32_t>(rng())));
      written += run;
      continue;
    }
    Append(stream, Noise(l, static_cast<uint32_t>(rng())));
    // Counts the command even if its distance is invalid, so `written` is the output size only
    // when no command is refused.
    written += l + m;
  }
  return stream;
}

// Short streams that end or break anywhere, and long ones whose copies are
// mostly decoded away from the buffers' ends (where the decoder takes its wide
// chunks) with distances of every size, near ones included.
TEST(RefPackTest, MatchesByteWiseDecodingOnRandomStreams) {
  const struct {
    int rounds;
    size_t commands;
    size_t near;
  } cases[] = {{3000, 40, 0}, {300, 400, 0}, {300, 400, 40}, {300, 400, 8}};
  // The fixed seed makes a failing round repeatable with the same standard library. The
  // distributions' results are not fixed by the standard, so another library may produce different
  // streams.
  std::mt19937 rng(12345);
  const auto pick = [&](size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
  };
  for (const auto& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      // The declared size can stay 0: ReferenceDecode never reads it, and RefPackDecode is given
      // its capacity separately.
      Bytes stream = Header(0);
      size_t written = 0;
      Append(stream, RandomCommands(rng, pick(0, c.commands), c.near, written));
      size_t stopLiterals = 0;
      if (pick(0, 1)) {
        stopLiterals = pick(0, 3);
        stream.push_back(static_cast<uint8_t>(0xFC + stopLiterals));
        Append(stream, Noise(stopLiterals, 7));
      }
      // The cut may fall in the header, inside a command or among its literals, or leave nothing
      // at all.
      if (pick(0, 3) == 0) stream.resize(pick(0, stream.size()));  // cut anywhere
      // One round in three gets an arbitrary capacity, from 0 to 8 bytes more than the commands
      // write. The others get exactly what the uncut stream would produce, so the last bytes end
      // flush with the buffer.
      const size_t cap = pick(0, 2) == 0 ? pick(0, written + 8) : written + stopLiterals;

      SCOPED_TRACE(testing::Message() << "commands=" << c.commands << " near=" << c.near
                                      << " round=" << round);
      const Reference expected = ReferenceDecode(stream, cap);
      Bytes out(cap);
      const RefPackDecodeResult got = RefPackDecode(stream, out.data(), out.size());
      // Has to hold before the contents are compared; bytes of `out` past the produced count may
      // be scratch and are left out of that comparison.
      ASSERT_EQ(got.produced, expected.out.size());
      ASSERT_EQ(got.consumed, expected.consumed);
      ASSERT_EQ(got.end, expected.end);
      ASSERT_TRUE(std::equal(expected.out.begin(), expected.out.end(), out.begin()));
    }
  }
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A fatal ASSERT needs a function returning void, so this only records the failure. An
  // unreadable file then yields an empty vector, which the caller's own assertions stop on.
  EXPECT_TRUE(file) << path;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(RefPackTest, DecodesARealStream) {
  const std::string dir = std::string(ZORBIN_SOURCE_DIR) + "/src/big/testdata/";
  const Bytes stream = ReadFile(dir + "loremipsum.refpack");
  const Bytes text = ReadFile(dir + "loremipsum.txt");
  // Guards against two empty files matching each other and passing the test without decoding
  // anything.
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(IsRefPack(stream.data(), stream.size()));

  const Decompressed r = DecompressCapturing(stream);
  EXPECT_EQ(r.len, static_cast<int32_t>(text.size()));
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.printed, "");
}

}  // namespace
}  // namespace zorbin
