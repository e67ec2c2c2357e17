// Any bytes as an install script, and any bytes as one path: parsing never
// crashes, and every path the safety check lets through, joined to a folder,
// stays inside that folder however Windows or POSIX would resolve it.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pack/install_script.h"
#include "pack/safe_path.h"

using namespace zorbin;

namespace {

// Resolves "." and ".." lexically with both separators, as Windows and the
// host-path layer do; false when the path would climb above where it starts
// or is not relative at all.
bool StaysInside(const std::string& relative) {
  if (!relative.empty() && (relative[0] == '\\' || relative[0] == '/')) return false;
  if (relative.find(':') != std::string::npos) return false;
  std::vector<std::string> stack;
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '\\' && relative[i] != '/') continue;
    std::string part = relative.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    // Windows drops trailing dots and spaces, so "..." or ".. " may mean "..":
    // any part made of dots and spaces alone counts as a step up.
    if (part.find_first_not_of(". ") == std::string::npos) {
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  return true;
}

void CheckPath(const std::string& path) {
  if (UnsafePathReason(path).has_value()) return;
  FUZZ_CHECK(StaysInside(path));
  // The same through std::filesystem's POSIX normalisation of the joined path.
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const fuzz::fs::path folder("/game");
  std::string joined = (folder / slashed).lexically_normal().generic_string();
  FUZZ_CHECK(joined == "/game" || joined.rfind("/game/", 0) == 0);
  // A control character would let a name mean something else to a terminal
  // or to the system.
  for (char c : path) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallRecordList records;
  ParseInstallScript(records, data, size);
  FUZZ_CHECK(records.size() == size / kInstallRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    const InstallRecord& r = *records[i];
    const uint8_t* raw = data + i * kInstallRecordSize;
    FUZZ_CHECK(r.inArchive == raw[400] && r.operation == raw[401]);
    const std::string fileName = r.FileName(), target = r.Target();
    FUZZ_CHECK(fileName.size() <= 200 && target.size() <= 200);
    FUZZ_CHECK(std::memcmp(fileName.data(), raw, fileName.size()) == 0);
    FUZZ_CHECK(std::memcmp(target.data(), raw + 200, target.size()) == 0);
    CheckPath(target);
    CheckPath(fileName);
    CheckPath(target + fileName);
  }
  // The script bytes written back parse to the same records.
  if (!records.empty()) {
    std::vector<uint8_t> again = SerializeInstallScript(records);
    InstallRecordList reparsed;
    ParseInstallScript(reparsed, again.data(), again.size());
    FUZZ_CHECK(reparsed.size() == records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      FUZZ_CHECK(reparsed[i]->FileName() == records[i]->FileName());
      FUZZ_CHECK(reparsed[i]->Target() == records[i]->Target());
    }
  }
  CheckPath(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
