#include "big/big_layout.h"

#include <gtest/gtest.h>

#include "big/big_archive.h"
#include "platform/error.h"

namespace zorbin {
namespace {

// The byte-exact layouts are those of BigArchive::Save's tests and of the
// undo's, which compare its archives with installs byte for byte; here the
// one bound that no small archive reaches, as LayOut draws it for both.
TEST(BigLayout, TheLargestArchiveTheFormatAddressesAndNoLarger) {
  const uint64_t fits = BigArchive::kMaxSize - big_layout::HeadSize(1, 1);
  EXPECT_EQ(big_layout::LayOut({{"a", fits}}, "x.big").archiveSize, BigArchive::kMaxSize);
  try {
    big_layout::LayOut({{"a", fits + 1}}, "x.big");
    ADD_FAILURE() << "an archive one byte past the limit was laid out";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.path(), "x.big");
    EXPECT_EQ(e.cause(), BigArchive::TooLargeReason(BigArchive::kMaxSize + 1));
  }
}

}  // namespace
}  // namespace zorbin
