// Times BuildFileTable inside the process: `fat_bench DATA_DIR OUT_TABLE RUNS`
// prints the median and the fastest run in milliseconds. Built natively and
// for Windows, so that the Windows build's rebuild can be measured under Wine
// without Wine's own start-up in the figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "fat/file_table.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fat_bench DATA_DIR OUT_TABLE RUNS\n");
    return 2;
  }
  std::string data = argv[1];
  if (data.back() != '/' && data.back() != '\\') data += '/';
  const int runs = std::max(1, std::atoi(argv[3]));
  std::vector<double> ms;
  try {
    // One warm-up run: the figure is of a warm page cache, as `fat build`'s.
    // The data folder is a host path: no Wine prefix, no code page.
    const zorbin::HostContext host;
    zorbin::BuildFileTable(argv[2], data, host);
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      zorbin::BuildFileTable(argv[2], data, host);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fat_bench: %s\n", e.what());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("median_ms %.3f min_ms %.3f runs %d\n", ms[ms.size() / 2], ms.front(), runs);
  return 0;
}
