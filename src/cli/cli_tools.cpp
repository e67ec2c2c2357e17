// The pack authors' toolbox: big, refpack, fat and key. Each group lives in a
// tools_*.cpp of its own; this file holds what they share and `key`.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/tools.h"
#include "fat/file_key.h"
#include "platform/error.h"

namespace zorbin::cli {

void RunTool(const std::function<void()>& body) {
  try {
    body();
  } catch (const CLI::Error&) {
    throw;
  } catch (const std::filesystem::filesystem_error& e) {
    // Its own what() starts with "filesystem error:"; the path first reads better.
    std::string path = e.path1().string();
    std::fprintf(stderr, "zorbin: %s%s\n", path.empty() ? "" : (path + ": ").c_str(),
                 e.code().message().c_str());
    throw CLI::RuntimeError(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorbin: %s\n", e.what());
    throw CLI::RuntimeError(1);
  }
}

MappedFile OpenInput(const std::string& path, uint64_t limit, const std::string& why) {
  MappedFile file = MappedFile::Open(path);
  if (file.size() > limit)
    throw ToolError(path + ": " + std::to_string(file.size()) + " bytes is too large " + why);
  file.Prefetch(0, file.size());
  return file;
}

std::unique_ptr<BigArchive> OpenArchive(const std::string& path) {
  try {
    return BigArchive::Open(path);
  } catch (const FormatError& e) {
    if (e.kind() != ErrorKind::kWrongFormat) throw;
    throw ToolError(path + ": Bad ID: not a BIG archive (it does not begin with \"BIGF\")");
  }
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b >= 0x7F) {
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
}

}  // namespace zorbin::cli
