/*
 * Gives each test a scratch folder that is deleted with its object, plus helpers to read, write
 * and list files. Writing and reading are binary, so line ends stay as given. Failed reads and
 * writes throw, which stops a test at the cause.
 */
#include "testsupport/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zorbin::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Tests of several build trees may run at once, so the name mixes a random
  // number with a per-process counter rather than relying on the process id.
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  std::mt19937_64 rng(device() ^ static_cast<uint64_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("zorbin-test-" + std::to_string(rng() % 1000000000u) + "-" +
                                 std::to_string(counter++));
    std::error_code ec;
    // Returns false for a folder that already exists, so a name taken by another run leads to a
    // new attempt and the destructor deletes only a folder made here.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temp folder under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload reports a failed removal without throwing, as a throw from a
  // destructor would end the program.
  fs::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view relative) const {
  // Joining an empty path would add a trailing separator.
  if (relative.empty()) return path_.string();
  return (path_ / fs::path(relative).make_preferred()).string();
}

std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
  std::string file = Path(relative);
  WriteFileBytes(file, bytes);
  return file;
}

std::vector<uint8_t> ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const fs::path& file) {
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a write that fails only then is still caught by the check
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteFileBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  WriteFileBytes(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> ListFolder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorbin::test
