#include "app/message_box.h"

#include <algorithm>
#include <vector>

#include "app/dialog.h"

namespace zorbin::app {

namespace {

constexpr int kIconId = 1088;
constexpr int kTextId = 100;

// A dialog template in memory: the box, its icon, its text and its button, in
// dialog units of the 8-point dialog font (the controls are placed again in
// pixels once the text is known).
class Template {
 public:
  Template() {
    words_.reserve(128);
    Dword(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Dword(0);
    count_ = words_.size();
    Words({0, 100, 80, 216, 168});  // items (counted below), x, y, cx, cy
    Words({0, 0});                    // no menu, the dialog class
    Text("");
    Words({8});
    Text("MS Shell Dlg");
    Item(WS_CHILD | SS_ICON, 8, 20, 16, 16, kIconId, 0x0082, "");
    Item(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 32, 4, 176, 48, kTextId, 0x0082, "");
    Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 16, 56, 40, 14, IDOK, 0x0080, "OK");
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) { Words({LOWORD(value), HIWORD(value)}); }
  void Words(std::initializer_list<WORD> values) {
    for (WORD value : values) words_.push_back(value);
  }
  void Text(const char* text) {
    while (*text) words_.push_back(static_cast<WORD>(static_cast<unsigned char>(*text++)));
    words_.push_back(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const char* text) {
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
    Dword(style);
    Dword(0);
    Words({static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(cx), static_cast<WORD>(cy), id, 0xFFFF,
           atom});
    Text(text);
    Words({0});  // no creation data
    ++words_[count_];
  }

  std::vector<WORD> words_;
  size_t count_ = 0;
};

LPCSTR IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return IDI_ASTERISK;
    case MessageIcon::kStop:
      return IDI_HAND;
    default:
      return nullptr;
  }
}

}  // namespace

OkMessageBox::~OkMessageBox() {
  if (window_) DestroyWindow(window_);
}

