// `zorbin refpack compress|decompress`: RefPack streams as single files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "big/refpack.h"
#include "big/refpack_compress.h"
#include "cli/install_host.h"
#include "tools/tools.h"
#include "platform/atomic_file.h"

namespace zorbin::cli {
namespace {

// Both command line paths of one subcommand; "-" in either stands for the matching standard
// stream.
struct InOut {
  std::string in, out;
};

// Registers both paths as required positional options. CLI11 keeps references to paths.in and
// paths.out and fills them while parsing, so the struct passed here must still exist then, after
// this call has returned.
void AddInOut(CLI::App* cmd, InOut& paths, const char* inHelp, const char* outHelp) {
  cmd->add_option("IN", paths.in, std::string(inHelp) + "; - reads standard input")->required();
  cmd->add_option("OUT", paths.out, std::string(outHelp) + "; - writes standard output")->required();
}

// With OUT "-" the data itself goes to standard output, so the summary line
// is left out rather than mixed into it.
void Compress(const InOut& paths) {
  // The size field has 24 bits, so 16777215 (0xFFFFFF) is the largest length it can state; hence
  // the limit of one less than kRefPackInputLimit.
  InputBytes in = ReadInput(paths.in, kRefPackInputLimit - 1,
                            "for RefPack, whose size field holds at most 16777215 bytes");
  std::vector<uint8_t> packed = RefPackCompress({in.data(), in.size()});
  WriteOutput(paths.out, packed.data(), packed.size());
  if (IsStdStream(paths.out)) return;
  // The percentage is the packed size relative to the input: 1000 bytes packed into 250 print
  // 25.0%. An empty input would divide by zero, so it is shown as 100.0%.
  std::printf("%s: %zu bytes -> %s: %zu bytes (%.1f%%)\n", StreamLabel(paths.in, false).c_str(), in.size(),
              paths.out.c_str(), packed.size(),
              in.size() == 0 ? 100.0 : 100.0 * static_cast<double>(packed.size()) /
                                           static_cast<double>(in.size()));
}

// Decodes entirely in memory and calls WriteOutput only after every check has passed, so a bad
// stream leaves OUT untouched.
void Decompress(const InOut& paths) {
  // The whole stream is read; nothing larger than a BIG archive can hold is
  // an entry's data.
  InputBytes in = ReadInput(paths.in, 0x7FFFFFFF, "for an archive entry");
  const std::string inName = StreamLabel(paths.in, false);
  const std::string outName = StreamLabel(paths.out, true);
  const uint8_t* p = in.data();
  const size_t n = in.size();
  // The length test comes first: with fewer than 5 bytes neither IsRefPack nor HexBytes, which
  // needs 2 bytes, is reached.
  if (n < 5 || !IsRefPack(p, n))
    throw ToolError(inName, "not RefPack data (" +
                    (n < 5 ? std::string("shorter than the 5-byte header")
                           : "it begins " + HexBytes(p, 2) + ", not 10 FB or 11 FB") +
                    ")", ErrorKind::kWrongFormat);
  // The header's size fixes the output buffer, so a command that would write past the declared
  // size counts as a bound violation instead of growing the buffer.
  const uint32_t declared = RefPackDeclaredSize(p, n);
  std::vector<uint8_t> out(declared);
  RefPackDecodeResult r = RefPackDecode({p, n}, out.data(), out.size());
  // Success needs exactly the declared size: a header of 100 with a stop command after 80 bytes
  // fails. A stream that runs out without a stop command still passes if it produced all 100.
  if (r.boundViolation() || r.produced != declared) {
    // A bound violation is reported first, with the offset of the command; otherwise the output is
    // the wrong size and r.end tells which way the stream ended.
    std::string why = r.boundViolation()
                          ? "the command at byte " + std::to_string(r.consumed) +
                                " reaches outside the stream or the declared size"
                          : std::string(r.end == RefPackEnd::kInputEnd
                                            ? "the stream ends without a stop command"
                                            : "its stop command comes before the declared size is reached");
    throw ToolError(inName, "damaged RefPack data: it decodes to " +
                    std::to_string(r.produced) + " bytes but declares " +
                    std::to_string(declared) + " (" + why + "); nothing was written to " + outName,
                    ErrorKind::kBadFormat);
  }
  WriteOutput(paths.out, out.data(), out.size());
  if (!IsStdStream(paths.out))
    std::printf("%s: %zu bytes -> %s: %u bytes\n", inName.c_str(), n, paths.out.c_str(), declared);
  // This goes to standard error, so it also appears when OUT is "-" without mixing into the data.
  // With 1000 bytes read and 996 consumed, it reports 4.
  if (r.end == RefPackEnd::kStopCommand && r.consumed < n)
    std::fprintf(stderr, "%s: note: %s: %zu bytes after the stop command were ignored\n", kProgramName,
                 inName.c_str(), n - r.consumed);
}

}  // namespace

void AddRefPackCommands(CLI::App& app) {
  CLI::App* group = AddToolGroup(app, "refpack", "Compress or decompress RefPack data (EA's LZ77)");

  // Shared ownership because the options refer to this struct and the handler reads it, both after
  // this function has returned; a local struct would be gone by then.
  auto compress = std::make_shared<InOut>();
  auto* c = AddTool(group, "compress", "Compress a file to a RefPack stream",
      "OUT gets the 5-byte header 10 FB and the 24-bit size, so IN must be smaller\n"
      "than 16 MiB (16777216 bytes); a larger file is refused. OUT is replaced\n"
      "atomically. IN or OUT may be - for standard input or output, as a filter:\n"
      "`zorbin refpack compress - - < k.fsh > k.rp`; with OUT - the summary line\n"
      "is left out.",
      compress, Compress);
  // Must be the same object that AddTool was given, or the handler would see paths that parsing
  // never filled.
  AddInOut(c, *compress, "File to compress", "RefPack stream to write");

  // A separate struct, so the two subcommands never share paths.
  auto decompress = std::make_shared<InOut>();
  auto* d = AddTool(group, "decompress", "Decode a RefPack stream (10 FB or 11 FB) to a file",
      "When the stream does not decode to exactly the size its header declares\n"
      "(the game's decoder only warns about that), or a command reaches outside the\n"
      "stream, this prints why, writes nothing and exits with 1. Bytes after the\n"
      "stop command are ignored with a note. OUT is replaced atomically. IN or\n"
      "OUT may be - for standard input or output; with OUT - the summary line is\n"
      "left out, and a damaged stream writes nothing there either.",
      decompress, Decompress);
  AddInOut(d, *decompress, "RefPack stream", "File to write the decoded bytes to");
}

}  // namespace zorbin::cli
