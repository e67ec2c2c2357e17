// Drives zorbin.exe like a player would, in a real window session (Wine in
// Xvfb, see run_gui_tests.sh; it works on Windows too, from an elevated
// prompt). For each scenario it prepares a game folder, a pack and the
// registry value, starts zorbin.exe in the pack's folder, checks the main
// window and its button, clicks Install, follows the progress dialog, reads
// the final message box, presses OK, reads the box with the cause that
// follows a failure, closes the window and checks the game folder's bytes.
// The repeat scenarios install a pack and press Install again: the question
// whether to install it again, answered Yes or No. The answering scenarios
// install into a big archive at full speed and ping the windows meanwhile,
// a thread of the driver (Pinger) sending the main window WM_NULL every
// 50 ms and printing its longest answer. The undo scenarios install packs with
// the engine itself, start `zorbin.exe /undo`, answer its question, follow its
// progress dialog and check its messages and the game folder's bytes. Each
// kind is a table of scenarios (kInstallScenarios, kRepeatScenarios,
// kAnsweringScenarios, kUndoScenarios) run by one function made of the steps
// above it; a last one pings the progress dialog of a long undo.
//
//   zorbin_gui_driver <zorbin.exe> <work folder> <screenshot folder> [scenario...]
//
// Names of scenarios after the folders run only those (the resources are
// checked always).
//
// Every wait polls for a state with a generous limit; nothing depends on how
// fast the machine is. Exit code 0 when every check passed.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/win_handles.h"
#include "app/windows_host.h"
#include "big/big_archive.h"
#include "history/history.h"
#include "install/install_run.h"
#include "install/install_ui.h"
#include "platform/error.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"

namespace {

using zorbin::app::UniqueKernelHandle;
using zorbin::app::UniqueKey;
using zorbin::app::UniqueMemoryDc;
using zorbin::app::UniqueBitmap;
using zorbin::app::WindowDc;
using zorbin::app::SelectScope;

constexpr const char* kMainTitle = "zorbin kit pack - by the zorbin team";
constexpr const char* kAppTitle = "zorbin";
constexpr const char* kGameKey = "SOFTWARE\\EA SPORTS\\FIFA 2005";
constexpr const char* kArchiveTarget = "data\\zdata_01.big";
constexpr DWORD kPauseMs = 400;  // ZORBIN_TEST_PAUSE_MS for the app
constexpr DWORD kPatienceMs = 20000;

int failures = 0;
// Names given after the three folders: only those scenarios run.
std::set<std::string> onlyScenarios;

bool Wanted(const std::string& scenario) { return onlyScenarios.empty() || onlyScenarios.count(scenario) > 0; }

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// Polls `done` until it holds or the patience runs out.
bool WaitFor(const std::function<bool()>& done, DWORD patienceMs = kPatienceMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > patienceMs) return false;
    Sleep(10);
  }
  return true;
}

// --- files -------------------------------------------------------------------

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error(path + ": cannot write");
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// --- registry ----------------------------------------------------------------

void SetGameFolderValue(const std::optional<std::string>& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the game's registry key");
  }
  UniqueKey key(opened);
  if (value) {
    RegSetValueExA(key.get(), "Install Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>(value->size() + 1));
  } else {
    RegDeleteValueA(key.get(), "Install Dir");
  }
}

// --- pictures ----------------------------------------------------------------

// A 24-bit picture, rows top-down, as read from the screen or a resource.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows padded to 4 bytes, top-down
  int Stride() const { return (width * 3 + 3) & ~3; }
  COLORREF At(int x, int y) const {
    const uint8_t* p = &bgr[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 3];
    return RGB(p[2], p[1], p[0]);
  }
};

Picture CaptureScreen(const RECT& r) {
  Picture picture;
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  WindowDc screen(nullptr);
  UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), picture.width, picture.height));
  {
    SelectScope selected(dc.get(), bitmap.get());
    BitBlt(dc.get(), 0, 0, picture.width, picture.height, screen.get(), r.left, r.top, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  picture.bgr.resize(static_cast<size_t>(picture.Stride()) * picture.height);
  GetDIBits(dc.get(), bitmap.get(), 0, static_cast<UINT>(picture.height), picture.bgr.data(), &info,
            DIB_RGB_COLORS);
  return picture;
}

// As a bottom-up 24-bit BMP file.
void SaveBmp(const Picture& picture, const std::string& path) {
  std::vector<uint8_t> rows;
  for (int y = picture.height - 1; y >= 0; --y) {
    auto begin = picture.bgr.begin() + static_cast<ptrdiff_t>(y) * picture.Stride();
    rows.insert(rows.end(), begin, begin + picture.Stride());
  }
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = picture.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rows.size());
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  WriteFile(path, bytes.data(), bytes.size());
}

// A 24-bit bitmap resource of the program, as stored.
Picture LoadBitmapResource(const std::string& exe, int id) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) throw std::runtime_error(exe + ": cannot load as data file");
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  const auto* bytes = found ? static_cast<const uint8_t*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!bytes) throw std::runtime_error(exe + ": no bitmap " + std::to_string(id));
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  Picture picture;
  picture.width = header.biWidth;
  picture.height = header.biHeight;
  size_t stride = static_cast<size_t>(picture.Stride());
  if (header.biBitCount == 24 && header.biCompression == BI_RGB && picture.height > 0 &&
      SizeofResource(module, found) >= header.biSize + stride * picture.height) {
    const uint8_t* bits = bytes + header.biSize;
    for (int y = picture.height - 1; y >= 0; --y) {  // stored bottom-up
      picture.bgr.insert(picture.bgr.end(), bits + y * stride, bits + (y + 1) * stride);
    }
  } else {
    picture = Picture{};
  }
  FreeLibrary(module);
  return picture;
}

// A resource of the program, as stored.
std::string LoadResourceBytes(const std::string& exe, const char* type, int id) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) throw std::runtime_error(exe + ": cannot load as data file");
  std::string bytes;
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type)) {
    if (const void* data = LockResource(LoadResource(module, found))) {
      bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return bytes;
}

// An extended dialog template as one line of text, e.g.
//   style 90ca00c8 ex 00040000 at 0,0 236x76 font 8 "MS Shell Dlg" 0 0 0 caption "..."
//   | 1000 class "button" "Install" style 50010000 ex 00000000 at 7,7 83x14
std::string DescribeDialog(const std::string& bytes) {
  size_t at = 0;
  auto need = [&](size_t n) {
    if (at + n > bytes.size()) throw std::runtime_error("dialog template too short");
  };
  auto word = [&] {
    need(2);
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    at += 2;
    return v;
  };
  auto dword = [&] { return static_cast<uint32_t>(word() | (static_cast<uint32_t>(word()) << 16)); };
  auto text = [&] {  // zero-terminated UTF-16, ASCII only here
    std::string out;
    for (uint16_t c; (c = word()) != 0;) out += static_cast<char>(c);
    return out;
  };
  auto nameOrOrdinal = [&] {
    need(2);
    uint16_t first;
    std::memcpy(&first, bytes.data() + at, 2);
    if (first == 0xFFFF) {
      word();
      char ordinal[8];
      std::snprintf(ordinal, sizeof ordinal, "%04x", word());
      return std::string(ordinal);
    }
    return "\"" + text() + "\"";
  };
  auto hex = [](uint32_t v) {
    char out[12];
    std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(v));
    return std::string(out);
  };
  auto rect = [&] {
    int x = static_cast<int16_t>(word()), y = static_cast<int16_t>(word());
    int cx = static_cast<int16_t>(word()), cy = static_cast<int16_t>(word());
    return "at " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(cx) + "x" + std::to_string(cy);
  };
  if (word() != 1 || word() != 0xFFFF) return "not an extended dialog template";
  dword();  // help id
  uint32_t ex = dword(), style = dword();
  int count = word();
  std::string out = "style " + hex(style) + " ex " + hex(ex) + " " + rect();
  out += " menu " + nameOrOrdinal();
  out += " class " + nameOrOrdinal();
  std::string caption = text();
  if (style & DS_SETFONT) {
    int points = word(), weight = word();
    need(2);
    int italic = static_cast<uint8_t>(bytes[at]), charset = static_cast<uint8_t>(bytes[at + 1]);
    at += 2;
    out += " font " + std::to_string(points) + " \"" + text() + "\" " + std::to_string(weight) + " " +
           std::to_string(italic) + " " + std::to_string(charset);
  }
  out += " caption \"" + caption + "\"";
  for (int i = 0; i < count; ++i) {
    at = (at + 3) & ~size_t{3};
    dword();  // help id
    uint32_t itemEx = dword(), itemStyle = dword();
    std::string where = rect();
    uint32_t id = dword();
    // Class names are not case-sensitive, and the predefined classes may be
    // stored as ordinals.
    std::string itemClass = nameOrOrdinal();
    for (char& c : itemClass) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (itemClass == "0080") itemClass = "\"button\"";
    if (itemClass == "0082") itemClass = "\"static\"";
    std::string title = nameOrOrdinal();
    at += word();  // creation data
    out += " | " + std::to_string(id) + " class " + itemClass + " " + title + " style " + hex(itemStyle) + " ex " +
           hex(itemEx) + " " + where;
  }
  return out;
}

// The icon group as "size/bits" items in stored order.
std::string DescribeIconGroup(const std::string& bytes) {
  if (bytes.size() < 6) return "no icon group";
  uint16_t count;
  std::memcpy(&count, bytes.data() + 4, 2);
  std::string out;
  for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= bytes.size(); ++i) {
    const char* entry = bytes.data() + 6 + i * 14;
    int size = static_cast<uint8_t>(entry[0]);
    uint16_t bits;
    std::memcpy(&bits, entry + 6, 2);
    out += (out.empty() ? "" : " ") + std::to_string(size ? size : 256) + "/" + std::to_string(bits);
  }
  return out;
}

void CheckResources(const std::string& exe) {
  std::string main = DescribeDialog(LoadResourceBytes(exe, MAKEINTRESOURCEA(5), 102));
  std::string wantMain =
      "style 90ca00c8 ex 00040000 at 0,0 236x76 menu \"\" class \"\" font 8 \"MS Shell Dlg\" 0 0 0 caption \"" +
      std::string(kMainTitle) + "\" | 1000 class \"button\" \"Install\" style 50010000 ex 00000000 at 7,7 83x14";
  Check(main == wantMain, "dialog 102 as built: " + main);
  std::string wait = DescribeDialog(LoadResourceBytes(exe, MAKEINTRESOURCEA(5), 131));
  std::string wantWait =
      "style 80880840 ex 00000000 at 0,0 208x35 menu \"\" class \"\" font 9 \"Verdana\" 400 0 204 caption \"\""
      " | 1002 class \"static\" \"\" style 50020001 ex 00000000 at 7,13 96x8"
      " | 1001 class \"msctls_progress32\" \"\" style 50800001 ex 00000000 at 113,12 80x9";
  Check(wait == wantWait, "dialog 131 as built: " + wait);
  std::string icons = DescribeIconGroup(LoadResourceBytes(exe, MAKEINTRESOURCEA(14), 128));
  std::set<std::string> items;
  for (std::istringstream in(icons); in;) {
    std::string item;
    if (in >> item) items.insert(item);
  }
  std::set<std::string> wantItems;
  for (const char* size : {"48", "32", "24", "16"}) {
    for (const char* bits : {"4", "8", "32"}) wantItems.insert(std::string(size) + "/" + bits);
  }
  Check(items == wantItems && icons.size() > 0, "icon group 128 holds 48/32/24/16 px at 4/8/32 bits: " + icons);
  std::string manifest = LoadResourceBytes(exe, MAKEINTRESOURCEA(24), 1);
  Check(manifest.find("requireAdministrator") != std::string::npos &&
            manifest.find("<dependency") == std::string::npos,
        "manifest 1: requireAdministrator, no dependencies (classic controls)");
}

