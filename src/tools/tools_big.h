// What `big list|extract` (tools_big.cpp) and `big create|add|replace`
// (tools_big_build.cpp) share.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace zorbin::cli {

inline constexpr uint64_t kEntryLimit = std::numeric_limits<int32_t>::max();
inline constexpr const char* kEntryTooLarge = "for a BIG archive entry (at most 2147483647)";

// A path or a word as typed, already in the host's form.
inline std::string QuotedText(const std::string& text) { return "\"" + text + "\""; }

// A usage error (status 2) that shows the command line as it is now, for
// arguments in an order that older versions took.
[[noreturn]] inline void UsageError(const std::string& message) { throw CLI::ValidationError(message); }

// big create, add, replace, added to the `big` group after list and extract.
void AddBigBuildCommands(CLI::App* group);

}  // namespace zorbin::cli
