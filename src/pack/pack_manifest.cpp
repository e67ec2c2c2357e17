#include "pack/pack_manifest.h"

#include <charconv>
#include <optional>

#include "fsh/fsh_encode.h"
#include "text/code_page.h"
#include "platform/error.h"
#include "text/hex_digits.h"
#include "platform/host_name.h"

namespace zorbin {
namespace {

// How the literal text of a manifest becomes names of the code page: the
// conversion from UTF-8, or none for a manifest in the code page itself.
struct ManifestText {
  bool utf8 = false;
  int codePage = 0;
  NameShown shown;

  // A name of the game for a message.
  std::string Shown(const std::string& name) const { return shown ? shown(GameText(name)) : name; }
  // Text as the manifest has it, for a message: UTF-8 in the host's form, or
  // bytes of the code page.
  std::string ShownRaw(const std::string& text) const {
    if (utf8) return HostPathOfUtf8(text).value_or(text);
    return Shown(text);
  }

  std::optional<std::string> GameBytes(std::string_view literal) const {
    if (!utf8) return std::string(literal);
    std::optional<GameText> game = CodePageFromUtf8(literal, codePage);
    if (!game) return std::nullopt;
    return game->bytes();
  }
};

struct Field {
  std::string text;     // the characters as written, escapes decoded
  std::string game;     // the same as bytes of the code page
  bool inCodePage = true;  // false when a character has no byte in the code page
  bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into fields; returns an error text or nullopt.
std::optional<std::string> SplitFields(std::string_view line, const ManifestText& form,
                                       std::vector<Field>& fields) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return std::nullopt;
    Field field;
    std::string literal;  // text still to be converted
    auto flush = [&] {
      std::optional<std::string> game = form.GameBytes(literal);
      if (game) field.game += *game;
      else field.inCodePage = false;
      literal.clear();
    };
    auto add = [&](char c) {
      field.text += c;
      literal += c;
    };
    if (line[i] == '"') {
      field.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          add(line[i++]);
        } else if (const std::optional<uint8_t> byte =
                       c == '\\' && i + 2 < line.size() && line[i] == 'x'
                           ? ParseHex<uint8_t>(line.substr(i + 1, 2))
                           : std::nullopt) {
          // A byte given as such is a byte of the code page, not text to convert.
          flush();
          field.text += static_cast<char>(*byte);
          field.game += static_cast<char>(*byte);
          i += 3;
        } else {
          add(c);  // any other backslash is itself, as in a Windows path
        }
      }
      if (!closed) return std::string("a quoted field has no closing quote");
      if (i < line.size() && !IsBlank(line[i]))
        return std::string("a closing quote must be followed by a space or the end of the line");
    } else {
      while (i < line.size() && !IsBlank(line[i])) add(line[i++]);
    }
    flush();
    fields.push_back(std::move(field));
  }
}