// --- windows of the program ---------------------------------------------------

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// WM_GETTEXT across processes, without hanging on a program that does not answer.
std::string TextOf(HWND window) {
  char text[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           5000, &copied)) {
    return "<no answer>";
  }
  return std::string(text, copied);
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// The visible dialogs owned by `main` (the run's windows live on a thread of
// their own, so they are found by their owner, not by the main window's thread).
std::vector<HWND> OwnedDialogs(HWND main) {
  std::vector<HWND> all, owned;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND window : all) {
    if (window != main && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == main &&
        ClassOf(window) == "#32770")
      owned.push_back(window);
  }
  return owned;
}

HWND FindProgressDialog(HWND main) {
  for (HWND window : OwnedDialogs(main)) {
    HWND bar = GetDlgItem(window, 1001);
    if (bar && ClassOf(bar) == "msctls_progress32") return window;
  }
  return nullptr;
}

// A message box owned by `main` with the button `button`.
HWND FindMessageBox(HWND main, int button = IDOK) {
  for (HWND window : OwnedDialogs(main)) {
    if (GetDlgItem(window, button) && !GetDlgItem(window, 1001)) return window;
  }
  return nullptr;
}

// The text of a message box: its static controls other than the icon.
std::string MessageBoxText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != "Static" || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    std::string part = TextOf(child);
    if (!part.empty()) text += part;
  }
  return text;
}

bool MessageBoxHasIcon(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && Ask(child, STM_GETICON) != 0) {
      return true;
    }
  }
  return false;
}

