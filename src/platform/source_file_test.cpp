/*
 * Checks reading from real files in a temporary folder: single ranges, grouped pieces, closing and
 * reopening, and the error for a missing file. The tests go through SourceFile::Open and either
 * compare what comes back with the bytes they wrote or expect a FileError. How pieces are grouped
 * differs by platform and is reached only through ReadPieces, so the expectations speak of results
 * alone.
 */
#include "platform/source_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// i * 31 alone would repeat every 256 bytes; i / 977 adds one more every 977 bytes, so the whole
// repeats only after 977 * 256 = 250112.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 977);
  return s;
}

TEST(SourceFile, ReadsRangesAndStopsShortOnlyAtTheEnd) {
  TempDir dir;
  const std::string bytes = Pattern(100000);
  WriteFileBytes(dir.Path("f"), bytes);
  auto f = SourceFile::Open(dir.Path("f"), test::kTestHost);
  EXPECT_EQ(f->size(), bytes.size());
  EXPECT_EQ(f->path(), dir.Path("f"));
  uint8_t out[16];
  // Ten bytes are left from 99990, fewer than the 16 asked for, so the count is cut to 10.
  ASSERT_EQ(f->ReadAt(99990, out, sizeof out), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), bytes.substr(99990));
  EXPECT_EQ(f->ReadAt(100000, out, sizeof out), 0u);
}

// Pieces in any order, near and far apart, overlapping, at both ends: every
// one gets its own bytes, whichever way the platform groups them.
TEST(SourceFile, ReadPiecesGivesEveryPieceItsBytes) {
  TempDir dir;
  const size_t size = (40u << 20) + 12345;
  const std::string bytes = Pattern(size);
  WriteFileBytes(dir.Path("f"), bytes);
  auto f = SourceFile::Open(dir.Path("f"), test::kTestHost);
  const uint64_t offsets[] = {size - 5, 0, 7, 9, 70000, 70002, 1 << 20, (33u << 20) + 1, 5000, size - 1, 123};
  std::vector<std::vector<uint8_t>> outs;
  std::vector<SourceFile::Piece> pieces;
  // The piece at the last byte has length 1, since five bytes from there would run past the end.
  for (uint64_t at : offsets) outs.emplace_back(at == size - 1 ? 1 : 5);
  for (size_t i = 0; i < outs.size(); ++i)
    pieces.push_back({offsets[i], static_cast<uint32_t>(outs[i].size()), outs[i].data()});
  f->ReadPieces(pieces);
  for (size_t i = 0; i < outs.size(); ++i)
    EXPECT_EQ(std::string(outs[i].begin(), outs[i].end()), bytes.substr(static_cast<size_t>(offsets[i]), outs[i].size()))
        << offsets[i];
  uint8_t x[5];
  // The second piece ends one byte past the end, which must throw rather than leave the piece
  // partly filled.
  std::vector<SourceFile::Piece> beyond = {{0, 5, x}, {size - 4, 5, x}};
  EXPECT_THROW(f->ReadPieces(beyond), FileError);
}

TEST(SourceFile, AClosedFileRefusesReadsUntilReopened) {
  TempDir dir;
  WriteFileBytes(dir.Path("f"), std::string("abcdef"));
  auto f = SourceFile::Open(dir.Path("f"), test::kTestHost);
  f->Close();
  uint8_t out[3];
  EXPECT_THROW(f->ReadAt(0, out, 3), FileError);
  f->Reopen();
  ASSERT_EQ(f->ReadAt(3, out, 3), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "def");
}

TEST(SourceFile, AMissingFileIsNotFoundNamingIt) {
  TempDir dir;
  try {
    SourceFile::Open(dir.Path("none"), test::kTestHost);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.Path("none"));
    EXPECT_EQ(e.kind(), ErrorKind::kNotFound);
    EXPECT_NE(e.code(), 0);
  }
}

}  // namespace
}  // namespace zorbin
