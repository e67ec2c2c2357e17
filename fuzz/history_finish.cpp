// The history acting on a fuzzed entry: a small game gets one real install,
// then its journal (and optionally its restore data) is replaced by the input,
// and FinishInterrupted or UndoNewest runs on it. Whatever the entry says:
//   - nothing outside the game folder is made or changed, not even for a moment;
//   - no temp file is left in the game folder;
//   - every game file ends either as it was before the call or as it was
//     before the install: never a third state;
//   - an entry the history finds damaged (its journal does not parse, its
//     restore data is missing or is not the one the journal names) makes the
//     call refuse, and no game file changes.
//
// Input: a flags byte, then the journal's body (its "check" line is appended,
// so that the fuzzer gets past it). Flags: bit 0 runs UndoNewest instead of
// FinishInterrupted; bit 1 changes one byte of the restore data (offset in the
// next two bytes, little-endian, exclusive-or with the byte after); bit 2 uses
// the body as it is, without a check line. In the body, "@R" stands for the
// length:hash of the restore data as it is then, so that a changed restore data
// can still be the one the journal names. An empty body keeps the journal the
// install wrote.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "history/history.h"
#include "install/install_run.h"
#include "platform/atomic_file.h"
#include "platform/content_hash.h"
#include "platform/error.h"
#include "platform/host_path.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

using namespace zorbin;
using test::MakeBig;
using test::MakeScript;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<uint8_t>>;

using Quiet = test::QuietUi;

Files GameFiles(const fs::path& game) {
  Files files = fuzz::Snapshot(game, "zorbin-history");
  files.erase("zorbin-history/");
  return files;
}

// The game as it is before the install: fixed, so that a saved input means the
// same every time (the journal names these files by their hashes).
void MakeGame(const fs::path& game) {
  fs::create_directories(game / "data" / "kits");
  std::vector<uint8_t> gappy = MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}, {"c.fsh", std::string(40, 'c')}});
  gappy.insert(gappy.end(), {'t', 'a', 'i', 'l'});
  fuzz::WriteBytes(game / "data" / "zdata_01.big", gappy);
  fuzz::WriteBytes(game / "data" / "zdata_02.big", MakeBig({{"d.fsh", "DDD"}}));
  const std::string old = "old loose";
  fuzz::WriteBytes(game / "data" / "kits" / "old.txt", reinterpret_cast<const uint8_t*>(old.data()), old.size());
}

std::vector<uint8_t> MakePack() {
  return MakeBig({{"install.exec", MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 1},
                                               {"n.fsh", "data\\zdata_01.big", 1, 0},
                                               {"n.fsh", "data\\zdata_02.big", 1, 0},
                                               {"old.txt", "data\\kits\\", 0, 0},
                                               {"new.txt", "data\\", 0, 0}})},
                  {"a.fsh", "new a data"},
                  {"n.fsh", "N"},
                  {"old.txt", "new loose"},
                  {"new.txt", "made by the pack"}});
}

std::string HashPart(const ContentId& id) {
  const std::string t = id.ToText();
  return t.substr(t.find(':') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path& scratch = fuzz::ScratchFolder();
  const fs::path root = scratch / "history";
  const fs::path game = root / "game";
  std::error_code ec;
  fs::remove_all(root, ec);
  MakeGame(game);
  const Files original = GameFiles(game);
  fuzz::WriteBytes(root / "files.data", MakePack());
  const std::string folder = game.string() + "/";
  {
    Quiet ui;
    InstallRecordList records;
    if (!RunInstall(folder, test::kTestHost, records, ui, (root / "files.data").string()).complete) {
      std::fprintf(stderr, "the fixture install failed: %s\n", ui.last.c_str());
      FUZZ_CHECK(false);
    }
  }
  const fs::path journal = game / "zorbin-history" / "0001.journal";
  const fs::path restore = game / "zorbin-history" / "0001.big";

  fuzz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  if (flags & 2) {
    const size_t at = in.Byte() | (static_cast<size_t>(in.Byte()) << 8);
    const uint8_t change = in.Byte();
    std::vector<uint8_t> bytes = fuzz::ReadBytes(restore);
    if (!bytes.empty()) bytes[at % bytes.size()] ^= change;
    fuzz::WriteBytes(restore, bytes);
  }
  std::string body = in.Rest();
  // For making seeds: ZORBIN_FUZZ_SHOW_JOURNAL=1 prints the install's journal.
  static const bool show = std::getenv("ZORBIN_FUZZ_SHOW_JOURNAL") != nullptr;
  if (show) {
    const std::vector<uint8_t> j = fuzz::ReadBytes(journal);
    std::fwrite(j.data(), 1, j.size(), stdout);
  }
  if (!body.empty()) {
    const std::string restoreId = IdOfFile(restore.string(), test::kTestHost).ToText();
    for (size_t at; (at = body.find("@R")) != std::string::npos;) body.replace(at, 2, restoreId);
    if ((flags & 4) == 0) body += "check " + HashPart(IdOfBytes(body.data(), body.size())) + "\n";
    fuzz::WriteBytes(journal, reinterpret_cast<const uint8_t*>(body.data()), body.size());
  }

  // Damaged as the history judges it.
  bool damaged = false;
  for (const FoundEntry& f : ReadHistory(folder, test::kTestHost)) {
    damaged = damaged || !f.damage.empty();
    if (f.entry && PathExists(f.restorePath, test::kTestHost))
      damaged = damaged || !(IdOfFile(f.restorePath, test::kTestHost) == f.entry->restore);
  }

  const Files outsideBefore = fuzz::Snapshot(scratch, "history/game");
  const Files before = GameFiles(game);
  bool refused = false;
  {
    fuzz::FolderWatch watch({scratch, root}, /*changes=*/true);
    try {
      if (flags & 1) {
        UndoNewest(folder, test::kTestHost);
      } else {
        FinishInterrupted(folder, test::kTestHost);
      }
    } catch (const Error& e) {
      refused = true;
      static const bool verbose = std::getenv("ZORBIN_FUZZ_VERBOSE") != nullptr;
      if (verbose) std::fprintf(stderr, "-> %s\n", e.what());
    }
    FUZZ_CHECK(watch.Seen().empty());
  }
  FUZZ_CHECK(fuzz::Snapshot(scratch, "history/game") == outsideBefore);

  const Files after = GameFiles(game);
  for (const auto& [name, bytes] : after) FUZZ_CHECK(!IsTempFileName(fs::path(name).filename().string()));
  std::map<std::string, bool> names;
  for (const Files* files : {&before, &after, &original}) {
    for (const auto& [name, bytes] : *files) names[name] = true;
  }
  for (const auto& entry : names) {
    const std::string& name = entry.first;
    auto state = [&](const Files& files) -> std::optional<std::vector<uint8_t>> {
      auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    const auto now = state(after);
    if (!(now == state(before) || now == state(original))) {
      std::fprintf(stderr, "%s is in a third state\n", name.c_str());
      FUZZ_CHECK(false);
    }
  }
  if (damaged) {
    FUZZ_CHECK(refused || (flags & 1) == 0);
    FUZZ_CHECK(after == before);
  }
  return 0;
}