void MoveMouse(int x, int y) {
  SetCursorPos(x, y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

void Click(int x, int y) {
  MoveMouse(x, y);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof inputs[0]);
}

RECT ClientRectOnScreen(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// --- the program under test ------------------------------------------------------

struct Context {
  std::string exe;
  std::string work;
  std::string shots;
  Picture background;  // bitmap 130
  Picture face;        // bitmap 129
};

// A started zorbin.exe.
struct Program {
  UniqueKernelHandle process;
  UniqueKernelHandle thread;
  DWORD pid = 0;
};

// Starts zorbin.exe with `arguments` in `folder`; `pauseMs` is its
// ZORBIN_TEST_PAUSE_MS (0: none, the program at full speed).
std::optional<Program> StartProgram(const Context& context, const std::string& arguments, const std::string& folder,
                                    DWORD pauseMs) {
  SetEnvironmentVariableA("ZORBIN_TEST_PAUSE_MS", pauseMs ? std::to_string(pauseMs).c_str() : nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  std::string commandLine = "\"" + context.exe + "\"" + (arguments.empty() ? "" : " " + arguments);
  if (!CreateProcessA(context.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &created)) {
    Check(false, "start " + commandLine + " (error " + std::to_string(GetLastError()) + ")");
    return std::nullopt;
  }
  Program program;
  program.process.reset(created.hProcess);
  program.thread.reset(created.hThread);
  program.pid = created.dwProcessId;
  return program;
}

// The program's main window once it shows, or null (checked either way).
HWND WaitForMainWindow(const Program& program) {
  HWND main = nullptr;
  bool found = WaitFor([&] {
    main = FindWindowA("#32770", kMainTitle);
    DWORD pid = 0;
    if (main) GetWindowThreadProcessId(main, &pid);
    return main && pid == program.pid && IsWindowVisible(main);
  });
  if (!found) {
    DWORD pid = 0, code = 0;
    if (main) GetWindowThreadProcessId(main, &pid);
    GetExitCodeProcess(program.process.get(), &code);
    std::printf("      window %p of process %lu (started %lu, %s, exit code %lu)\n", static_cast<void*>(main), pid,
                program.pid, main && IsWindowVisible(main) ? "visible" : "not visible", code);
  }
  Check(found, "the main window appears");
  if (!found) TerminateProcess(program.process.get(), 1);
  return found ? main : nullptr;
}

// Checks that the program ends within the patience (after `why`), else ends it.
void ExpectEnd(const Program& program, const std::string& why) {
  bool ended = WaitForSingleObject(program.process.get(), kPatienceMs) == WAIT_OBJECT_0;
  Check(ended, why);
  if (!ended) TerminateProcess(program.process.get(), 1);
}

// A scenario's own folder under the work folder, emptied, with a game folder
// (and its data folder) and a pack folder in it.
struct ScenarioFolders {
  std::string base, game, gameFolder, packFolder;
};

ScenarioFolders MakeFolders(const Context& context, const std::string& name) {
  ScenarioFolders f;
  f.base = context.work + "\\" + name;
  RemoveTree(f.base);
  f.game = f.base + "\\game";
  f.gameFolder = f.game + "\\";
  f.packFolder = f.base + "\\pack";
  for (const std::string& folder : {f.base, f.game, f.game + "\\data", f.packFolder})
    CreateDirectoryA(folder.c_str(), nullptr);
  return f;
}

// --- installs: the table ----------------------------------------------------------

struct InstallScenario {
  std::string name;
  std::vector<zorbin::test::ScriptRecord> script{};
  bool registryValue = true;
  bool gameArchives = true;  // false: the folder the registry names lost its archives (uninstalled)
  bool pack = true;
  bool screenshots = false;
  std::string expectText{};               // with "{game}" standing for the game folder
  std::string expectCaption = kAppTitle;  // likewise
  bool textContains = false;              // the message only has to contain expectText
  bool expectIcon = false;
  bool expectProgress = false;
  // A second box after the message, naming the cause: a text it holds ("{game}"
  // as above); empty: no second box.
  std::string expectCause{};
};

const std::vector<zorbin::test::ScriptRecord> kGoodScript = {
    {"kit_third.fsh", kArchiveTarget, 1, 0}, {"kit_home.fsh", kArchiveTarget, 1, 1}, {"readme.txt", "", 0, 0}};

const std::vector<InstallScenario> kInstallScenarios = {
    {.name = "install",
     .script = kGoodScript,
     .screenshots = true,
     .expectText = "Setup complete",
     .expectCaption = "ok",
     .expectIcon = true,
     .expectProgress = true},
    {.name = "no-game",
     .script = kGoodScript,
     .registryValue = false,
     .expectText = "error! fifa not found!!",
     .expectCause = "the key has no value \"Install Dir\""},
    // A folder the registry names but which holds no data\zdata_NN.big any more
    // is no game: the same message, and nothing is made in it.
    {.name = "game-uninstalled",
     .script = kGoodScript,
     .gameArchives = false,
     .expectText = "error! fifa not found!!",
     .expectCause = "the registry names {game}, which holds no data\\zdata_NN.big"},
    {.name = "no-pack", .script = kGoodScript, .pack = false, .expectText = "error #0", .expectCause = "files.data"},
    // The archive a record names is not there.
    {.name = "archive-missing",
     .script = {{"kit_home.fsh", "data\\zdata_02.big", 1, 1}},
     .expectText = "error opening big!!!",
     .expectProgress = true,
     .expectCause = "{game}data\\zdata_02.big"},
    {.name = "replace-target-missing",
     .script = {{"kit_fourth.fsh", kArchiveTarget, 1, 1}},
     .expectText = "{game}data\\zdata_01.big\nkit_fourth.fsh",
     .expectCaption = "{game}data\\zdata_01.big",
     .expectProgress = true,
     .expectCause = "has no entry \"kit_fourth.fsh\" to replace"},
    // A loose file into a folder that does not exist: a failure the run has
    // no message of its own for, shown with the stop icon and the title.
    {.name = "loose-file-fails",
     .script = {{"readme.txt", "no such folder\\", 0, 0}},
     .expectText = "{game}no such folder\\readme.txt",
     .textContains = true,
     .expectIcon = true,
     .expectProgress = true,
     .expectCause = "for the loose file does not exist (no folder is created)"},
};

std::string Expand(std::string text, const std::string& gameFolder) {
  for (size_t at; (at = text.find("{game}")) != std::string::npos;) text.replace(at, 6, gameFolder);
  return text;
}

const std::vector<zorbin::test::Entry> kGameArchive = {
    {"kit_home.fsh", "old home kit"},
    {"kit_away.fsh", "old away kit"},
};

// --- installs: the steps ----------------------------------------------------------

// Screens of the main window and the button, with their checks.
void CheckMainWindowLook(const Context& context, HWND main, HWND button, const std::string& prefix) {
  RECT client = ClientRectOnScreen(main);
  RECT buttonRect{};
  GetWindowRect(button, &buttonRect);
  COLORREF face = GetSysColor(COLOR_BTNFACE);

  // A point of the background away from the button, a transparent corner of
  // the button's face and an opaque point of it.
  POINT backgroundPoint{30, 30};
  POINT transparentPoint{0, 0};
  POINT opaquePoint{40, 21};
  Check(context.face.width == 188 && context.face.At(0, 0) == RGB(0, 0, 0) &&
            context.face.At(opaquePoint.x, opaquePoint.y) != RGB(0, 0, 0),
        "bitmap 129 is 188 wide with a black corner and an opaque inside");

  auto backgroundShown = [&] {
    Picture shot = CaptureScreen(client);
    return shot.At(backgroundPoint.x, backgroundPoint.y) ==
           context.background.At(backgroundPoint.x, backgroundPoint.y);
  };
  bool ok = WaitFor(backgroundShown);
  Check(ok, "background pixel (30,30) shows bitmap 130's colour " +
                Hex(context.background.At(backgroundPoint.x, backgroundPoint.y)));
  Picture buttonShot;
  auto buttonPixel = [&](POINT p) {
    buttonShot = CaptureScreen(buttonRect);
    return buttonShot.At(p.x, p.y);
  };
  // (Each wait runs before its message is built from the last shot.)
  ok = WaitFor([&] { return buttonPixel(transparentPoint) == face; });
  Check(ok, "mouse away: the button's transparent pixel shows the button-face colour " + Hex(face) + " (is " +
            Hex(buttonShot.At(transparentPoint.x, transparentPoint.y)) + ")");
  Check(buttonShot.At(opaquePoint.x, opaquePoint.y) == context.face.At(opaquePoint.x, opaquePoint.y),
        "the button shows bitmap 129 unshifted");
  RECT windowRect{};
  GetWindowRect(main, &windowRect);
  SaveBmp(CaptureScreen(windowRect), context.shots + "\\" + prefix + "main-window.bmp");
  SaveBmp(buttonShot, context.shots + "\\" + prefix + "button.bmp");

  int cx = (buttonRect.left + buttonRect.right) / 2, cy = (buttonRect.top + buttonRect.bottom) / 2;
  MoveMouse(cx, cy);
  ok = WaitFor([&] { return buttonPixel(transparentPoint) == RGB(0, 0, 0); });
  Check(ok, "mouse over: the button's transparent pixel turns black (is " +
            Hex(buttonShot.At(transparentPoint.x, transparentPoint.y)) + ")");
  SaveBmp(buttonShot, context.shots + "\\" + prefix + "button-hover.bmp");
  SaveBmp(CaptureScreen(windowRect), context.shots + "\\" + prefix + "main-window-hover.bmp");

  // Pressed, the picture moves one pixel right and down: look at a point of
  // the face whose colour differs from its upper-left neighbour's.
  POINT edge{-1, -1};
  for (int y = 1; y < context.face.height && edge.x < 0; ++y) {
    for (int x = 1; x < 150 && edge.x < 0; ++x) {
      COLORREF here = context.face.At(x, y), before = context.face.At(x - 1, y - 1);
      if (here != before && here != RGB(0, 0, 0) && before != RGB(0, 0, 0)) edge = {x, y};
    }
  }
  INPUT press{};
  press.type = INPUT_MOUSE;
  press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &press, sizeof press);
  ok = edge.x > 0 && WaitFor([&] {
         return buttonPixel({edge.x + 1, edge.y + 1}) == context.face.At(edge.x, edge.y) &&
                buttonShot.At(transparentPoint.x, transparentPoint.y) == RGB(0, 0, 0);
       });
  Check(ok, "pressed: the picture is drawn one pixel right and down, the fill is black");
  SaveBmp(buttonShot, context.shots + "\\" + prefix + "button-pressed.bmp");
  // Released away from the button: no click.
  MoveMouse(windowRect.left + 20, windowRect.bottom - 10);
  press.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &press, sizeof press);

  Check(WaitFor([&] { return buttonPixel(transparentPoint) == face; }),
        "mouse leaves: the transparent pixel is button-face again");

  // Minimise and restore: the picture and the button come back.
  PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Check(WaitFor([&] { return IsIconic(main) != FALSE; }), "the window minimises");
  PostMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  Check(WaitFor([&] { return !IsIconic(main); }), "the window restores");
  Check(WaitFor(backgroundShown), "after restoring the background is painted again");
  Check(WaitFor([&] { return buttonPixel(opaquePoint) == context.face.At(opaquePoint.x, opaquePoint.y); }),
        "after restoring the button is painted again");
}

// The main window's size, place, frame and button.
void CheckMainWindowPlacement(HWND main) {
  RECT windowRect{};
  GetWindowRect(main, &windowRect);
  Check(windowRect.right - windowRect.left == 400 && windowRect.bottom - windowRect.top == 325,
        "main window outer size is 400 x 325 (is " + std::to_string(windowRect.right - windowRect.left) + " x " +
            std::to_string(windowRect.bottom - windowRect.top) + ")");
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  int wantLeft = work.left + (work.right - work.left - 400) / 2, wantTop = work.top + (work.bottom - work.top - 325) / 2;
  Check(std::abs(windowRect.left - wantLeft) <= 1 && std::abs(windowRect.top - wantTop) <= 1,
        "main window centred in the work area (at " + std::to_string(windowRect.left) + "," +
            std::to_string(windowRect.top) + ", centred is " + std::to_string(wantLeft) + "," +
            std::to_string(wantTop) + ")");
  LONG style = GetWindowLongA(main, GWL_STYLE);
  Check((style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) == (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX) &&
            !(style & (WS_MAXIMIZEBOX | WS_THICKFRAME)) && (GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_APPWINDOW),
        "main window: caption, system menu, minimise box, no maximise box, fixed frame, own task bar button");
  HWND button = GetDlgItem(main, 1000);
  RECT buttonRect{};
  GetWindowRect(button, &buttonRect);
  POINT buttonAt{buttonRect.left, buttonRect.top};
  ScreenToClient(main, &buttonAt);
  Check(button && buttonAt.x == 99 && buttonAt.y == 206 && buttonRect.right - buttonRect.left == 188 &&
            buttonRect.bottom - buttonRect.top == 43,
        "Install button at (99,206) in the client area, 188 x 43 (is at (" + std::to_string(buttonAt.x) + "," +
            std::to_string(buttonAt.y) + "), " + std::to_string(buttonRect.right - buttonRect.left) + " x " +
            std::to_string(buttonRect.bottom - buttonRect.top) + ")");
  Check((GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW && TextOf(button) == "Install",
        "the button is owner-drawn and keeps the caption \"Install\"");
}

// The middle of the Install button on the screen.
POINT InstallButtonCentre(HWND main) {
  RECT buttonRect{};
  GetWindowRect(GetDlgItem(main, 1000), &buttonRect);
  return {(buttonRect.left + buttonRect.right) / 2, (buttonRect.top + buttonRect.bottom) / 2};
}

// What the driver saw of an install's progress dialog until its message box.
struct InstallSeen {
  bool progress = false;
  bool status = false;  // "Wait, installing..."
  bool range = false;   // 0 .. the expected upper bound
  std::set<int> positions;
  HWND box = nullptr;
};

// Follows the install of the main window `main` until a message box owned by
// it shows. `look` runs at every look at the progress dialog (null: none).
InstallSeen FollowInstall(HWND main, int expectedUpper, const std::function<void(HWND progress)>& look,
                          DWORD patienceMs = kPatienceMs) {
  InstallSeen seen;
  WaitFor(
      [&] {
        HWND progress = FindProgressDialog(main);
        if (progress) {
          seen.progress = true;
          HWND bar = GetDlgItem(progress, 1001);
          if (TextOf(GetDlgItem(progress, 1002)) == "Wait, installing...") seen.status = true;
          int low = static_cast<int>(Ask(bar, PBM_GETRANGE, TRUE));
          int high = static_cast<int>(Ask(bar, PBM_GETRANGE, FALSE));
          if (low == 0 && high == expectedUpper) seen.range = true;
          seen.positions.insert(static_cast<int>(Ask(bar, PBM_GETPOS)));
        }
        if (look) look(progress);
        seen.box = FindMessageBox(main);
        return seen.box != nullptr;
      },
      patienceMs);
  return seen;
}

// The first progress dialog that has taken a step, photographed, with the bar
// filled from the left in the highlight colour and the face colour around.
void ShootProgressDialog(const Context& context, HWND progress, bool& shot) {
  HWND bar = GetDlgItem(progress, 1001);
  if (shot || Ask(bar, PBM_GETPOS) < 1) return;
  RECT dialogRect{}, barRect{};
  GetWindowRect(progress, &dialogRect);
  GetWindowRect(bar, &barRect);
  COLORREF fill = GetSysColor(COLOR_HIGHLIGHT), face = GetSysColor(COLOR_BTNFACE);
  POINT filled{barRect.left - dialogRect.left + 3, (barRect.top + barRect.bottom) / 2 - dialogRect.top};
  Picture picture;
  bool painted = WaitFor(
      [&] {
        picture = CaptureScreen(dialogRect);
        return picture.At(filled.x, filled.y) == fill && picture.At(4, 4) == face;
      },
      kPauseMs / 2);
  SaveBmp(picture, context.shots + "\\progress-dialog.bmp");
  Check(painted, "progress dialog shot: bar filled with " + Hex(fill) + " at the left (is " +
                     Hex(picture.At(filled.x, filled.y)) + "), face " + Hex(face) + " around (is " +
                     Hex(picture.At(4, 4)) + ")");
  shot = true;
}

// The message box that ended the install and what the progress showed before it.
void CheckInstallOutcome(const InstallScenario& scenario, const InstallSeen& seen, const std::string& gameFolder) {
  HWND box = seen.box;
  HWND main = GetWindow(box, GW_OWNER);
  Check(!FindProgressDialog(main),
        "the progress dialog is gone when the message box shows");
  std::string text = MessageBoxText(box), caption = TextOf(box);
  std::string wantText = Expand(scenario.expectText, gameFolder);
  std::string wantCaption = Expand(scenario.expectCaption, gameFolder);
  Check(scenario.textContains ? text.find(wantText) != std::string::npos : text == wantText,
        "message text \"" + text + "\" (want " + (scenario.textContains ? "one naming " : "") + "\"" + wantText +
            "\")");
  Check(caption == wantCaption, "message caption \"" + caption + "\" (want \"" + wantCaption + "\")");
  Check(MessageBoxHasIcon(box) == scenario.expectIcon,
        std::string("message box ") + (scenario.expectIcon ? "has an icon" : "has no icon"));
  Check(seen.progress == scenario.expectProgress,
        std::string("progress dialog ") + (scenario.expectProgress ? "was shown" : "was not shown"));
  if (!scenario.expectProgress) return;
  const int expectedUpper = static_cast<int>(scenario.script.size()) + 4;
  Check(seen.status, "the progress dialog reads \"Wait, installing...\"");
  Check(seen.range, "the progress range is 0 .. " + std::to_string(expectedUpper));
  std::string steps;
  for (int p : seen.positions) steps += std::to_string(p) + " ";
  bool allSteps = true;
  for (int i = 1; i <= static_cast<int>(scenario.script.size()); ++i) allSteps = allSteps && seen.positions.count(i);
  if (scenario.expectText == "Setup complete") allSteps = allSteps && seen.positions.count(expectedUpper);
  Check(allSteps, "the bar passed through one step per record" +
                      std::string(scenario.expectText == "Setup complete" ? " and ended full" : "") + " (seen: " +
                      steps + ")");
}

// The game folder after the install: all of the pack in place, or nothing changed.
void CheckGameAfterInstall(const InstallScenario& scenario, const std::string& game,
                           const std::vector<uint8_t>& archive) {
  const std::string archivePath = game + "\\" + kArchiveTarget;
  std::optional<std::string> table = ReadFile(game + "\\data\\fifa.fat");
  if (!scenario.gameArchives) {
    Check(!Exists(archivePath) && !table && !Exists(game + "\\zorbin-history"),
          "nothing was made in the folder the game left");
    return;
  }
  if (scenario.expectText != "Setup complete") {
    Check(!table, "data\\fifa.fat was not written");
    Check(ReadFile(archivePath) == std::optional<std::string>(std::string(archive.begin(), archive.end())),
          "the game's archive is unchanged");
    return;
  }
  Check(table && table->compare(0, 4, "BFAT") == 0, "data\\fifa.fat was written and starts with BFAT");
  Check(Exists(game + "\\data\\zdata_01.bh"), "the header index data\\zdata_01.bh was written");
  Check(ReadFile(game + "\\readme.txt") == std::optional<std::string>("hello from the pack"),
        "the loose file readme.txt holds the pack's bytes");
  try {
    auto big = zorbin::BigArchive::Open(archivePath);
    auto dataOf = [&](const char* name) -> std::string {
      const zorbin::BigRecord* r = big->RecordAt(big->FindRecord(name));
      if (!r) return "<missing>";
      const std::vector<uint8_t> bytes = r->data.ReadAll(1 << 20);
      return std::string(bytes.begin(), bytes.end());
    };
    Check(big->RecordCount() == 3 && big->RecordAt(0)->name == "kit_home.fsh" &&
              big->RecordAt(1)->name == "kit_away.fsh" && big->RecordAt(2)->name == "kit_third.fsh",
          "the archive holds kit_home, kit_away and the added kit_third, in that order");
    Check(dataOf("kit_home.fsh") == "NEW home kit" && dataOf("kit_away.fsh") == "old away kit" &&
              dataOf("kit_third.fsh") == "third kit",
          "the replaced and the added entries hold the pack's bytes, the other is unchanged");
  } catch (const std::exception& e) {
    Check(false, std::string("open the changed archive: ") + e.what());
  }
}

// After the message box that ended a run: the box with its cause, when one is
// expected (holding `cause`), photographed and closed; else no second box.
void CheckCauseBox(const Context& context, const std::string& name, HWND main, const std::string& cause) {
  HWND box = nullptr;
  const bool shown = WaitFor([&] { return (box = FindMessageBox(main)) != nullptr; }, cause.empty() ? 500 : kPatienceMs);
  if (cause.empty()) {
    Check(!shown, "no second box (" + (box ? MessageBoxText(box) : std::string()) + ")");
    if (box) PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    return;
  }
  Check(shown, "a second box gives the cause");
  if (!box) return;
  const std::string text = MessageBoxText(box);
  Check(text.find(cause) != std::string::npos, "the cause box \"" + text + "\" names \"" + cause + "\"");
  Check(TextOf(box) == kAppTitle, "the cause box has the title \"" + TextOf(box) + "\"");
  Sleep(200);  // only for a finished picture
  RECT boxRect{};
  GetWindowRect(box, &boxRect);
  SaveBmp(CaptureScreen(boxRect), context.shots + "\\cause-" + name + ".bmp");
  // Esc, as a player would press it on the box's button.
  HWND ok = GetDlgItem(box, IDOK);
  PostMessageA(ok, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageA(ok, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  Check(WaitFor([&] { return !IsWindow(box); }), "Esc closes the cause box");
}

// One install as a player makes it: the main window, a click on Install, the
// progress dialog, the message box, OK, closing the window; then the game.
void RunInstallScenario(const Context& context, const InstallScenario& scenario) {
  if (!Wanted(scenario.name)) return;
  std::printf("--- %s\n", scenario.name.c_str());
  const ScenarioFolders folders = MakeFolders(context, scenario.name);
  std::vector<uint8_t> archive = zorbin::test::MakeBig(kGameArchive);
  if (scenario.gameArchives) WriteFile(folders.game + "\\" + kArchiveTarget, archive.data(), archive.size());
  if (scenario.pack) {
    std::vector<uint8_t> pack = zorbin::test::MakeBig({
        {"install.exec", zorbin::test::MakeScript(scenario.script)},
        {"kit_home.fsh", "NEW home kit"},
        {"kit_third.fsh", "third kit"},
        {"kit_fourth.fsh", "fourth kit"},
        {"readme.txt", "hello from the pack"},
    });
    WriteFile(folders.packFolder + "\\files.data", pack.data(), pack.size());
  }
  // Stored without the final backslash: the program adds it.
  SetGameFolderValue(scenario.registryValue ? std::optional<std::string>(folders.game) : std::nullopt);
  const std::string gameFolder = scenario.registryValue ? folders.gameFolder : "";

  std::optional<Program> program = StartProgram(context, "", folders.packFolder, kPauseMs);
  if (!program) return;
  HWND main = WaitForMainWindow(*program);
  if (!main) return;
  CheckMainWindowPlacement(main);
  if (scenario.screenshots) CheckMainWindowLook(context, main, GetDlgItem(main, 1000), "");

  const POINT button = InstallButtonCentre(main);
  Click(button.x, button.y);
  bool progressShot = !scenario.screenshots;
  const InstallSeen seen =
      FollowInstall(main, static_cast<int>(scenario.script.size()) + 4, [&](HWND progress) {
        if (progress) ShootProgressDialog(context, progress, progressShot);
      });
  Check(seen.box != nullptr, "a message box appears");
  if (seen.box) {
    CheckInstallOutcome(scenario, seen, gameFolder);
    Check(WaitFor([&] { return !IsWindowEnabled(main); }), "the main window takes no input while the box shows");
    PostMessageA(GetDlgItem(seen.box, IDOK), BM_CLICK, 0, 0);
    Check(WaitFor([&] { return !IsWindow(seen.box); }), "OK closes the message box");
    CheckCauseBox(context, scenario.name, main, Expand(scenario.expectCause, gameFolder));
    Check(WaitFor([&] { return IsWindowEnabled(main) != FALSE; }), "the main window takes input again");
  }
  PostMessageA(main, WM_CLOSE, 0, 0);
  ExpectEnd(*program, "closing the main window ends the process");
  CheckGameAfterInstall(scenario, folders.game, archive);
}


// --- a long install: the window answers ------------------------------------------

// A BIG archive of `small` followed by an entry `bigName` of `bigSize` bytes,
// written in blocks, so that the driver never holds it whole.
void WriteBigArchive(const std::string& path, std::vector<zorbin::test::Entry> small, const std::string& bigName,
                     uint32_t bigSize) {
  small.push_back({bigName, ""});
  std::vector<uint8_t> head = zorbin::test::MakeBig(small);
  // The archive's size (little-endian) and the last entry's size (big-endian,
  // just before its name in the directory) as if its bytes were there.
  const uint32_t total = static_cast<uint32_t>(head.size()) + bigSize;
  for (int i = 0; i < 4; ++i) head[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
  const std::string named = bigName + std::string(1, '\0');
  auto at = std::search(head.begin(), head.end(), named.begin(), named.end()) - head.begin() - 4;
  for (int i = 0; i < 4; ++i) head[static_cast<size_t>(at + i)] = static_cast<uint8_t>(bigSize >> (24 - 8 * i));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  std::vector<char> block(1 << 20);
  for (uint32_t left = bigSize; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(block.size()));
    for (uint32_t i = 0; i < n; ++i) block[i] = static_cast<char>((left - i) * 131u >> 7);
    out.write(block.data(), n);
    left -= n;
  }
  if (!out) throw std::runtime_error(path + ": cannot write");
}

// The big entry of the long scenarios' game archive: its copy takes seconds,
// far longer than a window may go without answering.
// ZORBIN_GUI_BIG_ENTRY_MB sets its size in MiB (the benchmark's large install).
const uint32_t kBigEntry = [] {
  char value[32] = {};
  const DWORD length = GetEnvironmentVariableA("ZORBIN_GUI_BIG_ENTRY_MB", value, sizeof value);
  const unsigned long mib = length > 0 && length < sizeof value ? std::strtoul(value, nullptr, 10) : 0;
  return mib > 0 && mib < 4000 ? static_cast<uint32_t>(mib) << 20 : 1u << 30;
}();
constexpr DWORD kAnswerLimitMs = 1000;

// How long `window` takes to answer a message that does nothing; nullopt when
// it did not answer within the limit.
std::optional<DWORD> AnswerTime(HWND window, DWORD limitMs) {
  const DWORD start = GetTickCount();
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &ignored)) return std::nullopt;
  return GetTickCount() - start;
}

// Another program asking the window something every 50 ms, as a player's
// desktop does: a thread that sends WM_NULL with SendMessageTimeout and keeps
// the longest answer and when it came (from the pinger's start).
class Pinger {
 public:
  explicit Pinger(HWND window) : window_(window), start_(GetTickCount()) {
    stop_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    thread_.reset(CreateThread(nullptr, 0, &Pinger::Main, this, 0, nullptr));
  }
  ~Pinger() { Stop(); }
  Pinger(const Pinger&) = delete;
  Pinger& operator=(const Pinger&) = delete;

  void Stop() {
    if (!thread_) return;
    SetEvent(stop_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }
  DWORD Longest() const { return longest_; }
  DWORD LongestAt() const { return longestAt_; }
  int Pings() const { return pings_; }
  int Unanswered() const { return unanswered_; }
  // The answers over 100 ms: when each was asked (from the start) and how long it took.
  const std::vector<std::pair<DWORD, DWORD>>& Slow() const { return slow_; }

 private:
  static DWORD WINAPI Main(LPVOID self) {
    static_cast<Pinger*>(self)->Loop();
    return 0;
  }
  void Loop() {
    while (WaitForSingleObject(stop_.get(), kIntervalMs) == WAIT_TIMEOUT) {
      if (!IsWindow(window_)) break;
      const DWORD sent = GetTickCount();
      DWORD_PTR ignored = 0;
      const bool answered = SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, kLimitMs, &ignored) != 0;
      const DWORD took = GetTickCount() - sent;
      ++pings_;
      if (!answered && IsWindow(window_)) ++unanswered_;
      if (took > 100) slow_.push_back({sent - start_, took});
      if (took > longest_) {
        longest_ = took;
        longestAt_ = sent - start_;
      }
    }
  }

  static constexpr DWORD kIntervalMs = 50;
  static constexpr DWORD kLimitMs = 10000;
  HWND window_;
  DWORD start_;
  UniqueKernelHandle stop_, thread_;
  DWORD longest_ = 0, longestAt_ = 0;
  int pings_ = 0, unanswered_ = 0;
  std::vector<std::pair<DWORD, DWORD>> slow_;
};

// What the player does while the install runs.
enum class Meanwhile { kClickAgain, kClose };

struct AnsweringScenario {
  std::string name;
  Meanwhile meanwhile;
};

// The long scenarios' archive: three entries, kit_home.fsh holding `homeKit`
// and big.bin whole.
void CheckLongArchive(const std::string& archivePath, const std::string& homeKit, const std::string& what,
                      const std::string& opening) {
  try {
    auto big = zorbin::BigArchive::Open(archivePath);
    const zorbin::BigRecord* home = big->RecordAt(big->FindRecord("kit_home.fsh"));
    const zorbin::BigRecord* large = big->RecordAt(big->FindRecord("big.bin"));
    const std::vector<uint8_t> bytes = home ? home->data.ReadAll(1 << 20) : std::vector<uint8_t>{};
    Check(big->RecordCount() == 3 && std::string(bytes.begin(), bytes.end()) == homeKit && large &&
              static_cast<uint32_t>(large->size) == kBigEntry,
          what);
  } catch (const std::exception& e) {
    Check(false, opening + ": " + e.what());
  }
}

// An install that takes seconds (a big game archive, no test pauses): the
// main window and the progress dialog answer within a second throughout.
// Clicking Install again meanwhile starts no second install; closing the
// window meanwhile closes it once the install is done.
const std::vector<AnsweringScenario> kAnsweringScenarios = {
    {"install-answers", Meanwhile::kClickAgain},
    {"install-closed-meanwhile", Meanwhile::kClose},
};

// The game of the long scenarios: an archive whose one entry is big (the work
// takes seconds), and a pack replacing a small entry of it. Returns the
// archive's path.
std::string WriteBigEntryGame(const ScenarioFolders& folders) {
  const std::string archivePath = folders.game + "\\" + kArchiveTarget;
  WriteBigArchive(archivePath, kGameArchive, "big.bin", kBigEntry);
  std::vector<uint8_t> pack = zorbin::test::MakeBig({
      {"install.exec", zorbin::test::MakeScript({{"kit_home.fsh", kArchiveTarget, 1, 1}})},
      {"kit_home.fsh", "NEW home kit"},
  });
  WriteFile(folders.packFolder + "\\files.data", pack.data(), pack.size());
  return archivePath;
}

void RunAnsweringScenario(const Context& context, const AnsweringScenario& scenario) {
  if (!Wanted(scenario.name)) return;
  std::printf("--- %s\n", scenario.name.c_str());
  const ScenarioFolders folders = MakeFolders(context, scenario.name);
  const std::string archivePath = WriteBigEntryGame(folders);
  SetGameFolderValue(folders.game);

  std::optional<Program> program = StartProgram(context, "", folders.packFolder, 0);
  if (!program) return;
  HWND main = WaitForMainWindow(*program);
  if (!main) return;
  const POINT button = InstallButtonCentre(main);

  Pinger pinger(main);
  Click(button.x, button.y);
  const DWORD clicked = GetTickCount();
  std::set<HWND> progressDialogs, boxes;
  int pings = 0, pingsDuringProgress = 0, unanswered = 0;
  DWORD slowest = 0;
  bool actedMeanwhile = false;
  const InstallSeen seen = FollowInstall(
      main, 5,
      [&](HWND progress) {
        for (HWND window : {main, progress}) {
          if (!window) continue;
          const std::optional<DWORD> answered = AnswerTime(window, kAnswerLimitMs);
          ++pings;
          if (window == progress) ++pingsDuringProgress;
          if (answered) {
            slowest = std::max(slowest, *answered);
            if (*answered > 100)
              std::printf("      slow answer of the %s: %lu ms, %lu ms after the click\n",
                          window == main ? "main window" : "progress dialog", *answered, GetTickCount() - clicked);
          } else if (IsWindow(window)) {
            ++unanswered;
          }
        }
        if (!progress) return;
        progressDialogs.insert(progress);
        if (actedMeanwhile) return;
        if (scenario.meanwhile == Meanwhile::kClose) {
          PostMessageA(main, WM_CLOSE, 0, 0);
        } else {
          Click(button.x, button.y);
        }
        actedMeanwhile = true;
      },
      10 * 60 * 1000);
  pinger.Stop();
  std::printf("      click to message box %lu ms; %d pings (%d of the progress dialog), slowest answer %lu ms\n",
              GetTickCount() - clicked, pings, pingsDuringProgress, slowest);
  std::printf("      main window pinged every 50 ms: %d pings, %d not answered, longest answer %lu ms (%lu ms "
              "after the click)\n",
              pinger.Pings(), pinger.Unanswered(), pinger.Longest(), pinger.LongestAt());
  for (const auto& [at, took] : pinger.Slow()) std::printf("      slow answer: %lu ms, asked %lu ms after the click\n", took, at);
  Check(pinger.Pings() > 0 && pinger.Unanswered() == 0, "the main window answered every ping of the pinger");
  Check(seen.box != nullptr, "a message box appears");
  Check(pingsDuringProgress > 0, "the progress dialog was pinged while the install ran");
  Check(unanswered == 0 && slowest <= kAnswerLimitMs,
        "every ping was answered within " + std::to_string(kAnswerLimitMs) + " ms (" + std::to_string(unanswered) +
            " not answered, slowest " + std::to_string(slowest) + " ms)");
  Check(actedMeanwhile && IsWindow(main),
        std::string(scenario.meanwhile == Meanwhile::kClose ? "closed" : "clicked again") +
            " meanwhile, the main window stays open while the install runs");
  if (seen.box) {
    boxes.insert(seen.box);
    Check(MessageBoxText(seen.box) == "Setup complete", "message text \"" + MessageBoxText(seen.box) + "\"");
    PostMessageA(GetDlgItem(seen.box, IDOK), BM_CLICK, 0, 0);
    Check(WaitFor([&] { return !IsWindow(seen.box); }), "OK closes the message box");
  }
  if (scenario.meanwhile == Meanwhile::kClose) {
    // Closed during the install, the window goes once the last message is read.
    ExpectEnd(*program, "the window closed during the install closes when it has ended");
  } else {
    // Had the second click counted, a second install would show its dialog by now.
    WaitFor(
        [&] {
          if (HWND progress = FindProgressDialog(main)) progressDialogs.insert(progress);
          if (HWND another = FindMessageBox(main)) boxes.insert(another);
          return false;
        },
        1500);
    PostMessageA(main, WM_CLOSE, 0, 0);
    ExpectEnd(*program, "closing the main window ends the process");
  }
  Check(progressDialogs.size() == 1 && boxes.size() == 1,
        "one progress dialog and one message box: the second click started nothing (" +
            std::to_string(progressDialogs.size()) + " dialogs, " + std::to_string(boxes.size()) + " boxes)");
  Check(Exists(folders.game + "\\zorbin-history\\0001.journal") &&
            !Exists(folders.game + "\\zorbin-history\\0002.journal"),
        "the history holds one install");
  CheckLongArchive(archivePath, "NEW home kit", "the archive holds the replaced kit and the big entry whole",
                   "open the changed archive");
  RemoveTree(folders.base);
}


// For the benchmark only (scripts/bench), run when ZORBIN_GUI_TIMED_GAME names
// a game folder and ZORBIN_GUI_TIMED_PACK the folder of its pack: the time
// from the click on Install to the final box, the program at full speed and
// the game left as the install made it.
//
// When ZORBIN_GUI_TIMED_GATE names a folder, the driver writes "ready" in it
// once the window shows and clicks only when "go" is there: the benchmark
// lets the new Wine session settle and flushes the machine's written data to
// disk meanwhile (sync), as it does right before it times the console
// program, so that neither install starts behind a backlog of other
// programs' writes.
//
// The clock starts as the click is sent and stops when the box is visible.
// What the driver's own looking adds is kept to a millisecond and out of the
// program's way: a box is made hidden before it shows, so the windows are
// searched for such a box, shown or not, every 10 ms until one is found and
// every 100 ms after that (each search asks Wine's server about every window,
// and the install waits on the same server), and every millisecond only the
// boxes found are asked whether they show.
HWND WaitForShownMessageBox(HWND main, DWORD patienceMs, LARGE_INTEGER& shownAt) {
  std::vector<HWND> candidates;
  const DWORD start = GetTickCount();
  DWORD searched = start - 10;
  for (;;) {
    const DWORD now = GetTickCount();
    if (now - searched >= (candidates.empty() ? 10u : 100u)) {
      searched = now;
      std::vector<HWND> all;
      EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
      candidates.clear();
      for (HWND window : all) {
        if (window != main && GetWindow(window, GW_OWNER) == main && ClassOf(window) == "#32770" &&
            GetDlgItem(window, IDOK) && !GetDlgItem(window, 1001))
          candidates.push_back(window);
      }
    }
    for (HWND window : candidates) {
      if (IsWindowVisible(window)) {
        QueryPerformanceCounter(&shownAt);
        return window;
      }
    }
    if (now - start > patienceMs) return nullptr;
    Sleep(1);
  }
}

void RunTimedInstall(const Context& context) {
  char game[MAX_PATH] = {}, pack[MAX_PATH] = {};
  if (!Wanted("install-timed") || GetEnvironmentVariableA("ZORBIN_GUI_TIMED_GAME", game, sizeof game) == 0 ||
      GetEnvironmentVariableA("ZORBIN_GUI_TIMED_PACK", pack, sizeof pack) == 0)
    return;
  std::printf("--- install-timed\n");
  SetGameFolderValue(std::string(game));
  std::optional<Program> program = StartProgram(context, "", pack, 0);
  if (!program) return;
  HWND main = WaitForMainWindow(*program);
  if (!main) return;
  const POINT button = InstallButtonCentre(main);
  char gate[MAX_PATH] = {};
  if (GetEnvironmentVariableA("ZORBIN_GUI_TIMED_GATE", gate, sizeof gate) != 0) {
    WriteFile(std::string(gate) + "\\ready", "", 0);
    const std::string go = std::string(gate) + "\\go";
    const DWORD since = GetTickCount();
    while (GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - since < kPatienceMs)
      Sleep(1);
    Check(GetFileAttributesA(go.c_str()) != INVALID_FILE_ATTRIBUTES, "the benchmark let the click go");
  }
  MoveMouse(button.x, button.y);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  LARGE_INTEGER frequency, clicked, shown{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&clicked);
  SendInput(2, inputs, sizeof inputs[0]);
  HWND box = WaitForShownMessageBox(main, 10 * 60 * 1000, shown);
  const double took =
      static_cast<double>(shown.QuadPart - clicked.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  Check(box != nullptr && MessageBoxText(box) == "Setup complete",
        "message text \"" + (box ? MessageBoxText(box) : std::string()) + "\"");
  std::printf("click-to-box-ms %.1f\n", took);
  if (box) PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  WaitFor([&] { return !box || !IsWindow(box); });
  PostMessageA(main, WM_CLOSE, 0, 0);
  ExpectEnd(*program, "closing the main window ends the process");
}

// --- zorbin.exe /undo ------------------------------------------------------------

// Every file under `folder` by its path below it, with its bytes; the game's
// lock file by its presence only (every run takes the lock and leaves its
// process id in it).
void Snapshot(const std::string& folder, const std::string& below, std::map<std::string, std::string>& out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Snapshot(folder + "\\" + name, below + name + "\\", out);
    } else if (below + name == "zorbin-history\\lock") {
      out[below + name] = "<lock>";
    } else {
      out[below + name] = ReadFile(folder + "\\" + name).value_or("<unreadable>");
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  Snapshot(folder, "", files);
  return files;
}

std::string Names(const std::map<std::string, std::string>& files) {
  std::string names;
  for (const auto& [name, bytes] : files) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// --- Install pressed again --------------------------------------------------------

// The pack already the newest install: Install asks first, saying what a
// second install would double; No changes nothing, Yes installs it again.
struct RepeatScenario {
  std::string name;
  std::vector<zorbin::test::ScriptRecord> script;
  bool yes;
  std::string expectDoubled;  // what the question says would be doubled
  int expectEntries;          // in the archive after the answer
};

const std::vector<RepeatScenario> kRepeatScenarios = {
    {"again-no", kGoodScript, false, "Installing it again: its new entry would be in the game's archive twice.", 3},
    {"again-yes", kGoodScript, true, "Installing it again: its new entry would be in the game's archive twice.", 4},
    // Only adds are doubled.
    {"again-replace-only",
     {{"kit_home.fsh", kArchiveTarget, 1, 1}},
     true,
     "Installing it again: it only replaces entries, so nothing would be doubled.",
     2},
};

// Clicks Install and waits for the box that ends the run; checks its text.
HWND InstallAndWait(HWND main, const std::string& expectText) {
  const POINT button = InstallButtonCentre(main);
  Click(button.x, button.y);
  HWND box = nullptr;
  WaitFor([&] { return (box = FindMessageBox(main)) != nullptr; });
  Check(box && MessageBoxText(box) == expectText,
        "the install ends with \"" + (box ? MessageBoxText(box) : std::string("no box")) + "\"");
  return box;
}

int ArchiveEntries(const std::string& path) {
  try {
    return static_cast<int>(zorbin::BigArchive::Open(path)->RecordCount());
  } catch (const std::exception&) {
    return -1;
  }
}

void RunRepeatScenario(const Context& context, const RepeatScenario& scenario) {
  if (!Wanted(scenario.name)) return;
  std::printf("--- %s\n", scenario.name.c_str());
  const ScenarioFolders folders = MakeFolders(context, scenario.name);
  std::vector<uint8_t> archive = zorbin::test::MakeBig(kGameArchive);
  WriteFile(folders.game + "\\" + kArchiveTarget, archive.data(), archive.size());
  std::vector<uint8_t> pack = zorbin::test::MakeBig({
      {"install.exec", zorbin::test::MakeScript(scenario.script)},
      {"kit_home.fsh", "NEW home kit"},
      {"kit_third.fsh", "third kit"},
      {"readme.txt", "hello from the pack"},
  });
  WriteFile(folders.packFolder + "\\files.data", pack.data(), pack.size());
  SetGameFolderValue(folders.game);

  std::optional<Program> program = StartProgram(context, "", folders.packFolder, 0);
  if (!program) return;
  HWND main = WaitForMainWindow(*program);
  if (!main) return;
  if (HWND box = InstallAndWait(main, "Setup complete")) {
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    WaitFor([&] { return !IsWindow(box); });
  }
  const std::map<std::string, std::string> before = Snapshot(folders.game);

  // The second click: the question, and the main window answering throughout.
  Pinger pinger(main);
  const POINT button = InstallButtonCentre(main);
  HWND question = nullptr;
  // A click while the first run is still ending (its box is closed, its
  // thread not yet gone) starts nothing: the click is repeated until asked.
  DWORD clicked = 0;
  const bool asked = WaitFor([&] {
    if ((question = FindMessageBox(main, IDYES)) != nullptr) return true;
    if (GetTickCount() - clicked >= 1000 && IsWindowEnabled(main)) {
      Click(button.x, button.y);
      clicked = GetTickCount();
    }
    return false;
  });
  Check(asked && GetDlgItem(question, IDNO), "the second click asks, with Yes and No");
  if (!asked) {
    if (HWND box = FindMessageBox(main)) std::printf("      instead: \"%s\"\n", MessageBoxText(box).c_str());
    TerminateProcess(program->process.get(), 1);
    return;
  }
  const std::string text = MessageBoxText(question);
  for (const std::string& part : {"This pack (files.data) is already the newest install in " + folders.gameFolder +
                                      " (#1, made on ",
                                  scenario.expectDoubled, std::string("Install it again?")})
    Check(text.find(part) != std::string::npos, "the question \"" + text + "\" says \"" + part + "\"");
  Sleep(200);  // only for a finished picture
  RECT questionRect{};
  GetWindowRect(question, &questionRect);
  SaveBmp(CaptureScreen(questionRect), context.shots + "\\question-" + scenario.name + ".bmp");
  PostMessageA(GetDlgItem(question, scenario.yes ? IDYES : IDNO), BM_CLICK, 0, 0);

  if (scenario.yes) {
    HWND box = nullptr;
    WaitFor([&] { return (box = FindMessageBox(main)) != nullptr && box != question; });
    Check(box && MessageBoxText(box) == "Setup complete",
          "Yes installs it again: \"" + (box ? MessageBoxText(box) : std::string("no box")) + "\"");
    pinger.Stop();
    if (box) PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    Check(Exists(folders.game + "\\zorbin-history\\0002.journal"), "the history holds a second install");
  } else {
    // Had No counted as Yes, the install would show its dialog or a box by now.
    const bool more = WaitFor([&] { return FindProgressDialog(main) != nullptr || FindMessageBox(main) != nullptr; },
                              1500);
    pinger.Stop();
    Check(!more, "No: no install and no box");
    Check(Snapshot(folders.game) == before, "No: the game folder is as it was (" + Names(before) + ")");
  }
  std::printf("      main window pinged every 50 ms from the second click: %d pings, longest answer %lu ms\n",
              pinger.Pings(), pinger.Longest());
  Check(ArchiveEntries(folders.game + "\\" + kArchiveTarget) == scenario.expectEntries,
        "the archive holds " + std::to_string(scenario.expectEntries) + " entries (holds " +
            std::to_string(ArchiveEntries(folders.game + "\\" + kArchiveTarget)) + ")");
  WaitFor([&] { return FindMessageBox(main) == nullptr; });
  PostMessageA(main, WM_CLOSE, 0, 0);
  ExpectEnd(*program, "closing the main window ends the process");
  RemoveTree(folders.base);
}

// An install run with nobody watching: how the undo scenarios make history.
using zorbin::test::QuietUi;

// The top-level windows of a process, visible ones only.
std::vector<HWND> ProcessWindows(DWORD process) {
  std::vector<HWND> all, mine;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND window : all) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == process && IsWindowVisible(window)) mine.push_back(window);
  }
  return mine;
}

// A message box of the process: a dialog with the given button and no progress bar.
HWND FindProcessMessageBox(DWORD process, int button) {
  for (HWND window : ProcessWindows(process)) {
    if (ClassOf(window) == "#32770" && GetDlgItem(window, button) && !GetDlgItem(window, 1001)) return window;
  }
  return nullptr;
}

HWND FindProcessProgressDialog(DWORD process) {
  for (HWND window : ProcessWindows(process)) {
    HWND bar = ClassOf(window) == "#32770" ? GetDlgItem(window, 1001) : nullptr;
    if (bar && ClassOf(bar) == "msctls_progress32") return window;
  }
  return nullptr;
}

// The journal's UTC time as the computer's local time, "1 May 2024 at 14:00".
std::string LocalTimeOf(const std::string& utc) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  SYSTEMTIME universal{};
  unsigned y, mo, d, h, mi, se;
  if (std::sscanf(utc.c_str(), "%u-%u-%uT%u:%u:%uZ", &y, &mo, &d, &h, &mi, &se) != 6) return "<bad time " + utc + ">";
  universal.wYear = static_cast<WORD>(y);
  universal.wMonth = static_cast<WORD>(mo);
  universal.wDay = static_cast<WORD>(d);
  universal.wHour = static_cast<WORD>(h);
  universal.wMinute = static_cast<WORD>(mi);
  universal.wSecond = static_cast<WORD>(se);
  FILETIME utcFile{}, localFile{};
  SYSTEMTIME local{};
  SystemTimeToFileTime(&universal, &utcFile);
  FileTimeToLocalFileTime(&utcFile, &localFile);
  FileTimeToSystemTime(&localFile, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%u %s %u at %02u:%02u", local.wDay, kMonths[local.wMonth - 1], local.wYear,
                local.wHour, local.wMinute);
  return text;
}

