// undo, history, forget: the player's commands on the game's history.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/game_options.h"
#include "cli/install_host.h"
#include "cli/player_command.h"
#include "cli/terminal_ui.h"
#include "history/game_lock.h"
#include "history/history.h"
#include "history/history_overlaps.h"
#include "history/undo.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "text/printable.h"

namespace zorbin::cli {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// An install's time as the history keeps it ("2024-05-01T12:00:00Z", UTC) in
// the local time of this computer with its offset ("2024-05-01T14:00:00+02:00"),
// as the Windows program shows it in local time; as kept when it does not read.
std::string LocalTime(const std::string& utc) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0, extra = 0;
  if (std::sscanf(utc.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c%c", &year, &month, &day, &hour, &minute, &second, &zone,
                  &extra) != 7 ||
      zone != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return utc;
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return utc;
  const std::tm* local = std::localtime(&t);
  if (local == nullptr) return utc;
  const int64_t localSeconds = DaysFromCivil(local->tm_year + 1900, static_cast<unsigned>(local->tm_mon + 1),
                                             static_cast<unsigned>(local->tm_mday)) * 86400 +
                               local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
  const int64_t offset = (localSeconds - seconds) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local->tm_year + 1900,
                local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec,
                offset < 0 ? '-' : '+', static_cast<int>((offset < 0 ? -offset : offset) / 60),
                static_cast<int>((offset < 0 ? -offset : offset) % 60));
  return text;
}

// A path kept in the history, as Shown shows it: a host folder given verbatim
// stays so, and control characters anywhere are escaped (it was read back
// from the game folder).
std::string ShownPath(const std::string& path, const HostContext& host) {
  std::string safe;
  size_t start = 0;
  for (size_t mark = path.find(kVerbatimHostMark); ; mark = path.find(kVerbatimHostMark, start)) {
    safe += Printable(path.substr(start, mark == std::string::npos ? std::string::npos : mark - start));
    if (mark == std::string::npos) break;
    safe += kVerbatimHostMark;
    start = mark + 1;
  }
  return Shown(GameText(safe), host);
}

void Undo(const GameOptions& options, int number) {
  const GameChoice game = FolderOrFail(options);
  const std::string& folder = game.folder;
  const HostContext& host = game.host;
  // Ctrl-C from here on is answered by the undo (a stop before it changes
  // anything, status 130), never by the system ending the process.
  CatchStopRequests();
  const std::shared_ptr<GameLock> lock = LockGame(folder, host, GameLock::Mode::kInHistory);
  // An interrupted install or undo is the newest one: finishing it is this
  // undo, and no second install is taken back in the same run (undo.h). A
  // Ctrl-C meanwhile waits for it.
  std::optional<std::string> finished;
  try {
    finished = FinishBeforeUndo(folder, host);
  } catch (const Error& e) {
    Refuse(e, host);
  }
  if (finished) {
    std::printf("note: %s\n", Shown(GameText(*finished), host).c_str());
    std::printf("nothing more was undone: run `%s undo` again to take back the install before\n",
                kProgramName);
    std::fflush(stdout);
    return;
  }
  // The bar of an install, on standard error when that is a terminal.
  TerminalUi bar(kProgramName, IsTerminal(stderr), host.codePage);
  try {
    const std::string undone = zorbin::Undo(folder, host, number, &bar);
    bar.Finish(true, std::nullopt);
    std::printf("%s\n", Shown(GameText(undone), host).c_str());
  } catch (const StopError&) {
    bar.Finish(false, std::nullopt);
    std::fprintf(stderr, "%s: stopped before the undo changed anything; the game is as it was\n",
                 kProgramName);
    throw CLI::RuntimeError(130);
  } catch (const Error& e) {
    bar.Finish(false, std::nullopt);
    if (UndoLeftHalfDone(folder, host))
      Refuse(std::string(e.what()) + "\nThe undo stopped part-way, so the game is half-undone: the next `" +
             kProgramName + " undo` (or install) finishes it.", host);
    // Refused before it changed anything: the cause is the undo's own, not
    // the system's.
    if (const auto* blocked = dynamic_cast<const UndoBlockedError*>(&e)) {
      std::fprintf(stderr, "%s: %s\n", kProgramName, Shown(GameText(e.what()), host).c_str());
      // Advice is the host's text already.
      if (!blocked->advice().empty()) std::fprintf(stderr, "why: %s\n", blocked->advice().c_str());
      throw CLI::RuntimeError(1);
    }
    Refuse(e, host);
  }
  if (StopRequested())
    std::fprintf(stderr, "%s: note: Ctrl-C came after the undo had begun restoring files, so it was "
                         "completed\n", kProgramName);
}

