// Small BIG archives and packs built in code for tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorbin::test {

struct Entry {
  std::string name;
  std::string data;
};

// The bytes of a BIG archive holding `entries` packed in directory order, laid
// out as the writer lays them out.
std::vector<uint8_t> MakeBig(const std::vector<Entry>& entries);

struct ScriptRecord {
  std::string fileName;
  std::string target;
  uint8_t inArchive = 0;
  uint8_t operation = 0;
};

// The bytes of an install script.
std::string MakeScript(const std::vector<ScriptRecord>& records);

}  // namespace zorbin::test
