// Shared pieces of the pack authors' tools (big, refpack, fat, key).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "big/big_archive.h"
#include "platform/error.h"
#include "text/hex_digits.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"

namespace zorbin::cli {

// The context the authors' tools resolve their paths in: they take the host's
// own paths, so there is no Wine prefix and no code page (a path is opened as
// it is written, its missing parts matched ignoring case).
inline const HostContext kToolHost{};

// A tool could not do what it was asked, for a reason of its own rather than
// one the system gave (those stay FileError): an input too large, a name that
// matches nothing, a manifest with problems. `path` is what the message names
// first (a file, "standard input", an archive), as for every zorbin::Error.
class ToolError : public Error {
 public:
  ToolError(std::string path, std::string cause, ErrorKind kind = ErrorKind::kOther)
      : Error(std::move(path), std::move(cause), kind, 0) {}
};

// Runs a command's body. Any error it raises is printed to standard error as
// "<program>: <message>" and ends the program with status 1.
void RunTool(const std::function<void()>& body);

// `<program> NAME ...`: a group of the authors' tools, one of which must be
// named.
CLI::App* AddToolGroup(CLI::App& app, const std::string& name, const std::string& description);

// A tool of `group` with its --help footer. Its options live in `options`,
// which the parse fills in (CLI11 keeps pointers into it, so the callback
// shares it); once parsed, `run` gets them through RunTool.
template <class Options>
CLI::App* AddTool(CLI::App* group, const std::string& name, const std::string& description,
                  std::string footer, std::shared_ptr<Options> options, void (*run)(const Options&)) {
  CLI::App* cmd = group->add_subcommand(name, description);
  cmd->footer(std::move(footer));
  cmd->callback([options = std::move(options), run] { RunTool([&] { run(*options); }); });
  return cmd;
}

// "<program>: <text>" on standard error, the program named as players type it.
void PrintProblem(const std::string& text);

// --codepage N: the code page of the names that go into archives, scripts and
// the file table (1252 unless given), whatever system the author is on.
void AddCodePageOption(CLI::App* cmd, int& codePage);

// A name typed on the command line as bytes of `codePage`; raises ToolError
// naming it when the code page cannot hold it.
std::string GameNameOfArgument(const std::string& text, int codePage);

// The files a FILE argument stands for: on Windows, whose shell leaves * and ?
// to the program, every file the pattern matches (sorted), and an error naming
// a pattern that matches nothing; elsewhere the argument itself.
std::vector<std::string> ExpandFileArgument(const std::string& argument);

// Maps an input file, refusing one larger than `limit` bytes with a message
// that says why (`why` completes "<path>: <n> bytes is too large <why>").
MappedFile OpenInput(const std::string& path, uint64_t limit, const std::string& why);

// "-" stands for standard input or output wherever a command reads or writes
// one stream of bytes.
inline bool IsStdStream(const std::string& path) { return path == "-"; }

// How messages name a path that may be "-".
std::string StreamLabel(const std::string& path, bool output);

// The bytes of an input: a mapped file, or all of standard input for "-".
class InputBytes {
 public:
  const uint8_t* data() const { return file_ ? file_->data() : buffer_.data(); }
  size_t size() const { return file_ ? file_->size() : buffer_.size(); }

 private:
  friend InputBytes ReadInput(const std::string&, uint64_t, const std::string&);
  std::optional<MappedFile> file_;
  std::vector<uint8_t> buffer_;
};

// OpenInput for a file; for "-" reads standard input (in binary mode) up to the
// same limit.
InputBytes ReadInput(const std::string& path, uint64_t limit, const std::string& why);

// WriteFileAtomically for a file; for "-" writes to standard output (in binary
// mode) and flushes it.
void WriteOutput(const std::string& path, const uint8_t* bytes, size_t count);

// BigArchive::Open, with "Bad ID" spelled out for people who do not know it.
std::unique_ptr<BigArchive> OpenArchive(const std::string& path);

// A name of the game (bytes of `codePage`) as JSON text: its characters in
// UTF-8, bytes that are no character of the code page as \xNN.
std::string JsonText(const std::string& name, int codePage);

void AddBigCommands(CLI::App& app);      // tools_big.cpp, tools_big_build.cpp
void AddPreviewCommand(CLI::App& app);   // tools_preview.cpp

// The images of a pack's .fsh entries, one "#" comment line each, for
// `pack show` (tools_preview.cpp); names are bytes of `codePage`.
void PrintPackImages(const BigArchive& pack, int codePage);
void AddRefPackCommands(CLI::App& app);  // tools_refpack.cpp
void AddFatCommands(CLI::App& app);      // tools_fat.cpp
void AddFshCommands(CLI::App& app);      // tools_fsh.cpp

}  // namespace zorbin::cli
