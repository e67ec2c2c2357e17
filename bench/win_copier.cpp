// The floor for a Windows install: what a plain Win32 program needs to rewrite
// the same archives. `win_copier [--time] [FILE...]` copies each FILE to a temp file
// beside it in sequential 1 MiB reads and writes, flushes the copy to disk,
// and renames it over FILE, as an install replaces an archive. Nothing else:
// no parsing, no hashing, no history. scripts/bench runs it under the same
// Wine as zorbin-cli.exe and reports the install and the undo as ratios to it.
//
// With --time it prints the milliseconds spent after start-up, so that Wine's
// own start-up can be told apart from the copy.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "win_copier: %s %s: error %lu\n", what, path.c_str(), GetLastError());
  std::exit(1);
}

void CopyOver(const std::string& path, std::vector<char>& block) {
  const std::string temp = path + ".copier-tmp";
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) Fail("cannot open", path);
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (out == INVALID_HANDLE_VALUE) Fail("cannot create", temp);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) Fail("cannot read", path);
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out, block.data(), got, &put, nullptr) || put != got) Fail("cannot write", temp);
  }
  if (!FlushFileBuffers(out)) Fail("cannot flush", temp);
  CloseHandle(out);
  CloseHandle(in);
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail("cannot rename over", path);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool timed = false;
  if (argc > 1 && std::strcmp(argv[1], "--time") == 0) {
    timed = true;
    ++first;
  }
  // No FILE copies nothing: the time of that run is the program's start-up.
  if (first < argc && argv[first][0] == '-') {
    std::fprintf(stderr, "usage: win_copier [--time] [FILE...]\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  std::vector<char> block(1 << 20);
  for (int i = first; i < argc; ++i) CopyOver(argv[i], block);
  QueryPerformanceCounter(&stop);
  if (timed)
    std::printf("copy_ms %.3f\n",
                1000.0 * static_cast<double>(stop.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  return 0;
}
