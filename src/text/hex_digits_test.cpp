/*
 * Pins down what the hex parser accepts and that it reads back what the writers produce. Each
 * refused text in the table breaks one rule of ParseDigits: empty, too large for T, or holding
 * something that is no digit.
 */
#include "text/hex_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zorbin {
namespace {

TEST(HexDigitsTest, WholeTextOfDigitsInEitherCaseThatFits) {
  struct Case {
    std::string text;
    std::optional<uint8_t> value;
  } cases[] = {
      {"00", 0},          {"7f", 0x7F},        {"7F", 0x7F},       {"ff", 0xFF},
      {"a", 0x0A},        {"", std::nullopt},  {"100", std::nullopt},  // does not fit a byte
      {"-1", std::nullopt}, {"+1", std::nullopt}, {"0x", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"g0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex<uint8_t>(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ParseHex<uint32_t>("FFFFFFFF"), 0xFFFFFFFFu);
  // Leading zeros do not switch to octal: the base given decides, so 0012 in base 10 is 12.
  EXPECT_EQ(ParseDigits<uint64_t>("0012", 10), 12u);
  EXPECT_EQ(ParseDigits<uint64_t>("12a", 10), std::nullopt);
}

TEST(HexDigitsTest, OneDigit) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('b'), 11);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  EXPECT_EQ(HexDigitValue('-'), -1);
  // The nul is passed as a text of length one, so it is refused as a non-digit, not as empty.
  EXPECT_EQ(HexDigitValue('\0'), -1);
}

// What is written reads back: every byte's digits and escape parse to it.
TEST(HexDigitsTest, WrittenDigitsReadBack) {
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    std::string upper, lower, escaped;
    AppendHexByte(upper, static_cast<uint8_t>(b));
    AppendHexByte(lower, static_cast<uint8_t>(b), true);
    AppendEscapedByte(escaped, static_cast<uint8_t>(b));
    EXPECT_EQ(ParseHex<uint8_t>(upper), b);
    EXPECT_EQ(ParseHex<uint8_t>(lower), b);
    EXPECT_EQ(escaped, "\\x" + upper);
  }
  std::string lower;
  AppendHexByte(lower, 0xAB, true);
  EXPECT_EQ(lower, "ab");
  const uint8_t bytes[] = {0x10, 0xFB, 0x05};
  EXPECT_EQ(HexBytes(bytes, 3), "10 FB 05");
  EXPECT_EQ(HexBytes(bytes, 0), "");
}

}  // namespace
}  // namespace zorbin
