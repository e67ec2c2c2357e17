#include "wine/prefix_game.h"

#include <utility>

#include "text/code_page.h"

namespace zorbin {
namespace {

// `narrow`, text in `codePage`, as the terminal shows it (UTF-8).
std::string ShownIn(const std::string& narrow, int codePage) {
  return codePage == 0 ? narrow : DisplayFromCodePage(GameText(narrow), codePage);
}

// A folder given as a prefix that has no system.reg: often the game folder or
// drive_c of a prefix, named one level too deep.
std::string NotAPrefix(const PrefixGame& g) {
  const std::string& folder = g.prefix;
  std::string text = "there is no " + folder + "/system.reg";
  if (g.isGameFolder)
    return text + ": " + folder + " is the game folder, not a Wine prefix (give --game " + folder + ")";
  if (!g.around.empty())
    return text + ": " + folder + " is a folder inside the Wine prefix " + g.around + " (give --wine-prefix " +
           g.around + ")";
  return text + " (is " + folder + " a Wine prefix?)";
}

bool HasKey(const RegistryValue& value) {
  return value.status == RegistryStatus::kFound || value.status == RegistryStatus::kNoValue;
}

// The game's 32-bit setup writes its key where a 32-bit program reads it; a
// key written by a 64-bit program (or copied from another system) lands in the
// other view, where the game never looks.
std::string OtherView(const PrefixGame& g) {
  if (HasKey(g.view64))
    return "; the prefix is 64-bit and the key is only in its 64-bit view, " + g.view64.source +
           ", which the 32-bit game does not read (run the game's setup again, or give --game DIR)";
  if (HasKey(g.wow))
    return "; the prefix is 32-bit and the key is only under Software\\Wow6432Node, " + g.wow.source +
           ", where its programs do not look (run the game's setup again, or give --game DIR)";
  return {};
}

bool NamesFolder(const PrefixGame& g) { return !g.folder.empty(); }

}  // namespace

std::string ShownFolder(const PrefixGame& g) { return ShownIn(g.folder, g.codePage); }

std::string PrefixLine(const PrefixGame& g) { return g.prefix + " (" + g.origin + "): " + ShownFolder(g); }

std::string WhyPrefixGivesNoGame(const PrefixGame& g, const GameQuestion& question) {
  const RegistryValue& value = g.value;
  switch (value.status) {
    case RegistryStatus::kNoKey:
      if (!g.hasRegistry) return NotAPrefix(g);
      return "the key is missing" + OtherView(g);
    case RegistryStatus::kNoValue:
      return "the key has no value \"" + question.valueName + "\"";
    case RegistryStatus::kTooLong:
      return "the value is longer than " + std::to_string(question.bufferSize - 1) + " characters in code page " +
             std::to_string(g.codePage);
    case RegistryStatus::kNotInCodePage:
      return "the value \"" + value.text + "\" has characters that code page " + std::to_string(g.codePage) +
             " (the prefix's Windows) does not have, so the game cannot open it either";
    case RegistryStatus::kFound:
      break;
  }
  if (std::string reason = question.whyFoundValueGivesNoFolder(value); !reason.empty()) return reason;
  if (!g.exists)
    return "the registry names " + ShownIn(g.folder, g.codePage) +
           ", which does not exist: was the game moved or uninstalled?";
  if (!g.holds)
    return "the registry names " + ShownIn(g.folder, g.codePage) + ", which holds no " + question.holdsWhat +
           ": was the game moved or uninstalled?";
  return {};
}

PrefixChoice ChoosePrefix(std::optional<PrefixGame> named, PrefixGame homeWine, std::vector<PrefixGame> all) {
  PrefixChoice choice;
  auto othersHolding = [&all](const PrefixGame& chosen) {
    std::vector<PrefixGame> others;
    for (const PrefixGame& g : all)
      if (g.holds && g.real != chosen.real) others.push_back(g);
    return others;
  };
  if (named) {
    // A prefix given on the command line that holds the game needs no word
    // about the others; one that comes from the environment might be a
    // leftover, so the others are told.
    if (!named->holds || named->kind != PrefixOrigin::kOption) choice.others = othersHolding(*named);
    choice.game = std::move(*named);
  } else if (homeWine.holds) {
    choice.others = othersHolding(homeWine);
    choice.game = std::move(homeWine);
    return choice;
  } else {
    std::vector<PrefixGame> holding;
    for (const PrefixGame& g : all)
      if (g.holds && g.kind == PrefixOrigin::kLauncher) holding.push_back(g);
    if (holding.size() == 1) {
      choice.game = std::move(holding.front());
      return choice;
    }
    if (holding.size() > 1) {
      choice.game = std::move(homeWine);
      choice.several = std::move(holding);
      return choice;
    }
    // Nothing anywhere: the prefix that says most about where the game went.
    const PrefixGame* best = nullptr;
    for (const PrefixGame& g : all)
      if (NamesFolder(g)) {
        best = &g;
        break;
      }
    if (best == nullptr)
      for (const PrefixGame& g : all)
        if (g.value.status != RegistryStatus::kNoKey) {
          best = &g;
          break;
        }
    choice.game = best != nullptr ? *best : std::move(homeWine);
  }
  if (!choice.game.holds && choice.others.empty() && !NamesFolder(choice.game)) {
    for (const PrefixGame& g : all)
      if (NamesFolder(g) && g.real != choice.game.real) {
        choice.moved = g;
        break;
      }
  }
  return choice;
}

std::string PrefixChoiceWhy(const PrefixChoice& choice, const GameQuestion& question,
                            const std::string& listCommand) {
  const PrefixGame& g = choice.game;
  std::string why = "the Wine prefix " + g.prefix + " (" + g.origin + "): " + WhyPrefixGivesNoGame(g, question);
  if (!choice.others.empty()) {
    const PrefixGame& other = choice.others.front();
    why += "; the game is in the Wine prefix " + PrefixLine(other) + " (give --wine-prefix " + other.prefix + ")";
  } else {
    if (choice.moved)
      why += "; the Wine prefix " + choice.moved->prefix + " (" + choice.moved->origin +
             "): " + WhyPrefixGivesNoGame(*choice.moved, question);
    if (g.kind != PrefixOrigin::kOption) why += "; no other Wine prefix holds the game";
  }
  return why + " (`" + listCommand + "` lists every prefix)";
}

}  // namespace zorbin
