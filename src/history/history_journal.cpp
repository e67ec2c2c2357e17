// The journal's text (its format is described in history.h).
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "history/history_internal.h"
#include "text/printable.h"
#include "text/hex_digits.h"

namespace zorbin {

using history::Escape;
using history::ParseNumber;
using history::Unescape;

namespace {

// Turns a HistoryEntry into line-based text and back, and holds the escaping, number and format
// checks this rests on. FormatJournal writes the required lines in a fixed order, adds the
// optional "+" lines that have a value, and closes with a hash of everything above. ParseJournal
// works in stages: it refuses a newer format, verifies the hash, sets the optional lines aside,
// then reads the rest strictly in order. A key, word or order changed in one of the two must
// change in the other, because a required line out of place raises HistoryError.
constexpr const char* kJournalMagic = "zorbin-history";
// The format this zorbin writes; it reads every format up to it (history.h).
constexpr int kJournalFormat = 1;
// The optional lines this zorbin knows.
constexpr const char* kPackTitleKey = "+pack-title";
constexpr const char* kPackPathKey = "+pack-path";

// These words are the ones ParseJournal compares against. "?" stands for a value outside the
// enumerators, and a journal holding it is refused as an unknown state.
const char* StateName(HistoryState s) {
  switch (s) {
    case HistoryState::kBegun: return "begun";
    case HistoryState::kDone: return "done";
    case HistoryState::kUndoing: return "undoing";
  }
  return "?";
}
const char* KindName(PlannedFileKind k) {
  switch (k) {
    case PlannedFileKind::kArchive: return "archive";
    case PlannedFileKind::kHeaderIndex: return "index";
    case PlannedFileKind::kLooseFile: return "loose";
    case PlannedFileKind::kFileTable: return "table";
  }
  return "?";
}
const char* KeepName(HistoryKeep k) {
  switch (k) {
    case HistoryKeep::kNothing: return "nothing";
    case HistoryKeep::kWhole: return "whole";
    case HistoryKeep::kPieces: return "pieces";
  }
  return "?";
}


// ToText gives "length:hash" and the part after the colon is kept. Without a colon, npos + 1 wraps
// to 0 and the whole text comes back.
std::string HashHex(const ContentId& id) {
  const std::string t = id.ToText();
  return t.substr(t.find(':') + 1);
}

std::string CheckOf(const std::string& body) { return HashHex(IdOfBytes(body.data(), body.size())); }

// Splits at every single space, so a doubled or trailing space yields an empty word: "file " gives
// "file" and "". Callers compare exact word counts, which is how stray spaces are refused. Even an
// empty line gives one word, so w[0] exists.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    words.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

}  // namespace

namespace history {

std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Space and newline sort below '!', so an escaped value stays one word on one line. '%' is
    // escaped too, to keep it free as the lead of an escape: "a b%" becomes "a%20b%25".
    if (c < '!' || c > '~' || c == '%') {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "%2" the index 0 + 2 reaches the size 2 and is refused, while
    // "%25" has size 3 and goes on.
    if (i + 2 >= text.size()) return std::nullopt;
    // Upper case only, as the journal is written: a journal reads back to the
    // very bytes it was formatted from.
    const std::string_view digits = std::string_view(text).substr(i + 1, 2);
    if (std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'a' && c <= 'f'; }))
      return std::nullopt;
    const std::optional<uint8_t> value = ParseHex<uint8_t>(digits);
    if (!value) return std::nullopt;
    out += static_cast<char>(*value);
    i += 2;
  }
  return out;
}

void CheckFormat(const std::string& text, const char* magic, int format, const std::string& name) {
  const std::string lead = std::string(magic) + " ";
  if (!text.starts_with(lead)) return;
  const size_t end = text.find('\n');
  uint64_t found;
  // A first line with no newline, or with a number that does not parse, says nothing about a newer
  // format, so it returns quietly and ParseJournal reports the damage.
  if (end == std::string::npos || !ParseNumber(text.substr(lead.size(), end - lead.size()), INT32_MAX, found))
    return;
  if (found > static_cast<uint64_t>(format)) throw NewerFormatError(name, static_cast<int>(found));
}

bool IsOptionalLine(const std::string& line) { return line.size() >= 2 && line[0] == '+' && line[1] != ' '; }

// Twenty characters hold the largest 64-bit value in decimal. A value above `limit` is refused,
// not clamped, and `out` is written only on success, so callers must test the result before
// reading it.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out, int base) {
  // Lower case only, as the journal is written (see Unescape).
  if (text.size() > 20 || std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; }))
    return false;
  const std::optional<uint64_t> v = ParseDigits<uint64_t>(text, base);
  if (!v || *v > limit) return false;
  out = *v;
  return true;
}

}  // namespace history

