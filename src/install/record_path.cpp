#include "install/record_path.h"

#include "install/safe_path.h"

namespace zorbin {
namespace {

// A file's path must end in the file's own name. One that ends in a separator
// or in "." names a folder: the atomic write would make its temp file beside
// that folder (for the game folder itself, outside it), and an archive there
// would get its header index inside it.
bool NamesAFolder(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.empty() || last == ".";
}

}  // namespace

RecordPath CheckRecordPath(const InstallRecord& r, const BigArchive& pack) {
  RecordPath result{r.Target(), std::nullopt};
  bool writesAFile = false;
  if (r.inArchive == 0) {
    if (const BigRecord* src = pack.RecordAt(pack.FindRecord(r.FileName()))) {
      result.relative += src->name;
      writesAFile = true;
    }
  } else {
    writesAFile = r.operation == kOperationAdd || r.operation == kOperationReplace;
  }
  result.unsafe = UnsafePathReason(result.relative);
  if (!result.unsafe && writesAFile && NamesAFolder(result.relative))
    result.unsafe = "it names a folder, not a file";
  return result;
}

}  // namespace zorbin