void History(const GameOptions& options, int number) {
  const GameChoice game = FolderOrFail(options);
  const std::string& folder = game.folder;
  const HostContext& host = game.host;
  // Writes nothing: an interrupted entry is listed as such.
  const std::shared_ptr<GameLock> lock = LockGame(folder, host, GameLock::Mode::kIfPresent);
  std::vector<FoundEntry> history;
  try {
    history = ReadHistory(folder, host);
  } catch (const Error& e) {
    Refuse(e, host);
  }
  if (auto note = DescribeInterruptedUndo(folder, host))
    std::printf("note: %s\n", Shown(GameText(*note), host).c_str());
  if (auto note = DescribeInterrupted(history)) std::printf("note: %s\n", Shown(GameText(*note), host).c_str());
  if (history.empty()) {
    std::printf("no installs in the history of %s\n", Shown(GameText(folder), host).c_str());
    return;
  }
  if (number > 0) {
    try {
      const std::vector<std::string> lines = DescribeInstall(folder, host, history, number);
      const FoundEntry* found = nullptr;
      for (const FoundEntry& f : history) {
        if (f.number == number && f.entry) found = &f;
      }
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // The heading's time, in local time as the listing shows it.
        if (i == 0 && found != nullptr) {
          if (const size_t at = line.find("  " + found->entry->time + "  "); at != std::string::npos)
            line.replace(at + 2, found->entry->time.size(), LocalTime(found->entry->time));
        }
        std::printf("%s\n", Shown(GameText(line), host).c_str());
        if (i == 0 && found != nullptr && !found->entry->packPath.empty())
          std::printf("  pack: %s\n", ShownPath(found->entry->packPath, host).c_str());
      }
    } catch (const Error& e) {
      Refuse(e.what(), host);
    }
    return;
  }
  ListingNotes notes;
  try {
    notes = NotesForListing(folder, host, history);
  } catch (const Error&) {
    // The listing says what it can; `history N` names what cannot be read.
  }
  // Every line of an entry starts in one column, whatever the width of its number.
  int widest = 0;
  for (const FoundEntry& f : history)
    widest = std::max(widest, static_cast<int>(EntryLabel(f).size()));
  const std::string indent(static_cast<size_t>(widest) + 2, ' ');
  for (size_t i = history.size(); i-- > 0;) {
    const FoundEntry& f = history[i];
    // An older install can be taken back on its own unless a later one builds on it.
    const bool newest = i + 1 == history.size();
    // Whatever `undo N` would refuse for, by its own checks (and for the
    // newest, `undo`'s too).
    std::string why;
    if (!f.damage.empty()) why = WhyNotUndoable(folder, host, f, newest);
    else if (notes.notAlone.contains(f.number)) why = notes.notAlone.at(f.number);
    else if (newest) why = CheckUndoNow(folder, host, history, 0).why;
    if (why.empty() && f.damage.empty()) why = CheckUndoNow(folder, host, history, f.number).why;
    // A reason of several lines (the files changed since) keeps to the entry's column.
    for (size_t at = why.find('\n'); at != std::string::npos; at = why.find('\n', at + 1))
      why.insert(at + 1, indent + "  ");
    const std::string label = EntryLabel(f);
    if (!f.entry) {
      std::printf(f.newer ? "%-*s  %s\n" : "%-*s  DAMAGED: %s\n", widest, label.c_str(),
                  Shown(GameText(Printable(f.damage)), host).c_str());
      continue;
    }
    const HistoryEntry& e = *f.entry;
    std::printf("%-*s  %s  %s (%s)  %d added, %d replaced, %d loose file%s%s\n", widest,
                label.c_str(), LocalTime(e.time).c_str(),
                Shown(GameText(Printable(PackTitle(e))), host).c_str(), e.pack.Short().c_str(), e.added, e.replaced,
                e.loose,
                e.loose == 1 ? "" : "s", f.damage.empty() ? "" : "  DAMAGED");
    std::string archives;
    for (const HistoryFile& file : e.files) {
      if (file.kind == PlannedFileKind::kArchive) archives += (archives.empty() ? "" : ", ") + Printable(file.relative);
    }
    std::printf("%sarchives: %s\n", indent.c_str(),
                archives.empty() ? "none" : Shown(GameText(archives), host).c_str());
    if (auto o = notes.overridden.find(f.number); o != notes.overridden.end())
      std::printf("%s%s\n", indent.c_str(), Shown(GameText(Printable(o->second)), host).c_str());
    std::printf("%sundo now: %s\n", indent.c_str(),
                why.empty() ? "yes" : ("no, " + Shown(GameText(why), host)).c_str());
  }
}

