#include "install/install_run.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "big/big_archive.h"
#include "fat/file_table.h"
#include "install/game_lock.h"
#include "install/history.h"
#include "install/install_plan.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace zorbin {
namespace {

// The message that ends a run early.
struct RunStop {
  std::string text;
  std::optional<std::string> caption;
  MessageIcon icon = MessageIcon::kNone;
  // For a message that does not say why: the file and the cause.
  std::optional<std::string> cause;

  RunStop&& Because(std::string why) && {
    cause = std::move(why);
    return std::move(*this);
  }
};

// Ctrl-C was pressed: the run ends at the next record.
struct StopAsked {};

RunStop Stop(std::string text, std::optional<std::string> caption = std::nullopt) {
  return {std::move(text), std::move(caption), MessageIcon::kNone, std::nullopt};
}
RunStop StopWithError(std::string text) {
  return {std::move(text), std::nullopt, MessageIcon::kStop, std::nullopt};
}

// A pack comes from anywhere: before anything is written, every path the run
// would write must stay inside the game folder.
void RefuseUnsafePaths(const InstallPlan& plan, const InstallRecordList& records) {
  const int i = plan.FirstUnsafeRecord();
  if (i < 0) return;
  const InstallRecord& r = *records[static_cast<size_t>(i)];
  const PlannedRecord& p = plan.records[static_cast<size_t>(i)];
  std::string reason;
  for (const PlanProblem& problem : p.problems) {
    if (problem.kind == PlanProblemKind::kUnsafePath) reason = problem.detail;
  }

  throw StopWithError("The pack's install script is unsafe and was not run.\nRecord " +
                      std::to_string(i) + " (\"" + r.FileName() + "\", target \"" + r.Target() +
                      "\") would write to \"" + p.relative + "\": " + reason + ".");
}

// Carries the plan out record by record, as the script orders them.
class Run {
 public:
  Run(const InstallPlan& plan, const InstallRecordList& records, BigArchive& pack)
      : plan_(plan), records_(records), pack_(pack), gameFolder_(plan.gameFolder) {}

  void Record(size_t i) {
    const InstallRecord& r = *records_[i];
    const PlannedRecord& p = plan_.records[i];
    switch (p.action) {
      case PlanAction::kLooseFile:
        Loose(p);
        return;
      case PlanAction::kAdd:
      case PlanAction::kReplace:
        Change(r, p);
        break;
      case PlanAction::kNothing:
        break;
    }
    // The archive step follows every archive record, whatever it did.
    if (open_ && p.stretch >= 0 && plan_.stretches[static_cast<size_t>(p.stretch)].last == i)
      WriteBack();
  }

 private:
  void Loose(const PlannedRecord& p) {
    if (p.packEntry < 0) throw Stop("error #1\nFile no found in files.data!!!");
    const BigRecord& src = *pack_.RecordAt(p.packEntry);
    try {
      WriteLooseFile(src.data, gameFolder_ + p.relative);
    } catch (const Error& e) {
      throw StopWithError(std::string("Cannot write the file ") + e.what());
    }
  }

  void Change(const InstallRecord& r, const PlannedRecord& p) {
    const std::string target = r.Target();
    const std::string fileName = r.FileName();
    if (!open_) {
      try {
        open_ = BigArchive::Open(gameFolder_ + target);
      } catch (const Error& e) {
        throw Stop("error opening big!!!").Because(e.what());
      }
    }
    const BigRecord* src = pack_.RecordAt(p.packEntry);
    if (p.action == PlanAction::kAdd) {
      if (src == nullptr)
        throw Stop(gameFolder_ + target + "\nOperation: add" + fileName, pack_.Path());
      auto added = std::make_unique<BigRecord>();
      added->name = fileName;
      added->offset = 0;
      added->size = src->size;
      // A range of the pack's file, which it keeps open.
      added->data = src->data;
      open_->AddRecord(std::move(added));
      return;
    }
    if (src == nullptr)
      throw Stop(gameFolder_ + target +
                 "\nOperation: replace\n\t\t\t\t\t\t\tfile not exists in files.data\n" + fileName);
    BigRecord* dst = open_->RecordAt(open_->FindRecord(src->name));
    if (dst == nullptr) throw Stop(gameFolder_ + target + "\n" + fileName, open_->Path());
    dst->name = src->name;
    dst->data = src->data;
    dst->size = src->size;
  }