std::optional<uint8_t> ParseByte(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 255)
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Sets the two bytes for a KIND word; false when the word is not one.
bool ParseKind(std::string_view kind, uint8_t& inArchive, uint8_t& operation) {
  if (kind == "loose") {
    inArchive = 0;
    operation = 0;
    return true;
  }
  if (kind == "add" || kind == "replace") {
    inArchive = 1;
    operation = kind == "add" ? kOperationAdd : kOperationReplace;
    return true;
  }
  constexpr std::string_view kOp = "archive-op:";
  if (kind.starts_with(kOp)) {
    auto op = ParseByte(kind.substr(kOp.size()));
    if (!op) return false;
    inArchive = 1;
    operation = *op;
    return true;
  }
  constexpr std::string_view kRaw = "raw:";
  if (kind.starts_with(kRaw)) {
    std::string_view rest = kind.substr(kRaw.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    auto in = ParseByte(rest.substr(0, colon));
    auto op = ParseByte(rest.substr(colon + 1));
    if (!in || !op) return false;
    inArchive = *in;
    operation = *op;
    return true;
  }
  return false;
}

// A path that stays below the folder it is joined to: not absolute, no drive,
// no ".." part.
bool IsRelativeBelow(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string_view::npos)
    return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

std::string EntryNameForFile(const std::string& file) {
  std::string name = file;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

namespace {

// One line that is a record (not blank, not a comment); returns the cause when
// it cannot be read.
std::optional<std::string> ParseLine(std::string_view line, const ManifestText& form, ManifestRecord& record) {
  std::vector<Field> fields;
  if (auto error = SplitFields(line, form, fields)) return error;
  if (fields.size() != 3 && !(fields.size() >= 5 && fields.size() % 2 == 1 && !fields[3].quoted &&
                               fields[3].text == "as"))
    return "expected KIND TARGET FILE [as NAME [format F] [mipmaps N] [like FILE.fsh]], found " +
           std::to_string(fields.size()) + " fields";
  // The picture options after `as NAME`, in pairs.
  for (size_t k = 5; k + 1 < fields.size(); k += 2) {
    const Field& key = fields[k];
    const std::string& value = fields[k + 1].text;
    std::string* slot = key.quoted ? nullptr
                        : key.text == "format" ? &record.format
                        : key.text == "mipmaps" ? &record.mipmaps
                        : key.text == "like" ? &record.like
                                             : nullptr;
    if (slot == nullptr)
      return "unknown option \"" + form.ShownRaw(key.text) + "\" after `as NAME` (format, mipmaps or like)";
    if (!slot->empty()) return "`" + key.text + "` is given twice";
    if (value.empty()) return "`" + key.text + "` needs a value";
    if (slot == &record.format && !ParseFshFormat(value))
      return "unknown format \"" + form.ShownRaw(value) + "\" (" + FshFormatWords() + ")";
    if (slot == &record.mipmaps && value != "auto" &&
        (value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 15))
      return "mipmaps \"" + form.ShownRaw(value) + "\" is not a count from 0 to 15 or auto";
    if (slot == &record.like) {
      if (!IsRelativeBelow(value)) return "like \"" + form.ShownRaw(value) + "\" is not a path below the manifest's folder";
      std::optional<std::string> system =
          form.utf8 ? HostPathOfUtf8(value) : HostNameOfGameName(GameText(value), form.codePage);
      if (!system) return "like \"" + form.ShownRaw(value) + "\" has a character that the system's names cannot hold";
      *slot = *system;
    } else {
      *slot = value;
    }
  }
  if (fields[0].quoted || !ParseKind(fields[0].text, record.inArchive, record.operation))
    return "unknown kind \"" + form.ShownRaw(fields[0].text) + "\" (loose, add, replace, archive-op:N or raw:I:O)";
  for (const Field* f : {&fields[1], &fields[2], fields.size() >= 5 ? &fields[4] : &fields[2]}) {
    if (!f->inCodePage)
      return "\"" + form.ShownRaw(f->text) + "\" has a character that code page " + std::to_string(form.codePage) +
             " (the game's names) cannot hold";
  }
  record.target = (!fields[1].quoted && fields[1].text == "-") ? std::string() : fields[1].game;
  const std::string& file = fields[2].text;
  record.named = fields.size() >= 5;
  record.entryName = record.named ? fields[4].game : EntryNameForFile(fields[2].game);
  if (file.empty()) return std::string("FILE is empty");
  if (record.entryName.empty()) return std::string("the entry name is empty");
  // A name taken from FILE is the file's path below the manifest's folder;
  // an absolute path or one that climbs out would give the pack an entry
  // named after a place on the author's disk.
  if (fields.size() == 3 && !IsRelativeBelow(file))
    return "FILE \"" + form.ShownRaw(file) + "\" is not a path below the manifest's folder, so it cannot "
           "name its entry; give the entry a name with `as NAME`";
  // The host's name of FILE: from UTF-8, or from the code page as Windows would.
  std::optional<std::string> system =
      form.utf8 ? HostPathOfUtf8(file) : HostNameOfGameName(GameText(file), form.codePage);
  if (!system) return "FILE \"" + form.ShownRaw(file) + "\" has a character that the system's names cannot hold";
  record.file = *system;
  // The script's text fields hold 199 bytes and a zero byte; a zero byte
  // inside a name would cut it short.
  for (const std::string* t : {&record.target, &record.entryName}) {
    if (t->size() > sizeof(InstallRecord::target) - 1)
      return "\"" + form.Shown(*t) + "\" is longer than 199 bytes";
    if (t->find('\0') != std::string::npos) return std::string("a name holds a zero byte");
  }
  return std::nullopt;
}

}  // namespace

Manifest ParseManifest(std::string_view text, const std::string& sourceName, int codePage,
                       const NameShown& shown) {
  Manifest manifest;
  // Windows PowerShell 5.1 writes UTF-16 with a byte-order mark (`pack show >
  // m.txt`), as Notepad does when told "Unicode": read as the UTF-8 it holds.
  std::string fromUtf16;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    const bool little = text[0] == '\xFF';
    std::u16string units;
    units.reserve(text.size() / 2);
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
      units.push_back(static_cast<char16_t>(little ? a | b << 8 : b | a << 8));
    }
    std::optional<std::string> utf8 = Utf8FromUtf16(units);
    if (!utf8 || text.size() % 2 != 0) {
      manifest.problems.push_back({1, sourceName + ": line 1: the file begins as UTF-16 but is no UTF-16 text"});
      return manifest;
    }
    fromUtf16 = std::move(*utf8);
    text = fromUtf16;
  } else if (text.starts_with("\xEF\xBB\xBF")) {
    // Windows editors (Notepad among them) may begin a UTF-8 file with a
    // byte-order mark; it is no part of the first line.
    text.remove_prefix(3);
  }
  const ManifestText form{IsUtf8(text), codePage, shown};
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;

    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    ManifestRecord record;
    record.line = lineNumber;
    if (std::optional<std::string> error = ParseLine(line, form, record)) {
      manifest.problems.push_back(
          {lineNumber, sourceName + ": line " + std::to_string(lineNumber) + ": " + *error});
      continue;
    }
    manifest.records.push_back(std::move(record));
  }
  return manifest;
}

