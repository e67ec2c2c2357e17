// The file table builder. (The layout is in file_table_layout.h.)
//
// Each entry's row needs the first five bytes of its data. Those are read in
// offset order, together where neighbouring entries lie close (ReadHeads):
// a read costs a system call (under Wine, a round trip through its server as
// well), far more than copying a few kilobytes more.
#include "fat/file_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "big/big_archive.h"
#include "big/byte_order.h"
#include "fat/file_key.h"
#include "fat/file_table_layout.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "text/hex_digits.h"
#include "platform/host_path.h"
#include "platform/parallel_for.h"
#include "platform/error.h"
#include "platform/source_file.h"

namespace zorbin {
namespace {

void PutLE32(AtomicFile& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out.Write(b, 4);
}

// The count word of an archive's header. A file too short to hold one adds
// nothing here; the listing pass then rejects it (as it does a negative count).
uint32_t HeaderCount(const SourceFile& file) {
  uint8_t header[12];
  return file.ReadAt(0, header, sizeof header) == sizeof header ? LoadBE32(header + 8) : 0;
}

using fat_layout::kEntrySize;
using fat_layout::kHeadBytes;
// Beyond this, starting threads costs about what they take over.
constexpr unsigned kMaxThreads = 8;
struct Listing {
  int number = 0;
  bool present = false;              // the archive exists (or waits)
  uint32_t count = 0;                // its header's count
  std::shared_ptr<SourceFile> file;  // let go of once listed
  std::vector<uint8_t> entries;  // kEntrySize bytes per record, in directory order
  std::exception_ptr error;
};

// In Lister::lengths, beside a head's length.
constexpr uint8_t kModelBit = 0x80;

// The table entries of every record of the archive, from its directory as it
// is read (no record is kept) and the first bytes of each entry's data, read
// together in file order (SourceFile::ReadPieces).
void ListEntries(Listing& l) {
  struct Lister : BigDirectoryVisitor {
    std::vector<FileKey> keys;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> heads;    // kHeadBytes per entry
    std::vector<uint8_t> lengths;  // of each head; kModelBit for a model's name
    std::vector<SourceFile::Piece> pieces;
    void Header(const BigHeader& h) override {
      const size_t count = static_cast<size_t>(h.count);
      keys.resize(count);
      sizes.resize(count);
      heads.assign(count * kHeadBytes, 0);
      lengths.assign(count, 0);
      pieces.reserve(count);
    }
    void Entry(int32_t index, const std::string& name, int32_t offset, int32_t size) override {
      const size_t i = static_cast<size_t>(index);
      keys[i] = MakeFileKey(name);
      sizes[i] = static_cast<uint32_t>(size);
      const auto length = static_cast<uint8_t>(std::min<int32_t>(kHeadBytes, size));
      lengths[i] = length | (fat_layout::IsModelName(name) ? kModelBit : 0);
      if (length > 0) pieces.push_back({static_cast<uint64_t>(offset), length, heads.data() + i * kHeadBytes});
    }
  } lister;
  const SourceFile& file = *l.file;
  BigArchive::ReadDirectory(file, lister);
  if (!lister.pieces.empty()) file.ReadPieces(lister.pieces);
  l.entries.resize(lister.keys.size() * kEntrySize);
  for (size_t i = 0; i < lister.keys.size(); ++i) {
    fat_layout::StoreRow(l.entries.data() + i * kEntrySize, lister.keys[i], static_cast<uint32_t>(i), l.number,
                         lister.sizes[i], (lister.lengths[i] & kModelBit) != 0, lister.heads.data() + i * kHeadBytes,
                         lister.lengths[i] & ~kModelBit);
  }
}

// Threads worth starting for the listing of `archives`: starting one costs
// about as much as listing a couple of thousand entries, and an archive of
// the full-size game has about a thousand. (The full-size game under Wine,
// listing alone: 21 ms on one thread, 11 ms on four, 10.5 on eight.)
size_t ThreadsFor(size_t archives) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<size_t>({kMaxThreads, cores, std::max<size_t>(1, archives / 2)});
}

}  // namespace

std::string ZdataArchiveName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "zdata_%02d.big", number);
  return name;
}

int ZdataArchiveNumber(std::string_view fileName) {
  if (fileName.size() != 12 || !EqualIgnoringAsciiCase(fileName.substr(0, 6), "zdata_") ||
      !EqualIgnoringAsciiCase(fileName.substr(8), ".big"))
    return 0;
  const std::optional<uint8_t> digits = ParseDigits<uint8_t>(fileName.substr(6, 2), 10);
  const int number = digits ? *digits : 0;
  return number >= kFirstZdata && number <= kLastZdata ? number : 0;
}

void BuildFileTable(const std::string& tablePath, const std::string& dataFolder, const HostContext& host,
                    FileReplacer& replacer) {
  AtomicFile out(tablePath, host);
  out.Write(fat_layout::kMagic, 4);
  out.Write(fat_layout::kFixedBytes, 4);
  PutLE32(out, fat_layout::kSlots);
  for (int k = 0; k < static_cast<int>(fat_layout::kSlots); ++k) {
    char slot[fat_layout::kSlotWidth] = {};
    std::memcpy(slot, ZdataArchiveName(k).data(), 12);
    out.Write(slot, sizeof slot);
  }
  PutLE32(out, fat_layout::kSeparator);
  PutLE32(out, kEntrySize);

  // Each archive is opened once, for its header count and then its listing:
  // a directory parse and five bytes of reading per entry, thousands of small
  // reads of the page cache. The archives are spread over a few threads,
  // their finding and opening too (under Wine, where an archive is and
  // opening it take several round trips through its server: the full-size
  // game's 18 take 8 ms one after the other). Each archive's result (or its
  // error) is kept apart and the table is written in archive order, so the
  // file and the error raised are those of a listing one by one.
  std::vector<Listing> listings(static_cast<size_t>(kLastZdata - kFirstZdata + 1));
  ParallelFor(listings.size(), ThreadsFor(listings.size()), [&](size_t k) {
    Listing& l = listings[k];
    l.number = kFirstZdata + static_cast<int>(k);
    try {
      const std::string path = dataFolder + ZdataArchiveName(l.number);
      // An archive written just before may still wait to be put in place.
      const std::optional<std::string> waiting = replacer.Waiting(path);
      if (!waiting && !PathExists(path, host)) return;
      l.present = true;
      l.file = waiting ? SourceFile::OpenAs(*waiting, path, host) : SourceFile::Open(path, host);
      l.count = HeaderCount(*l.file);
      ListEntries(l);
    } catch (...) {
      l.present = true;
      l.error = std::current_exception();
    }
    l.file.reset();
  });
  uint32_t total = 0;
  for (const Listing& l : listings) total += l.count;
  PutLE32(out, total);
  for (Listing& l : listings) {
    if (!l.present) continue;
    if (l.error) std::rethrow_exception(l.error);
    out.Write(l.entries.data(), l.entries.size());
  }
  PutLE32(out, fat_layout::kEndMarker);
  replacer.Replace(out);
}

}  // namespace zorbin
