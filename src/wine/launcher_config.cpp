#include "wine/launcher_config.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "text/code_page.h"

namespace zorbin {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One YAML scalar as it stands after "key:" on its line.
std::optional<std::string> YamlScalar(std::string_view s) {
  s = TrimBlanks(s);
  if (s.empty()) return std::nullopt;
  std::string out;
  if (s.front() == '\'') {
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] != '\'') {
        out += s[i];
      } else if (i + 1 < s.size() && s[i + 1] == '\'') {
        out += '\'';
        ++i;
      } else {
        return out;
      }
    }
    return std::nullopt;  // unterminated
  }
  if (s.front() == '"') {
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '"') return out;
      if (s[i] == '\\' && i + 1 < s.size()) {
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        out += s[i];
      }
    }
    return std::nullopt;
  }
  // A plain scalar ends at a comment: " #".
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#' && i > 0 && IsBlank(s[i - 1])) {
      s = TrimBlanks(s.substr(0, i));
      break;
    }
  }
  if (s.empty() || s == "~" || s == "null") return std::nullopt;
  return std::string(s);
}

}  // namespace

std::optional<std::string> LutrisGamePrefix(std::string_view yaml) {
  bool inGame = false;
  size_t keyIndent = 0;  // of the game block's own keys, set by its first one
  size_t pos = 0;
  while (pos <= yaml.size()) {
    size_t end = yaml.find('\n', pos);
    if (end == std::string_view::npos) end = yaml.size();
    std::string_view line = yaml.substr(pos, end - pos);
    pos = end + 1;
    std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == '#') continue;
    const bool topLevel = !IsBlank(line.front());
    if (topLevel) {
      inGame = text.substr(0, 5) == "game:" && TrimBlanks(text.substr(5)).empty();
      keyIndent = 0;
      continue;
    }
    if (!inGame) continue;
    const size_t indent = line.find_first_not_of(" \t");
    if (keyIndent == 0) keyIndent = indent;
    // Only a key of the game block itself, not of a block nested in it.
    if (indent == keyIndent && text.substr(0, 7) == "prefix:") return YamlScalar(text.substr(7));
  }
  return std::nullopt;
}

std::vector<std::string> SteamLibraryPaths(std::string_view vdf) {
  // Tokens: quoted strings, bare words, braces.
  struct Token {
    enum Kind { kString, kOpen, kClose } kind;
    std::string text;
  };
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < vdf.size()) {
    const char c = vdf[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '/' && i + 1 < vdf.size() && vdf[i + 1] == '/') {
      while (i < vdf.size() && vdf[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      tokens.push_back({c == '{' ? Token::kOpen : Token::kClose, {}});
      ++i;
    } else if (c == '"') {
      std::string text;
      for (++i; i < vdf.size() && vdf[i] != '"'; ++i) {
        if (vdf[i] == '\\' && i + 1 < vdf.size()) {
          const char e = vdf[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += vdf[i];
        }
      }
      ++i;  // the closing quote
      tokens.push_back({Token::kString, std::move(text)});
    } else {
      std::string text;
      while (i < vdf.size() && vdf[i] != '"' && vdf[i] != '{' && vdf[i] != '}' && vdf[i] != ' ' &&
             vdf[i] != '\t' && vdf[i] != '\r' && vdf[i] != '\n')
        text += vdf[i++];
      tokens.push_back({Token::kString, std::move(text)});
    }
  }
  auto isNumber = [](const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  auto equalsPath = [](const std::string& s) {
    if (s.size() != 4) return false;
    const char* p = "path";
    for (size_t k = 0; k < 4; ++k)
      if ((s[k] | 0x20) != p[k]) return false;
    return true;
  };
  std::vector<std::string> paths;
  int depth = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].kind == Token::kOpen) {
      ++depth;
    } else if (tokens[t].kind == Token::kClose) {
      if (depth > 0) --depth;
    } else if (t + 1 < tokens.size() && tokens[t + 1].kind == Token::kString) {
      const std::string& key = tokens[t].text;
      const std::string& value = tokens[t + 1].text;
      if (!value.empty() && ((depth == 2 && equalsPath(key)) || (depth == 1 && isNumber(key))))
        paths.push_back(value);
      ++t;  // the value
    }
    // A key followed by "{" opens a block; the brace is taken in the next round.
  }
  return paths;
}

namespace {

// Every "winePrefix" member that is a non-empty string, at any depth: the
// config keeps one object per game, and older versions nested it further.
void CollectWinePrefixes(const nlohmann::ordered_json& value, std::vector<std::string>& prefixes) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "winePrefix" && member.is_string() && !member.get_ref<const std::string&>().empty())
        prefixes.push_back(member.get<std::string>());
      else
        CollectWinePrefixes(member, prefixes);
    }
  } else if (value.is_array()) {
    for (const nlohmann::ordered_json& element : value) CollectWinePrefixes(element, prefixes);
  }
}

}  // namespace

std::vector<std::string> HeroicWinePrefixes(std::string_view json) {
  // A damaged file names no prefix; the other launchers are still looked at.
  const nlohmann::ordered_json config = nlohmann::ordered_json::parse(json, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> prefixes;
  if (!config.is_discarded()) CollectWinePrefixes(config, prefixes);
  return prefixes;
}

}  // namespace zorbin
