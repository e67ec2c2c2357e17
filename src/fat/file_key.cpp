#include "fat/file_key.h"

#include <string_view>

#include "big/byte_order.h"

namespace zorbin {

namespace {

struct TypeCode {
  std::string_view extension;
  uint8_t code;
};

// The extension is matched whole and case-sensitively, so ".fshx" or ".FSH"
// are unknown types.
constexpr TypeCode kTypeCodes[] = {
    {".fsh", 0x00}, {".jdi", 0x20}, {".ini", 0x20}, {".tvb", 0x40}, {".irr", 0x40},
    {".loc", 0x60}, {".cs", 0x60},  {".shd", 0x80}, {".txt", 0x80}, {".dat", 0x80},
    {".hud", 0x80}, {".ttf", 0xC0}, {".bin", 0xC0}, {".ebo", 0xC0}, {".o", 0xE0},
    {".big", 0xE0},
};

constexpr uint8_t kUnknownType = 0xFF;

// The extension runs from the last "." of the whole name, directory parts
// included, so "dir.old\file" has the extension ".old\file". A name without
// any "." is given the code of an unknown extension.
uint8_t TypeCodeOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknownType;
  const std::string_view extension = name.substr(dot);
  for (const TypeCode& row : kTypeCodes) {
    if (row.extension == extension) return row.code;
  }
  return kUnknownType;
}

}  // namespace

FileKey MakeFileKey(const std::string& name) {
  uint32_t h = 0x47B8A2;
  for (const char c : name) {
    // Bytes count as signed: 0xE9 adds -23. Unsigned arithmetic wraps the
    // same way the game's 32-bit sum does.
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    h *= 33;
  }
  const uint8_t type = static_cast<uint8_t>(h * 33 + TypeCodeOf(name));

  FileKey key{};
  StoreLE32(key.bytes, h);
  key.bytes[4] = type;
  return key;
}

}  // namespace zorbin
