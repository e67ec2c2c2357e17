#include "cli/terminal_ui.h"

#include <algorithm>

#include "cli/game_options.h"

namespace zorbin::cli {

TerminalUi::TerminalUi(std::string title, bool drawProgress, int codePage)
    : title_(std::move(title)), draw_(drawProgress), codePage_(codePage) {}

// Messages, their explanations and notes carry the pack's and the game's
// names in the Windows code page, and a pack's path given as a host folder,
// which is shown as the host names it.
std::string TerminalUi::Displayed(const std::string& text) const {
  HostContext context;
  context.codePage = codePage_;
  return Shown(GameText(text), context);
}

void TerminalUi::ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                             MessageIcon icon) {
  std::FILE* out = icon == MessageIcon::kStop ? stderr : stdout;
  std::fflush(stdout);
  std::fprintf(out, "[%s]\n%s\n", Displayed(caption.value_or(title_)).c_str(), Displayed(text).c_str());
  std::fflush(out);
  ++messages_;
}

void TerminalUi::ExplainMessage(const std::string& fileAndCause) {
  std::fprintf(stderr, "why: %s\n", Displayed(fileAndCause).c_str());
  std::fflush(stderr);
}

void TerminalUi::Note(const std::string& line) {
  std::printf("note: %s\n", Displayed(line).c_str());
  std::fflush(stdout);
}

void TerminalUi::Begin(const std::string& what, int total) {
  open_ = true;
  drawn_ = 0;
  status_ = what;
  total_ = std::max(total, 0);
  done_ = 0;
  Draw();
}

void TerminalUi::Advance() {
  // A run never takes more steps than it counted; if one did, the bar stays full.
  done_ = std::min(done_ + 1, total_);
  Draw();
}

void TerminalUi::Finish(bool complete, const std::optional<UiMessage>& message) {
  if (complete) {
    done_ = total_;
    Draw();
  }
  if (open_ && draw_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  open_ = false;
  if (message) ShowMessage(message->text, message->caption, message->icon);
}

void TerminalUi::Draw() {
  if (!open_ || !draw_) return;
  constexpr int kWidth = 30;
  const int filled = total_ > 0 ? static_cast<int>(static_cast<long long>(done_) * kWidth / total_) : 0;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  const std::string count = " " + std::to_string(done_) + "/" + std::to_string(total_);
  // Blanks over what is left of a longer earlier line, rather than an escape
  // sequence to clear it: a Windows console before Windows 10 shows those as text.
  std::string line = status_ + " [" + bar + "]" + count;
  const size_t length = line.size();
  if (line.size() < drawn_) line.append(drawn_ - line.size(), ' ');
  drawn_ = length;
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
}

std::string ProgramTitle(const std::string& argv0) {
  std::string name = argv0.substr(argv0.find_last_of("/\\") + 1);
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::string("zorbin") : name;
}

}  // namespace zorbin::cli