void Forget(const GameOptions& options, int number) {
  const GameChoice game = FolderOrFail(options);
  const std::string& folder = game.folder;
  const HostContext& host = game.host;
  const std::shared_ptr<GameLock> lock = LockGame(folder, host, GameLock::Mode::kInHistory);
  // What a cut-off run left is finished first: an install still to be rolled
  // back is not one to forget.
  FinishInterruptedRun(folder, host);
  try {
    std::printf("%s\n", Shown(GameText(ForgetInstalls(folder, host, number)), host).c_str());
  } catch (const Error& e) {
    Refuse(e, host);
  }
}

}  // namespace

void AddHistoryCommands(CLI::App& app) {
  // CLI11 keeps pointers into these for the whole parse.
  static GameOptions undoOptions, historyOptions;
  static int undoNumber = 0, historyNumber = 0;

  CLI::App* undo = AddGameCommand(app, "undo", "Take back the newest install in the game's history, or install N",
      "Without N: every file that install wrote becomes byte for byte what it was\n"
      "before (files it created are removed). With N (as `history` numbers it): the\n"
      "game becomes what installing the other packs, in their order, would have\n"
      "made it; the later installs keep their numbers and can still be undone. An\n"
      "install N that a later one builds on (it replaced an entry N added, or wrote\n"
      "a file N wrote again) is refused, naming them: take those back first. First\n"
      "checks that each file is still exactly as the installs left it; if another\n"
      "program changed one, names it and writes nothing. Run again to take back the\n"
      "install before. Ctrl-C before it changes the first game file stops it with\n"
      "nothing changed (exit status 130); once it has begun, it completes, whatever\n"
      "is pressed. A progress bar is drawn on standard error when it is a terminal.\n"
      "An install or undo that was cut off is finished first; the undo then stops\n"
      "there, taking back nothing more.\n"
      "Exit status: 0 when undone, 1 otherwise, 2 for a usage error, 75 when\n"
      "another zorbin is working on the game, 130 when stopped before it began.",
      undoOptions);
  undo->add_option("N", undoNumber, "the install to take back, as `history` numbers it (default: the newest)")
      ->check(InstallNumber());
  undo->callback([] { Undo(undoOptions, undoNumber); });

  CLI::App* history = AddGameCommand(app, "history", "List the installs in the game's history, newest first",
      "For each: when, the pack's file name and a short content hash, the entries\n"
      "added and replaced and loose files written, the archives touched, and whether it\n"
      "can be undone now (or why not), and how many of its entries later installs\n"
      "override. Damaged entries are listed and marked; an install or undo that was\n"
      "cut off is listed as such, not finished. With N: what install N changed,\n"
      "entry by entry, and beside each the later install that changed it again.\n"
      "Exit status: 0 when listed, 1 otherwise, 2 for a usage error, 75 when\n"
      "another zorbin is working on the game.",
      historyOptions);
  history->add_option("N", historyNumber, "one install, as the listing numbers it")->check(InstallNumber());
  history->callback([] { History(historyOptions, historyNumber); });

  static GameOptions forgetOptions;
  static int forgetNumber = 0;
  CLI::App* forget = AddGameCommand(app, "forget", "Drop install N and every install before it from the history",
      "The game's files stay as they are; those installs can no longer be undone,\n"
      "and the later ones can be, as before. The way on when an install cannot be\n"
      "undone (another program changed a file it wrote since): `history` says why\n"
      "for each. An install or undo that was cut off is finished first.\n"
      "Exit status: 0 when forgotten, 1 otherwise, 2 for a usage error, 75 when\n"
      "another zorbin is working on the game.",
      forgetOptions);
  forget->add_option("N", forgetNumber, "the newest install to forget, as `history` numbers it")
      ->required()
      ->check(InstallNumber());
  forget->callback([] { Forget(forgetOptions, forgetNumber); });
}

}  // namespace zorbin::cli