bool OkMessageBox::Create(HWND owner) {
  static const Template kTemplate;
  owner_ = owner;
  window_ = CreateDialogIndirectParamA(ResourceModule(), kTemplate.get(), owner, &OkMessageBox::DialogProc,
                                       reinterpret_cast<LPARAM>(this));
  if (!window_) return false;
  // The text and the button in the system's font for messages, as its boxes
  // have them.
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font_.reset(CreateFontIndirectA(&metrics.lfMessageFont));
  if (font_) {
    SendDlgItemMessageA(window_, kTextId, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    SendDlgItemMessageA(window_, IDOK, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  // The system's icons are loaded once a process and shared: loaded now, they
  // are at hand when the box shows.
  LoadIconA(nullptr, IDI_ASTERISK);
  LoadIconA(nullptr, IDI_HAND);
  return true;
}

// As the system lays out a message box: the icon left of the text, both
// centred on the taller of them, the button centred below, the box centred
// in the work area of its monitor.
void OkMessageBox::Layout(const std::string& text, bool withIcon) {
  RECT outer{}, client{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &client);
  const int borderWidth = (outer.right - outer.left) - client.right;
  const int borderHeight = (outer.bottom - outer.top) - client.bottom;

  HWND iconWindow = GetDlgItem(window_, kIconId);
  RECT icon{};
  GetWindowRect(iconWindow, &icon);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&icon), 2);
  if (!withIcon) {
    icon.right = icon.left;
    icon.bottom = icon.top;
  }
  const int iconLeft = icon.left, iconWidth = icon.right - icon.left, iconHeight = icon.bottom - icon.top;

  HMONITOR monitor = MonitorFromWindow(owner_ ? owner_ : window_, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitorInfo{};
  monitorInfo.cbSize = sizeof monitorInfo;
  GetMonitorInfoA(monitor, &monitorInfo);
  const RECT& work = monitorInfo.rcWork;

  WindowDc dc(window_);
  SelectScope fontSelected(dc.get(), font_ ? static_cast<HGDIOBJ>(font_.get()) : GetStockObject(DEFAULT_GUI_FONT));
  RECT measured{0, 0, 0, 0};
  DrawTextA(dc.get(), "OK", -1, &measured, DT_LEFT | DT_EXPANDTABS | DT_CALCRECT);
  int buttonHeight = std::max<int>(1, measured.bottom - measured.top);
  int buttonWidth = std::max<int>({1, measured.right - measured.left, buttonHeight * 2});
  buttonHeight *= 2;
  buttonWidth *= 2;
  const int buttonSpace = buttonWidth / 3;

  // Long lines wrap at the width the template gives the text, as in the
  // system's boxes (the question, say).
  RECT textClient{};
  GetClientRect(GetDlgItem(window_, kTextId), &textClient);
  measured = {0, 0, textClient.right, 0};
  DrawTextA(dc.get(), text.c_str(), -1, &measured,
            DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  const int textLeft = iconWidth ? 2 * iconLeft + iconWidth : iconLeft;
  const int textWidth = std::max<int>(buttonWidth + 2 * buttonSpace - textLeft, measured.right);
  const int textHeight = measured.bottom;

  const int bandHeight = 16 + std::max(iconHeight, textHeight);
  const int width = textLeft + textWidth + iconLeft + borderWidth;
  const int height = 8 + bandHeight + buttonHeight + borderHeight;
  const int left = (work.left + work.right - width) / 2, top = (work.top + work.bottom - height) / 2;
  constexpr UINT kPlace = SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOREDRAW;
  SetWindowPos(window_, nullptr, left, top, width, height, kPlace);
  SetWindowPos(iconWindow, nullptr, iconLeft, (bandHeight - iconHeight) / 2, 0, 0, kPlace | SWP_NOSIZE);
  SetWindowPos(GetDlgItem(window_, kTextId), nullptr, textLeft, (bandHeight - textHeight) / 2, textWidth, textHeight,
               kPlace);
  SetWindowPos(GetDlgItem(window_, IDOK), nullptr, (width - borderWidth - buttonWidth) / 2, bandHeight, buttonWidth,
               buttonHeight, kPlace);
}

void OkMessageBox::Prepare(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (!window_) return;
  SetWindowTextA(window_, caption.c_str());
  SetDlgItemTextA(window_, kTextId, text.c_str());
  HWND iconWindow = GetDlgItem(window_, kIconId);
  if (LPCSTR iconId = IconOf(icon)) {
    SendMessageA(iconWindow, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, iconId)), 0);
    ShowWindow(iconWindow, SW_SHOWNA);
  } else {
    ShowWindow(iconWindow, SW_HIDE);  // laid out before for a message with one
  }
  Layout(text, IconOf(icon) != nullptr);
  prepared_ = true;
  preparedText_ = text;
  preparedCaption_ = caption;
  preparedIcon_ = icon;
}

void OkMessageBox::Run(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (!window_) return;
  if (!prepared_ || text != preparedText_ || caption != preparedCaption_ || icon != preparedIcon_)
    Prepare(text, caption, icon);

  done_ = false;
  ShowWindow(window_, SW_SHOWNORMAL);
  // Modal, as the system's box is: the owner takes no input until it closes.
  // Disabled once the box shows: the owner's thread answers that, and the box
  // need not wait for it (the owner ignores a click on Install meanwhile).
  const bool ownerEnabled = owner_ && IsWindowEnabled(owner_);
  if (ownerEnabled) EnableWindow(owner_, FALSE);
  SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, IDOK)), TRUE);
  // The sound the system's box makes for its icon.
  if (icon == MessageIcon::kInformation) MessageBeep(MB_ICONASTERISK);
  if (icon == MessageIcon::kStop) MessageBeep(MB_ICONHAND);
  MSG message;
  while (!done_) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends on it
      break;
    }
    if (IsDialogMessageA(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // The owner first, so that it is the window activated when the box goes.
  if (ownerEnabled) EnableWindow(owner_, TRUE);
  if (window_) {
    if (owner_ && GetActiveWindow() == window_) SetActiveWindow(owner_);
    DestroyWindow(window_);
  }
}

INT_PTR CALLBACK OkMessageBox::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    return FALSE;  // the focus goes to OK once the box shows
  }
  auto* self = reinterpret_cast<OkMessageBox*>(GetWindowLongPtrA(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // OK, Enter, Esc and the close box (which the dialog turns into IDCANCEL).
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        self->done_ = true;
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      self->done_ = true;
      return TRUE;
    case WM_DESTROY:
      // Gone with its owner, say: the box's loop ends all the same.
      self->done_ = true;
      self->window_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void ShowOkMessageBox(HWND owner, const std::string& text, const std::string& caption, MessageIcon icon) {
  OkMessageBox box;
  if (box.Create(owner)) {
    box.Run(text, caption, icon);
    return;
  }
  UINT type = MB_OK;
  if (icon == MessageIcon::kInformation) type |= MB_ICONINFORMATION;
  if (icon == MessageIcon::kStop) type |= MB_ICONSTOP;
  MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace zorbin::app
