// The pack authors' toolbox: big, refpack, fat, fsh and key. Each group lives in a
// tools_*.cpp of its own; this file holds what they share and `key`.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/install_host.h"
#include "tools/tools.h"
#include "fat/file_key.h"
#include "pack/load_pack.h"
#include "platform/atomic_file.h"
#include "text/code_page.h"
#include "platform/error.h"
#include "platform/folder_walk.h"
#include "platform/host_name.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zorbin::cli {

namespace {

void PrintHint(const std::exception& e) {
  if (std::string hint = FailureHint(e); !hint.empty()) PrintProblem(hint);
}

}  // namespace

// Handlers are tried in order and the first that fits wins. Both CLI::Error and filesystem_error
// derive from std::exception, so they must stand above the general handler or it would take them.
void RunTool(const std::function<void()>& body) {
  try {
    body();
  } catch (const CLI::Error&) {
    // A CLI::Error already carries its own exit status and text, so it goes on to the parser's
    // caller unprinted.
    throw;
  } catch (const std::filesystem::filesystem_error& e) {
    // Its own what() starts with "filesystem error:"; the path first reads better.
    std::string path = e.path1().string();
    // An error without a path prints only the system's message, with no stray ": " in front.
    PrintProblem((path.empty() ? "" : path + ": ") + e.code().message());
    PrintHint(e);
    // CLI11 prints nothing for a RuntimeError and only takes its status, so the problem printed
    // above is not repeated.
    throw CLI::RuntimeError(1);
  } catch (const std::exception& e) {
    PrintProblem(e.what());
    PrintHint(e);
    throw CLI::RuntimeError(1);
  }
}

// The text goes in as an argument and never as the format, so a "%" in a file name is printed as
// it stands.
void PrintProblem(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str()); }

// The returned pointer is owned by `app`. With require_subcommand(1) the parse itself fails when
// no tool of the group is named, so no callback has to check for that.
CLI::App* AddToolGroup(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  return group;
}

void AddCodePageOption(CLI::App* cmd, int& codePage) {
  // CLI11 keeps a reference to `codePage` and writes it during the parse, so the variable must
  // outlive this call; callers pass a field of a shared options object.
  cmd->add_option("--codepage", codePage,
                  "Code page of the game's names (default 1252: Western Europe; 1251 Cyrillic, ...)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            int n = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            // The number has to use up the whole text: for "1252x" from_chars stops at the x,
            // `end` falls short and the value is refused. Empty and overflowing text set `ec`. An
            // empty string returned tells CLI11 that the value is accepted.
            if (ec != std::errc() || end != text.data() + text.size() || !CodePageKnown(n))
              return "unknown code page " + text;
            return std::string();
          },
          ""));
}

std::string GameNameOfArgument(const std::string& text, int codePage) {
  if (std::optional<GameText> name = GameTextOfArgument(text, codePage)) return name->bytes();
  throw ToolError("\"" + text + "\"", "the name has a character that code page " + std::to_string(codePage) +
                  " (the game's names) cannot hold; see --codepage", ErrorKind::kOther);
}

std::vector<std::string> ExpandFileArgument(const std::string& argument) {
#ifdef _WIN32
  if (!HasWildcards(argument)) return {argument};
  std::vector<std::string> files;
  for (const std::filesystem::path& match : MatchWildcards(FsPathOfHostPath(argument))) {
    // One match that cannot be named fails the whole argument, so a command does not run on part
    // of what the pattern stands for.
    std::optional<std::string> file = HostPathOfFsPath(match);
    if (!file) throw ToolError(argument, "it matches a file whose name the system's code page cannot hold",
                                 ErrorKind::kOther);
    files.push_back(*file);
  }
  if (files.empty()) throw ToolError(argument, "no file matches it", ErrorKind::kNotFound);
  return files;
#else
  return {argument};
#endif
}

MappedFile OpenInput(const std::string& path, uint64_t limit, const std::string& why) {
  MappedFile file = MappedFile::Open(path, kToolHost);
  // A file of exactly `limit` bytes passes. The size is tested before Prefetch, so a refused file
  // is never asked for in full.
  if (file.size() > limit)
    throw ToolError(path, std::to_string(file.size()) + " bytes is too large " + why);
  file.Prefetch(0, file.size());
  return file;
}

