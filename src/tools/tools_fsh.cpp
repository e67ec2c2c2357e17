// `zorbin fsh create`: a shape file (.fsh) from pictures, so that an author
// needs no other tool between the image editor and `pack create`.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/entry_files.h"
#include "cli/install_host.h"
#include "tools/tools.h"
#include "fsh/fsh_create.h"
#include "fsh/fsh_file.h"
#include "fsh/picture_file.h"
#include "text/code_page.h"
#include "platform/host_name.h"

namespace zorbin::cli {
namespace {

// Turns picture files into one shape file and reports what went into it. AddFshCommands registers
// the command and binds its arguments to a shared CreateOptions, which Create then reads. Create
// checks the plain options first, loads the --like file if one is given, expands and reads the
// pictures, and only then builds the whole result in memory and writes it. A bad option or an
// unreadable picture therefore stops the run before the output is touched.
constexpr const char* kUsage =
    "zorbin fsh create -o OUT.fsh [--format F] [--mipmaps N|auto] [--dir-id XXXX] [--like FILE.fsh] IMAGE[=NAME]...";

// A picture file may be large (an uncompressed PSD), but not without bound.
constexpr uint64_t kPictureFileLimit = uint64_t{1} << 28;

// The raw text of the arguments; Create parses it. An empty string means the option was not given,
// so `--format ""` counts as no --format at all.
struct CreateOptions {
  std::string out;
  std::string format;
  std::string mipmaps;
  std::string dirId;
  std::string like;
  std::vector<std::string> images;
  int codePage = kDefaultCodePage;
};

// IMAGE=NAME: the name is what follows the last "=", when that is 1 to 4
// characters and no path (a file may have "=" in its own name).
std::pair<std::string, std::optional<std::string>> SplitImageArgument(const std::string& argument) {
  // "shirt.png=home" splits into "shirt.png" and "home". In "a=b.png" the text after the last "="
  // has a dot, so the whole argument stays a path.
  const size_t eq = argument.find_last_of('=');
  // "=home" would leave an empty path, so it is taken as a file name.
  if (eq == std::string::npos || eq == 0) return {argument, std::nullopt};
  const std::string name = argument.substr(eq + 1);
  if (name.find_first_of("/\\.") != std::string::npos) return {argument, std::nullopt};
  return {argument.substr(0, eq), name};
}

// Copies the bytes out, because the mapped file is a local that ends with this call.
std::vector<uint8_t> ReadWhole(const std::string& path, uint64_t limit, const std::string& why) {
  MappedFile file = OpenInput(path, limit, why);
  return std::vector<uint8_t>(file.data(), file.data() + file.size());
}

void Create(const CreateOptions& o) {
  // Holds `o` by reference, and so does the copy in `options`; neither may be kept beyond this
  // call.
  auto shown = [&o](const GameText& name) { return PrintableGameText(name, o.codePage); };
  FshCreateOptions options;
  options.shown = shown;
  if (!o.format.empty()) {
    options.format = ParseFshFormat(o.format);
    if (!options.format)
      throw CLI::ValidationError("zorbin fsh create: --format " + o.format + " is not one of " + FshFormatWords());
  }
  if (!o.mipmaps.empty()) {
    if (o.mipmaps == "auto") {
      options.mipmaps = kAutoMipmaps;
    } else {
      int n = -1;
      // The test for at most two digits runs first, so std::stoi can neither throw nor overflow.
      // "-1", "x" and "100" all leave n at -1 and are refused below.
      if (o.mipmaps.size() <= 2 && o.mipmaps.find_first_not_of("0123456789") == std::string::npos) n = std::stoi(o.mipmaps);
      if (n < 0 || n > fsh_layout::kMaxMipmaps)
        throw CLI::ValidationError("zorbin fsh create: --mipmaps " + o.mipmaps + " is not a count from 0 to 15 or auto");
      options.mipmaps = n;
    }
  }
  if (!o.dirId.empty()) {
    options.directoryId = ParseDirectoryId(GameNameOfArgument(o.dirId, o.codePage));
    if (!options.directoryId)
      throw CLI::ValidationError("zorbin fsh create: --dir-id " + o.dirId + " is not 4 characters (such as G264)");
  }
  // Declared outside the `if` because options.like points at it: it has to live until CreateFsh
  // has returned.
  FshShape like;
  if (!o.like.empty()) {
    like = ReadFshShape(ReadWhole(o.like, kFshMaxFileBytes, "for a shape file"), o.like, shown);
    options.like = &like;
    options.likeLabel = o.like;
  }

  std::vector<FshPictureSource> pictures;
  for (const std::string& argument : o.images) {
    auto [pattern, name] = SplitImageArgument(argument);
    const std::vector<std::string> files = ExpandFileArgument(pattern);
    // Checked after expansion, since a single argument may stand for several files: "*.png=home"
    // is accepted when it matches one picture and refused when it matches three.
    if (name && files.size() > 1)
      throw ToolError(argument, "one NAME is given to " + std::to_string(files.size()) + " pictures");
    for (const std::string& file : files) {
      // The name starts out unset and stays so when --like is given without a NAME, which leaves
      // the naming to the --like file.
      FshPictureSource source{file, ReadWhole(file, kPictureFileLimit, "for a picture"), std::nullopt};
      if (name) {
        source.name = GameNameOfArgument(*name, o.codePage);
      } else if (o.like.empty()) {
        // The first four letters of the file's stem, as the game's bytes.
        std::string stem = file.substr(file.find_last_of("/\\") + 1);
        // "t01_home.png" becomes "t01_home". A name whose only dot comes first, such as ".png", is
        // kept whole rather than cut to nothing; with no dot, substr gets npos and also keeps
        // everything.
        stem = stem.substr(0, stem.find_last_of('.') == 0 ? stem.size() : stem.find_last_of('.'));
        // Converted before it is shortened, so that the cut to four counts bytes of the code page
        // and cannot split a multi-byte UTF-8 letter.
        const std::optional<GameText> game = GameTextOfArgument(stem, o.codePage);
        if (!game || game->empty())
          throw ToolError(file, "its name gives no image name that code page " + std::to_string(o.codePage) +
                                    " can hold; name it: " + file + "=NAME");
        source.name = game->bytes().substr(0, 4);
      }
      // Moved, as each source carries the full contents of its picture; all of them stay in memory
      // until the shape file is built.
      pictures.push_back(std::move(source));
    }
  }

  const std::vector<uint8_t> bytes = CreateFsh(pictures, options);
  WriteOutput(o.out, bytes.data(), bytes.size());
  // Standard output already carries the shape file here, and the report would be mixed into its
  // bytes.
  if (IsStdStream(o.out)) return;
  // Lists the images from the finished bytes, so the report shows the formats and mipmap counts
  // really stored, including those chosen by auto or --like.
  const std::vector<FshImageInfo> list = ListFshImages(bytes, o.out, shown);
  std::printf("%s: %zu image%s, %zu bytes\n", o.out.c_str(), list.size(), list.size() == 1 ? "" : "s", bytes.size());
  for (size_t k = 0; k < list.size(); ++k) {
    const FshImageInfo& info = list[k];
    std::printf("  %s %u x %u %s", QuotedEntryName(info.name, o.codePage).c_str(), info.width, info.height,
                FshFormatName(info.code).c_str());
    if (info.mipmaps > 0) std::printf(", %d mipmap%s", info.mipmaps, info.mipmaps == 1 ? "" : "s");
    // Pairs image k with picture k, which relies on CreateFsh making one image per picture in the
    // order given.
    std::printf(" <- %s\n", pictures[k].label.c_str());
  }
}

}  // namespace

void AddFshCommands(CLI::App& app) {
  CLI::App* group = AddToolGroup(app, "fsh", "Make shape files (.fsh, the game's textures) from pictures");
  // On the heap because add_option keeps references to these fields and fills them during parsing,
  // after this function has returned.
  auto options = std::make_shared<CreateOptions>();
  auto* cmd = AddTool(group, "create", "Make a shape file from PNG, BMP, TGA, PSD or JPEG pictures",
      std::string("usage: ") + kUsage +
      "\n\n"
      "Each IMAGE becomes one image of OUT, in the order given. NAME is its 4-character\n"
      "name (home, away, gk); without it, the first four letters of the file's name.\n"
      "A PSD gives its composite picture. Pictures larger than 4096 x 4096 are refused.\n\n"
      "--format F: 8888 (32-bit A8R8G8B8, the default), 888 (R8G8B8, no alpha),\n"
      "1555, 565 and 4444 (16-bit), 8bit (256 colours with an attached 32-bit\n"
      "palette), dxt1 (texels with alpha below one half are transparent), dxt3 or\n"
      "dxt5. 8888 gives every picture back pixel for pixel, 888 an opaque one, the\n"
      "16-bit formats one already in their depth, 8bit one of at most 256 colours.\n"
      "--mipmaps N adds N smaller levels (each side halved, down to 1); auto as many\n"
      "as halve the shorter side to 1 pixel.\n"
      "--like FILE.fsh takes the directory id, the names, formats and mipmap counts\n"
      "of FILE's images and what is attached to them (name blocks and the like,\n"
      "not palettes), one picture per image of FILE; the options given win.\n"
      "--dir-id XXXX sets the directory id (G264 unless --like gives one).\n"
      "Names are bytes of the game's code page (--codepage, 1252 by default).\n"
      "OUT is replaced atomically; - writes standard output.",
      options, Create);
  cmd->add_option("-o,--output", options->out, "the shape file to write")->required()->type_name("OUT.fsh");
  cmd->add_option("--format", options->format, "8888 888 1555 565 4444 8bit dxt1 dxt3 dxt5")->type_name("F");
  cmd->add_option("--mipmaps", options->mipmaps, "smaller levels to add: a count or auto")->type_name("N|auto");
  cmd->add_option("--dir-id", options->dirId, "the file's 4-character directory id")->type_name("XXXX");
  cmd->add_option("--like", options->like, "take the shape of this shape file")->type_name("FILE.fsh");
  AddCodePageOption(cmd, options->codePage);
  cmd->add_option("IMAGE", options->images, "pictures, each optionally =NAME")->required()->type_name("IMAGE[=NAME]");
}

}  // namespace zorbin::cli
