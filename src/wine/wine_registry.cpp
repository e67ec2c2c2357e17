#include "wine/wine_registry.h"

#include <optional>
#include <string>
#include <vector>

#include "text/ascii_case.h"
#include "text/code_page.h"
#include "text/hex_digits.h"

namespace zorbin {
namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

using Units = std::u16string;

// Wine escapes everything outside ASCII, but a file edited by hand may hold
// UTF-8; a byte that does not start a valid sequence stands for itself.
// Characters past U+FFFF, which take two units, are read byte by byte too.
char16_t TakeUnit(std::string_view s, size_t& pos) {
  const Utf8Char c = DecodeUtf8(s, pos);
  if (!c.valid || c.length > 3) return static_cast<unsigned char>(s[pos++]);
  pos += c.length;
  return static_cast<char16_t>(c.codePoint);
}

// Reads an escaped name or string from just after its opening delimiter up to
// the unescaped `close`, leaving `pos` after it. Empty when unterminated.
std::optional<Units> ParseEscaped(std::string_view s, size_t& pos, char close) {
  Units out;
  while (pos < s.size()) {
    char c = s[pos];
    if (c == close) {
      ++pos;
      return out;
    }
    if (c != '\\') {
      out += TakeUnit(s, pos);
      continue;
    }
    if (++pos >= s.size()) return std::nullopt;
    c = s[pos++];
    switch (c) {
      case 'a': out += u'\a'; break;
      case 'b': out += u'\b'; break;
      case 'e': out += u'\x1b'; break;
      case 'f': out += u'\f'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'v': out += u'\v'; break;
      case 'x': {
        uint32_t code = 0;
        int digits = 0;
        while (digits < 4 && pos < s.size() && HexDigitValue(s[pos]) >= 0) {
          code = code * 16 + static_cast<uint32_t>(HexDigitValue(s[pos++]));
          ++digits;
        }
        out += digits == 0 ? u'x' : static_cast<char16_t>(code);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          uint32_t code = static_cast<uint32_t>(c - '0');
          for (int digits = 1; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7';
               ++digits) {
            code = code * 8 + static_cast<uint32_t>(s[pos++] - '0');
          }
          out += static_cast<char16_t>(code);
        } else {
          // \\, \", \[, \] and anything else unknown: the character itself.
          --pos;
          out += TakeUnit(s, pos);
        }
    }
  }
  return std::nullopt;
}

// What the "A" functions hand a narrow program for UTF-16 text: the text in
// the system's code page. nullopt for a character the code page lacks, where
// Windows would hand over a '?' and the program would look for a folder that
// is not there.
std::optional<std::vector<uint8_t>> Narrow(const Units& units, int codePage) {
  std::optional<GameText> text = CodePageFromUtf16(units, codePage);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->bytes().begin(), text->bytes().end());
}

// For messages: the text in UTF-8, unpaired surrogates as U+FFFD.
std::string Shown(const Units& units) {
  Units clean = units;
  for (size_t i = 0; i < clean.size(); ++i) {
    const bool high = clean[i] >= 0xD800 && clean[i] <= 0xDBFF;
    const bool low = clean[i] >= 0xDC00 && clean[i] <= 0xDFFF;
    if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      clean[i] = u'\uFFFD';
    }
  }
  return Utf8FromUtf16(clean).value_or(std::string());
}

std::vector<Units> SplitKey(const Units& key) {
  std::vector<Units> parts;
  Units current;
  for (char16_t c : key) {
    if (c == u'\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// True when `key` is `prefix` or below it.
bool KeyStartsWith(const std::vector<Units>& key, const std::vector<Units>& prefix) {
  if (key.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualIgnoringAsciiCase(key[i], prefix[i])) return false;
  }
  return true;
}

bool SameKey(const std::vector<Units>& a, const std::vector<Units>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!EqualIgnoringAsciiCase(a[i], b[i])) return false;
  }
  return true;
}

