// The pack authors' toolbox: big, refpack, fat and key. Each group lives in a
// tools_*.cpp of its own; this file holds what they share and `key`.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/install_host.h"
#include "cli/tools.h"
#include "fat/file_key.h"
#include "platform/atomic_file.h"
#include "platform/error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zorbin::cli {

namespace {

// An empty hint means there is nothing to add, so no line is printed.
void PrintHint(const std::exception& e) {
  if (std::string hint = FailureHint(e); !hint.empty()) std::fprintf(stderr, "zorbin: %s\n", hint.c_str());
}

}  // namespace

// Runs a tool's body and turns what it throws into a message on stderr and exit status 1. The
// handlers go from specific to general: CLI::Error and filesystem_error both derive from
// std::exception, so the last handler would take them if it came first.
void RunTool(const std::function<void()>& body) {
  try {
    body();
  } catch (const CLI::Error&) {
    // Passed on untouched, keeping its own exit code and getting no second message.
    throw;
  } catch (const std::filesystem::filesystem_error& e) {
    // Its own what() starts with "filesystem error:"; the path first reads better.
    std::string path = e.path1().string();
    // The joined temporary lives until the end of this whole call, so its c_str() is still valid
    // while fprintf reads it.
    std::fprintf(stderr, "zorbin: %s%s\n", path.empty() ? "" : (path + ": ").c_str(),
                 e.code().message().c_str());
    PrintHint(e);
    throw CLI::RuntimeError(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorbin: %s\n", e.what());
    PrintHint(e);
    throw CLI::RuntimeError(1);
  }
}

MappedFile OpenInput(const std::string& path, uint64_t limit, const std::string& why) {
  MappedFile file = MappedFile::Open(path);
  // The limit is inclusive: with a limit of 100, a file of 100 bytes passes and one of 101 is
  // refused. The text in `why` finishes the sentence of the message.
  if (file.size() > limit)
    throw ToolError(path + ": " + std::to_string(file.size()) + " bytes is too large " + why);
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

// A named file comes back mapped in file_, standard input copied into buffer_; just one of the two
// is filled. Both ways enforce the same inclusive limit.
InputBytes ReadInput(const std::string& path, uint64_t limit, const std::string& why) {
  InputBytes in;
  if (!IsStdStream(path)) {
    in.file_.emplace(OpenInput(path, limit, why));
    return in;
  }
  // Must come before the first fread, or bytes already read would have been translated.
  SetBinaryMode(stdin);
  uint8_t chunk[1 << 16];
  while (true) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    // The length of a stream is not known in advance, so the limit is checked per chunk, before
    // appending. With a limit of 100000, a full first chunk of 65536 fits; a second of 40000 would
    // make 105536 and throws.
    if (in.buffer_.size() + n > limit)
      throw ToolError("standard input: more than " + std::to_string(limit) + " bytes is too large " + why);
    in.buffer_.insert(in.buffer_.end(), chunk, chunk + n);
    // fread comes back short only at the end of input or on an error, which the ferror check below
    // tells apart. Input of exactly 65536 bytes takes one more round that reads 0.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(stdin)) throw ToolError("standard input: the read failed");
  return in;
}

void WriteOutput(const std::string& path, const uint8_t* bytes, size_t count) {
  if (!IsStdStream(path)) {
    WriteFileAtomically(path, bytes, count);
    return;
  }
  SetBinaryMode(stdout);
  // The flush makes a failure show here that buffering would otherwise hide until later.
  if (std::fwrite(bytes, 1, count, stdout) != count || std::fflush(stdout) != 0)
    throw ToolError("standard output: the write failed");
}

std::unique_ptr<BigArchive> OpenArchive(const std::string& path) {
  try {
    return BigArchive::Open(path);
  } catch (const FormatError& e) {
    // Only the wrong-format kind gets the new wording; other format errors keep their own.
    if (e.kind() != ErrorKind::kWrongFormat) throw;
    throw ToolError(path + ": Bad ID: not a BIG archive (it does not begin with \"BIGF\")");
  }
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    // High half first: 0x5B gives 5 and then 11, the digits "5B".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, 0xE9 would be negative and print as ffffffe9.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b >= 0x7F) {
      // Six characters and the closing null need 7 of these 8 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

namespace {

void AddKeyCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("key", "Print the 8-byte file-table key of an archive entry name");
  cmd->footer(
      "The name is hashed byte for byte as given: no case folding, and a backslash\n"
      "is part of the name (quote it in the shell). The bytes are printed in the\n"
      "order they stand in fifa.fat, e.g. `zorbin key a.o` prints 20 90 5B 54 00 00 00 00.");
  // Shared with the callback, because parsing fills and reads the name after this function has
  // returned.
  auto name = std::make_shared<std::string>();
  cmd->add_option("NAME", *name, "Entry name, as stored in the archive")->required();
  cmd->callback([name] {
    RunTool([&] {
      FileKey key = MakeFileKey(*name);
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
}

}  // namespace zorbin::cli
