#include "app/undo_flow.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "app/ui_thread.h"
#include "app/window_install_ui.h"
#include "app/windows_host.h"
#include "plan/game_location.h"
#include "history/game_lock.h"
#include "history/history.h"
#include "history/undo.h"
#include "text/printable.h"
#include "platform/game_root.h"

namespace zorbin::app {

namespace {

bool IsUndoWord(const std::string& word) {
  if (word.size() != 5 || (word[0] != '/' && word[0] != '-')) return false;
  std::string rest;
  for (size_t i = 1; i < word.size(); ++i) rest += static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  return rest == "undo";
}

// "2 entries added, 1 replaced, 1 loose file written".
std::string Counts(const HistoryEntry& e) {
  auto plural = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  return plural(e.added, "entry added", "entries added") + ", " + std::to_string(e.replaced) + " replaced, " +
         plural(e.loose, "loose file", "loose files") + " written";
}

// "kits.data made on 1 May 2024 at 14:00".
std::string Which(const HistoryEntry& e) { return Printable(PackTitle(e)) + " made on " + ReadableInstallTime(e.time); }

// "\nThe pack was C:\Packs\kits-bundesliga\files.data.", or "" for an entry
// that does not say.
std::string From(const HistoryEntry& e) {
  return e.packPath.empty() ? std::string() : "\nThe pack was " + Printable(e.packPath) + ".";
}

void Undo(const std::string& gameFolder, WindowInstallUi& ui) {
  // Every file of the game reached from its folder (platform/game_root.h).
  const HostContext host = gameFolder.empty() ? kWindowsHost : WithGameRoot(gameFolder, kWindowsHost);
  if (gameFolder.empty()) {
    ui.ShowMessage(std::string("FIFA 2005 was not found, so there is no install to undo: the registry holds no "
                               "usable game folder (HKEY_LOCAL_MACHINE\\") +
                       kGameKeyPath + ", value \"" + kGameValueName + "\").",
                   std::nullopt, MessageIcon::kStop);
    return;
  }
  // Held to the end: no other zorbin looks at the history meanwhile.
  std::shared_ptr<GameLock> lock;
  try {
    lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("The undo cannot begin:\n") + e.what(), std::nullopt, MessageIcon::kStop);
    return;
  }
  std::vector<FoundEntry> history;
  try {
    // What a run cut off left is finished first; when there was something,
    // that is the undo, as on the command line (history/undo.h).
    if (const std::optional<std::string> finished = FinishBeforeUndo(gameFolder, host)) {
      ui.ShowMessage("A run that was cut off was finished first: " + Printable(*finished) +
                         ".\n\nNothing more was undone. To take back the install before it, start the undo again.",
                     std::nullopt, MessageIcon::kInformation);
      return;
    }
    history = ReadHistory(gameFolder, host);
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("The install history in the game folder stops the undo:\n") + e.what() +
                       "\n\nNothing was changed.",
                   std::nullopt, MessageIcon::kStop);
    return;
  }
  if (history.empty()) {
    ui.ShowMessage("There is no install to undo: the install history of " + gameFolder + " (" +
                       kHistoryFolderName + ") holds none.\n\nNothing was changed.",
                   std::nullopt, MessageIcon::kInformation);
    return;
  }
  const FoundEntry& newest = history.back();
  if (!newest.entry || !newest.damage.empty()) {
    ui.ShowMessage("The newest install in the history cannot be undone: " +
                       (newest.newer ? std::string("its entry was made by a newer zorbin.\n")
                                     : std::string("its entry is damaged.\n")) +
                       newest.journalPath + ": " + Printable(newest.damage) + "\n\nNothing was changed.",
                   std::nullopt, MessageIcon::kStop);
    return;
  }
  const HistoryEntry entry = *newest.entry;
  // Changed since by another program: it can never be undone, and asking to
  // undo it would only end in the same refusal. Forgetting it is the way on.
  // (A file held open, or no room, is a cause for now: it goes away, and
  // the undo says what to do about it.) The reason's paths are made
  // printable where it is worded.
  if (const UndoCheck check = CheckUndoNow(gameFolder, host, history, 0); !check.why.empty() && !check.forNow) {
    const std::string& why = check.why;
    if (!ui.AskYesNo("The install of " + Which(entry) + " cannot be undone: " + why +
                     "\n\nForget it? The game stays as it is; this install and the ones before it leave the "
                     "install history and can no longer be undone.")) {
      ui.ShowMessage("Nothing was changed.", std::nullopt, MessageIcon::kInformation);
      return;
    }
    try {
      ForgetInstalls(gameFolder, host, newest.number);
    } catch (const std::exception& e) {
      ui.ShowMessage("The install of " + Which(entry) + " cannot be forgotten:\n" + e.what() +
                         "\n\nNothing was changed.",
                     std::nullopt, MessageIcon::kStop);
      return;
    }
    ui.ShowMessage("The install of " + Which(entry) + " was forgotten: the game stays as it is, and the install "
                   "history holds no install up to it.",
                   std::nullopt, MessageIcon::kInformation);
    return;
  }
  if (!ui.AskYesNo("Undo the install of " + Which(entry) + "?\n\n(" + Counts(entry) + " in " + gameFolder + ")" +
                   From(entry) + "\nEvery file it changed is put back as it was before.")) {
    ui.ShowMessage("Nothing was undone: the game is as it was.", std::nullopt, MessageIcon::kInformation);
    return;
  }

