// Any bytes as an archive file: opening either works or raises a zorbin error;
// an archive that opens can be looked up, read whole, saved and opened again
// with the same entries.
#include <cstring>

#include "big/big_archive.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path file = fuzz::ScratchFolder() / "archive.big";
  fuzz::WriteBytes(file, data, size);
  std::unique_ptr<BigArchive> archive;
  try {
    archive = BigArchive::Open(file.string());
  } catch (const Error& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0);
    return 0;
  }
  // Every entry's bytes lie inside the file, and reading them must not fault.
  unsigned sum = 0;
  for (int i = 0; i < archive->RecordCount(); ++i) {
    const BigRecord* r = archive->RecordAt(i);
    FUZZ_CHECK(r != nullptr && r->size >= 0 && r->offset >= 0);
    FUZZ_CHECK(static_cast<uint64_t>(r->offset) + static_cast<uint64_t>(r->size) <= size);
    FUZZ_CHECK(r->data.length() == static_cast<size_t>(r->size));
    const std::vector<uint8_t> bytes = r->data.ReadAll(size);
    if (r->size > 0) FUZZ_CHECK(std::memcmp(bytes.data(), data + r->offset, bytes.size()) == 0);
    for (uint8_t b : bytes) sum += b;
    int found = archive->FindRecord(r->name);
    FUZZ_CHECK(found >= 0 && found <= i);
  }
  FUZZ_CHECK(archive->RecordAt(archive->RecordCount()) == nullptr);
  FUZZ_CHECK(archive->RecordAt(-1) == nullptr);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
  for (const auto& r : archive->records)
    before.emplace_back(r->name, r->data.ReadAll(size));
  FUZZ_CHECK(archive->Save());
  FUZZ_CHECK(archive->SaveHeaderIndex());
  // The ranges must have followed the archive into its new file.
  for (size_t i = 0; i < before.size(); ++i) {
    const auto& r = archive->records[i];
    FUZZ_CHECK(r->data.length() == before[i].second.size());
    FUZZ_CHECK(r->data.ReadAll(SIZE_MAX) == before[i].second);
  }
  archive.reset();
  auto again = BigArchive::Open(file.string());
  FUZZ_CHECK(static_cast<size_t>(again->RecordCount()) == before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    const auto& r = again->records[i];
    FUZZ_CHECK(r->name == before[i].first);
    FUZZ_CHECK(r->data.ReadAll(SIZE_MAX) == before[i].second);
  }
  const auto index = fuzz::ReadBytes(BigArchive::HeaderIndexPath(file.string()));
  FUZZ_CHECK(index.size() == 16 + 8 * before.size());
  return static_cast<int>(sum & 0);
}
