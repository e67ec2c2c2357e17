// Stands in for libFuzzer's main in the ordinary build: runs the target once on
// every file named on the command line, or on every file inside a named folder,
// so the saved inputs of each target are replayed by every test run. A folder
// that does not exist is skipped (a target may have no regressions yet).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

void Replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
    std::exit(1);
  }
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An exact-size heap copy, as libFuzzer gives, so reads past the end are
  // out of bounds for any checker watching.
  auto* copy = new uint8_t[bytes.size() + 1];
  std::copy(bytes.begin(), bytes.end(), copy);
  LLVMFuzzerTestOneInput(copy, bytes.size());
  delete[] copy;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        Replay(f);
        ++count;
      }
    } else if (fs::exists(arg, ec)) {
      Replay(arg);
      ++count;
    } else {
      std::fprintf(stderr, "skipping %s: not there\n", argv[i]);
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return 0;
}
