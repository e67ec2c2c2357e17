// pack create, pack show: the pack author's commands.
#include <cstdio>
#include <string>

#include "big/big_archive.h"
#include "cli/commands.h"
#include "cli/path_checks.h"
#include "tools/tools.h"
#include "plan/install_plan.h"
#include "pack/install_script.h"
#include "pack/load_pack.h"
#include "author/pack_builder.h"
#include "pack/pack_manifest.h"
#include "text/code_page.h"
#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"

namespace zorbin::cli {
namespace {

// Footer text of both commands, so a change to the manifest syntax has to be made here once.
// Backslashes and quotes are escaped for C++ on top of the manifest's own escaping: data\\\\kits
// in this literal prints as data\\kits, which a manifest reads as data\kits.
constexpr const char* kManifestHelp =
    "Manifest: one record per line, `KIND TARGET FILE [as NAME]`:\n"
    "  KIND    loose (a file written into the game folder), add (a new entry of a\n"
    "          game archive), replace (new data for an archive's entry of that\n"
    "          name), archive-op:N (an archive record with operation N; other than\n"
    "          0 and 1 it does nothing), raw:I:O (the record's two bytes as stored)\n"
    "  TARGET  add/replace: the archive, e.g. data\\zdata_01.big; loose: the folder\n"
    "          prefix joined before the name with no separator added, e.g.\n"
    "          data\\kits\\ (mind the final backslash); - or \"\" for the game folder\n"
    "  FILE    the file to store, relative to the manifest's folder; its name in\n"
    "          the pack (and the name the record uses) is FILE with / turned into \\,\n"
    "          or NAME when `as NAME` follows. A FILE that is a folder makes one\n"
    "          record per file under it (in byte order of their names), each named\n"
    "          by its path below the folder after the record's name as a prefix:\n"
    "          `add data\\zdata_01.big art as kits` stores art/a.fsh as kits\\a.fsh;\n"
    "          without `as` the prefix is FILE itself; `as .` gives none\n"
    "          A FILE with * or ? stands for every file it matches (ignoring\n"
    "          case, sorted): kits/t101*.fsh; with `as NAME` each is named by its\n"
    "          path below the first wild part, after NAME\n"
    "Fields are separated by blanks. A field with a space, or starting with \", is\n"
    "written in double quotes; inside quotes \\\" is a quote, \\\\ a backslash and\n"
    "\\xHH a byte of the code page; any other backslash is itself, so Windows paths\n"
    "need no doubling: \"kits\\Trikot Bayern.fsh\" and \"data\\\\kits\" both work.\n"
    "Lines starting with # are comments. A manifest in UTF-8 (with or without a\n"
    "byte-order mark) is read as UTF-8; any other is read as bytes of the code\n"
    "page, as older manifests are. Names go into the pack as bytes of the game's\n"
    "code page (--codepage, 1252 by default), the same from every system.\n"
    "Example:\n"
    "  add     data\\zdata_01.big  art/home.fsh as kits\\t001_home.fsh\n"
    "  replace data\\zdata_02.big  kits\\t002_away.fsh\n"
    "  loose   data\\kits\\         \"read me.txt\"\n";

struct CreateOptions {
  std::string manifest;
  std::string output = "files.data";
  int codePage = kDefaultCodePage;
};

struct ShowOptions {
  // The same name create writes to by default, so that a bare `pack show` reads what `pack create`
  // just made.
  std::string pack = "files.data";
  bool entries = false;
  int codePage = kDefaultCodePage;
};

void Create(const CreateOptions& options) {
  MappedFile file = MappedFile::Open(options.manifest, kToolHost);
  // The view borrows the mapped bytes, so `file` has to stay alive as long as `text` is used.
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  // Turns names into printable text for messages. It captures options by reference, so it must not
  // be kept beyond the life of options.
  const NameShown shown = [&](const GameText& name) { return PrintableGameText(name, options.codePage); };
  const Manifest manifest = ParseManifest(text, options.manifest, options.codePage, shown);
  PackSummary summary;
  // Only what CreatePack throws as PackProblems is listed line by line; an exception from opening
  // or parsing the manifest goes straight to the caller.
  try {
    // FILE fields are relative to the manifest's folder, not the current one, which is why that
    // folder is passed along with the path.
    summary = CreatePack(manifest, FolderOf(options.manifest), options.manifest, options.output,
                         kToolHost, options.codePage, shown);
  } catch (const PackProblems& e) {
    // Each problem on a line of its own; main() prints the count last.
    for (const std::string& p : e.problems()) PrintProblem(p);
    // Rethrown, so that the command still fails and the success line below is not printed.
    throw;
  }
  for (const std::string& w : summary.warnings) PrintProblem("warning: " + w);
  std::printf("%s: %zu record%s, %zu file%s\n", options.output.c_str(), summary.records,
              summary.records == 1 ? "" : "s", summary.files, summary.files == 1 ? "" : "s");
}

void Show(const ShowOptions& options) {
  const LoadedPack loaded = LoadPack(options.pack, kToolHost);
  // Only an unreadable pack stops here. After another failure the archive is still used for the
  // entry listing, which relies on LoadPack having set it.
  if (loaded.failure == PackLoadFailure::kUnreadable) {
    PrintProblem(loaded.why);
    // CLI11's exit prints nothing for a RuntimeError and just gives its code, so the reason has to
    // be printed first.
    throw CLI::RuntimeError(1);
  }
  const std::unique_ptr<BigArchive>& pack = loaded.archive;
  // Listed before the script is checked, so a pack whose script cannot be used still shows its
  // entries.
  if (options.entries) {
    std::printf("# %s: %d entries\n", options.pack.c_str(), pack->RecordCount());
    for (int i = 0; i < pack->RecordCount(); ++i) {
      const BigRecord* r = pack->RecordAt(i);
      // Names are quoted as a manifest field would be, then wrapped as GameText, since they are
      // still code-page bytes until PrintableGameText converts them.
      std::printf("#   %s (%d bytes)\n", PrintableGameText(GameText(QuoteManifestField(r->name, false, options.codePage)), options.codePage).c_str(),
                  r->size);
    }
  }
  if (!loaded.ok()) {
    // stdout may be buffered; flushing brings the entries out before the problem even when that
    // goes to another stream.
    std::fflush(stdout);
    PrintProblem(loaded.why);
    throw CLI::RuntimeError(1);
  }
  const InstallRecordList& records = loaded.records;
  std::printf("# %s: %zu record%s in %s\n", options.pack.c_str(), records.size(),
              records.size() == 1 ? "" : "s", loaded.script->name.c_str());
  // A nonzero remainder means that the script does not end on a record boundary; the bytes left
  // over belong to none of the records printed below.
  if (size_t rest = loaded.scriptBytes % kInstallRecordSize; rest != 0)
    std::printf("# (%zu bytes after the last whole record are ignored)\n", rest);
  for (const auto& r : records)
    std::printf("%s\n", PrintableGameText(GameText(FormatManifestLine(*r, options.codePage)), options.codePage).c_str());
  // Comments, so that the output still reads back as the same manifest.
  for (const std::string& note : SameFileNotes(PlanInstall(*pack, records, "", kToolHost)))
    std::printf("# %s\n", PrintableGameText(GameText(note), options.codePage).c_str());
  PrintPackImages(*pack, options.codePage);
}

}  // namespace

void AddPackCommands(CLI::App& app) {
  // Static because the parser keeps references to these fields and fills them after this function
  // has returned. The lambdas below can also name them without a capture.
  static CreateOptions createOptions;
  static ShowOptions showOptions;

  CLI::App* pack = app.add_subcommand("pack", "Make a kit pack from a manifest, or show one.");
  pack->require_subcommand(1);

  CLI::App* create = pack->add_subcommand("create", "Make a pack from a manifest");
  create->footer(std::string(
      "Makes a pack: an archive holding install.exec (the install script built from\n"
      "the manifest's records, in order) followed by each file the manifest names,\n"
      "stored once per name. Refused, every problem reported at once and nothing\n"
      "written: a record that the installer would refuse as writing outside the game\n"
      "folder, one name given two different files (names equal but for letter case\n"
      "are one name: the game finds only the first), a file that cannot be read, a\n"
      "folder with no files, a pattern that matches nothing, a line that cannot be\n"
      "read (the lines after it are read all the same). A loose file into a folder a\n"
      "fresh game does not have (other than the game folder and data\\) is packed\n"
      "with a warning: the installer makes no folders. A pack gets no .bh header\n"
      "index beside it: the game reads those only beside its own archives.\n\n") +
                 kManifestHelp);
  // The help appends a validator's description to the type name; with it emptied, the argument
  // shows as plain FILE.
  create->add_option("MANIFEST", createOptions.manifest, "the manifest file")
      ->required()
      ->type_name("FILE")
      ->check(ExistingFile().description(""));
  // capture_default_str reads the field's value at this moment, so the default has to be in place
  // before, as the initialiser makes it.
  create->add_option("-o,--output", createOptions.output, "the pack to write")
      ->type_name("FILE")
      ->capture_default_str();
  AddCodePageOption(create, createOptions.codePage);
  // Runs during parsing, once the command's options are filled, so exceptions from Create come out
  // of the parse call.
  create->callback([] { Create(createOptions); });

  CLI::App* show = pack->add_subcommand("show", "Print a pack's install script as a manifest");
  show->footer(std::string(
      "Prints a pack's install script as a manifest, one record per line (the\n"
      "installer's order). `pack create` turns that text, with the pack's files\n"
      "beside it, back into the same script. Other lines are # comments, among them\n"
      "the images of the pack's .fsh entries with their sizes and formats.\n\n") +
               kManifestHelp);
  // Neither required nor checked for existence here: a missing file is left to LoadPack.
  show->add_option("PACK", showOptions.pack, "the pack to read")
      ->type_name("FILE")
      ->capture_default_str();
  show->add_flag("-e,--entries", showOptions.entries,
                 "also list the pack's entries with their sizes (as comments)");
  AddCodePageOption(show, showOptions.codePage);
  show->callback([] { Show(showOptions); });
}

}  // namespace zorbin::cli