namespace {

// Standard input and output carry bytes, not text: on Windows the C library
// would otherwise turn CR LF into LF (and stop at ^Z) on the way in and LF into
// CR LF on the way out.
void SetBinaryMode(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

}  // namespace

std::string StreamLabel(const std::string& path, bool output) {
  if (!IsStdStream(path)) return path;
  return output ? "standard output" : "standard input";
}

InputBytes ReadInput(const std::string& path, uint64_t limit, const std::string& why) {
  InputBytes in;
  if (!IsStdStream(path)) {
    // Only one of `file_` and `buffer_` is filled. InputBytes looks at `file_` first, so it stays
    // empty for standard input.
    in.file_.emplace(OpenInput(path, limit, why));
    return in;
  }
  SetBinaryMode(stdin);
  uint8_t chunk[1 << 16];
  while (true) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    // Tested before the chunk is added, so the buffer never grows past `limit` even though the
    // length of a stream is not known ahead.
    if (in.buffer_.size() + n > limit)
      throw ToolError("standard input", "more than " + std::to_string(limit) + " bytes is too large " + why);
    in.buffer_.insert(in.buffer_.end(), chunk, chunk + n);
    // A short read means the end of the input or an error. Input of exactly 65536 bytes fills one
    // chunk, and the next read returns 0 and ends the loop.
    if (n < sizeof chunk) break;
  }
  // fread reports an error and the end of input alike, as a short count; without this test a
  // broken read would pass for a complete, shorter input.
  if (std::ferror(stdin)) throw ToolError("standard input", "the read failed");
  return in;
}

void WriteOutput(const std::string& path, const uint8_t* bytes, size_t count) {
  if (!IsStdStream(path)) {
    WriteFileAtomically(path, kToolHost, bytes, count);
    return;
  }
  SetBinaryMode(stdout);
  // stdout is buffered, so a full disk or closed pipe may show only at the flush; both results are
  // needed to know that the bytes went out.
  if (std::fwrite(bytes, 1, count, stdout) != count || std::fflush(stdout) != 0)
    throw ToolError("standard output", "the write failed");
}

std::unique_ptr<BigArchive> OpenArchive(const std::string& path) {
  try {
    return BigArchive::Open(path, kToolHost);
  } catch (const FormatError& e) {
    // Only the wrong-format kind is reworded; other format errors keep their own message. The new
    // error has the same kind, so code that looks at the kind sees no difference.
    if (e.kind() != ErrorKind::kWrongFormat) throw;
    const std::string begins = HowItBegins(path, kToolHost);
    throw ToolError(path, "Bad ID: not a BIG archive (" + (begins.empty() ? "it does not begin with \"BIGF\"" : begins) + ")",
                    ErrorKind::kWrongFormat);
  }
}

std::string JsonText(const std::string& name, int codePage) {
  const GameText game(name);
  // The choice is made for the whole name: when no UTF-8 comes back, all of it goes through
  // DisplayFromCodePage, not just the bytes at fault.
  if (std::optional<std::string> utf8 = Utf8FromCodePage(game, codePage)) return *utf8;
  return DisplayFromCodePage(game, codePage);
}

namespace {

void AddKeyCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("key", "Print the 8-byte file-table key of an archive entry name");
  cmd->footer(
      "The name is hashed as the game's bytes: the text typed is converted to the\n"
      "code page (--codepage, 1252 by default), so a name with accents gives the\n"
      "same key from every system. No case folding; a backslash is part of the\n"
      "name (quote it in the shell). The bytes are printed in the order they stand\n"
      "in fifa.fat, e.g. `key a.o` prints 20 90 5B 54 00 00 00 00.");
  // Shared pointers, because the parse writes through references into these values and the
  // callback reads them after this function has returned.
  auto name = std::make_shared<std::string>();
  auto codePage = std::make_shared<int>(kDefaultCodePage);
  cmd->add_option("NAME", *name, "Entry name, as stored in the archive")->required();
  AddCodePageOption(cmd, *codePage);
  cmd->callback([name, codePage] {
    RunTool([&] {
      FileKey key = MakeFileKey(GameNameOfArgument(*name, *codePage));
      std::printf("%s\n", HexBytes(key.bytes, sizeof key.bytes).c_str());
    });
  });
}

}  // namespace

void AddToolCommands(CLI::App& app) {
  AddBigCommands(app);
  AddRefPackCommands(app);
  AddFatCommands(app);
  AddKeyCommand(app);
  AddPreviewCommand(app);
  AddFshCommands(app);
}

}  // namespace zorbin::cli
