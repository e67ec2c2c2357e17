// `zorbin preview`: the textures of a pack or of any BIG archive as PNG files,
// or all of them on one contact sheet; and the image list of `pack show`.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "big/big_archive.h"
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
    throw ToolError(o.source + ": no " + (IsEntryGlob(p) ? ".fsh entry matches " : "entry is named ") +
                    Quoted(p) + " (names are compared ignoring case); nothing was written");
  }
  if (chosen.empty()) throw ToolError(o.source + ": no entry is named *.fsh; nothing was written");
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
      std::fprintf(stderr, "zorbin: note: entry %d %s skipped: it has the file name of entry %d, which is written\n",
                   i, Quoted(name).c_str(), same->second);
      continue;
    }
    files.emplace(key, i);
    kept.push_back(i);
  }
  if (refusals.empty()) return kept;
  for (const std::string& r : refusals) std::fprintf(stderr, "zorbin: %s\n", r.c_str());
  throw ToolError(o.source + ": " + std::to_string(refusals.size()) +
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

void Preview(const PreviewOptions& o) {
  std::unique_ptr<BigArchive> archive = OpenArchive(o.source);
  std::vector<int> chosen = SelectEntries(*archive, o);
  const bool files = o.sheet.empty() || o.dirGiven;
  if (files) chosen = CheckOutputNames(*archive, chosen, o);

  std::vector<SheetPicture> pictures;
  size_t images = 0, notOnSheet = 0, failed = 0;
  Progress progress(o.source, chosen.size());
  for (size_t n = 0; n < chosen.size(); ++n) {
    const BigRecord& r = *archive->RecordAt(chosen[n]);
    const std::string label = o.source + ": " + r.name;
    try {
      const std::vector<uint8_t> stored = ReadEntry(r, label);
      const std::vector<FshImage> decoded = ReadFshImages(stored, label);
      std::string base;
      if (files) {
        const std::vector<std::string> parts = NameParts(r.name);
        for (const std::string& p : parts) base += "/" + p;
        base = HostPath(o.dir + base);
        fs::create_directories(fs::path(base).parent_path());
      }
      for (size_t k = 0; k < decoded.size(); ++k) {
        const FshImage& image = decoded[k];
        if (files) {
          const std::vector<uint8_t> png = EncodePng(image.rgba.data(), image.info.width, image.info.height, 4);
          const std::string target = base + (decoded.size() == 1 ? "" : "." + std::to_string(k + 1)) + ".png";
          WriteFileAtomically(target, png.data(), png.size());
        }
        if (!o.sheet.empty()) {
          if (pictures.size() < kSheetLimit)
            pictures.push_back(MakeSheetPicture(image, decoded.size() == 1 ? r.name : r.name + " #" + std::to_string(k + 1),
                                                SheetDetail(image.info)));
          else
            ++notOnSheet;
        }
        ++images;
      }
    } catch (const Error& e) {
      progress.Close();
      std::fprintf(stderr, "zorbin: %s\n", e.what());
      ++failed;
    } catch (const fs::filesystem_error& e) {
      progress.Close();
      std::fprintf(stderr, "zorbin: %s: %s\n", e.path1().string().c_str(), e.code().message().c_str());
      ++failed;
    }
    progress.Done(n + 1);
  }
  progress.Close();

  if (!o.sheet.empty() && !pictures.empty()) {
    const std::string title = o.source + ": " + std::to_string(images) + (images == 1 ? " image" : " images") +
                              (notOnSheet ? ", the first " + std::to_string(pictures.size()) + " shown" : "");
    const SheetCanvas sheet = LayOutSheet(title, pictures);
    const std::vector<uint8_t> png = EncodePng(sheet.rgb.data(), sheet.width, sheet.height, 3);
    WriteFileAtomically(HostPath(o.sheet), png.data(), png.size());
  }

  std::printf("%s: %zu image%s of %zu .fsh entr%s", o.source.c_str(), images, images == 1 ? "" : "s",
              chosen.size() - failed, chosen.size() - failed == 1 ? "y" : "ies");
  if (files) std::printf(" written to %s", o.dir.c_str());
  if (!o.sheet.empty() && !pictures.empty())
    std::printf("%s on the contact sheet %s", files ? " and" : "", o.sheet.c_str());
  std::printf("\n");
  if (notOnSheet != 0)
    std::fprintf(stderr, "zorbin: note: the contact sheet shows the first %zu images; %zu more are left off "
                 "(pick fewer with NAME or GLOB)\n", pictures.size(), notOnSheet);
  if (failed != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbin: %s: %zu .fsh entr%s could not be shown (named above)\n", o.source.c_str(), failed,
                 failed == 1 ? "y" : "ies");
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
              "SOURCE is a pack (files.data) or any BIG archive (data\\zdata_05.big). Every\n"
              "image of each chosen .fsh entry is written as an 8-bit RGBA PNG, named after\n"
              "the entry: kits\\t01_home.fsh gives DIR/kits/t01_home.fsh.png, a file of several\n"
              "images t01_home.fsh.1.png, .2.png, ... (of an image with mipmaps, the first,\n"
              "largest one). With no NAME or GLOB every entry named *.fsh is chosen; a GLOB\n"
              "chooses the .fsh entries it matches, a NAME its entry. Names are matched as\n"
              "`big extract` matches them (ASCII case ignored, / and \\ alike).\n\n"
              "--sheet FILE.png writes one contact sheet of all chosen images instead, each\n"
              "with its entry name, size and format under it (the first " +
              std::to_string(kSheetLimit) +
              " images); with -C as well,\n"
              "both are written. Entries stored RefPack-compressed are decoded first.\n\n"
              "A damaged entry is named with what is wrong and the others are still written;\n"
              "the exit status is then 1. An entry whose name would land outside DIR is\n"
              "refused before anything is written.");
  cmd->add_option("SOURCE", options.source, "the pack or BIG archive")->required()->type_name("FILE");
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
