// Holds a file open without sharing, as the running game holds its archives,
// until its standard input closes: tests/wine/test_wine_cli.py starts it under
// Wine to see what zorbin-cli.exe says about a file another program has open.
//
//   zorbin_hold_file FILE    (prints "held" once the file is open)
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorbin_hold_file FILE\n");
    return 2;
  }
  HANDLE file =
      CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  DWORD read = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  CloseHandle(file);
  return 0;
}