std::string KeyText(const std::vector<Units>& parts) {
  std::string text;
  for (const Units& part : parts) {
    if (!text.empty()) text += '\\';
    text += Shown(part);
  }
  return text;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "01,02,ab" (spaces allowed around the bytes); nullopt when malformed.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = Trim(s);
  if (s.empty()) return bytes;
  size_t pos = 0;
  while (true) {
    size_t comma = s.find(',', pos);
    std::string_view item = Trim(s.substr(pos, comma == std::string_view::npos ? s.npos : comma - pos));
    if (item.size() > 2) return std::nullopt;
    const std::optional<uint8_t> value = ParseHex<uint8_t>(item);
    if (!value) return std::nullopt;
    bytes.push_back(*value);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
    // Wine ends a continued hex line with a comma before the backslash.
    if (Trim(s.substr(pos)).empty()) break;
  }
  return bytes;
}

struct Data {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  std::optional<std::string> notInCodePage;  // the text, when the code page cannot hold it
};

// Sets the narrow form of a string value's text.
void SetText(Data& data, const Units& text, int codePage) {
  if (std::optional<std::vector<uint8_t>> bytes = Narrow(text, codePage)) {
    data.bytes = std::move(*bytes);
  } else {
    data.notInCodePage = Shown(text);
  }
}

// The part after "=" of a value line.
std::optional<Data> ParseData(std::string_view s, int codePage) {
  Data data;
  size_t pos = 0;
  uint32_t stringType = 0;
  if (StartsWith(s, "\"")) {
    stringType = kRegSz;
    pos = 1;
  } else if (StartsWith(s, "str:\"")) {
    stringType = kRegSz;
    pos = 5;
  } else if (StartsWith(s, "str(2):\"")) {
    stringType = kRegExpandSz;
    pos = 8;
  } else if (StartsWith(s, "str(7):\"")) {
    stringType = kRegMultiSz;
    pos = 8;
  }
  if (stringType != 0) {
    std::optional<Units> text = ParseEscaped(s, pos, '"');
    if (!text) return std::nullopt;
    data.type = stringType;
    SetText(data, *text, codePage);
    data.bytes.push_back(0);
    return data;
  }
  if (StartsWith(s, "dword:")) {
    std::string_view digits = Trim(s.substr(6));
    const std::optional<uint32_t> value = digits.size() > 8 ? std::nullopt : ParseHex<uint32_t>(digits);
    if (!value) return std::nullopt;
    data.type = kRegDword;
    for (int i = 0; i < 4; ++i) data.bytes.push_back(static_cast<uint8_t>(*value >> (8 * i)));
    return data;
  }
  std::string_view hex;
  if (StartsWith(s, "hex:")) {
    data.type = kRegBinary;
    hex = s.substr(4);
  } else if (StartsWith(s, "hex(")) {
    size_t close = s.find(')', 4);
    if (close == std::string_view::npos || close == 4 || close > 12 || close + 1 >= s.size() ||
        s[close + 1] != ':') {
      return std::nullopt;
    }
    const std::optional<uint32_t> type = ParseHex<uint32_t>(s.substr(4, close - 4));
    if (!type) return std::nullopt;
    data.type = *type;
    hex = s.substr(close + 2);
  } else {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(hex);
  if (!bytes) return std::nullopt;
  if (data.type == kRegSz || data.type == kRegExpandSz || data.type == kRegMultiSz) {
    // Text stored as raw UTF-16LE; the narrow functions still convert it.
    Units units;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
      units += static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
    }
    SetText(data, units, codePage);
  } else {
    data.bytes = std::move(*bytes);
  }
  return data;
}

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = Trim(text_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

Units Widen(std::string_view narrow) {
  Units units;
  for (char c : narrow) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return units;
}

}  // namespace