// The "time" line of a journal of the history.
std::string JournalTime(const std::string& journal) {
  std::istringstream in(ReadFile(journal).value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("time ", 0) == 0) return line.substr(5);
  }
  return "<no time in " + journal + ">";
}

// kInterrupted: two installs, the second cut off (its entry still "begun");
// kDamaged: one install whose journal was edited since.
enum class UndoSetup { kNothingInstalled, kInstalled, kTwoInstalled, kChangedSince, kNoGame, kInterrupted, kDamaged };

struct UndoScenario {
  std::string name;
  std::string argument{};  // as typed after the program's name
  UndoSetup setup = UndoSetup::kInstalled;
  bool answerYes = true;   // to the question, when there is one
  bool screenshots = false;
  // The last message: its text, or what it has to hold; {game} and {when}
  // (the newest install's time, {before} the one before) are filled in.
  std::string expectText{};
  std::vector<std::string> expectParts{};
  bool expectStop = false;  // the stop icon, else the information icon
  bool expectQuestion = true;
  std::string questionPack = "pack\\files.data";
  // The question is whether to forget the newest install, which cannot be undone.
  bool forgetQuestion = false;
  std::string questionCounts = "0 entries added, 1 replaced, 1 loose file written";
  bool expectUndone = false;
};

const std::vector<UndoScenario> kUndoScenarios = {
    {.name = "undo-yes",
     .argument = "/undo",
     .setup = UndoSetup::kTwoInstalled,
     .screenshots = true,
     .expectText = "The install of pack\\files.data made on {when} was undone: the game's files are as they were before "
                   "it.\n\nThe install before it, of first.data made on {before}, can be undone the same way.",
     .expectUndone = true},
    {.name = "undo-only-install",
     .argument = "-UnDo",
     .setup = UndoSetup::kInstalled,
     .expectText = "The install of pack\\files.data made on {when} was undone: the game's files are as they were before it.",
     .expectUndone = true},
    {.name = "undo-no",
     .argument = "/UNDO",
     .setup = UndoSetup::kInstalled,
     .answerYes = false,
     .expectText = "Nothing was undone: the game is as it was."},
    {.name = "undo-nothing-to-undo",
     .argument = "/undo",
     .setup = UndoSetup::kNothingInstalled,
     .answerYes = false,
     .screenshots = true,
     .expectText = "There is no install to undo: the install history of {game} (zorbin-history) holds none.\n\n"
                   "Nothing was changed.",
     .expectQuestion = false},
    // Changed since by another program: the question is whether to forget it.
    {.name = "undo-forget-yes",
     .argument = "-UnDo",
     .setup = UndoSetup::kChangedSince,
     .screenshots = true,
     .expectText = "The install of pack\\files.data made on {when} was forgotten: the game stays as it is, and "
                   "the install history holds no install up to it.",
     .forgetQuestion = true},
    {.name = "undo-forget-no",
     .argument = "/undo",
     .setup = UndoSetup::kChangedSince,
     .answerYes = false,
     .expectText = "Nothing was changed.",
     .forgetQuestion = true},
    {.name = "undo-no-game",
     .argument = "/undo",
     .setup = UndoSetup::kNoGame,
     .answerYes = false,
     .expectParts = {"FIFA 2005 was not found", "SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir"},
     .expectStop = true,
     .expectQuestion = false},
    // An install cut off before: rolling it back is the undo, which says so
    // and stops there, as the command line's does; no question.
    {.name = "undo-after-interrupted",
     .argument = "/UNDO",
     .setup = UndoSetup::kInterrupted,
     .answerYes = false,
     .expectParts = {"A run that was cut off was finished first: rolled back the interrupted install of "
                     "pack\\files.data (",
                     "\n\nNothing more was undone. To take back the install before it, start the undo again."},
     .expectQuestion = false},
    {.name = "undo-damaged-entry",
     .argument = "-UnDo",
     .setup = UndoSetup::kDamaged,
     .expectParts = {"damaged", "{game}zorbin-history\\0001.journal", "Nothing was changed."},
     .expectStop = true,
     .expectQuestion = false},
};

