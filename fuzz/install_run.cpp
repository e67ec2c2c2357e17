// A whole install from an arbitrary pack into a small game in a scratch folder.
// Whatever the pack holds, the run ends with exactly one message (after the
// progress dialog, if it opened, has closed), never crashes, leaves no temp
// file, writes nothing outside the game folder, and every game archive can
// still be opened afterwards.
//
// Input: a first byte of 0xFF makes the rest the pack's bytes as they are.
// Otherwise the input describes a pack, so that the fuzzer spends its time in
// the run rather than in the archive reader:
//   entry count (mod 9), then per entry: name, data
//   script name choice (mod 4), record count (mod 12), then per record:
//     fileName, target, inArchive choice, operation choice
//   count (mod 8) and bytes of a partial record after the script
// A name, target or data byte below 0x80 picks from a table below, otherwise
// its low bits give the length of a literal that follows.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "big/refpack_compress.h"
#include "fuzz_support.h"
#include "install/install_run.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "testsupport/big_builder.h"
#include "testsupport/test_host.h"

using namespace zorbin;
using test::Entry;
using test::MakeBig;
using test::ScriptRecord;

namespace {

const char* const kNames[] = {
    "kit.fsh", "KIT.FSH", "Kit.fsh", "a.txt", "b.dat", "install.exec", "new.fsh", "x\\y.txt",
    "..\\evil.txt", "/tmp/evil.txt", "CON", "a.", "data\\", "", "other.dat", "zdata_01.big",
};
const char* const kTargets[] = {
    "data\\zdata_01.big", "data\\zdata_02.big", "DATA\\ZDATA_01.BIG", "data/zdata_01.big",
    "data\\", "", "data\\kits\\", "data\\missing.big", "..\\", "data\\zdata_01.big\\",
    "data\\fifa.fat", "data\\zdata_01.bh", "\\abs\\", "C:\\x\\", "data\\kits", "data\\notbig.big",
    "data\\kits\\..\\..\\..\\", "data\\.\\zdata_02.big", "data\\\\zdata_02.big", "nodir\\",
};

std::string RefPacked(const std::string& text) {
  std::vector<uint8_t> packed = RefPackCompress(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return std::string(packed.begin(), packed.end());
}

std::string Pick(fuzz::InputReader& in, const char* const* table, size_t count) {
  uint8_t c = in.Byte();
  if (c < 0x80) return table[c % count];
  return in.Bytes(c & 0x3F);
}

std::string Data(fuzz::InputReader& in) {
  uint8_t c = in.Byte();
  switch (c < 0x80 ? c % 5 : 5) {
    case 0: return "";
    case 1: return "new kit data";
    case 2: return RefPacked("compressed kit, compressed kit, compressed kit");
    case 3: return std::string("\x10\xFB\xFF\xFF\xFF\xE0", 6);  // declares 16 MB, holds nothing
    case 4: return std::string(300, 'k');
    default: return in.Bytes(c & 0x7F);
  }
}

std::vector<uint8_t> BuildPack(fuzz::InputReader& in) {
  std::vector<Entry> entries;
  const size_t entryCount = in.Byte() % 9;
  for (size_t i = 0; i < entryCount; ++i) {
    std::string name = Pick(in, kNames, std::size(kNames));
    entries.push_back({name, Data(in)});
  }
  const uint8_t scriptChoice = in.Byte() % 4;
  std::vector<ScriptRecord> script;
  const size_t recordCount = in.Byte() % 12;
  for (size_t i = 0; i < recordCount; ++i) {
    ScriptRecord r;
    r.fileName = Pick(in, kNames, std::size(kNames));
    r.target = Pick(in, kTargets, std::size(kTargets));
    const uint8_t where = in.Byte();
    r.inArchive = where % 3 == 2 ? where : static_cast<uint8_t>(where % 3);
    const uint8_t op = in.Byte();
    r.operation = op % 4 == 3 ? op : static_cast<uint8_t>(op % 4);
    script.push_back(r);
  }
  std::string scriptBytes = test::MakeScript(script) + in.Bytes(in.Byte() % 8);
  static const char* const kScriptNames[] = {"install.exec", "INSTALL.EXEC", "install.exe"};
  if (scriptChoice < 3) entries.push_back({kScriptNames[scriptChoice], scriptBytes});
  return MakeBig(entries);
}

void MakeGame(const fuzz::fs::path& game) {
  fuzz::fs::create_directories(game / "data" / "kits");
  fuzz::WriteBytes(game / "data" / "zdata_01.big",
                   MakeBig({{"kit.fsh", "old kit"},
                            {"other.dat", RefPacked("other data, other data, other data")},
                            {"Kit2.fsh", "second kit"}}));
  fuzz::WriteBytes(game / "data" / "zdata_02.big", MakeBig({{"a.txt", "x"}}));
  fuzz::WriteBytes(game / "data" / "notbig.big", reinterpret_cast<const uint8_t*>("hello"), 5);
  fuzz::WriteBytes(game / "readme.txt", reinterpret_cast<const uint8_t*>("game"), 4);
}

// Counts what the run shows and checks the order of the front end's calls.
class Recorder : public InstallUi {
 public:
  int messages = 0;
  int opened = 0, closed = 0;
  std::string lastText;
  void ShowMessage(const std::string& text, const std::optional<std::string>&, MessageIcon) override {
    FUZZ_CHECK(opened == closed);  // the progress is over before any message
    ++messages;
    lastText = text;
  }
  void Begin(const std::string&, int total) override {
    FUZZ_CHECK(opened == 0 && messages == 0 && total >= 4);
    ++opened;
  }
  void Advance() override { FUZZ_CHECK(Open()); }
  void Finish(bool, const std::optional<UiMessage>& message) override {
    FUZZ_CHECK(Open());
    ++closed;
    if (message) ShowMessage(message->text, message->caption, message->icon);
  }

 private:
  bool Open() const { return opened == 1 && closed == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path& scratch = fuzz::ScratchFolder();
  const fuzz::fs::path root = scratch / "run";
  const fuzz::fs::path game = root / "game";
  std::error_code ec;
  fuzz::fs::remove_all(root, ec);
  MakeGame(game);

  fuzz::InputReader in(data, size);
  std::vector<uint8_t> pack;
  if (size > 0 && data[0] == 0xFF) {
    pack.assign(data + 1, data + size);
  } else {
    pack = BuildPack(in);
  }
  const fuzz::fs::path packPath = root / "files.data";
  fuzz::WriteBytes(packPath, pack);

  const auto outsideBefore = fuzz::Snapshot(scratch, "run/game");
  const auto gameBefore = fuzz::Snapshot(game);

  Recorder ui;
  InstallRecordList records;
  fuzz::FolderWatch watch({scratch, root});
  InstallOutcome outcome = RunInstall(game.string() + "/", test::kTestHost, records, ui, packPath.string());
  const std::string madeOutside = watch.Seen();
  if (!madeOutside.empty()) std::fprintf(stderr, "made outside the game folder: %s\n", madeOutside.c_str());
  FUZZ_CHECK(madeOutside.empty());

  // For looking at what a corpus reaches: ZORBIN_FUZZ_VERBOSE=1 prints each message.
  static const bool verbose = std::getenv("ZORBIN_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "-> %s\n", ui.lastText.c_str());
  FUZZ_CHECK(ui.messages == 1);
  FUZZ_CHECK(ui.opened == ui.closed);
  FUZZ_CHECK(outcome.complete == (ui.lastText == "Setup complete"));
  FUZZ_CHECK(fuzz::Snapshot(scratch, "run/game") == outsideBefore);
  if (ui.opened == 0) FUZZ_CHECK(fuzz::Snapshot(game) == gameBefore);
  if (outcome.complete) FUZZ_CHECK(fuzz::fs::exists(game / "data" / "fifa.fat"));
  for (auto it = fuzz::fs::recursive_directory_iterator(game); it != fuzz::fs::recursive_directory_iterator();
       ++it) {
    FUZZ_CHECK(!IsTempFileName(it->path().filename().string()));
  }
  // A loose file may legitimately overwrite an archive with anything; archive
  // records alone must leave every archive readable.
  const bool anyLoose = std::any_of(records.begin(), records.end(),
                                    [](const auto& r) { return r->inArchive == 0; });
  for (const char* archive : {"zdata_01.big", "zdata_02.big"}) {
    if (anyLoose) break;
    bool opens = true;
    try {
      BigArchive::Open((game / "data" / archive).string());
    } catch (const Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      opens = false;
    }
    FUZZ_CHECK(opens);
  }
  return 0;
}
