/*
 * Turns script bytes into owned records and back by copying whole 402-byte blocks, and cuts a text
 * at its zero byte only when FileName or Target is called, so bytes behind that zero survive a
 * round trip.
 */
#include "pack/install_script.h"

#include <cstring>

namespace zorbin {
namespace {

std::string FieldText(const char (&field)[200]) {
  const void* zero = std::memchr(field, 0, sizeof field);
  size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : sizeof field;
  return std::string(field, length);
}

}  // namespace

std::string InstallRecord::FileName() const { return FieldText(fileName); }
std::string InstallRecord::Target() const { return FieldText(target); }

void ParseInstallScript(InstallRecordList& installRecords, const uint8_t* script, size_t length) {
  const size_t n = length / kInstallRecordSize;
  for (size_t k = 0; k < n; ++k) {
    auto record = std::make_unique<InstallRecord>();
    // The struct can take the block as it is because its fields are all single bytes and leave no
    // padding. For 803 bytes n is 1, and the last 401 are not read.
    std::memcpy(record.get(), script + k * kInstallRecordSize, kInstallRecordSize);
    installRecords.push_back(std::move(record));
  }
}

std::vector<uint8_t> SerializeInstallScript(const InstallRecordList& installRecords) {
  std::vector<uint8_t> out(installRecords.size() * kInstallRecordSize);
  for (size_t k = 0; k < installRecords.size(); ++k)
    std::memcpy(out.data() + k * kInstallRecordSize, installRecords[k].get(), kInstallRecordSize);
  return out;
}

void SetRecordText(char (&field)[200], const std::string& text) {
  // Clearing the whole field first keeps the tail of a longer earlier text from staying behind a
  // shorter one.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size() < sizeof field ? text.size() : sizeof field - 1);
}

bool LooseTargetLacksSeparator(const std::string& target) {
  return !target.empty() && target.back() != '\\' && target.back() != '/';
}

}  // namespace zorbin