std::string ExpandAll(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

// The icon a message box shows: the system's stop, information or question
// icon, told apart by its pixels (icon handles belong to their process under
// Wine), "another", or "none".
std::string MessageBoxIconKind(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != "Static" || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    if (!IsWindowVisible(child) || Ask(child, STM_GETICON) == 0) continue;
    RECT r{};
    GetWindowRect(child, &r);
    const int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
    if (r.right - r.left < w || r.bottom - r.top < h) return "another";
    r.right = r.left + w;
    r.bottom = r.top + h;
    const Picture shown = CaptureScreen(r);
    struct Known {
      LPCSTR id;
      const char* kind;
    };
    std::string best = "another";
    int bestWrong = w * h / 20;  // at most 5 % of the pixels may differ
    for (Known k : {Known{IDI_HAND, "stop"}, Known{IDI_ASTERISK, "information"}, Known{IDI_QUESTION, "question"}}) {
      // The icon drawn here over the colour the box shows at its corner.
      WindowDc screen(nullptr);
      UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
      UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), w, h));
      Picture drawn;
      {
        SelectScope selected(dc.get(), bitmap.get());
        RECT all{0, 0, w, h};
        HBRUSH fill = CreateSolidBrush(shown.At(0, 0));
        FillRect(dc.get(), &all, fill);
        DeleteObject(fill);
        DrawIconEx(dc.get(), 0, 0, LoadIconA(nullptr, k.id), w, h, 0, nullptr, DI_NORMAL);
      }
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = w;
      info.bmiHeader.biHeight = -h;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 24;
      info.bmiHeader.biCompression = BI_RGB;
      drawn.width = w;
      drawn.height = h;
      drawn.bgr.resize(static_cast<size_t>(drawn.Stride()) * h);
      GetDIBits(dc.get(), bitmap.get(), 0, static_cast<UINT>(h), drawn.bgr.data(), &info, DIB_RGB_COLORS);
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) wrong += drawn.At(x, y) != shown.At(x, y);
      }
      if (wrong < bestWrong) {
        bestWrong = wrong;
        best = k.kind;
      }
    }
    return best;
  }
  return "none";
}

