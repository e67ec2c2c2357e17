// The install script "install.exec": a bare array of 402-byte records, no
// header, no count, no end marker; length / 402 (rounded down) records, the
// remaining bytes ignored.
//
//   offset  width  field
//        0    200  fileName   name of an entry of the pack, zero-terminated
//      200    200  target     path relative to the game folder: the archive for
//                              archive records, a folder prefix ("data\kits\",
//                              or "" for the game folder) for loose files
//      400      1  inArchive  0 loose file, anything else archive record
//      401      1  operation  archive records: 0 add, 1 replace, other: nothing
//
// A text is the bytes of its field up to the first zero byte. A field without
// a zero byte is taken whole (200 characters): nothing is read past a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorbin {

struct InstallRecord {
  char fileName[200] = {};
  char target[200] = {};
  uint8_t inArchive = 0;
  uint8_t operation = 0;

  std::string FileName() const;
  std::string Target() const;
};
static_assert(sizeof(InstallRecord) == 402, "InstallRecord must match the script's record layout");

// The installer joins a loose file's target and name as they are: "data" and
// "readme.txt" make "datareadme.txt" in the game folder. True for a target
// that ends in no separator (the game folder's "" does not count).
bool LooseTargetLacksSeparator(const std::string& target);

inline constexpr size_t kInstallRecordSize = 402;
// The most script bytes read: far more records than any pack has, and small
// enough to read whole.
inline constexpr size_t kInstallScriptLimit = 64 << 20;
enum : uint8_t { kOperationAdd = 0, kOperationReplace = 1 };

// Owning, ordered list; script order.
using InstallRecordList = std::vector<std::unique_ptr<InstallRecord>>;

// Appends one record per whole 402 bytes of `script`.
void ParseInstallScript(InstallRecordList& installRecords, const uint8_t* script, size_t length);

// The script bytes of a list (the inverse of ParseInstallScript).
std::vector<uint8_t> SerializeInstallScript(const InstallRecordList& installRecords);

// Sets a text field, cutting at 199 bytes so a zero byte always ends it.
void SetRecordText(char (&field)[200], const std::string& text);

}  // namespace zorbin
