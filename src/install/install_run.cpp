#include "install/install_run.h"

#include <memory>
#include <optional>

#include "big/big_archive.h"
#include "fat/file_table.h"
#include "install/record_path.h"
#include "platform/atomic_file.h"
#include "platform/error.h"

namespace zorbin {
namespace {

// The message that ends a run early.
struct RunStop {
  std::string text;
  std::optional<std::string> caption;
  MessageIcon icon = MessageIcon::kNone;
};

RunStop Stop(std::string text, std::optional<std::string> caption = std::nullopt) {
  return {std::move(text), std::move(caption), MessageIcon::kNone};
}
RunStop StopWithError(std::string text) {
  return {std::move(text), std::nullopt, MessageIcon::kStop};
}

// A pack comes from anywhere: before anything is written, every path the run
// would build from it must stay inside the game folder.
void CheckPaths(const InstallRecordList& records, const BigArchive& pack) {
  for (size_t i = 0; i < records.size(); ++i) {
    const InstallRecord& r = *records[i];
    RecordPath path = CheckRecordPath(r, pack);
    if (path.unsafe) {
      throw StopWithError("The pack's install script is unsafe and was not run.\nRecord " +
                          std::to_string(i) + " (\"" + r.FileName() + "\", target \"" +
                          r.Target() + "\") would write to \"" + path.relative + "\": " +
                          *path.unsafe + ".");
    }
  }
}

class Run {
 public:
  Run(const std::string& gameFolder, BigArchive& pack) : gameFolder_(gameFolder), pack_(pack) {}

  void Record(const InstallRecordList& records, size_t i) {
    const InstallRecord& r = *records[i];
    if (r.inArchive == 0) {
      Loose(r);
      return;
    }
    ArchiveRecord(r);
    const bool endOfStretch = i + 1 == records.size() || records[i + 1]->inArchive == 0 ||
                              records[i + 1]->Target() != r.Target();
    if (endOfStretch && open_) WriteBack();
  }

 private:
  void Loose(const InstallRecord& r) {
    const BigRecord* src = pack_.RecordAt(pack_.FindRecord(r.FileName()));
    if (src == nullptr) throw Stop("error #1\nFile no found in files.data!!!");
    try {
      WriteLooseFile(src->data, gameFolder_ + r.Target() + src->name);
    } catch (const Error& e) {
      throw StopWithError(std::string("Cannot write the file ") + e.what());
    }
  }

  void ArchiveRecord(const InstallRecord& r) {
    const std::string target = r.Target();
    const std::string fileName = r.FileName();
    if (r.operation != kOperationAdd && r.operation != kOperationReplace) return;
    if (!open_) {
      try {
        open_ = BigArchive::Open(gameFolder_ + target);
      } catch (const Error&) {
        throw Stop("error opening big!!!");
      }
    }
    const BigRecord* src = pack_.RecordAt(pack_.FindRecord(fileName));
    if (r.operation == kOperationAdd) {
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

  const std::string& gameFolder_;
  BigArchive& pack_;
  std::unique_ptr<BigArchive> open_;
};

}  // namespace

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
  std::unique_ptr<BigArchive> pack;
  try {
    pack = BigArchive::Open(packPath);
  } catch (const Error&) {
    ui.ShowMessage("error #0", std::nullopt, MessageIcon::kNone);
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
  } catch (const Error&) {
    ui.ShowMessage("error #0", std::nullopt, MessageIcon::kNone);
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

  try {
    CheckPaths(installRecords, *pack);
    {
      Run run(gameFolder, *pack);
      for (size_t i = 0; i < count; ++i) {
        ui.StepProgress();
        run.Record(installRecords, i);
      }
    }
    pack.reset();
    try {
      BuildFileTable(gameFolder + "data\\fifa.fat", gameFolder + "data\\");
    } catch (const Error& e) {
      throw StopWithError(std::string("Cannot rebuild the file table: ") + e.what());
    }
  } catch (const RunStop& stop) {
    ui.CloseProgress();
    ui.ShowMessage(stop.text, stop.caption, stop.icon);
    return {};
  }
  ui.SetProgressPos(upper);
  ui.CloseProgress();
  ui.ShowMessage("Setup complete", std::string("ok"), MessageIcon::kInformation);
  return {true};
}

}  // namespace zorbin