  void WriteBack() {
    // A write that did not happen must not end in "Setup complete": the atomic
    // replace leaves the old archive in place, and the player is told.
    if (!open_->Save()) throw StopWithError("Cannot write the archive " + open_->LastError());
    if (!open_->SaveHeaderIndex())
      throw StopWithError("Cannot write the header index " + open_->LastError());
    open_.reset();
  }

  const InstallPlan& plan_;
  const InstallRecordList& records_;
  BigArchive& pack_;
  const std::string& gameFolder_;
  std::unique_ptr<BigArchive> open_;
};

InstallSummary Summarize(const InstallPlan& plan) {
  InstallSummary summary;
  std::vector<int> slot(plan.files.size(), -1);
  std::vector<bool> loose(plan.files.size(), false);
  for (const PlannedRecord& r : plan.records) {
    if (r.file < 0) continue;
    const size_t f = static_cast<size_t>(r.file);
    if (r.action == PlanAction::kLooseFile) {
      if (!loose[f]) ++summary.looseFiles;
      loose[f] = true;
      continue;
    }
    if (slot[f] < 0) {
      slot[f] = static_cast<int>(summary.archives.size());
      summary.archives.push_back({plan.files[f].relative});
    }
    InstallSummary::Archive& a = summary.archives[static_cast<size_t>(slot[f])];
    (r.action == PlanAction::kAdd ? a.added : a.replaced) += 1;
  }
  return summary;
}

}  // namespace

std::string FormatSummary(const InstallSummary& summary) {
  auto count = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string line;
  for (const InstallSummary::Archive& a : summary.archives) {
    if (!line.empty()) line += "; ";
    line += a.relative + ": " + count(a.added, "entry", "entries") + " added, " +
            std::to_string(a.replaced) + " replaced";
  }
  if (!line.empty()) line += "; ";
  line += count(summary.looseFiles, "loose file", "loose files") + " written";
  return line;
}

void WriteLooseFile(const RecordData& data, const std::string& path) {
  AtomicFile out(path);
  data.WriteTo(out);
  out.Commit();
}

