#include "install/install_run.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "big/big_archive.h"
#include "fat/file_table.h"
#include "history/game_lock.h"
#include "history/game_transaction.h"
#include "history/history.h"
#include "install/run_failure.h"
#include "plan/install_plan.h"
#include "plan/own_files.h"
#include "pack/load_pack.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"

namespace zorbin {
namespace {

using install_run::Failure;
using install_run::FailureWithIcon;
using install_run::kOutOfMemory;
using install_run::RunFailure;
using install_run::WriteFailure;

// The user's stop request (Ctrl-C): the run ends at the next record.
struct StopRequest {};

// Carries the plan out record by record, as the script orders them.
class Run {
 public:
  // `replacerFor` puts each planned file in place (the transaction's Replace).
  // `journal`: the history's journal, whose failures are named as such.
  Run(const InstallPlan& plan, const InstallRecordList& records, BigArchive& pack,
      std::function<FileReplacer&(int)> replacerFor, std::string journal)
      : plan_(plan), records_(records), pack_(pack), gameFolder_(plan.gameFolder),
        replacerFor_(std::move(replacerFor)), journal_(std::move(journal)) {}

  void Record(size_t i) {
    const InstallRecord& r = *records_[i];
    const PlannedRecord& p = plan_.records[i];
    switch (p.action) {
      case PlanAction::kLooseFile:
        Loose(p);
        return;
      case PlanAction::kAdd:
      case PlanAction::kReplace:
        ArchiveRecord(r, p);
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
    if (p.packEntry < 0) throw Failure("error #1\nFile no found in files.data!!!");
    const BigRecord& src = *pack_.RecordAt(p.packEntry);
    try {
      WriteLooseFile(src.data, plan_.files[static_cast<size_t>(p.file)].path, plan_.host, replacerFor_(p.file));
    } catch (const HistoryError& e) {
      throw FailureWithIcon(std::string("Cannot write the install history: ") + e.what());
    } catch (const Error& e) {
      RunFailure failure = WriteFailure(plan_, e, "Cannot write the file ");
      // A folder that is missing: the plan's words, as verify has them.
      if (!failure.cause && !p.problems.empty()) failure.cause = p.problems.front().detail;
      throw failure;
    }
  }

  // An add or a replace in the archive the plan names.
  void ArchiveRecord(const InstallRecord& r, const PlannedRecord& p) {
    const std::string target = r.Target();
    const std::string fileName = r.FileName();
    if (!open_) {
      // Written earlier in this run: from the version written.
      replacerFor_(p.file).Reading();
      try {
        // The plan's file, whatever spelling this record has.
        open_ = BigArchive::Open(plan_.files[static_cast<size_t>(p.file)].path, plan_.host);
        openFile_ = p.file;
      } catch (const Error& e) {
        throw Failure("error opening big!!!").Because(WithAdvice(e, plan_.host));
      }
    }
    const BigRecord* src = pack_.RecordAt(p.packEntry);
    if (p.action == PlanAction::kAdd) {
      if (src == nullptr)
        throw Failure(gameFolder_ + target + "\nOperation: add" + fileName, pack_.Path());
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
      throw Failure(gameFolder_ + target +
                 "\nOperation: replace\n\t\t\t\t\t\t\tfile not exists in files.data\n" + fileName);
    BigRecord* dst = open_->RecordAt(open_->FindRecord(src->name));
    if (dst == nullptr)
      throw Failure(gameFolder_ + target + "\n" + fileName, gameFolder_ + target).Because(Detail(p));
    dst->name = src->name;
    dst->data = src->data;
    dst->size = src->size;
  }

  // What the plan found wrong with the record, in the words verify uses.
  static std::string Detail(const PlannedRecord& p) {
    return p.problems.empty() ? std::string() : p.problems.front().detail;
  }

  void WriteBack() {
    // A write that did not happen must not end in "Setup complete": the atomic
    // replace leaves the old archive in place, and the player is told.
    const PlannedFile& archive = plan_.files[static_cast<size_t>(openFile_)];
    if (!open_->Save(replacerFor_(openFile_))) throw Failed("Cannot write the archive ", *open_);
    if (!open_->SaveHeaderIndex(replacerFor_(archive.headerIndex),
                                plan_.files[static_cast<size_t>(archive.headerIndex)].path))
      throw Failed("Cannot write the header index ", *open_);
    open_.reset();
  }

  // A write's failure: the install history's own is named as such, and so
  // is another file's put in place meanwhile (see WriteFailure).
  RunFailure Failed(const char* what, const BigArchive& archive) const {
    const std::optional<Error>& failure = archive.LastFailure();
    if (failure && !journal_.empty() && failure->path() == journal_)
      return FailureWithIcon("Cannot write the install history: ", *failure, plan_.host);
    if (failure) return WriteFailure(plan_, *failure, what);
    return FailureWithIcon(what + archive.LastError());
  }

  const InstallPlan& plan_;
  const InstallRecordList& records_;
  BigArchive& pack_;
  const std::string& gameFolder_;
  std::function<FileReplacer&(int)> replacerFor_;
  std::string journal_;
  std::unique_ptr<BigArchive> open_;
  int openFile_ = -1;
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

// The steps of RunInstall before the game is touched: each shows its own
// message and answers whether the run goes on.

bool GameFolderUsable(const std::string& gameFolder, InstallUi& ui) {
  if (gameFolder.empty()) {
    ui.ShowMessage("error! fifa not found!!", std::nullopt, MessageIcon::kNone);
    return false;
  }
  if (const std::string tooLong = GameFolderLengthProblem(gameFolder); !tooLong.empty()) {
    ui.ShowMessage("Cannot install: " + tooLong + ". Nothing was written.", std::nullopt,
                   MessageIcon::kStop);
    return false;
  }
  return true;
}

// The pack, open, and `installRecords` := the records of its install script;
// nullptr, after the installer's message and its cause, when it is no pack.
std::unique_ptr<BigArchive> OpenPack(const std::string& packPath, const HostContext& host,
                                     InstallRecordList& installRecords, InstallUi& ui) {
  LoadedPack loaded = LoadPack(packPath, host);
  if (!loaded.ok()) {
    ui.ShowMessage(loaded.failure == PackLoadFailure::kNoScript ? "error #1" : "error #0", std::nullopt,
                   MessageIcon::kNone);
    ui.ExplainMessage(loaded.why);
    return nullptr;
  }
  installRecords = std::move(loaded.records);
  return std::move(loaded.archive);
}

// The transaction holds the game's lock until the work is over, before the final
// message (no other zorbin looks at the history or the game meanwhile) and first finishes
// what a cut-off run left, so that this one starts from a game that is
// wholly as it was before that run or wholly as after. nullptr when the
// game cannot be taken; `refused` then says how the run ended.
std::unique_ptr<GameTransaction> TakeGame(const std::string& gameFolder, const HostContext& host, InstallUi& ui,
                                          InstallOutcome& refused) {
  try {
    std::optional<std::string> note;
    std::unique_ptr<GameTransaction> transaction = GameTransaction::Open(gameFolder, host, &note);
    if (note) ui.Note(*note);
    return transaction;
  } catch (const GameBusyError& e) {
    ui.ShowMessage(e.what(), std::nullopt, MessageIcon::kStop);
    refused.busy = true;
  } catch (const HistoryError& e) {
    ui.ShowMessage(std::string("The install history in the game folder stops the install:\n") + e.what(),
                   std::nullopt, MessageIcon::kStop);
  } catch (const Error& e) {
    ui.ShowMessage(std::string("Cannot lock the game folder for the install, so nothing was installed:\n") +
                       e.what(),
                   std::nullopt, MessageIcon::kStop);
  }
  return nullptr;
}

// The install itself, once the game is held: its progress from Begin to
// Finish, and a failed or stopped install rolled back before its message.
class Installation {
 public:
  Installation(const std::string& gameFolder, const HostContext& host, const std::string& packPath,
               std::unique_ptr<BigArchive> pack, const InstallRecordList& records,
               std::unique_ptr<GameTransaction> transaction, InstallUi& ui)
      : gameFolder_(gameFolder), host_(host), packPath_(packPath), pack_(std::move(pack)), records_(records),
        transaction_(std::move(transaction)), ui_(ui) {}

  InstallOutcome CarryOut() {
    // A step per record; the four more stand for the file table and the rest.
    ui_.Begin("Wait, installing...", static_cast<int>(records_.size() + 4));
    try {
      const InstallPlan plan = Plan();
      BeginTransaction(plan);
      WriteRecords(plan);
      WriteFileTable(plan);
      Commit(plan);
      ReleaseGame();
    } catch (const StopRequest&) {
      return EndStopped();
    } catch (const RunFailure& failure) {
      // A long copy answers Ctrl-C by giving up its write (StopError), which
      // reaches here as that write's failure: it is the stop, not a failure.
      if (StopRequested()) return EndStopped();
      return EndFailed(failure);
    } catch (const std::bad_alloc&) {
      // Whatever ran short, the player is told it was memory, and the game
      // is put back as it was.
      return EndFailed(FailureWithIcon(kOutOfMemory));
    }
    ui_.Finish(true, InstallCompleteMessage());
    return {true, std::move(summary_)};
  }

 private:
  // The plan, and what refuses it before anything is written.
  InstallPlan Plan() {
    InstallPlan plan = PlanInstall(*pack_, records_, gameFolder_, host_);
    summary_ = Summarize(plan);
    install_run::RefuseUnsafePaths(plan, records_);
    install_run::RefuseFolderInTheWay(plan);
    install_run::RefuseHeldOpen(plan);
    if (const std::optional<std::string> shortfall = SpaceShortfall(plan, *pack_))
      throw FailureWithIcon("Not enough free space for the install in " + gameFolder_ + ": " + *shortfall +
                          ". Nothing was written.");
    return plan;
  }

  void BeginTransaction(const InstallPlan& plan) {
    // Without Begin nothing is recorded: the install as it was before there
    // was a history, for the benchmark's comparison.
    if (HistoryOffForTests()) return;
    try {
      transaction_->Begin(plan, packPath_);
      begun_ = true;
    } catch (const Error& e) {
      throw FailureWithIcon("Cannot write the install history, so nothing was installed: ", e, host_);
    }
  }

  FileReplacer& ReplacerFor(int file) { return begun_ ? transaction_->For(file) : ReplaceDirectly(); }

  void WriteRecords(const InstallPlan& plan) {
    {
      Run run(plan, records_, *pack_, [this](int file) -> FileReplacer& { return ReplacerFor(file); },
              begun_ ? transaction_->JournalPath() : std::string());
      for (size_t i = 0; i < records_.size(); ++i) {
        if (StopRequested()) throw StopRequest{};
        ui_.Advance();
        run.Record(i);
      }
    }
    pack_.reset();
  }

  void WriteFileTable(const InstallPlan& plan) {
    if (StopRequested()) throw StopRequest{};
    try {
      const int table = plan.fileTable;
      BuildFileTable(plan.files[static_cast<size_t>(table)].path, gameFolder_ + "data\\", host_, ReplacerFor(table));
    } catch (const HistoryError& e) {
      throw FailureWithIcon(std::string("Cannot write the install history: ") + e.what());
    } catch (const Error& e) {
      throw FailureWithIcon("Cannot rebuild the file table: ", e, host_);
    }
  }

  // The files written wait until here to be put in place together.
  void Commit(const InstallPlan& plan) {
    try {
      if (begun_) transaction_->Commit();
      begun_ = false;
    } catch (const HistoryError& e) {
      throw FailureWithIcon("Cannot write the install history: ", e, host_);
    } catch (const Error& e) {
      throw WriteFailure(plan, e, "Cannot write the file ");
    }
  }

  // A failed or stopped install leaves nothing of itself: the game is put back
  // as it was before the message is shown.
  void RollBack() {
    if (begun_) {
      begun_ = false;
      try {
        transaction_->RollBack();
      } catch (const Error& e) {
        rollBackFailure_ = e.what();
      }
    }
    ReleaseGame();
  }

  // The game's lock goes before the final message: the player may leave that
  // open for long, and another zorbin may work on the game meanwhile.
  void ReleaseGame() { transaction_.reset(); }

  void TellRollBackFailure() {
    if (rollBackFailure_)
      ui_.ShowMessage("The failed install could not be rolled back: " + *rollBackFailure_ +
                          "\nThe next run will try again.",
                      std::nullopt, MessageIcon::kStop);
  }

  InstallOutcome EndStopped() {
    RollBack();
    ui_.Finish(false, std::nullopt);
    TellRollBackFailure();
    InstallOutcome outcome;
    outcome.stopped = true;
    return outcome;
  }

  InstallOutcome EndFailed(const RunFailure& failure) {
    const bool hadBegun = begun_;
    RollBack();
    ui_.Finish(false, UiMessage{failure.text, failure.caption, failure.icon});
    if (failure.cause) ui_.ExplainMessage(*failure.cause);
    TellRollBackFailure();
    InstallOutcome outcome;
    outcome.rolledBack = hadBegun && !rollBackFailure_;
    return outcome;
  }

  const std::string& gameFolder_;
  const HostContext& host_;
  const std::string& packPath_;
  std::unique_ptr<BigArchive> pack_;
  const InstallRecordList& records_;
  std::unique_ptr<GameTransaction> transaction_;
  InstallUi& ui_;
  InstallSummary summary_;
  bool begun_ = false;
  std::optional<std::string> rollBackFailure_;
};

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

void WriteLooseFile(const RecordData& data, const std::string& path, const HostContext& host,
                    FileReplacer& replacer) {
  AtomicFile out(path, host);
  data.WriteTo(out);
  replacer.Replace(out);
}

namespace {

InstallOutcome RunInstallHeld(const std::string& gameFolder, const HostContext& host,
                              InstallRecordList& installRecords, InstallUi& ui, const std::string& packPath) {
  if (!GameFolderUsable(gameFolder, ui)) return {};
  // The pack is judged first: reading it changes nothing, so a file that is
  // no pack leaves the game as it was, history folder included.
  std::unique_ptr<BigArchive> pack = OpenPack(packPath, host, installRecords, ui);
  if (!pack) return {};
  InstallOutcome refused;
  std::unique_ptr<GameTransaction> transaction = TakeGame(gameFolder, host, ui, refused);
  if (!transaction) return refused;
  Installation installation(gameFolder, host, packPath, std::move(pack), installRecords, std::move(transaction), ui);
  return installation.CarryOut();
}

}  // namespace

UiMessage InstallCompleteMessage() { return {"Setup complete", std::string("ok"), MessageIcon::kInformation}; }

InstallOutcome RunInstall(const std::string& gameFolder, const HostContext& host,
                          InstallRecordList& installRecords, InstallUi& ui, const std::string& packPath) {
  try {
    return RunInstallHeld(gameFolder, host, installRecords, ui, packPath);
  } catch (const std::bad_alloc&) {
    // Before the game was held (reading the pack): nothing was written.
    ui.ShowMessage(kOutOfMemory, std::nullopt, MessageIcon::kStop);
    return {};
  }
}

}  // namespace zorbin
