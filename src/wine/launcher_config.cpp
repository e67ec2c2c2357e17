#include "wine/launcher_config.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "text/code_page.h"

namespace zorbin {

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
