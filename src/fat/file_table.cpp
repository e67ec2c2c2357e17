// File table "fifa.fat". Little-endian throughout, no gaps.
//
//   offset  size  field
//        0     4  "BFAT"
//        4     4  62 2C 02 00, the same in every table
//        8     4  slot count, 99
//       12  1584  99 slots of 16 bytes: "zdata_NN.big" (NN = 00..98) + 4 zero bytes
//     1596     4  FF FF FF FF
//     1600     4  entry size, 20
//     1604     4  entry count: the sum of the archives' header counts
//     1608  20 n  entries, archive 1..18 in order, each in directory order:
//                   0  8  key of the entry's name
//                   8  4  position in its archive's directory (from 0)
//                  12  4  size: stored size, or the declared size of a RefPack entry
//                  16  1  archive number NN (1..18)
//                  17  1  1 when the data is RefPack-compressed
//                  18  2  zero
//   after      4  FF FF FF FF
//
// A RefPack entry's size is the 24-bit declared size in bytes 2..4 of its data:
// that is exactly what decoding it would report, so the builder reads five bytes
// of each entry and leaves the rest of the data pages alone. Data shorter than
// five bytes is counted as stored.
#include "fat/file_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "big/big_archive.h"
#include "big/byte_order.h"
#include "big/refpack.h"
#include "fat/file_key.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"

namespace zorbin {
namespace {

constexpr uint8_t kFixedBytes[4] = {0x62, 0x2C, 0x02, 0x00};
constexpr int kSlots = 99;
constexpr std::string_view kModelPrefix = "player____model60__";
constexpr uint32_t kModelSize = 73552;

void PutLE32(AtomicFile& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out.Write(b, 4);
}

// The count word of an archive's header. A file too short to hold one adds
// nothing here; the listing pass then rejects it.
uint32_t HeaderCount(const std::string& path) {
  MappedFile file = MappedFile::Open(path);
  return file.size() >= 12 ? LoadBE32(file.data() + 8) : 0;
}

constexpr size_t kEntrySize = 20;
// Beyond this, starting threads costs about what they take over.
constexpr unsigned kMaxThreads = 8;
constexpr uint64_t kEntriesPerThread = 2500;

struct Listing {
  int number = 0;
  std::string path;
  std::vector<uint8_t> entries;  // kEntrySize bytes per record, in directory order
  std::exception_ptr error;
};

// The table entries of every record of the archive.
void ListEntries(Listing& l) {
  const std::unique_ptr<BigArchive> open = BigArchive::Open(l.path);
  const BigArchive& archive = *open;
  l.entries.resize(static_cast<size_t>(archive.RecordCount()) * kEntrySize);
  for (int i = 0; i < archive.RecordCount(); ++i) {
    const BigRecord* r = archive.RecordAt(i);
    uint8_t data[5];
    const size_t length = archive.ReadHead(*r, data, sizeof data);
    const bool compressed = length >= 5 && IsRefPack(data, length);
    uint32_t size = static_cast<uint32_t>(r->size);
    if (compressed) {
      size = std::string_view(r->name).starts_with(kModelPrefix) ? kModelSize
                                                                 : RefPackDeclaredSize(data, length);
    }
    uint8_t* entry = l.entries.data() + static_cast<size_t>(i) * kEntrySize;
    std::memcpy(entry, MakeFileKey(r->name).bytes, 8);
    StoreLE32(entry + 8, static_cast<uint32_t>(i));
    StoreLE32(entry + 12, size);
    entry[16] = static_cast<uint8_t>(l.number);
    entry[17] = compressed ? 1 : 0;
    entry[18] = entry[19] = 0;
  }
}

// Threads worth starting for a listing of `entries` in all: starting one costs
// about as much as listing a couple of thousand entries. Each thread maps one
// archive at a time; a 32-bit process has too little address space to map
// several of the game's archives at once, so it lists them one by one.
size_t ThreadsFor(uint64_t entries) {
  if constexpr (sizeof(void*) < 8) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<size_t>(
      std::min<uint64_t>({kMaxThreads, cores, 1 + entries / kEntriesPerThread}));
}

// fn(0) .. fn(n - 1) on up to `threads` threads (this one among them). fn must
// not throw.
template <class Fn>
void ParallelFor(size_t n, size_t threadCount, Fn fn) {
  const size_t threads = std::min(n, threadCount);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < n;) fn(k);
  };
  std::vector<std::thread> pool;
  try {
    // Reserved first: a vector that failed to grow would otherwise leave the
    // threads started so far unjoined, and their destructors end the process.
    pool.reserve(threads);
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads (or no memory for them) to be had: the ones there are
    // (at least this one) do it all.
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace

std::string ZdataArchiveName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "zdata_%02d.big", number);
  return name;
}

void BuildFileTable(const std::string& tablePath, const std::string& dataFolder) {
  AtomicFile out(tablePath);
  out.Write("BFAT", 4);
  out.Write(kFixedBytes, 4);
  PutLE32(out, kSlots);
  for (int k = 0; k < kSlots; ++k) {
    char slot[16] = {};
    std::memcpy(slot, ZdataArchiveName(k).data(), 12);
    out.Write(slot, sizeof slot);
  }
  PutLE32(out, 0xFFFFFFFFu);
  PutLE32(out, 20);

  uint32_t total = 0;
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    std::string path = dataFolder + ZdataArchiveName(nn);
    if (PathExists(path)) total += HeaderCount(path);
  }
  PutLE32(out, total);

  // Listing is a directory parse per archive and five bytes of reading per
  // entry, thousands of small reads of the page cache; the archives are spread
  // over a few threads. Each archive's result (or its error) is kept apart and
  // the table is written in archive order, so the file and the error raised
  // are those of a listing one by one.
  std::vector<Listing> listings;
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    std::string path = dataFolder + ZdataArchiveName(nn);
    if (!PathExists(path)) continue;
    Listing l;
    l.number = nn;
    l.path = std::move(path);
    listings.push_back(std::move(l));
  }
  ParallelFor(listings.size(), ThreadsFor(total), [&](size_t k) {
    try {
      ListEntries(listings[k]);
    } catch (...) {
      listings[k].error = std::current_exception();
    }
  });
  for (Listing& l : listings) {
    if (l.error) std::rethrow_exception(l.error);
    out.Write(l.entries.data(), l.entries.size());
  }
  PutLE32(out, 0xFFFFFFFFu);
  out.Commit();
}

}  // namespace zorbin
