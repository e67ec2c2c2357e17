// Scratch folders and whole-file helpers for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorbin::test {

// A fresh, empty folder under the system's temp folder, removed with everything
// in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder itself, or `relative` inside it ("a/b.txt" makes a native path).
  std::string Path(std::string_view relative = {}) const;
  // Writes `bytes` to the file `relative` inside the folder (making missing
  // folders) and gives its path, as Path(relative) does.
  std::string Write(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Whole contents of a file; throws std::runtime_error naming it when unreadable.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);
std::string ReadFileText(const std::filesystem::path& file);

// Creates or truncates the file (and any missing parent folders) with `bytes`.
void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Names of the entries directly inside a folder, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

}  // namespace zorbin::test