// Waits until a message box is painted: its text and the label of each of its
// buttons show on the screen (pixels other than the face colour).
void WaitUntilPainted(HWND box) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto inked = [&](HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    InflateRect(&r, -3, -3);
    if (r.right <= r.left || r.bottom <= r.top) return true;
    const Picture shot = CaptureScreen(r);
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (shot.At(x, y) != face && shot.At(x, y) != GetSysColor(COLOR_WINDOW)) return true;
      }
    }
    return false;
  };
  WaitFor([&] {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child) && !TextOf(child).empty() && !inked(child)) return false;
    }
    return true;
  }, 5000);
}

// The game folder of an undo scenario as the program finds it, and what the
// checks compare it with.
struct UndoGame {
  ScenarioFolders folders;
  std::map<std::string, std::string> values;  // {game}, {when}, {before}
  std::map<std::string, std::string> beforeNewest;
  std::map<std::string, std::string> start;
  std::map<std::string, std::string> startWithoutHistory;
};

// Installs packs with the engine itself (first an add, then a replace and a
// loose file) and damages what the scenario asks for.
UndoGame PrepareUndoGame(const Context& context, const UndoScenario& scenario) {
  UndoGame g;
  g.folders = MakeFolders(context, scenario.name);
  const std::string& game = g.folders.game;
  const std::string& packFolder = g.folders.packFolder;
  std::vector<uint8_t> archive = zorbin::test::MakeBig(kGameArchive);
  WriteFile(game + "\\" + kArchiveTarget, archive.data(), archive.size());
  const auto original = Snapshot(game);

  std::vector<uint8_t> first = zorbin::test::MakeBig({
      {"install.exec", zorbin::test::MakeScript({{"kit_third.fsh", kArchiveTarget, 1, 0}})},
      {"kit_third.fsh", "third kit"},
  });
  std::vector<uint8_t> second = zorbin::test::MakeBig({
      {"install.exec",
       zorbin::test::MakeScript({{"kit_home.fsh", kArchiveTarget, 1, 1}, {"readme.txt", "", 0, 0}})},
      {"kit_home.fsh", "NEW home kit"},
      {"readme.txt", "hello from the pack"},
  });
  WriteFile(packFolder + "\\first.data", first.data(), first.size());
  WriteFile(packFolder + "\\files.data", second.data(), second.size());
  auto install = [&](const std::string& pack) {
    QuietUi ui;
    zorbin::InstallRecordList records;
    zorbin::RunInstall(g.folders.gameFolder, zorbin::app::kWindowsHost, records, ui, packFolder + "\\" + pack);
    Check(ui.last == "Setup complete", "set-up: " + pack + " installed (" + ui.last + ")");
  };
  g.beforeNewest = original;
  g.values = {{"{game}", g.folders.gameFolder}};
  const bool two = scenario.setup == UndoSetup::kTwoInstalled || scenario.setup == UndoSetup::kInterrupted;
  if (two) {
    install("first.data");
    g.beforeNewest = Snapshot(game);
    g.values["{before}"] = LocalTimeOf(JournalTime(game + "\\zorbin-history\\0001.journal"));
  }
  if (scenario.setup != UndoSetup::kNothingInstalled && scenario.setup != UndoSetup::kNoGame) {
    install("files.data");
    std::string journal = game + "\\zorbin-history\\" + (two ? "0002" : "0001") + ".journal";
    g.values["{when}"] = LocalTimeOf(JournalTime(journal));
    g.values["{packpath}"] = packFolder + "\\files.data";
    if (scenario.setup == UndoSetup::kInterrupted) {
      // As a run that was cut off after its last file leaves it.
      zorbin::HistoryEntry entry = zorbin::ParseJournal(ReadFile(journal).value_or(""), journal);
      entry.state = zorbin::HistoryState::kBegun;
      const std::string text = zorbin::FormatJournal(entry);
      WriteFile(journal, text.data(), text.size());
      g.values["{when}"] = g.values["{before}"];
      g.values["{packpath}"] = packFolder + "\\first.data";
    }
    if (scenario.setup == UndoSetup::kDamaged) {
      std::string text = ReadFile(journal).value_or("");
      text.insert(text.find("counts ") + 7, "1");
      WriteFile(journal, text.data(), text.size());
    }
  }
  if (scenario.setup == UndoSetup::kChangedSince) {
    const std::string edited = "edited by the player";
    WriteFile(game + "\\readme.txt", edited.data(), edited.size());
  }
  g.start = Snapshot(game);
  g.startWithoutHistory = g.start;
  for (auto it = g.startWithoutHistory.begin(); it != g.startWithoutHistory.end();)
    it = it->first.rfind("zorbin-history\\", 0) == 0 ? g.startWithoutHistory.erase(it) : ++it;
  return g;
}

