/*
 * Builds archives and install scripts as byte strings in memory. An archive's header length is
 * summed up first, because the directory, written before the data, must already hold each entry's
 * final offset.
 */
#include "testsupport/big_builder.h"

#include <algorithm>
#include <cstring>

namespace zorbin::test {
namespace {
void PutBE(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
}  // namespace

std::vector<uint8_t> MakeBig(const std::vector<Entry>& entries) {
  // Besides the fixed 24 bytes, an entry takes its name, a zero and two 32-bit numbers. One entry
  // "a.txt" with 3 data bytes gives a header of 24 + 14 = 38 and a total of 41.
  uint32_t header = 16 + 8;
  uint32_t total = 0;
  for (const Entry& e : entries) {
    header += static_cast<uint32_t>(e.name.size() + 9);
    total += static_cast<uint32_t>(e.data.size());
  }
  std::vector<uint8_t> out = {'B', 'I', 'G', 'F'};
  uint32_t size = header + total;
  // The total size goes low byte first, unlike the numbers after it.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  PutBE(out, static_cast<uint32_t>(entries.size()));
  PutBE(out, header);
  uint32_t offset = header;
  for (const Entry& e : entries) {
    PutBE(out, offset);
    PutBE(out, static_cast<uint32_t>(e.data.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    offset += static_cast<uint32_t>(e.data.size());
  }
  for (char c : std::string("L253")) out.push_back(static_cast<uint8_t>(c));
  out.insert(out.end(), 4, 0);
  for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

std::string MakeScript(const std::vector<ScriptRecord>& records) {
  std::string out;
  for (const ScriptRecord& r : records) {
    std::string rec(402, '\0');
    // Names are cut at 200 bytes; one that fills the field has no terminating zero.
    std::memcpy(rec.data(), r.fileName.data(), std::min<size_t>(r.fileName.size(), 200));
    std::memcpy(rec.data() + 200, r.target.data(), std::min<size_t>(r.target.size(), 200));
    rec[400] = static_cast<char>(r.inArchive);
    rec[401] = static_cast<char>(r.operation);
    out += rec;
  }
  return out;
}

}  // namespace zorbin::test
