// `zorbin preview`: the textures of a pack or of any BIG archive as PNG files,
// or all of them on one contact sheet; and the image list of `pack show`.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "cli/install_host.h"
#include "cli/tools.h"
#include "fsh/contact_sheet.h"
#include "fsh/fsh_file.h"
#include "fsh/png_writer.h"
#include "install/safe_path.h"
#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/host_path.h"
#include "platform/source_file.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "zorbin preview SOURCE [NAME|GLOB...] [-C DIR] [--sheet FILE.png]";

struct PreviewOptions {
  std::string source;
  std::vector<std::string> patterns;
  std::string dir = ".";
  bool dirGiven = false;
  std::string sheet;
};

bool HasFshName(const std::string& name) { return FoldAsciiCase(name).ends_with(".fsh"); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Entries to show: with no NAME or GLOB every entry named *.fsh; a GLOB picks
// the .fsh entries it matches, a NAME its entry whatever it is called. A
// NAME or GLOB that picks nothing is an error before anything is written.
std::vector<int> SelectEntries(const BigArchive& archive, const PreviewOptions& o) {
  std::vector<bool> used(o.patterns.size(), false);
  std::vector<int> chosen;
  for (int i = 0; i < archive.RecordCount(); ++i) {
    const std::string& name = archive.RecordAt(i)->name;
    bool wanted = o.patterns.empty() && HasFshName(name);
    for (size_t k = 0; k < o.patterns.size(); ++k) {
      if (EntryNameMatches(o.patterns[k], name) && (!IsEntryGlob(o.patterns[k]) || HasFshName(name))) {
        used[k] = true;
        wanted = true;
      }
    }
    if (wanted) chosen.push_back(i);
  }
  for (size_t k = 0; k < o.patterns.size(); ++k) {
    if (used[k]) continue;
    const std::string& p = o.patterns[k];
    throw ToolError(o.source, std::string("no ") + (IsEntryGlob(p) ? ".fsh entry matches " : "entry is named ") +
                    Quoted(p) + " (names are compared ignoring case); nothing was written",
                    ErrorKind::kNotFound);
  }
  if (chosen.empty()) throw ToolError(o.source, "no entry is named *.fsh; nothing was written", ErrorKind::kNotFound);
  return chosen;
}

// The folders and file of an entry's PNG, below the output folder: the entry
// name split at "\" and "/", empty and "." parts dropped.
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '\\' || c == '/') parts.emplace_back();
    else parts.back().push_back(c);
  }
  std::erase_if(parts, [](const std::string& p) { return p.empty() || p == "."; });
  return parts;
}

// Refuses, before anything is written, every chosen entry whose name would put
// its PNG outside the output folder: an archive is untrusted input. Of
// entries whose names differ only in letter case (one file on Windows, and
// HostPath finds existing names ignoring case too) the first is kept and the
// others are left out with a note; returns the entries to write.
std::vector<int> CheckOutputNames(const BigArchive& archive, const std::vector<int>& chosen,
                                  const PreviewOptions& o) {
  std::vector<std::string> refusals;
  std::map<std::string, int> files;
  std::vector<int> kept;
  for (int i : chosen) {
    const std::string& name = archive.RecordAt(i)->name;
    std::optional<std::string> unsafe = UnsafeFilePathReason(name, "the output folder");
    if (!unsafe && NameParts(name).empty()) unsafe = "it names a folder, not a file";
    if (unsafe) {
      refusals.push_back(o.source + ": entry " + std::to_string(i) + " " + Quoted(name) + " is refused: " + *unsafe);
      continue;
    }
    std::string key;
    for (const std::string& part : NameParts(name)) key += FoldAsciiCase(part) + "/";
    if (auto same = files.find(key); same != files.end()) {
      std::fprintf(stderr, "%s: note: entry %d %s skipped: it has the file name of entry %d, which is written\n",
                   kProgramName, i, Quoted(name).c_str(), same->second);
      continue;
    }
    files.emplace(key, i);
    kept.push_back(i);
  }
  if (refusals.empty()) return kept;
  for (const std::string& r : refusals) PrintProblem(r);
  throw ToolError(o.source, std::to_string(refusals.size()) +
                  (refusals.size() == 1 ? " entry has a name" : " entries have names") +
                  " that cannot be written safely; nothing was written");
}