RegistryValue FindWineRegistryValue(std::string_view fileText, std::string_view keyPath,
                                    std::string_view valueName, uint32_t bufferSize,
                                    int codePage, bool as32Bit) {
  RegistryValue result;
  result.status = RegistryStatus::kNoKey;
  std::vector<Units> wanted = SplitKey(Widen(keyPath));
  const Units wantedValue = Widen(valueName);

  Lines lines(fileText);
  std::string_view line;
  bool sawKey = false;
  bool inKey = false;
  bool redirected = false;
  std::string keyShown;
  while (lines.Next(line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '#') {
      // Options before the first key describe the whole file.
      if (as32Bit && !sawKey && line == "#arch=win64" && !redirected && wanted.size() >= 2 &&
          EqualIgnoringAsciiCase(wanted[0], u"Software") &&
          !EqualIgnoringAsciiCase(wanted[1], u"Wow6432Node")) {
        wanted.insert(wanted.begin() + 1, u"Wow6432Node");
        redirected = true;
      }
      continue;
    }
    if (line[0] == '[') {
      if (inKey) break;  // the key's section is over and the value was not in it
      sawKey = true;
      size_t pos = 1;
      std::optional<Units> name = ParseEscaped(line, pos, ']');
      if (!name) continue;
      std::vector<Units> parts = SplitKey(*name);
      if (SameKey(parts, wanted)) {
        inKey = true;
        keyShown = KeyText(parts);
        result.status = RegistryStatus::kNoValue;
      } else if (KeyStartsWith(parts, wanted)) {
        // Wine leaves out keys that hold nothing but subkeys; they exist all the same.
        result.status = RegistryStatus::kNoValue;
      }
      continue;
    }
    if (!inKey) continue;
    std::string joined;
    if (!line.empty() && line.back() == '\\') {
      // Long hex values go on over several lines, each ending in a backslash.
      joined.assign(line.substr(0, line.size() - 1));
      std::string_view more;
      while (lines.Next(more)) {
        bool goesOn = !more.empty() && more.back() == '\\';
        joined.append(goesOn ? more.substr(0, more.size() - 1) : more);
        if (!goesOn) break;
      }
      line = joined;
    }
    Units name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      pos = 1;
      std::optional<Units> parsed = ParseEscaped(line, pos, '"');
      if (!parsed) continue;
      name = std::move(*parsed);
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    if (!EqualIgnoringAsciiCase(name, wantedValue)) continue;
    std::optional<Data> data = ParseData(line.substr(pos + 1), codePage);
    if (!data) continue;
    result.type = data->type;
    if (data->notInCodePage) {
      result.status = RegistryStatus::kNotInCodePage;
      result.text = std::move(*data->notInCodePage);
    } else if (data->bytes.size() > bufferSize) {
      result.status = RegistryStatus::kTooLong;
    } else {
      result.status = RegistryStatus::kFound;
      result.bytes = std::move(data->bytes);
    }
    break;
  }
  result.source = "[" + (inKey ? keyShown : KeyText(wanted)) + "]";
  return result;
}

int FindWineCodePage(std::string_view fileText) {
  constexpr uint32_t kBuffer = 16;
  constexpr std::string_view kBelow = "\\Control\\Nls\\CodePage";
  RegistryValue value = FindWineRegistryValue(
      fileText, std::string("System\\CurrentControlSet") + std::string(kBelow), "ACP", kBuffer);
  if (value.status != RegistryStatus::kFound) {
    // "\Registry\Machine\System\ControlSet001" in UTF-16LE, as REG_LINK (6).
    constexpr uint32_t kRegLink = 6;
    RegistryValue link = FindWineRegistryValue(fileText, "System\\CurrentControlSet",
                                               "SymbolicLinkValue", 1024);
    if (link.status != RegistryStatus::kFound || link.type != kRegLink) return kDefaultCodePage;
    std::string target;
    for (size_t i = 0; i + 1 < link.bytes.size(); i += 2) {
      if (link.bytes[i] == 0 && link.bytes[i + 1] == 0) break;
      if (link.bytes[i + 1] != 0 || link.bytes[i] >= 0x80) return kDefaultCodePage;
      target += static_cast<char>(link.bytes[i]);
    }
    constexpr std::string_view kMachine = "\\registry\\machine\\";
    const std::string folded = FoldAsciiCase(target);
    if (folded.compare(0, kMachine.size(), kMachine) != 0) return kDefaultCodePage;
    value = FindWineRegistryValue(fileText, target.substr(kMachine.size()) + std::string(kBelow),
                                  "ACP", kBuffer);
  }
  if (value.status != RegistryStatus::kFound || value.type != kRegSz) return kDefaultCodePage;
  int codePage = 0;
  for (uint8_t b : value.bytes) {
    if (b == 0) break;
    if (b < '0' || b > '9' || codePage > 99999) return kDefaultCodePage;
    codePage = codePage * 10 + (b - '0');
  }
  return codePage > 0 ? codePage : kDefaultCodePage;
}

}  // namespace zorbin
