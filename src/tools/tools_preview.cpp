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
#include "big/big_layout.h"
#include "tools/entry_files.h"
#include "cli/install_host.h"
#include "cli/path_checks.h"
#include "tools/tools.h"
#include "fsh/contact_sheet.h"
#include "fsh/fsh_file.h"
#include "fsh/picture_file.h"
#include "fsh/png_stream.h"
#include "fsh/png_writer.h"
#include "plan/install_plan.h"
#include "pack/install_script.h"
#include "pack/pack_manifest.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/error.h"
#include "text/hex_digits.h"
#include "text/code_page.h"
#include "platform/host_name.h"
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
  std::string game;  // --game: the game folder whose replaced kits the sheet shows
  int codePage = kDefaultCodePage;
};

bool HasFshName(const std::string& name) { return FoldAsciiCase(name).ends_with(".fsh"); }

// A name of the game (bytes of its code page) as the sheet draws it: in its
// own letters (UTF-8); a byte that is no letter of the code page, and a
// control character, as its \xNN escape.
std::string SheetText(const std::string& name, int codePage) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const std::optional<std::string> letter = u >= 0x20 && u != 0x7F ? Utf8FromCodePage(GameText(std::string(1, c)), codePage)
                                                                      : std::nullopt;
    // Windows gives a byte that is no letter of the code page as a control
    // character (U+0080 to U+009F) rather than refusing it.
    const bool control = letter && letter->size() == 2 && static_cast<unsigned char>((*letter)[0]) == 0xC2 &&
                         static_cast<unsigned char>((*letter)[1]) < 0xA0;
    if (letter && !letter->empty() && !control) {
      out += *letter;
    } else {
      AppendEscapedByte(out, u);
    }
  }
  return out;
}

