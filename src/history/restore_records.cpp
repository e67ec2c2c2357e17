/*
 * Builds, writes and finds the records of the restore data; the two Add functions and the lookup
 * take their names from RestoreRecordName, so a record is sought under the very name it was stored
 * with.
 */
#include "history/restore_records.h"

#include <memory>

#include "history/history_internal.h"

namespace zorbin::history {
namespace {

const char* PartName(RestorePart part) {
  switch (part) {
    case RestorePart::kWhole: return "whole";
    case RestorePart::kLayout: return "layout";
    case RestorePart::kBytes: return "bytes";
  }
  return "?";
}

void Add(BigArchive& restore, size_t file, RestorePart part, RecordData data) {
  auto r = std::make_unique<BigRecord>();
  r->name = RestoreRecordName(file, part);
  // Taken before the next line moves the data away.
  r->size = static_cast<int32_t>(data.length());
  r->data = std::move(data);
  restore.AddRecord(std::move(r));
}

}  // namespace

std::string RestoreRecordName(size_t file, RestorePart part) { return std::to_string(file) + "\\" + PartName(part); }

std::optional<size_t> RestoreRecordFile(const std::string& name) {
  const size_t slash = name.find('\\');
  uint64_t n = 0;
  // Only the part before the first backslash is read: "3\layout" has it at index 1, so "3" is
  // parsed. What follows is not checked, so "3\other" gives 3 too.
  if (slash == std::string::npos || !ParseNumber(name.substr(0, slash), UINT32_MAX, n)) return std::nullopt;
  return static_cast<size_t>(n);
}

void AddWholeRecord(BigArchive& restore, size_t file, RecordData whole) {
  Add(restore, file, RestorePart::kWhole, std::move(whole));
}

void AddPiecesRecords(BigArchive& restore, size_t file, const RestoreLayout& layout, RecordData kept) {
  Add(restore, file, RestorePart::kLayout, RecordData::Owned(FormatLayout(layout)));
  Add(restore, file, RestorePart::kBytes, std::move(kept));
}

const BigRecord* FindRestoreRecord(const BigArchive& restore, size_t file, RestorePart part) {
  // Restorer::RestoreRecord turns a nullptr from here into a HistoryError naming the record.
  return restore.RecordAt(restore.FindRecord(RestoreRecordName(file, part)));
}

}  // namespace zorbin::history
