// How an install run ends early: the message the player reads (RunFailure),
// and the refusals checked after the plan and before anything is written.
// Shared by the run's steps (install_run.cpp), which throw them.
#pragma once

#include <optional>
#include <string>

#include "install/install_ui.h"
#include "pack/install_script.h"
#include "plan/install_plan.h"
#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin::install_run {

// A failure: the message that ends a run early.
struct RunFailure {
  std::string text;
  std::optional<std::string> caption;
  MessageIcon icon = MessageIcon::kNone;
  // For a message that does not say why: the file and the cause.
  std::optional<std::string> cause;

  RunFailure&& Because(std::string why) && {
    cause = std::move(why);
    return std::move(*this);
  }
};

// What the player reads when memory runs short anywhere in an install.
inline constexpr const char* kOutOfMemory =
    "The computer ran out of memory during the install, so nothing was installed: the game is as it was. "
    "Close other programs and run the install again.";

RunFailure Failure(std::string text, std::optional<std::string> caption = std::nullopt);
RunFailure FailureWithIcon(std::string text);
// A failure of the system's, with what the player can do about it.
RunFailure FailureWithIcon(std::string text, const Error& e, const HostContext& host);

// A pack comes from anywhere: before anything is written, every path the run
// would write must stay inside the game folder. Throws RunFailure.
void RefuseUnsafePaths(const InstallPlan& plan, const InstallRecordList& records);

// A folder where a file the install writes goes (a loose file, a ".bh", the
// file table) fails its write, but first the history's keeping of the old
// file, which would be blamed: the run stops before anything is written, in
// the words verify uses. Throws RunFailure.
void RefuseFolderInTheWay(const InstallPlan& plan);

// A file the install replaces that another program has open, as the running
// game holds its archives: on Windows the replace would fail after the whole
// install ran, on Linux the game would go on reading the old file. Refused
// before anything is written, naming the file (and, where the system says,
// the program). Throws RunFailure.
void RefuseHeldOpen(const InstallPlan& plan);

// The failure of a write that names one of the plan's files. The files the
// transaction writes wait to be put in place together (game_transaction.h), so
// a failure may be another file's than the one being written: each is named
// in the words its own write has.
RunFailure WriteFailure(const InstallPlan& plan, const Error& e, const char* what);

}  // namespace zorbin::install_run