// What the driver saw of the undo's windows.
struct UndoSeen {
  bool mainWindow = false;  // the main window showed at some point
  bool progress = false;
  bool status = false;  // "Wait, undoing..."
  std::set<int> uppers, positions;
  HWND box = nullptr;
};

void SaveWindowShot(const Context& context, HWND window, const std::string& name) {
  RECT r{};
  GetWindowRect(window, &r);
  SaveBmp(CaptureScreen(r), context.shots + "\\" + name + ".bmp");
}

void SaveBoxShot(const Context& context, HWND box, const std::string& name) {
  WaitUntilPainted(box);
  SaveWindowShot(context, box, name);
}

void WatchMainWindow(DWORD pid, UndoSeen& seen) {
  for (HWND window : ProcessWindows(pid)) seen.mainWindow = seen.mainWindow || TextOf(window) == kMainTitle;
}

// The question: its words, caption, buttons and icon; answered as the
// scenario says. False when it never came.
bool AnswerUndoQuestion(const Context& context, const UndoScenario& scenario, const UndoGame& g, DWORD pid,
                        UndoSeen& seen) {
  HWND question = nullptr;
  bool asked = WaitFor([&] {
    WatchMainWindow(pid, seen);
    return (question = FindProcessMessageBox(pid, IDYES)) != nullptr;
  });
  Check(asked, "a question with Yes and No appears");
  if (!asked) return false;
  WaitUntilPainted(question);
  std::string text = MessageBoxText(question);
  if (scenario.forgetQuestion) {
    for (const std::string& part :
         {"The install of " + scenario.questionPack + " made on {when} cannot be undone: files were changed",
          std::string("{game}readme.txt"),
          std::string("\n\nForget it? The game stays as it is; this install and the ones before it leave the "
                      "install history and can no longer be undone.")}) {
      const std::string want = ExpandAll(part, g.values);
      Check(text.find(want) != std::string::npos, "the question says \"" + want + "\" (is \"" + text + "\")");
    }
  } else {
    std::string want = ExpandAll("Undo the install of " + scenario.questionPack + " made on {when}?\n\n(" +
                                     scenario.questionCounts + " in {game})\nThe pack was {packpath}." +
                                     "\nEvery file it changed is put back as it was before.",
                                 g.values);
    Check(text == want, "question \"" + text + "\" (want \"" + want + "\")");
  }
  Check(TextOf(question) == kAppTitle, "question caption \"" + TextOf(question) + "\"");
  Check(GetDlgItem(question, IDNO) != nullptr && GetDlgItem(question, IDOK) == nullptr,
        "the question has Yes and No buttons");
  Check(MessageBoxIconKind(question) == "question",
        "the question shows the question icon (" + MessageBoxIconKind(question) + ")");
  Check(GetWindow(question, GW_OWNER) == nullptr, "the question has no owner window");
  if (scenario.setup != UndoSetup::kInterrupted)
    Check(Snapshot(g.folders.game) == g.start, "while it asks, nothing has changed");
  if (scenario.screenshots) SaveBoxShot(context, question, "undo-question");
  PostMessageA(GetDlgItem(question, scenario.answerYes ? IDYES : IDNO), BM_CLICK, 0, 0);
  Check(WaitFor([&] { return !IsWindow(question); }),
        std::string("pressing ") + (scenario.answerYes ? "Yes" : "No") + " closes the question");
  return true;
}

// Follows the progress dialog, if any, until the last message box shows.
void FollowUndo(const Context& context, const UndoScenario& scenario, DWORD pid, UndoSeen& seen) {
  bool progressShot = false;
  WaitFor([&] {
    WatchMainWindow(pid, seen);
    if (HWND progress = FindProcessProgressDialog(pid)) {
      seen.progress = true;
      HWND bar = GetDlgItem(progress, 1001);
      if (TextOf(GetDlgItem(progress, 1002)) == "Wait, undoing...") seen.status = true;
      // A read as the dialog goes away answers 0; one in the moment between
      // the dialog showing and the undo setting its range answers the
      // control's default, 0 .. 100, with nothing stepped yet.
      int pos = static_cast<int>(Ask(bar, PBM_GETPOS));
      int high = static_cast<int>(Ask(bar, PBM_GETRANGE, FALSE));
      bool fresh = high == 100 && pos == 0;
      if (Ask(bar, PBM_GETRANGE, TRUE) == 0 && high > 0 && !fresh) seen.uppers.insert(high);
      seen.positions.insert(pos);
      if (scenario.screenshots && !progressShot && pos >= 1) {
        SaveWindowShot(context, progress, "undo-progress");
        progressShot = true;
      }
    }
    seen.box = FindProcessMessageBox(pid, IDOK);
    return seen.box != nullptr;
  });
}

// The last message: its words, caption, icon, and that no window owns it.
void CheckUndoMessage(const Context& context, const UndoScenario& scenario, const UndoGame& g, const UndoSeen& seen,
                      DWORD pid) {
  HWND box = seen.box;
  Check(!FindProcessProgressDialog(pid), "the progress dialog is gone when the message shows");
  WaitUntilPainted(box);
  std::string text = MessageBoxText(box);
  if (!scenario.expectText.empty()) {
    std::string want = ExpandAll(scenario.expectText, g.values);
    Check(text == want, "message \"" + text + "\" (want \"" + want + "\")");
  }
  for (const std::string& part : scenario.expectParts) {
    std::string want = ExpandAll(part, g.values);
    Check(text.find(want) != std::string::npos, "the message names \"" + want + "\" (is \"" + text + "\")");
  }
  Check(TextOf(box) == kAppTitle, "message caption \"" + TextOf(box) + "\"");
  std::string icon = MessageBoxIconKind(box), wantIcon = scenario.expectStop ? "stop" : "information";
  Check(icon == wantIcon, "the message shows the " + wantIcon + " icon (" + icon + ")");
  Check(GetWindow(box, GW_OWNER) == nullptr, "the message has no owner window");
  if (scenario.screenshots || scenario.expectStop) SaveBoxShot(context, box, scenario.name + "-message");
}