std::string FormatJournal(const HistoryEntry& e) {
  std::ostringstream body;
  body << kJournalMagic << " " << kJournalFormat << "\n";
  body << "state " << StateName(e.state) << "\n";
  // Written without escaping, so the time must be a single word, as the form UtcNow gives is.
  body << "time " << e.time << "\n";
  body << "pack " << Escape(e.packName) << "\n";
  if (!e.packTitle.empty()) body << kPackTitleKey << " " << Escape(e.packTitle) << "\n";
  if (!e.packPath.empty()) body << kPackPathKey << " " << Escape(e.packPath) << "\n";
  body << "pack-id " << e.pack.ToText() << "\n";
  body << "counts " << e.added << " " << e.replaced << " " << e.loose << "\n";
  char pid[32];
  // Hex without a prefix, which ParseJournal reads in base 16: process 6699 is written as 1a2b.
  std::snprintf(pid, sizeof pid, "%lx", e.process);
  body << "process " << pid << "\n";
  body << "restore " << e.restore.ToText() << "\n";
  for (const HistoryFile& f : e.files) {
    body << "file " << KindName(f.kind) << " " << KeepName(f.keep) << " "
         << (f.beforePending ? std::string("pending") : f.before ? f.before->ToText() : std::string("absent"))
         << " " << Escape(f.relative) << "\n";
  }
  // "wrote" lines in the order of the writes, which the journal does not
  // otherwise keep: each file's list is in order, and that is all a restore needs.
  for (size_t k = 0; k < e.files.size(); ++k) {
    // `k` is the file's place among the "file" lines, counted from 0: "wrote 2" belongs to the
    // third of them.
    for (const ContentId& w : e.files[k].written) body << "wrote " << k << " " << w.ToText() << "\n";
  }
  std::string text = body.str();
  text += "check " + CheckOf(text) + "\n";
  return text;
}

