#include "platform/fault.h"

#include <cstdlib>
#include <string_view>

#include "platform/error.h"

namespace zorbin {
namespace {

struct State {
  FaultPlan plan;
  uint64_t seen = 0;
  std::function<void()> beforeFailing;
};

FaultPlan ParsePlan(std::string_view text) {
  FaultPlan plan;
  auto first = text.find(':');
  auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return plan;
  std::string_view action = text.substr(0, first);
  std::string_view op = text.substr(first + 1, second - first - 1);
  uint64_t n = std::strtoull(std::string(text.substr(second + 1)).c_str(), nullptr, 10);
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
  } else {
    return plan;
  }
  plan.n = n;
  return plan;
}

State& GetState() {
  static State state = [] {
    State s;
#if defined(ZORBIN_TEST_HOOKS)
    if (const char* env = std::getenv("ZORBIN_FAULT")) s.plan = ParsePlan(env);
#else
    (void)&ParsePlan;
#endif
    return s;
  }();
  return state;
}

}  // namespace

void SetFaultPlan(const FaultPlan& plan) {
  State& s = GetState();
  s.plan = plan;
  s.seen = 0;
  s.beforeFailing = nullptr;
}

void SetFaultHook(std::function<void()> beforeFailing) {
  GetState().beforeFailing = std::move(beforeFailing);
}

uint64_t FaultOpsSeen() { return GetState().seen; }

#if defined(ZORBIN_TEST_HOOKS)
void CheckFault(FileOp op, const std::string& path) {
  State& s = GetState();
  if (!s.plan.anyOp && s.plan.op != op) return;
  ++s.seen;
  if (s.plan.action == FaultPlan::Action::kNone || s.seen != s.plan.n) return;
  if (s.plan.action == FaultPlan::Action::kKill) std::_Exit(137);
  if (s.beforeFailing) s.beforeFailing();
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