std::string ManifestKind(uint8_t inArchive, uint8_t operation) {
  if (inArchive == 0 && operation == 0) return "loose";
  if (inArchive == 1 && operation == kOperationAdd) return "add";
  if (inArchive == 1 && operation == kOperationReplace) return "replace";
  if (inArchive == 1) return "archive-op:" + std::to_string(operation);
  return "raw:" + std::to_string(inArchive) + ":" + std::to_string(operation);
}

namespace {

bool IsTextOf(const std::string& text, int codePage) {
  return codePage == 0 || Utf8FromCodePage(GameText(text), codePage).has_value();
}

}  // namespace

std::string QuotedName(const std::string& name, int codePage) {
  const bool text = IsTextOf(name, codePage);
  std::string out = "\"";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (!text && u >= 0x80 && !IsTextOf(std::string(1, c), codePage))) {
      AppendEscapedByte(out, u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string QuoteManifestField(const std::string& text, bool emptyAsDash, int codePage) {
  if (text.empty()) return emptyAsDash ? "-" : "\"\"";
  bool needsQuotes = text[0] == '"' || (emptyAsDash && text == "-") || !IsTextOf(text, codePage);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) needsQuotes = true;
  }
  return needsQuotes ? QuotedName(text, codePage) : text;
}

std::string FormatManifestLine(const InstallRecord& record, int codePage) {
  const std::string fileName = record.FileName();
  std::string line = ManifestKind(record.inArchive, record.operation) + " " +
                     QuoteManifestField(record.Target(), true, codePage) + " " +
                     QuoteManifestField(fileName, false, codePage);
  // A "/" in the name would come back as "\" without an explicit name.
  if (fileName.find('/') != std::string::npos) line += " as " + QuoteManifestField(fileName, false, codePage);
  return line;
}

}  // namespace zorbin