HistoryEntry ParseJournal(const std::string& text, const std::string& name) {
  auto bad = [&](const std::string& why) { return HistoryError(name, why); };
  // The format first: a newer one may not even end as this one does.
  history::CheckFormat(text, kJournalMagic, kJournalFormat, name);
  // Searching from the end finds the closing line even when the same word occurs earlier.
  const size_t checkAt = text.rfind("check ");
  if (checkAt == std::string::npos || (checkAt > 0 && text[checkAt - 1] != '\n'))
    throw bad("the journal is cut off (no check line)");
  const std::string body = text.substr(0, checkAt);
  // The rest of the text is compared whole, so extra bytes after the check line are refused as
  // well as a changed body.
  if (text.substr(checkAt) != "check " + CheckOf(body) + "\n")
    throw bad("the journal's check does not match its contents (damaged or edited)");
  // Optional lines are read when this zorbin knows their key and skipped
  // otherwise; the others keep their numbers for the messages.
  HistoryEntry e;
  std::vector<std::string> lines;
  std::vector<size_t> lineNumbers;
  size_t number = 0;
  for (size_t start = 0; start < body.size();) {
    // The body is empty or ends in a newline, because the check line had to begin a line, so this
    // search succeeds.
    const size_t end = body.find('\n', start);
    std::string line = body.substr(start, end - start);
    start = end + 1;
    ++number;
    if (number > 1 && history::IsOptionalLine(line)) {
      const std::vector<std::string> w = Words(line);
      std::string* field = w[0] == kPackTitleKey ? &e.packTitle : w[0] == kPackPathKey ? &e.packPath : nullptr;
      if (field == nullptr) continue;
      const std::optional<std::string> value = w.size() == 2 ? Unescape(w[1]) : std::nullopt;
      // A known key needs exactly one non-empty value. A field already filled means the key came
      // twice, which is refused too.
      if (!value || value->empty() || !field->empty())
        throw bad("line " + std::to_string(number) + " of the journal is not a " + w[0] + " line");
      *field = *value;
      continue;
    }
    lines.push_back(std::move(line));
    lineNumbers.push_back(number);
  }
  size_t i = 0;
  // Takes the next required line, which must hold `key` and exactly `words` values, and moves past
  // it. The values start at index 1 of the result.
  auto take = [&](const char* key, size_t words) {
    if (i >= lines.size()) throw bad(std::string("the journal has no ") + key + " line");
    std::vector<std::string> w = Words(lines[i]);
    if (w.size() != words + 1 || w[0] != key)
      throw bad("line " + std::to_string(lineNumbers[i]) + " of the journal is not a " + key + " line");
    ++i;
    return w;
  };
  auto id = [&](const std::string& t) {
    auto v = ContentId::FromText(t);
    // `take` has already moved on, so the line being read is i - 1.
    if (!v) throw bad("line " + std::to_string(lineNumbers[i - 1]) + " of the journal has a bad length:hash");
    return *v;
  };
  if (lines.empty() || lines[0] != std::string(kJournalMagic) + " " + std::to_string(kJournalFormat))
    throw bad("not a zorbin history journal (first line)");
  ++i;
  std::string state = take("state", 1)[1];
  if (state == "begun") e.state = HistoryState::kBegun;
  else if (state == "done") e.state = HistoryState::kDone;
  else if (state == "undoing") e.state = HistoryState::kUndoing;
  else throw bad("unknown state \"" + state + "\"");
  e.time = take("time", 1)[1];
  auto packName = Unescape(take("pack", 1)[1]);
  if (!packName) throw bad("bad pack name");
  e.packName = *packName;
  e.pack = id(take("pack-id", 1)[1]);
  auto counts = take("counts", 3);
  uint64_t c[3];
  for (int k = 0; k < 3; ++k) {
    // The limit of 2^30 fits an int, so the casts below lose nothing.
    if (!ParseNumber(counts[static_cast<size_t>(k) + 1], 1u << 30, c[k])) throw bad("bad counts");
  }
  e.added = static_cast<int>(c[0]);
  e.replaced = static_cast<int>(c[1]);
  e.loose = static_cast<int>(c[2]);
  uint64_t pid;
  if (!ParseNumber(take("process", 1)[1], UINT32_MAX, pid, 16)) throw bad("bad process id");
  e.process = static_cast<unsigned long>(pid);
  e.restore = id(take("restore", 1)[1]);
  while (i < lines.size() && lines[i].starts_with("file ")) {
    auto w = take("file", 4);
    HistoryFile f;
    if (w[1] == "archive") f.kind = PlannedFileKind::kArchive;
    else if (w[1] == "index") f.kind = PlannedFileKind::kHeaderIndex;
    else if (w[1] == "loose") f.kind = PlannedFileKind::kLooseFile;
    else if (w[1] == "table") f.kind = PlannedFileKind::kFileTable;
    else throw bad("unknown file kind \"" + w[1] + "\"");
    if (w[2] == "nothing") f.keep = HistoryKeep::kNothing;
    else if (w[2] == "whole") f.keep = HistoryKeep::kWhole;
    else if (w[2] == "pieces") f.keep = HistoryKeep::kPieces;
    else throw bad("unknown keep \"" + w[2] + "\"");
    // "absent" sets neither field, which is how an entry says the file did not exist before the
    // install.
    if (w[3] == "pending") f.beforePending = true;
    else if (w[3] != "absent") f.before = id(w[3]);
    auto relative = Unescape(w[4]);
    if (!relative || relative->empty()) throw bad("bad file path");
    f.relative = *relative;
    // "nothing" with a state before: an archive that does not open, which the
    // install never writes.
    if ((f.keep != HistoryKeep::kNothing && !f.before && !f.beforePending) ||
        (f.beforePending && f.keep != HistoryKeep::kPieces) ||
        (f.keep == HistoryKeep::kPieces && f.kind != PlannedFileKind::kArchive))
      throw bad("file \"" + Printable(f.relative) + "\" keeps what it cannot");
    e.files.push_back(std::move(f));
  }
  // Whatever follows the "file" lines must be "wrote" lines; `take` raises on anything else, so no
  // leftover line passes unnoticed.
  while (i < lines.size()) {
    auto w = take("wrote", 2);
    uint64_t k;
    // With three files the indexes 0 to 2 pass. With none, size() - 1 would wrap to a huge limit,
    // hence the separate 0 and the test for an empty list.
    if (!ParseNumber(w[1], e.files.size() == 0 ? 0 : e.files.size() - 1, k) || e.files.empty())
      throw bad("a wrote line names no file");
    e.files[static_cast<size_t>(k)].written.push_back(id(w[2]));
  }
  // Checked last because the "wrote" lines come after all the "file" lines. A pending state before
  // is accepted only in a begun entry, for a file with no write recorded.
  for (const HistoryFile& f : e.files) {
    if (f.beforePending && (!f.written.empty() || e.state != HistoryState::kBegun))
      throw bad("file \"" + Printable(f.relative) + "\" was written but its state before is not known");
  }
  return e;
}

}  // namespace zorbin