// Entries to show: with no NAME or GLOB every entry named *.fsh; a GLOB picks
// the .fsh entries it matches, a NAME its entry whatever it is called. A
// NAME or GLOB that picks nothing is an error before anything is written.
std::vector<int> SelectShapeEntries(const BigArchive& archive, const PreviewOptions& o) {
  const EntryPatterns patterns(o.patterns, o.codePage);
  const EntrySelection selection = SelectEntries(archive, patterns, HasFshName);
  if (!selection.unmatched.empty()) {
    const size_t k = selection.unmatched.front();
    throw ToolError(o.source, std::string("no ") + (patterns.IsGlob(k) ? ".fsh entry matches" : "entry is named") +
                    " \"" + o.patterns[k] + "\" (names are compared ignoring case); nothing was written",
                    ErrorKind::kNotFound);
  }
  if (selection.chosen.empty())
    throw ToolError(o.source, "no entry is named *.fsh; nothing was written", ErrorKind::kNotFound);
  return selection.chosen;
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

std::string Describe(const FshImageInfo& info, int codePage) {
  std::string text = QuotedEntryName(info.name, codePage) + " " + std::to_string(info.width) + " x " +
                     std::to_string(info.height) + " " + FshFormatName(info.code);
  if (info.mipmaps > 0) text += ", " + std::to_string(info.mipmaps) + (info.mipmaps == 1 ? " mipmap" : " mipmaps");
  if (info.compressed) text += ", compressed";
  return text;
}

// The line under a picture on the sheet, short enough for its cell.
std::string SheetDetail(const FshImageInfo& info, int codePage) {
  return "\"" + SheetText(info.name, codePage) + "\" " + std::to_string(info.width) + "x" + std::to_string(info.height) + " " +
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

// Every image of one shape file into the output folder (`file`, when files
// are written) and onto the sheet (captioned `caption`). Raises zorbin::Error
// (naming `label`) or a filesystem error; images written before the fault
// stay written.
// `mark`: what the pack does with the entry. A `counted` image is one of
// SOURCE's; the game's own entries (kReplaced) go onto the sheet only.
void ShowFile(const EntryFile* file, const std::string& caption, const std::string& label,
              const std::vector<uint8_t>& stored, const PreviewOptions& o, Shown& shown,
              SheetMark mark = SheetMark::kNone, bool counted = true) {
  const std::vector<FshImage> decoded =
      ReadFshImages(stored, label, [&o](const GameText& name) { return PrintableGameText(name, o.codePage); });
  for (size_t k = 0; k < decoded.size(); ++k) {
    const FshImage& image = decoded[k];
    const std::string number = decoded.size() == 1 ? "" : std::to_string(k + 1);
    if (file != nullptr) {
      const std::vector<uint8_t> png = EncodePng(image.rgba.data(), image.info.width, image.info.height, 4);
      const std::string target = PrepareEntryFile(o.dir, *file, (number.empty() ? "" : "." + number) + ".png");
      WriteRemakeableFile(target, kToolHost, png.data(), png.size());
    }
    if (!o.sheet.empty()) {
      if (shown.pictures.size() < kSheetLimit) {
        shown.pictures.push_back(MakeSheetPicture(image, number.empty() ? caption : caption + " #" + number,
                                                  SheetDetail(image.info, o.codePage)));
        shown.pictures.back().mark = mark;
      } else if (counted) {
        ++shown.notOnSheet;
      }
    }
    if (counted) ++shown.images;
  }
}

// ShowFile, with a failure printed and counted rather than raised.
void ShowOrReport(const EntryFile* file, const std::string& caption, const std::string& label,
                  const std::function<std::vector<uint8_t>()>& read, const PreviewOptions& o, Shown& shown,
                  Progress& progress, SheetMark mark = SheetMark::kNone) {
  try {
    ShowFile(file, caption, label, read(), o, shown, mark);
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
// like a shape file. A file that is neither is refused as such.
bool IsLooseShapeFile(const std::string& path) {
  std::shared_ptr<SourceFile> file = SourceFile::Open(path, kToolHost);
  uint8_t head[4] = {};
  const size_t n = file->ReadAt(0, head, sizeof head);
  if (n == 4 && std::memcmp(head, big_layout::kMagic, 4) == 0) return false;
  if (LooksLikeFsh({head, n})) return true;
  throw ToolError(path,
                  "neither a BIG archive nor a shape file (it begins with neither \"BIGF\" nor \"SHPI\")" +
                      std::string(IsPictureFileName(path) ? "; `zorbin fsh create` makes a shape file of a picture"
                                                          : ""),
                  ErrorKind::kWrongFormat);
}

std::vector<uint8_t> ReadLooseFile(const std::string& path) {
  std::shared_ptr<SourceFile> file = SourceFile::Open(path, kToolHost);
  if (file->size() > kFshMaxFileBytes)
    throw FormatError(path, std::to_string(file->size()) + " bytes is larger than the " +
                                std::to_string(kFshMaxFileBytes) + " bytes a shape file may have");
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  if (file->ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
    throw FormatError(path, "the file got shorter while it was read");
  return bytes;
}

// What a pack's install does with its entries, by entry position: for the
// tags on the sheet, and with --game where each replaced entry is now.
struct PackMarks {
  std::map<int, SheetMark> marks;
  struct Replaced {
    std::string archive;  // the game's archive, a system path
    int position = -1;    // the entry in it
  };
  std::map<int, Replaced> replaced;
};

PackMarks MarksOf(const BigArchive& archive, const PreviewOptions& o) {
  PackMarks marks;
  const BigRecord* script = archive.RecordAt(archive.FindRecord("install.exec"));
  if (script == nullptr) return marks;  // an archive, not a pack
  InstallRecordList records;
  try {
    const std::vector<uint8_t> bytes = script->data.ReadAll(kInstallScriptLimit);
    ParseInstallScript(records, bytes.data(), bytes.size());
  } catch (const Error& e) {
    PrintProblem(e.what());
    return marks;
  }
  std::string game = o.game;
  if (!game.empty() && game.back() != '/' && game.back() != '\\') game += '/';
  const InstallPlan plan = PlanInstall(archive, records, game, kToolHost);
  for (const PlannedRecord& p : plan.records) {
    if (p.packEntry < 0) continue;
    const SheetMark mark = p.action == PlanAction::kAdd       ? SheetMark::kAdds
                           : p.action == PlanAction::kReplace ? SheetMark::kReplaces
                           : p.action == PlanAction::kLooseFile ? SheetMark::kLoose
                                                               : SheetMark::kNone;
    if (mark == SheetMark::kNone) continue;
    marks.marks.emplace(p.packEntry, mark);  // the first record that names the entry
    const bool original = p.file >= 0 && p.replacedPosition >= 0 &&
                          p.replacedPosition < plan.files[static_cast<size_t>(p.file)].originalCount;
    if (mark == SheetMark::kReplaces && original)
      marks.replaced.emplace(p.packEntry,
                             PackMarks::Replaced{plan.files[static_cast<size_t>(p.file)].path, p.replacedPosition});
  }
  return marks;
}

// With --game: the game's entry that pack entry `index` replaces, beside it
// on the sheet.
void ShowReplaced(const PackMarks& marks, int index, const PreviewOptions& o, Shown& shown, Progress& progress) {
  const auto it = marks.replaced.find(index);
  if (it == marks.replaced.end()) return;
  try {
    std::unique_ptr<BigArchive> game = BigArchive::Open(it->second.archive, kToolHost);
    const BigRecord* old = game->RecordAt(it->second.position);
    if (old == nullptr) return;
    const std::string label = it->second.archive + ": " + ShownName(old->name, o.codePage);
    ShowFile(nullptr, SheetText(old->name, o.codePage), label, ReadEntry(*old, label), o, shown,
             SheetMark::kReplaced, false);
  } catch (const Error& e) {
    progress.Close();
    PrintProblem(std::string("note: the kit it replaces is not shown: ") + e.what());
  }
}

void WriteSheet(const PreviewOptions& o, const Shown& shown) {
  const std::string title = o.source + ": " + std::to_string(shown.images) + (shown.images == 1 ? " image" : " images") +
                            (shown.notOnSheet ? ", the first " + std::to_string(shown.pictures.size()) + " shown" : "");
  // A band of rows at a time, straight into the file: the whole sheet of 400
  // pictures is a picture of some 40 MB, which a 32-bit program need not hold.
  const SheetSize size = SizeOfSheet(shown.pictures.size());
  AtomicFile file(HostPath(o.sheet, kToolHost), kToolHost);
  file.SkipFlushes();
  PngStream png(size.width, size.height, 3, [&](const uint8_t* bytes, size_t count) { file.Write(bytes, count); });
  for (size_t band = 0; band < size.bands; ++band) {
    const SheetCanvas rows = DrawSheetBand(title, shown.pictures, band);
    png.WriteRows(rows.rgb.data(), rows.height);
  }
  png.Finish();
  file.Commit();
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
    // Its PNG is named after the file, in the output folder; its caption is
    // the name in the game's letters where the code page holds it.
    const std::string name = o.source.substr(o.source.find_last_of("/\\") + 1);
    const EntryFile file{0, {name}};
    const std::string caption =
        SheetText(GameTextOfArgument(name, o.codePage).value_or(GameText(name)).bytes(), o.codePage);
    Progress none(o.source, 0);
    ShowOrReport(files ? &file : nullptr, caption, o.source, [&] { return ReadLooseFile(o.source); }, o, shown,
                 none);
    entries = 1;
  } else {
    std::unique_ptr<BigArchive> archive = OpenArchive(o.source);
    const std::vector<int> chosen = SelectShapeEntries(*archive, o);
    std::vector<EntryFile> plan;
    if (files) {
      plan = PlanEntryFiles(*archive, chosen, o.source, o.codePage);
    } else {
      for (int i : chosen) plan.push_back({i, {}});
    }
    const PackMarks marks = MarksOf(*archive, o);
    Progress progress(o.source, plan.size());
    for (size_t n = 0; n < plan.size(); ++n) {
      const int index = plan[n].index;
      const BigRecord& r = *archive->RecordAt(index);
      const std::string label = o.source + ": " + ShownName(r.name, o.codePage);
      const auto mark = marks.marks.find(index);
      ShowOrReport(files ? &plan[n] : nullptr, SheetText(r.name, o.codePage), label,
                   [&] { return ReadEntry(r, label); }, o, shown, progress,
                   mark == marks.marks.end() ? SheetMark::kNone : mark->second);
      if (!o.sheet.empty()) ShowReplaced(marks, index, o, shown, progress);
      progress.Done(n + 1);
    }
    progress.Close();
    entries = plan.size();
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

void PrintPackImages(const BigArchive& pack, int codePage) {
  std::vector<const BigRecord*> textures;
  for (int i = 0; i < pack.RecordCount(); ++i)
    if (HasFshName(pack.RecordAt(i)->name)) textures.push_back(pack.RecordAt(i));
  if (textures.empty()) return;
  std::printf("# images in %zu .fsh entr%s:\n", textures.size(), textures.size() == 1 ? "y" : "ies");
  for (const BigRecord* r : textures) {
    // As pack show prints the pack's other names: quoted when no text of the
    // code page, so the line reads back as the same bytes.
    const std::string name = PrintableGameText(GameText(QuoteManifestField(r->name, false, codePage)), codePage);
    try {
      const std::vector<uint8_t> stored = ReadEntry(*r, name);
      const std::vector<FshImageInfo> list =
          ListFshImages(stored, name, [codePage](const GameText& n) { return PrintableGameText(n, codePage); });
      if (list.empty()) std::printf("#   %s: no images\n", name.c_str());
      for (const FshImageInfo& info : list)
        std::printf("#   %s: %s\n", name.c_str(), Describe(info, codePage).c_str());
    } catch (const Error& e) {
      std::printf("#   %s: damaged: %s\n", name.c_str(), e.cause().c_str());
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
              "`big extract` matches them (ASCII case ignored, / and \\ alike). Entry names\n"
              "are bytes of the game's code page (--codepage, 1252 by default): NAME and\n"
              "GLOB are taken in it, and a PNG is written under the host's name for those\n"
              "bytes (an entry named with the byte F6 gets an o umlaut in its PNG's name);\n"
              "a name the code page cannot hold is refused.\n\n"
              "--sheet FILE.png writes one contact sheet of all chosen images instead, each\n"
              "with its entry name, size and format under it (the first " +
              std::to_string(kSheetLimit) +
              " images), names in\n"
              "their own letters; of a pack, each is tagged with what the install does with\n"
              "it (adds, replaces, loose file), and with --game DIR each replaced kit shows\n"
              "beside the game's own that it replaces (\"in the game now\");\n"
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
  AddCodePageOption(cmd, options.codePage);
  cmd->add_option("--sheet", options.sheet, "write one contact sheet of all images to this PNG file")
      ->type_name("FILE.png");
  cmd->add_option("--game", options.game, "with --sheet: the game folder, to show each kit the pack replaces")
      ->type_name("DIR")
      ->check(ExistingFolder().description(""));
  cmd->callback([] { RunTool([] { Preview(options); }); });
}

}  // namespace zorbin::cli
