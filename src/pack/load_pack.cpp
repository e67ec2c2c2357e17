/*
 * Opens a pack, finds install.exec in it and parses its records, stopping at the first step that
 * fails. LoadPack catches the Error of each step and turns it into a failure code and a sentence
 * for the player, keeping what was loaded up to then. For a file that will not open,
 * WhyPackUnreadable looks at the path again, from the most telling cause to the least: ZIP
 * archive, other first bytes, folder, then the error itself.
 */
#include "pack/load_pack.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/error_advice.h"
#include "platform/host_path.h"
#include "platform/source_file.h"

namespace zorbin {
namespace {

// Packs are handed around as downloads, and the download is often the ZIP
// archive the pack came in, not the pack.
bool IsZipArchive(const std::string& path, const HostContext& host) {
  try {
    const std::shared_ptr<SourceFile> file = SourceFile::Open(path, host);
    uint8_t magic[4] = {};
    // The count is compared first, so a file shorter than four bytes is no ZIP. PK 03 04 starts an
    // archive with entries, PK 05 06 an empty one.
    return file->ReadAt(0, magic, sizeof magic) == sizeof magic &&
           (std::memcmp(magic, "PK\x03\x04", 4) == 0 || std::memcmp(magic, "PK\x05\x06", 4) == 0);
  } catch (const Error&) {
    // A file that cannot be read here counts as no ZIP, which leaves the caller to report the
    // error it already has.
    return false;
  }
}

}  // namespace

std::string HowItBegins(const std::string& path, const HostContext& host) {
  try {
    const std::shared_ptr<SourceFile> file = SourceFile::Open(path, host);
    uint8_t magic[4] = {};
    const size_t n = file->ReadAt(0, magic, sizeof magic);
    if (n == 0) return "it is empty";
    std::string shown;
    for (size_t i = 0; i < n; ++i) {
      // The quote and the backslash are escaped as well, since the text stands in quotes and \x
      // marks a byte: a quote comes out as \x22.
      if (magic[i] >= 0x20 && magic[i] < 0x7f && magic[i] != '"' && magic[i] != '\\') {
        shown += static_cast<char>(magic[i]);
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        shown += std::string("\\x") + kHex[magic[i] >> 4] + kHex[magic[i] & 15];
      }
    }
    return "it begins with \"" + shown + "\", not \"BIGF\"";
  } catch (const Error&) {
    return {};
  }
}

std::string WhyPackUnreadable(const std::string& packPath, const HostContext& host, const Error& e) {
  if (e.kind() == ErrorKind::kWrongFormat && IsZipArchive(packPath, host))
    return packPath + ": this is a ZIP archive: unpack it, the pack is the files.data inside";
  if (e.kind() == ErrorKind::kWrongFormat) {
    // An empty answer means the path could not be read as a file, so control falls through to the
    // folder check.
    if (const std::string begins = HowItBegins(packPath, host); !begins.empty())
      return WithAdvice(e, host) + ": not a BIG archive (" + begins + ")";
  }
  // A folder named as the pack: the pack is the files.data in it.
  if (FolderExists(packPath, host)) {
    // Follows the style of the path given: "D:\packs" becomes "D:\packs\files.data", and a path
    // without a backslash gets "/". A separator already at the end is not doubled.
    const char separator = packPath.find('\\') != std::string::npos ? '\\' : '/';
    const std::string inside = packPath + (packPath.ends_with(separator) ? "" : std::string(1, separator)) +
                               "files.data";
    return packPath + ": this is a folder, not a pack: " +
           (PathExists(inside, host) ? "the pack is " + inside + " in it (name that)"
                                     : std::string("it holds no files.data, so name the pack file itself"));
  }
  return WithAdvice(e, host);
}

std::string WhyPackHasNoScript(const std::string& packPath) {
  return packPath + ": it has no install.exec, so it is no kit pack (only a BIG archive)";
}


LoadedPack LoadPack(const std::string& packPath, const HostContext& host) {
  LoadedPack loaded;
  try {
    loaded.archive = BigArchive::Open(packPath, host);
  } catch (const Error& e) {
    loaded.failure = PackLoadFailure::kUnreadable;
    loaded.why = WhyPackUnreadable(packPath, host, e);
    return loaded;
  }
  const BigRecord* script = loaded.archive->RecordAt(loaded.archive->FindRecord("install.exec"));
  if (script == nullptr) {
    loaded.failure = PackLoadFailure::kNoScript;
    loaded.why = WhyPackHasNoScript(packPath);
    return loaded;
  }
  // Set before the bytes are read, so a script that fails to read still leaves its record for the
  // caller.
  loaded.script = script;
  std::vector<uint8_t> bytes;
  try {
    bytes = script->data.ReadAll(kInstallScriptLimit);
  } catch (const Error& e) {
    loaded.failure = PackLoadFailure::kScriptUnreadable;
    loaded.why = e.what();
    return loaded;
  }
  // Counts the bytes of an incomplete last record too, so it can exceed records.size() * 402.
  loaded.scriptBytes = bytes.size();
  ParseInstallScript(loaded.records, bytes.data(), bytes.size());
  return loaded;
}

}  // namespace zorbin
