/*
 * Builds the text that names this process from its program file's name and number, worded by a
 * check for Wine whose result is kept after the first call.
 */
#include <windows.h>

#include "platform/process.h"
#include "platform/under_wine_win32.h"

namespace zorbin {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

bool UnderWine() {
  static const bool underWine = [] {
    // Wine's own ntdll exports this function and Windows' does not.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return underWine;
}

namespace {

std::string ProgramFileName() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so its end cannot be trusted as a name.
  if (length == 0 || length >= MAX_PATH) return "zorbin";
  std::string name(path, length);
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string DescribeCurrentProcess() {
  const std::string number = std::to_string(CurrentProcessId());
  if (UnderWine()) return ProgramFileName() + " under Wine, Windows process " + number;
  return ProgramFileName() + ", process " + number;
}

}  // namespace zorbin
