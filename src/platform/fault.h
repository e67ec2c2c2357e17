// Fault injection for tests of crash safety. Every write, flush and rename of
// the file layer passes through CheckFault.
//
// Only builds configured with ZORBIN_TEST_HOOKS (the ones the tests run) have
// it: elsewhere, as in the programs players get, CheckFault is an empty inline
// function and the environment is never read. With the hooks, CheckFault does
// nothing unless a plan is set, either by SetFaultPlan or by the environment
// variable ZORBIN_FAULT, read once:
//   ZORBIN_FAULT=<action>:<op>:<n>
// action: "fail" (the operation fails as if the OS refused it), "kill" (the
// process ends at once, as on a power cut, without clean-up) or "hold" (the
// process says "zorbin-test: held at <op> <path>" on standard error and waits,
// up to a minute, for a new stop request (Ctrl-C), then goes on: the tests of
// Ctrl-C know so when to press it; with ZORBIN_TEST_RELEASE=<file> set it
// also goes on, without a stop, once that file exists: the tests of races
// change the game while it waits); op: "write", "flush", "rename", "create",
// "remove" or "any"; n: 1-based count of matching operations. Several plans,
// separated by commas, take effect one after the other: each counts from where
// the one before it took effect ("hold:write:3,hold:create:1"). A plan ending
// in "@TEXT" counts only operations on paths holding TEXT
// ("hold:write:2@zdata_03.big").
//
// Also only with the hooks: ZORBIN_TEST_NO_HISTORY=1 makes an install write no
// install history, so that scripts/bench can measure what the history costs
// with one and the same program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorbin {

enum class FileOp { kCreate, kWrite, kFlush, kRename, kRemove };

struct FaultPlan {
  enum class Action { kNone, kFail, kKill, kHold } action = Action::kNone;
  bool anyOp = false;
  FileOp op = FileOp::kWrite;
  uint64_t n = 0;
};

// Also clears the hook below.
void SetFaultPlan(const FaultPlan& plan);
// Tests only: runs just before the planned failure is raised (or a hold begins
// to wait: a hook that asks for a stop ends the hold at once), to change the
// world at that exact moment (say, take the address space a mapping had).
void SetFaultHook(std::function<void()> beforeFailing);
// Operations matching the plan's op seen since it was set; a plan with action
// kNone only counts (for tests that need the number of writes or renames).
uint64_t FaultOpsSeen();

// Tests only: the free space FreeBytes reports, whatever the volume has
// (nullopt: the real figure). In builds with the test hooks also set by
// ZORBIN_TEST_FREE_BYTES=<bytes>, read once: a full disk cannot be made
// without mounting one.
void SetFakeFreeBytes(std::optional<uint64_t> bytes);
std::optional<uint64_t> FakeFreeBytes();

#if defined(ZORBIN_TEST_HOOKS)
inline constexpr bool kTestHooks = true;
// Raises FileError naming `path` when the plan says this operation fails;
// ends the process when it says kill.
void CheckFault(FileOp op, const std::string& path);
// ZORBIN_TEST_NO_HISTORY=1 is set (read once).
bool HistoryOffForTests();
#else
inline constexpr bool kTestHooks = false;
inline void CheckFault(FileOp, const std::string&) {}
inline bool HistoryOffForTests() { return false; }
#endif

}  // namespace zorbin
