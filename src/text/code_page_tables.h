// The single-byte ANSI code pages of Windows as tables, so that both programs
// read a name exactly as Windows does (MultiByteToWideChar) without asking
// the system: glibc's tables differ from Windows' (its 1252 has no 0x81, 0x8D,
// 0x8F, 0x90 or 0x9D, which Windows reads as U+0081 ...) and its converters
// may not be installed at all. code_page_tables.cpp is written by
// scripts/code_page_tables.py from Wine's copies of Windows' own tables.
#pragma once

#include <cstddef>

namespace zorbin {

struct SingleByteCodePage {
  int number;
  // The character of each byte from 0x80 up, 0 for a byte that is none (one
  // the code page leaves unassigned); bytes below are ASCII. No two bytes are
  // the same character, so the way back (WideCharToMultiByte without best
  // fit) is this table read backwards.
  char16_t high[128];
};

extern const SingleByteCodePage kSingleByteCodePages[];
extern const size_t kSingleByteCodePageCount;

}  // namespace zorbin