// A count on standard error, redrawn in place, when that is a terminal.
class Progress {
 public:
  Progress(std::string label, size_t total) : label_(std::move(label)), total_(total), draw_(IsTerminal(stderr)) {}
  void Done(size_t n) {
    if (!draw_ || (n % 16 != 0 && n != total_)) return;
    std::fprintf(stderr, "\r%s: %zu/%zu entries", label_.c_str(), n, total_);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Close() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  std::string label_;
  size_t total_;
  bool draw_;
  bool drawn_ = false;
};

std::string Describe(const FshImageInfo& info) {
  std::string text = Quoted(info.name) + " " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                     " " + FshFormatName(info.code);
  if (info.mipmaps > 0) text += ", " + std::to_string(info.mipmaps) + (info.mipmaps == 1 ? " mipmap" : " mipmaps");
  if (info.compressed) text += ", compressed";
  return text;
}

// The line under a picture on the sheet, short enough for its cell.
std::string SheetDetail(const FshImageInfo& info) {
  return Quoted(info.name) + " " + std::to_string(info.width) + "x" + std::to_string(info.height) + " " +
         FshFormatName(info.code);
}

// A whole entry: shape files are small (a RefPack-compressed one cannot
// declare more than 16 MiB), so a larger entry is refused before it is read.
std::vector<uint8_t> ReadEntry(const BigRecord& r, const std::string& label) {
  if (r.data.length() > kFshMaxFileBytes)
    throw FormatError(label, std::to_string(r.data.length()) + " bytes is larger than the " +
                                 std::to_string(kFshMaxFileBytes) + " bytes a shape file may have");
  return r.data.ReadAll(kFshMaxFileBytes);
}

// What a run has shown so far.
struct Shown {
  std::vector<SheetPicture> pictures;
  size_t images = 0;
  size_t notOnSheet = 0;
  size_t failed = 0;
};

// Every image of one shape file (`name` as its entry is called) into the
// output folder and onto the sheet. Raises zorbin::Error (naming `label`) or
// a filesystem error; images written before the fault stay written.
void ShowFile(const std::string& name, const std::string& label, const std::vector<uint8_t>& stored,
              const PreviewOptions& o, bool files, Shown& shown) {
  const std::vector<FshImage> decoded = ReadFshImages(stored, label);
  std::string base;
  if (files) {
    for (const std::string& p : NameParts(name)) base += "/" + p;
    base = HostPath(o.dir + base);
    fs::create_directories(fs::path(base).parent_path());
  }
  for (size_t k = 0; k < decoded.size(); ++k) {
    const FshImage& image = decoded[k];
    const std::string number = decoded.size() == 1 ? "" : std::to_string(k + 1);
    if (files) {
      const std::vector<uint8_t> png = EncodePng(image.rgba.data(), image.info.width, image.info.height, 4);
      WriteFileAtomically(base + (number.empty() ? "" : "." + number) + ".png", png.data(), png.size());
    }
    if (!o.sheet.empty()) {
      if (shown.pictures.size() < kSheetLimit)
        shown.pictures.push_back(
            MakeSheetPicture(image, number.empty() ? name : name + " #" + number, SheetDetail(image.info)));
      else
        ++shown.notOnSheet;
    }
    ++shown.images;
  }
}

// ShowFile, with a failure printed and counted rather than raised.
void ShowOrReport(const std::string& name, const std::string& label, const std::function<std::vector<uint8_t>()>& read,
                  const PreviewOptions& o, bool files, Shown& shown, Progress& progress) {
  try {
    ShowFile(name, label, read(), o, files, shown);
  } catch (const Error& e) {
    progress.Close();
    PrintProblem(e.what());
    ++shown.failed;
  } catch (const fs::filesystem_error& e) {
    progress.Close();
    PrintProblem(e.path1().string() + ": " + e.code().message());
    ++shown.failed;
  }
}

// True when SOURCE is a shape file of its own (an author's texture before it
// goes into a pack) rather than an archive: it does not begin with "BIGF" but
// like a shape file.
bool IsLooseShapeFile(const std::string& path) {
  std::shared_ptr<SourceFile> file = SourceFile::Open(path);
  uint8_t head[4] = {};
  const size_t n = file->ReadAt(0, head, sizeof head);
  return !(n == 4 && std::memcmp(head, "BIGF", 4) == 0) && LooksLikeFsh({head, n});
}

std::vector<uint8_t> ReadLooseFile(const std::string& path) {
  std::shared_ptr<SourceFile> file = SourceFile::Open(path);
  if (file->size() > kFshMaxFileBytes)
    throw FormatError(path, std::to_string(file->size()) + " bytes is larger than the " +
                                std::to_string(kFshMaxFileBytes) + " bytes a shape file may have");
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  if (file->ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
    throw FormatError(path, "the file got shorter while it was read");
  return bytes;
}

void WriteSheet(const PreviewOptions& o, const Shown& shown) {
  const std::string title = o.source + ": " + std::to_string(shown.images) + (shown.images == 1 ? " image" : " images") +
                            (shown.notOnSheet ? ", the first " + std::to_string(shown.pictures.size()) + " shown" : "");
  const SheetCanvas sheet = LayOutSheet(title, shown.pictures);
  const std::vector<uint8_t> png = EncodePng(sheet.rgb.data(), sheet.width, sheet.height, 3);
  WriteFileAtomically(HostPath(o.sheet), png.data(), png.size());
}

void Preview(const PreviewOptions& o) {
  const bool files = o.sheet.empty() || o.dirGiven;
  Shown shown;
  size_t entries = 0;
  const bool loose = IsLooseShapeFile(o.source);
  if (loose) {
    if (!o.patterns.empty())
      throw CLI::ValidationError("zorbin preview: " + o.source +
                                 " is a shape file, not an archive: it has no entries to pick by NAME or GLOB");
    // Its PNG is named after the file, in the output folder.
    const std::string name = o.source.substr(o.source.find_last_of("/\\") + 1);
    Progress none(o.source, 0);
    ShowOrReport(name, o.source, [&] { return ReadLooseFile(o.source); }, o, files, shown, none);
    entries = 1;
  } else {
    std::unique_ptr<BigArchive> archive = OpenArchive(o.source);
    std::vector<int> chosen = SelectEntries(*archive, o);
    if (files) chosen = CheckOutputNames(*archive, chosen, o);
    Progress progress(o.source, chosen.size());
    for (size_t n = 0; n < chosen.size(); ++n) {
      const BigRecord& r = *archive->RecordAt(chosen[n]);
      const std::string label = o.source + ": " + r.name;
      ShowOrReport(r.name, label, [&] { return ReadEntry(r, label); }, o, files, shown, progress);
      progress.Done(n + 1);
    }
    progress.Close();
    entries = chosen.size();
  }
  if (!o.sheet.empty() && !shown.pictures.empty()) WriteSheet(o, shown);

  // ".fsh entries" of an archive, the ".fsh file" itself.
  auto noun = [loose](size_t n) { return loose ? "file" : n == 1 ? "entry" : "entries"; };
  const size_t good = entries - shown.failed;
  std::printf("%s: %zu image%s of %zu .fsh %s", o.source.c_str(), shown.images, shown.images == 1 ? "" : "s", good,
              noun(good));
  if (files) std::printf(" written to %s", o.dir.c_str());
  if (!o.sheet.empty() && !shown.pictures.empty())
    std::printf("%s on the contact sheet %s", files ? " and" : "", o.sheet.c_str());
  std::printf("\n");
  if (shown.notOnSheet != 0)
    std::fprintf(stderr, "%s: note: the contact sheet shows the first %zu images; %zu more are left off "
                 "(pick fewer with NAME or GLOB)\n", kProgramName, shown.pictures.size(), shown.notOnSheet);
  if (shown.failed != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %zu .fsh %s could not be shown (named above)\n", kProgramName, o.source.c_str(),
                 shown.failed, noun(shown.failed));
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void PrintPackImages(const BigArchive& pack) {
  std::vector<const BigRecord*> textures;
  for (int i = 0; i < pack.RecordCount(); ++i)
    if (HasFshName(pack.RecordAt(i)->name)) textures.push_back(pack.RecordAt(i));
  if (textures.empty()) return;
  std::printf("# images in %zu .fsh entr%s:\n", textures.size(), textures.size() == 1 ? "y" : "ies");
  for (const BigRecord* r : textures) {
    try {
      const std::vector<uint8_t> stored = ReadEntry(*r, r->name);
      const std::vector<FshImageInfo> list = ListFshImages(stored, r->name);
      if (list.empty()) std::printf("#   %s: no images\n", r->name.c_str());
      for (const FshImageInfo& info : list) std::printf("#   %s: %s\n", r->name.c_str(), Describe(info).c_str());
    } catch (const Error& e) {
      std::printf("#   %s: damaged: %s\n", r->name.c_str(), e.cause().c_str());
    }
  }
}

void AddPreviewCommand(CLI::App& app) {
  static PreviewOptions options;
  auto* cmd = app.add_subcommand("preview", "Write the textures (.fsh) of a pack or archive as PNG pictures");
  cmd->footer(std::string("usage: ") + kUsage +
              "\n\n"
              "SOURCE is a pack (files.data), any BIG archive (data\\zdata_05.big), or a\n"
              "shape file of its own (t01_home.fsh gives DIR/t01_home.fsh.png). Every image\n"
              "of each chosen .fsh entry is written as an 8-bit RGBA PNG named after the\n"
              "entry: kits\\t01_home.fsh gives DIR/kits/t01_home.fsh.png, a file of several\n"
              "images t01_home.fsh.1.png, .2.png, ... (of an image with mipmaps, the first,\n"
              "largest one). With no NAME or GLOB every entry named *.fsh is chosen; a GLOB\n"
              "chooses the .fsh entries it matches, a NAME its entry. Names are matched as\n"
              "`big extract` matches them (ASCII case ignored, / and \\ alike).\n\n"
              "--sheet FILE.png writes one contact sheet of all chosen images instead, each\n"
              "with its entry name, size and format under it (the first " +
              std::to_string(kSheetLimit) +
              " images);\n"
              "with -C as well, both are written. Entries stored RefPack-compressed are\n"
              "decoded first.\n\n"
              "A damaged entry is named with what is wrong and the others are still written;\n"
              "the exit status is then 1. An entry whose name would land outside DIR is\n"
              "refused before anything is written.");
  cmd->add_option("SOURCE", options.source, "the pack, BIG archive or shape file")->required()->type_name("FILE");
  cmd->add_option("NAME", options.patterns, "entry names or globs (default: every *.fsh entry)")
      ->type_name("NAME|GLOB");
  cmd->add_option("-C,--directory", options.dir, "the folder to write the PNG files into (default: .)")
      ->type_name("DIR")
      ->each([](const std::string&) { options.dirGiven = true; });
  cmd->add_option("--sheet", options.sheet, "write one contact sheet of all images to this PNG file")
      ->type_name("FILE.png");
  cmd->callback([] { RunTool([] { Preview(options); }); });
}

}  // namespace zorbin::cli
