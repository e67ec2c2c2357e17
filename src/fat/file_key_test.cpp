/*
 * Checks MakeFileKey against a table of names and a few direct hash comparisons. Where a row gives
 * all eight bytes, the whole key is compared; for the others the type byte is recomputed from the
 * hash stored in the same key, so a row needs only its type code. The second test therefore looks
 * at the hash alone: its start value, its arithmetic for one byte, and its sensitivity to letter
 * case and separators.
 */
#include "fat/file_key.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "big/byte_order.h"

namespace zorbin {
namespace {

using Bytes = std::array<uint8_t, 8>;

struct KeyCase {
  std::string name;
  // The code added to hash * 33, not the type byte that ends up in the key.
  uint8_t typeCode;
  std::optional<Bytes> key;  // the full key where it is known by heart
};

// Copies the raw array into a std::array, which has the == that EXPECT_EQ needs. The loop sets all
// eight elements, so leaving `out` uninitialised is harmless.
Bytes ToArray(const FileKey& key) {
  Bytes out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = key.bytes[i];
  return out;
}

TEST(FileKeyTest, KeysAndTypeCodes) {
  const KeyCase cases[] = {
      {"a.o", 0xE0, Bytes{0x20, 0x90, 0x5B, 0x54, 0x00, 0, 0, 0}},
      {"a.fsh", 0x00, Bytes{0x52, 0x1F, 0x7D, 0xD9, 0x92, 0, 0, 0}},
      {"a.xyz", 0xFF, Bytes{0xFC, 0x19, 0x87, 0xD9, 0x7B, 0, 0, 0}},
      {"a.cs", 0x60, Bytes{0xE7, 0x6F, 0xCD, 0xDF, 0x27, 0, 0, 0}},
      {"dir.old\\file", 0xFF, Bytes{0xEA, 0xDC, 0x65, 0x7B, 0x29, 0, 0, 0}},
      {"\xE9.o", 0xE0, Bytes{0xA8, 0xC2, 0x19, 0x54, 0x88, 0, 0, 0}},
      // Case-sensitive, whole-extension matches only.
      {"A.FSH", 0xFF, std::nullopt},
      {"a.fshx", 0xFF, std::nullopt},
      {"a.fs", 0xFF, std::nullopt},
      {"x.tar.big", 0xE0, std::nullopt},
      {"noextension", 0xFF, std::nullopt},
      {"", 0xFF, std::nullopt},
      {"trailingdot.", 0xFF, std::nullopt},
      // Every row of the extension table.
      {"a.jdi", 0x20, std::nullopt},
      {"a.ini", 0x20, std::nullopt},
      {"a.tvb", 0x40, std::nullopt},
      {"a.irr", 0x40, std::nullopt},
      {"a.loc", 0x60, std::nullopt},
      {"a.shd", 0x80, std::nullopt},
      {"a.txt", 0x80, std::nullopt},
      {"a.dat", 0x80, std::nullopt},
      {"a.hud", 0x80, std::nullopt},
      {"a.ttf", 0xC0, std::nullopt},
      {"a.bin", 0xC0, std::nullopt},
      {"a.ebo", 0xC0, std::nullopt},
      {"data\\a.big", 0xE0, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    // Names the row in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    const Bytes key = ToArray(MakeFileKey(c.name));
    if (c.key) {
      EXPECT_EQ(key, *c.key);
    }
    const uint32_t h = LoadLE32(key.data());
    // Only the low byte of the hash matters here. For "a.o" it is 0x20: 0x20 * 33 = 0x420, plus
    // 0xE0 is 0x500, so the type byte is 0x00.
    EXPECT_EQ(key[4], static_cast<uint8_t>(h * 33 + c.typeCode));
    EXPECT_EQ(key[5], 0);
    EXPECT_EQ(key[6], 0);
    EXPECT_EQ(key[7], 0);
  }
}

TEST(FileKeyTest, HashCoversEveryByteWithoutCaseFolding) {
  // The empty name keeps the start value; any change of a byte changes it.
  EXPECT_EQ(LoadLE32(MakeFileKey("").bytes), 0x47B8A2u);
  // LoadLE32 takes just the four hash bytes. Comparing whole keys would prove less, as the two
  // extensions already have different type codes.
  EXPECT_NE(LoadLE32(MakeFileKey("a.fsh").bytes), LoadLE32(MakeFileKey("A.FSH").bytes));
  // The names differ in one byte. Since 33 is odd, multiplying by it modulo 2^32 never cancels
  // such a difference.
  EXPECT_NE(LoadLE32(MakeFileKey("a/b.fsh").bytes), LoadLE32(MakeFileKey("a\\b.fsh").bytes));
  // One byte: (start + byte) * 33.
  EXPECT_EQ(LoadLE32(MakeFileKey("a").bytes), (0x47B8A2u + 'a') * 33u);
}

}  // namespace
}  // namespace zorbin
