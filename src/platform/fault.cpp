/*
 * Counts file operations and, when a planned one comes up, makes it fail, ends the process or
 * holds it. The first use of the shared State queues the plans read from the environment;
 * CheckFault then counts matching operations against the current plan and moves to the next once
 * it has taken effect. SetFaultPlan drops the queue and puts a single plan in its place. The faked
 * free space is kept apart from this state.
 */
#include "platform/fault.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/error.h"
#include "platform/interrupt.h"

namespace zorbin {
namespace {

// A plan, and the text a path must hold to count ("" for every path).
struct PlanOnPaths {
  FaultPlan plan;
  std::string pathPart;
};

struct State {
  FaultPlan plan;
  std::string pathPart;
  std::deque<PlanOnPaths> later;  // the plans after this one
  uint64_t seen = 0;
  std::function<void()> beforeFailing;
};

// Reads one plan whose path part is already cut off: "kill:rename:2" has its colons at 4 and 11,
// giving "kill", "rename" and 2. Text it cannot read comes back with action kNone, which GetState
// does not queue.
FaultPlan ParsePlan(std::string_view text) {
  FaultPlan plan;
  auto first = text.find(':');
  auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return plan;
  std::string_view action = text.substr(0, first);
  std::string_view op = text.substr(first + 1, second - first - 1);
  uint64_t n = std::strtoull(std::string(text.substr(second + 1)).c_str(), nullptr, 10);
  // Counts start at 1, and strtoull gives 0 for text without a number, so neither makes a plan.
  if (n == 0) return plan;
  if (op == "any") {
    plan.anyOp = true;
  } else if (op == "write") {
    plan.op = FileOp::kWrite;
  } else if (op == "flush") {
    plan.op = FileOp::kFlush;
  } else if (op == "rename") {
    plan.op = FileOp::kRename;
  } else if (op == "create") {
    plan.op = FileOp::kCreate;
  } else if (op == "remove") {
    plan.op = FileOp::kRemove;
  } else {
    return plan;
  }
  if (action == "fail") {
    plan.action = FaultPlan::Action::kFail;
  } else if (action == "kill") {
    plan.action = FaultPlan::Action::kKill;
  } else if (action == "hold") {
    plan.action = FaultPlan::Action::kHold;
  } else {
    return plan;
  }
  plan.n = n;
  return plan;
}

// The plan that follows one that has taken effect (none: only counting).
void TakeNextPlan(State& s) {
  // The default plan has action kNone and op kWrite: with the queue empty, only writes are counted
  // and nothing fires.
  s.plan = FaultPlan{};
  s.pathPart.clear();
  if (!s.later.empty()) {
    s.plan = s.later.front().plan;
    s.pathPart = s.later.front().pathPart;
    s.later.pop_front();
  }
  s.seen = 0;
}

State& GetState() {
  static State state = [] {
    State s;
#if defined(ZORBIN_TEST_HOOKS)
    const char* env = std::getenv("ZORBIN_FAULT");
#else
    const char* env = nullptr;  // the programs players get obey no fault plan
#endif
    for (std::string_view rest = env != nullptr ? env : ""; !rest.empty();) {
      const size_t comma = rest.find(',');
      std::string_view one = rest.substr(0, comma);
      std::string pathPart;
      if (const size_t at = one.find('@'); at != std::string_view::npos) {
        pathPart = one.substr(at + 1);
        one = one.substr(0, at);
      }
      const FaultPlan plan = ParsePlan(one);
      if (plan.action != FaultPlan::Action::kNone) s.later.push_back({plan, pathPart});
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    TakeNextPlan(s);
    return s;
  }();
  return state;
}

}  // namespace

// The lock is CheckFault's own, so set plans and hooks while no other thread is doing file
// operations.
void SetFaultPlan(const FaultPlan& plan) {
  State& s = GetState();
  s.plan = plan;
  s.pathPart.clear();
  s.later.clear();
  s.seen = 0;
  s.beforeFailing = nullptr;
}

void SetFaultHook(std::function<void()> beforeFailing) {
  GetState().beforeFailing = std::move(beforeFailing);
}

uint64_t FaultOpsSeen() { return GetState().seen; }

namespace {
std::optional<uint64_t>& FakeFree() {
  static std::optional<uint64_t> bytes = []() -> std::optional<uint64_t> {
#if defined(ZORBIN_TEST_HOOKS)
    const char* env = std::getenv("ZORBIN_TEST_FREE_BYTES");
#else
    const char* env = nullptr;
#endif
    // An empty value counts as unset, while "0" is a real figure: no bytes free.
    if (env == nullptr || *env == '\0') return std::nullopt;
    return std::strtoull(env, nullptr, 10);
  }();
  return bytes;
}
}  // namespace

void SetFakeFreeBytes(std::optional<uint64_t> bytes) { FakeFree() = bytes; }
std::optional<uint64_t> FakeFreeBytes() { return FakeFree(); }

#if defined(ZORBIN_TEST_HOOKS)
void CheckFault(FileOp op, const std::string& path) {
  // Files may be written on several threads at once (an undo makes its
  // archives side by side, and stages the history beside them): the
  // operations are counted one at a time, and a hold holds them all.
  static std::recursive_mutex counting;
  // Recursive because the hook runs under this lock and may do file operations that come back here
  // on the same thread.
  const std::lock_guard<std::recursive_mutex> lock(counting);
  State& s = GetState();
  if (!s.plan.anyOp && s.plan.op != op) return;
  if (!s.pathPart.empty() && path.find(s.pathPart) == std::string::npos) return;
  ++s.seen;
  // Tested for equality: matching operations made by the hook push the count past n, so they
  // cannot fire the same plan again.
  if (s.plan.action == FaultPlan::Action::kNone || s.seen != s.plan.n) return;
  if (s.plan.action == FaultPlan::Action::kKill) std::_Exit(137);
  if (s.plan.action == FaultPlan::Action::kHold) {
    // Indexed by FileOp, so the order must follow the enum.
    static const char* const kOpNames[] = {"create", "write", "flush", "rename", "remove"};
    const int asked = StopRequestCount();
    // In-process tests press Ctrl-C from the hook.
    if (s.beforeFailing) s.beforeFailing();
    std::fprintf(stderr, "zorbin-test: held at %s %s\n", kOpNames[static_cast<int>(op)], path.c_str());
    std::fflush(stderr);
    const char* release = std::getenv("ZORBIN_TEST_RELEASE");
    std::error_code ignored;
    for (int waited = 0; StopRequestCount() == asked && waited < 6000; ++waited) {
      if (release != nullptr && *release != '\0' && std::filesystem::exists(release, ignored)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TakeNextPlan(s);
    return;
  }
  if (s.beforeFailing) s.beforeFailing();
  // Must come before the throw, which leaves the function; the next plan then counts from the
  // following operation.
  TakeNextPlan(s);
  throw FileError(path, "injected failure", 0);
}

bool HistoryOffForTests() {
  static const bool off = [] {
    const char* env = std::getenv("ZORBIN_TEST_NO_HISTORY");
    return env != nullptr && std::string_view(env) == "1";
  }();
  return off;
}
#endif

}  // namespace zorbin