// The progress the undo showed and the game folder after it.
void CheckGameAfterUndo(const UndoScenario& scenario, const UndoGame& g, const UndoSeen& seen) {
  const std::string& game = g.folders.game;
  bool expectProgress = scenario.expectUndone;
  Check(seen.progress == expectProgress,
        std::string("the progress dialog ") + (expectProgress ? "was shown" : "was not shown"));
  if (scenario.expectUndone) {
    // Two steps per file the install wrote: data\zdata_01.big, its .bh,
    // readme.txt and data\fifa.fat.
    std::string steps;
    for (int p : seen.positions) steps += std::to_string(p) + " ";
    bool allSteps = seen.uppers == std::set<int>{8};
    for (int i = 1; i <= 8; ++i) allSteps = allSteps && seen.positions.count(i);
    Check(seen.status, "the progress dialog reads \"Wait, undoing...\"");
    std::string ranges;
    for (int u : seen.uppers) ranges += "0 .. " + std::to_string(u) + " ";
    Check(allSteps, "the bar ran 0 .. 8 one step at a time and ended full (ranges: " + ranges + "seen: " + steps + ")");
    auto now = Snapshot(game);
    auto wanted = g.beforeNewest;
    // The history keeps the entries before the newest one.
    for (const auto& [name, bytes] : now) {
      if (name.rfind("zorbin-history\\", 0) == 0 && name.find("0002") == std::string::npos) wanted[name] = bytes;
    }
    Check(now == wanted, "the game's files are what they were before the newest install (now: " + Names(now) +
                             "; want: " + Names(wanted) + ")");
    Check(!Exists(game + "\\zorbin-history\\0002.journal") &&
              (scenario.setup == UndoSetup::kTwoInstalled) == Exists(game + "\\zorbin-history\\0001.journal"),
          "the history lost its newest entry and keeps the one before");
  } else if (scenario.forgetQuestion && scenario.answerYes) {
    auto now = Snapshot(game);
    Check(!Exists(game + "\\zorbin-history\\0001.journal") && !Exists(game + "\\zorbin-history\\0001.big"),
          "the history forgot the install");
    for (auto it = now.begin(); it != now.end();)
      it = it->first.rfind("zorbin-history\\", 0) == 0 ? now.erase(it) : ++it;
    Check(now == g.startWithoutHistory, "the game's files stayed as they were (now: " + Names(now) + ")");
  } else if (scenario.setup == UndoSetup::kInterrupted) {
    auto now = Snapshot(game);
    Check(now == g.beforeNewest, "the cut-off install was rolled back, the one before kept (now: " + Names(now) +
                                     "; want: " + Names(g.beforeNewest) + ")");
  } else {
    Check(Snapshot(game) == g.start,
          "nothing in the game folder changed (" + Names(g.startWithoutHistory) + ", history)");
  }
}

// `zorbin.exe /undo` as a player starts it from a shortcut: the question, the
// progress dialog, the last message, OK; then the game.
void RunUndoScenario(const Context& context, const UndoScenario& scenario) {
  if (!Wanted(scenario.name)) return;
  std::printf("--- %s\n", scenario.name.c_str());
  const UndoGame g = PrepareUndoGame(context, scenario);
  SetGameFolderValue(scenario.setup == UndoSetup::kNoGame ? std::nullopt : std::optional<std::string>(g.folders.game));

  // Started in a folder that holds no pack: the undo needs none.
  std::optional<Program> program = StartProgram(context, scenario.argument, g.folders.base, kPauseMs);
  if (!program) return;
  UndoSeen seen;
  if (scenario.expectQuestion && !AnswerUndoQuestion(context, scenario, g, program->pid, seen)) {
    TerminateProcess(program->process.get(), 1);
    return;
  }
  FollowUndo(context, scenario, program->pid, seen);
  Check(seen.box != nullptr, "a message box with OK appears");
  if (seen.box) {
    CheckUndoMessage(context, scenario, g, seen, program->pid);
    PostMessageA(GetDlgItem(seen.box, IDOK), BM_CLICK, 0, 0);
  }
  ExpectEnd(*program, "OK ends the program");
  Check(!seen.mainWindow, "the main window never showed");
  CheckGameAfterUndo(scenario, g, seen);
}


// An undo that takes seconds (it puts back a big archive, at full speed): its
// progress dialog answers within a second throughout.
void RunAnsweringUndo(const Context& context) {
  const std::string name = "undo-answers";
  if (!Wanted(name)) return;
  std::printf("--- %s\n", name.c_str());
  const ScenarioFolders folders = MakeFolders(context, name);
  const std::string archivePath = WriteBigEntryGame(folders);
  {
    QuietUi ui;
    zorbin::InstallRecordList records;
    zorbin::RunInstall(folders.gameFolder, zorbin::app::kWindowsHost, records, ui, folders.packFolder + "\\files.data");
    Check(ui.last == "Setup complete", "set-up: files.data installed (" + ui.last + ")");
  }
  SetGameFolderValue(folders.game);

  std::optional<Program> program = StartProgram(context, "/undo", folders.base, 0);
  if (!program) return;
  HWND question = nullptr;
  bool asked = WaitFor([&] { return (question = FindProcessMessageBox(program->pid, IDYES)) != nullptr; });
  Check(asked, "a question with Yes and No appears");
  if (!asked) {
    TerminateProcess(program->process.get(), 1);
    return;
  }
  PostMessageA(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
  const DWORD answered = GetTickCount();
  int pings = 0, unanswered = 0;
  DWORD slowest = 0;
  HWND box = nullptr;
  WaitFor(
      [&] {
        if (HWND progress = FindProcessProgressDialog(program->pid)) {
          const std::optional<DWORD> took = AnswerTime(progress, kAnswerLimitMs);
          ++pings;
          if (took) {
            slowest = std::max(slowest, *took);
          } else if (IsWindow(progress)) {
            ++unanswered;
          }
        }
        box = FindProcessMessageBox(program->pid, IDOK);
        return box != nullptr;
      },
      10 * 60 * 1000);
  std::printf("      Yes to message box %lu ms; %d pings of the progress dialog, slowest answer %lu ms\n",
              GetTickCount() - answered, pings, slowest);
  Check(box != nullptr, "a message box with OK appears");
  Check(pings > 0, "the progress dialog was pinged while the undo ran");
  Check(unanswered == 0 && slowest <= kAnswerLimitMs,
        "every ping was answered within " + std::to_string(kAnswerLimitMs) + " ms (" + std::to_string(unanswered) +
            " not answered, slowest " + std::to_string(slowest) + " ms)");
  if (box) {
    const std::string text = MessageBoxText(box);
    Check(text.rfind("The install of pack\\files.data made on ", 0) == 0 && text.find(" was undone") != std::string::npos,
          "message \"" + text + "\"");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  ExpectEnd(*program, "OK ends the program");
  CheckLongArchive(archivePath, "old home kit", "the archive holds the old kit again and the big entry whole",
                   "open the archive put back");
  RemoveTree(folders.base);
}

// For `scripts/run gui` without a display of its own: one install of a real
// pack, the way a player does it, with screenshots and the final message.
int RunDemo(const std::string& exe, const std::string& packFolder, const std::string& shots) {
  CreateDirectoryA(shots.c_str(), nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  std::string commandLine = "\"" + exe + "\"";
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, packFolder.c_str(),
                      &startup, &created)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", exe.c_str(), GetLastError());
    return 1;
  }
  UniqueKernelHandle process(created.hProcess);
  UniqueKernelHandle thread(created.hThread);
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = FindWindowA("#32770", kMainTitle)) != nullptr && IsWindowVisible(main); })) {
    std::fprintf(stderr, "the main window did not appear\n");
    TerminateProcess(process.get(), 1);
    return 1;
  }
  Sleep(500);  // only for a nicer picture: the first paint has happened by now
  RECT windowRect{}, buttonRect{};
  GetWindowRect(main, &windowRect);
  SaveBmp(CaptureScreen(windowRect), shots + "\\demo-main-window.bmp");
  GetWindowRect(GetDlgItem(main, 1000), &buttonRect);
  std::printf("clicking Install\n");
  const ULONGLONG clicked = GetTickCount64();
  Click((buttonRect.left + buttonRect.right) / 2, (buttonRect.top + buttonRect.bottom) / 2);
  HWND box = nullptr;
  const bool boxShown =
      WaitFor([&] { return (box = FindMessageBox(main)) != nullptr; }, 10 * 60 * 1000);
  // How long a player waits, from the click to the final message (the wait
  // polls, so this is within a few milliseconds).
  std::printf("click to message box: %llu ms\n", static_cast<unsigned long long>(GetTickCount64() - clicked));
  if (!boxShown) {
    std::fprintf(stderr, "no message box after ten minutes\n");
    TerminateProcess(process.get(), 1);
    return 1;
  }
  Sleep(500);
  RECT boxRect{};
  GetWindowRect(box, &boxRect);
  SaveBmp(CaptureScreen(boxRect), shots + "\\demo-message.bmp");
  std::string text = MessageBoxText(box), caption = TextOf(box);
  std::printf("message box \"%s\": %s\n", caption.c_str(), text.c_str());
  PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  WaitFor([&] { return !IsWindow(box); });
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.get(), kPatienceMs) != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
  return text == "Setup complete" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--demo") return RunDemo(argv[2], argv[3], argv[4]);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: zorbin_gui_driver <zorbin.exe> <work folder> <screenshot folder> [scenario...]\n"
                 "       zorbin_gui_driver --demo <zorbin.exe> <pack folder> <screenshot folder>\n");
    return 2;
  }
  try {
    Context context{argv[1], argv[2], argv[3], {}, {}};
    for (int i = 4; i < argc; ++i) onlyScenarios.insert(argv[i]);
    CreateDirectoryA(context.work.c_str(), nullptr);
    CreateDirectoryA(context.shots.c_str(), nullptr);
    context.background = LoadBitmapResource(context.exe, 130);
    context.face = LoadBitmapResource(context.exe, 129);
    Check(context.background.width == 400 && context.background.height == 300,
          "bitmap 130 is a 400 x 300 24-bit bottom-up bitmap");
    Check(context.face.width == 188 && context.face.height == 43, "bitmap 129 is a 188 x 43 24-bit bottom-up bitmap");
    CheckResources(context.exe);
    if (failures) return 1;
    // Park the mouse away from where the windows open.
    MoveMouse(2, 2);

    for (const InstallScenario& scenario : kInstallScenarios) RunInstallScenario(context, scenario);
    for (const RepeatScenario& scenario : kRepeatScenarios) RunRepeatScenario(context, scenario);
    for (const AnsweringScenario& scenario : kAnsweringScenarios) RunAnsweringScenario(context, scenario);
    for (const UndoScenario& scenario : kUndoScenarios) RunUndoScenario(context, scenario);
    RunAnsweringUndo(context);
    RunTimedInstall(context);
  } catch (const std::exception& e) {
    Check(false, e.what());
  }
  std::printf("%s\n", failures ? "GUI tests FAILED" : "GUI tests passed");
  return failures ? 1 : 0;
}