  // The undo opens the progress dialog as it begins, as an install does
  // (dialog_install_ui.h); a refusal or failure closes it before its box.
  try {
    zorbin::Undo(gameFolder, host, 0, &ui);
  } catch (const HistoryError& e) {
    ui.Finish(false, UiMessage{"The install of " + Which(entry) + " cannot be undone:\n" + e.what(), std::nullopt,
                               MessageIcon::kStop});
    return;
  } catch (const std::exception& e) {
    ui.Finish(false, UiMessage{"The undo of " + Which(entry) + " stopped:\n" + e.what() +
                                   (UndoLeftHalfDone(gameFolder, host)
                                        ? "\n\nIt is finished by the next run of zorbin (the undo or an install)."
                                        : "\n\nNothing was changed."),
                               std::nullopt, MessageIcon::kStop});
    return;
  }
  std::string text = "The install of " + Which(entry) + " was undone: the game's files are as they were before it.";
  if (history.size() >= 2 && history[history.size() - 2].entry)
    text += "\n\nThe install before it, of " + Which(*history[history.size() - 2].entry) +
            ", can be undone the same way.";
  ui.Finish(true, UiMessage{text, std::nullopt, MessageIcon::kInformation});
}

}  // namespace

bool AsksForUndo(const char* commandLine) {
  if (commandLine == nullptr) return false;
  const std::string line = commandLine;
  size_t at = 0;
  // The program's own name: quoted, or up to the first blank.
  if (at < line.size() && line[at] == '"') {
    const size_t close = line.find('"', at + 1);
    at = close == std::string::npos ? line.size() : close + 1;
  }
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  // The arguments: blank-separated words, a quoted one without its quotes.
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string word;
    bool quoted = false;
    while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        word += line[at];
      }
      ++at;
    }
    if (IsUndoWord(word)) return true;
  }
  return false;
}

std::string ReadableInstallTime(const std::string& utc) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0, extra = 0;
  if (std::sscanf(utc.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c%c", &year, &month, &day, &hour, &minute, &second, &zone,
                  &extra) != 7 ||
      zone != 'Z' || month < 1 || month > 12)
    return utc;
  SYSTEMTIME universal{};
  universal.wYear = static_cast<WORD>(year);
  universal.wMonth = static_cast<WORD>(month);
  universal.wDay = static_cast<WORD>(day);
  universal.wHour = static_cast<WORD>(hour);
  universal.wMinute = static_cast<WORD>(minute);
  universal.wSecond = static_cast<WORD>(second);
  SYSTEMTIME local{};
  FILETIME check{};
  // SystemTimeToFileTime rejects a date that does not exist (31 February).
  if (!SystemTimeToFileTime(&universal, &check) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return utc;
  char text[64];
  std::snprintf(text, sizeof text, "%u %s %u at %02u:%02u", local.wDay, kMonths[local.wMonth - 1], local.wYear,
                local.wHour, local.wMinute);
  return text;
}

void RunUndo(const std::string& title) {
  WindowInstallUi ui(nullptr, title);
  try {
    // The progress dialog and the boxes go on answering while the undo works.
    RunOnWorker([&] { Undo(LookUpGameFolder(kWindowsHost), ui); }, nullptr);
  } catch (const std::exception& error) {
    // Nothing may unwind out of the program unexplained.
    ui.CloseProgress();
    ui.ShowMessage(error.what(), std::nullopt, MessageIcon::kStop);
  }
}

}  // namespace zorbin::app