InstallOutcome RunInstall(const std::string& gameFolder, InstallRecordList& installRecords,
                          InstallUi& ui, const std::string& packPath) {
  if (gameFolder.empty()) {
    ui.ShowMessage("error! fifa not found!!", std::nullopt, MessageIcon::kNone);
    return {};
  }
  // Held to the end of the run: no other zorbin looks at the history or the
  // game meanwhile.
  std::shared_ptr<GameLock> lock;
  try {
    lock = GameLock::Take(gameFolder, GameLock::Mode::kCreate);
  } catch (const GameBusyError& e) {
    ui.ShowMessage(e.what(), std::nullopt, MessageIcon::kStop);
    InstallOutcome outcome;
    outcome.busy = true;
    return outcome;
  } catch (const Error& e) {
    ui.ShowMessage(std::string("Cannot lock the game folder for the install, so nothing was installed:\n") +
                       e.what(),
                   std::nullopt, MessageIcon::kStop);
    return {};
  }
  // What a run cut off left is finished first, so that this one starts from a
  // game that is wholly as it was before that run or wholly as after.
  try {
    if (auto note = FinishInterrupted(gameFolder)) ui.Note(*note);
  } catch (const Error& e) {
    ui.ShowMessage(std::string("The install history in the game folder stops the install:\n") + e.what(),
                   std::nullopt, MessageIcon::kStop);
    return {};
  }
  std::unique_ptr<BigArchive> pack;
  try {
    pack = BigArchive::Open(packPath);
  } catch (const Error& e) {
    ui.ShowMessage("error #0", std::nullopt, MessageIcon::kNone);
    ui.ExplainMessage(e.what());
    return {};
  }
  const BigRecord* script = pack->RecordAt(pack->FindRecord("install.exec"));
  if (script == nullptr) {
    ui.ShowMessage("error #1", std::nullopt, MessageIcon::kNone);
    return {};
  }

  std::vector<uint8_t> scriptBytes;
  try {
    scriptBytes = script->data.ReadAll(kInstallScriptLimit);
  } catch (const Error& e) {
    ui.ShowMessage("error #0", std::nullopt, MessageIcon::kNone);
    ui.ExplainMessage(e.what());
    return {};
  }

  ui.OpenProgress();
  ui.SetStatusText("Wait, installing...");
  ui.RedrawProgress();
  installRecords.clear();
  ParseInstallScript(installRecords, scriptBytes.data(), scriptBytes.size());
  const size_t count = installRecords.size();
  const int upper = static_cast<int>(count + 4);
  ui.SetProgressRange(upper);
  ui.SetProgressStep(1);

  InstallSummary summary;
  std::unique_ptr<InstallTransaction> transaction;
  std::optional<std::string> rollBackFailure;
  // A failed or stopped install leaves nothing of itself: the game is put back
  // as it was before the message is shown.
  auto rollBack = [&] {
    if (!transaction) return;
    try {
      transaction->RollBack();
    } catch (const Error& e) {
      rollBackFailure = e.what();
    }
    transaction.reset();
  };
  auto tellRollBackFailure = [&] {
    if (rollBackFailure)
      ui.ShowMessage("The failed install could not be rolled back: " + *rollBackFailure +
                         "\nThe next run will try again.",
                     std::nullopt, MessageIcon::kStop);
  };
  auto stopped = [&] {
    rollBack();
    ui.CloseProgress();
    tellRollBackFailure();
    InstallOutcome outcome;
    outcome.stopped = true;
    return outcome;
  };
  try {
    const InstallPlan plan = PlanInstall(*pack, installRecords, gameFolder);
    summary = Summarize(plan);
    RefuseUnsafePaths(plan, installRecords);
    if (const std::optional<std::string> shortfall = SpaceShortfall(plan, *pack))
      throw StopWithError("Not enough free space for the install in " + gameFolder + ": " + *shortfall +
                          ". Nothing was written.");
    // Without a transaction nothing watches the writes: the install as it was
    // before there was a history, for the benchmark's comparison.
    if (!HistoryOffForTests()) {
      try {
        transaction = InstallTransaction::Begin(plan, packPath);
      } catch (const Error& e) {
        throw StopWithError(std::string("Cannot write the install history, so nothing was installed: ") +
                            e.what());
      }
    }
    {
      Run run(plan, installRecords, *pack);
      for (size_t i = 0; i < count; ++i) {
        if (StopRequested()) throw StopAsked{};
        ui.StepProgress();
        run.Record(i);
      }
    }
    pack.reset();
    if (StopRequested()) throw StopAsked{};
    try {
      BuildFileTable(gameFolder + "data\\fifa.fat", gameFolder + "data\\");
    } catch (const Error& e) {
      throw StopWithError(std::string("Cannot rebuild the file table: ") + e.what());
    }
    try {
      if (transaction) transaction->Commit();
    } catch (const Error& e) {
      throw StopWithError(std::string("Cannot write the install history: ") + e.what());
    }
  } catch (const StopAsked&) {
    return stopped();
  } catch (const RunStop& stop) {
    // A long copy answers Ctrl-C by giving up its write (StopError), which
    // reaches here as that write's failure: it is the stop, not a failure.
    if (StopRequested()) return stopped();
    rollBack();
    ui.CloseProgress();
    ui.ShowMessage(stop.text, stop.caption, stop.icon);
    if (stop.cause) ui.ExplainMessage(*stop.cause);
    tellRollBackFailure();
    return {};
  }
  ui.SetProgressPos(upper);
  ui.CloseProgress();
  ui.ShowMessage("Setup complete", std::string("ok"), MessageIcon::kInformation);
  return {true, std::move(summary)};
}

}  // namespace zorbin
