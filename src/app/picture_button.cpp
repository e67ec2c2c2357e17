/*
 * Takes over a dialog's button control and paints it with a masked picture, a caption and colours
 * that follow the mouse. SubclassProc finds the object through the window's user data, and
 * HandleMessage tracks the mouse and passes what it does not answer itself to the control's
 * earlier procedure. Painting comes by another way: the parent hands its WM_DRAWITEM to DrawItem,
 * which reads the current state afresh. SetBitmap has to come before SizeToContent, which leaves
 * the window's size alone while there is no picture.
 */
#include "app/picture_button.h"


#include "app/dialog.h"

namespace zorbin::app {

PictureButton::PictureButton() {
  colors_[kBackgroundIn] = GetSysColor(COLOR_BTNFACE);
  colors_[kForegroundIn] = GetSysColor(COLOR_BTNTEXT);
  colors_[kBackgroundOut] = GetSysColor(COLOR_BTNFACE);
  colors_[kForegroundOut] = GetSysColor(COLOR_BTNTEXT);
  colors_[kBackgroundFocus] = GetSysColor(COLOR_BTNFACE);
  colors_[kForegroundFocus] = GetSysColor(COLOR_BTNTEXT);
}

// The control may have been destroyed before this object, hence the IsWindow check. A live one
// gets its earlier procedure back before the pointer to this object is cleared.
PictureButton::~PictureButton() {
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(baseProc_));
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  }
}

bool PictureButton::SubclassDlgItem(int id, HWND parent) {
  HWND window = GetDlgItem(parent, id);
  if (!window) return false;
  window_ = window;
  // The pointer is stored before the procedure is swapped, so SubclassProc finds the object from
  // its first message on.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  baseProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureButton::SubclassProc)));
  LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  // Only the type bits change: 0x50010001, a visible default push button with a tab stop, becomes
  // 0x5001000B.
  SetWindowLongPtrA(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
  return true;
}

// The slot must be below kColorSlotCount, as it indexes the array unchecked.
void PictureButton::SetColor(ColorSlot slot, COLORREF color, bool repaint) {
  colors_[slot] = color;
  if (repaint) Repaint();
}

void PictureButton::SetBitmap(int bitmapId, COLORREF transparent) {
  bitmap_.reset(static_cast<HBITMAP>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(bitmapId),
                                                IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
  // The old mask and size go before the load is checked, so a failed load leaves a button without
  // a picture, which DrawItem draws as fill and caption.
  mask_.reset();
  bitmapSize_ = {0, 0};
  if (!bitmap_) return;
  BITMAP info{};
  GetObjectA(bitmap_.get(), sizeof info, &info);
  bitmapSize_ = {info.bmWidth, info.bmHeight};

  // The mask: a monochrome copy in which the pixels of the picture's
  // background colour come out as 1.
  mask_.reset(CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr));
  WindowDc screen(nullptr);
  UniqueMemoryDc pictureDc(CreateCompatibleDC(screen.get()));
  UniqueMemoryDc maskDc(CreateCompatibleDC(screen.get()));
  SelectScope pictureSelected(pictureDc.get(), bitmap_.get());
  SelectScope maskSelected(maskDc.get(), mask_.get());
  // A colour to monochrome BitBlt writes 1 where a pixel equals the source DC's background colour
  // and 0 elsewhere, so the colour must be set on pictureDc, and before the copy.
  SetBkColor(pictureDc.get(), transparent);
  BitBlt(maskDc.get(), 0, 0, info.bmWidth, info.bmHeight, pictureDc.get(), 0, 0, SRCCOPY);
}

void PictureButton::SizeToContent(POINT imageOffset) {
  imageOffset_ = imageOffset;
  if (window_ && bitmap_) {
    SetWindowPos(window_, nullptr, 0, 0, bitmapSize_.cx + imageOffset.x, bitmapSize_.cy + imageOffset.y,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void PictureButton::DrawBorder(bool enable, bool repaint) {
  drawBorder_ = enable;
  if (repaint) Repaint();
}

// Only marks the window for painting. Before SubclassDlgItem it does nothing, so colours and
// border can be set earlier.
void PictureButton::Repaint() const {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

// Transparent copy without msimg32: invert the target with the picture, clear
// the opaque pixels through the mask, invert again. Transparent pixels end as
// they were, opaque ones as the picture.
void PictureButton::DrawPicture(HDC dc, POINT at) const {
  UniqueMemoryDc pictureDc(CreateCompatibleDC(dc));
  UniqueMemoryDc maskDc(CreateCompatibleDC(dc));
  SelectScope pictureSelected(pictureDc.get(), bitmap_.get());
  SelectScope maskSelected(maskDc.get(), mask_.get());
  // These colours decide how the monochrome mask expands in the SRCAND copy: 0 bits become black,
  // 1 bits white. With target D and picture P, an opaque pixel goes D^P, 0, P, and a transparent
  // one D^P, D^P, D.
  COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
  int w = bitmapSize_.cx, h = bitmapSize_.cy;
  BitBlt(dc, at.x, at.y, w, h, pictureDc.get(), 0, 0, SRCINVERT);
  BitBlt(dc, at.x, at.y, w, h, maskDc.get(), 0, 0, SRCAND);
  BitBlt(dc, at.x, at.y, w, h, pictureDc.get(), 0, 0, SRCINVERT);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

void PictureButton::DrawItem(const DRAWITEMSTRUCT& item) {
  const RECT& rect = item.rcItem;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  bool pressed = (item.itemState & ODS_SELECTED) != 0;
  bool focused = (item.itemState & ODS_FOCUS) != 0;
  // A press from the keyboard counts as hot too, with the mouse elsewhere. Hot wins over focused
  // in both colour choices below.
  bool hot = mouseOnButton_ || pressed;

  // Composed off-screen and copied in one go, so the fill never flashes.
  UniqueMemoryDc dc(CreateCompatibleDC(item.hDC));
  UniqueBitmap surface(CreateCompatibleBitmap(item.hDC, width, height));
  SelectScope surfaceSelected(dc.get(), surface.get());
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(window_, WM_GETFONT, 0, 0));
  SelectScope fontSelected(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));

  RECT local{0, 0, width, height};
  COLORREF background = hot ? colors_[kBackgroundIn] : focused ? colors_[kBackgroundFocus] : colors_[kBackgroundOut];
  COLORREF foreground = hot ? colors_[kForegroundIn] : focused ? colors_[kForegroundFocus] : colors_[kForegroundOut];
  UniqueBrush fill(CreateSolidBrush(background));
  FillRect(dc.get(), &local, fill.get());

  // Drawn before the picture, which therefore covers the edge where the two overlap.
  if (drawBorder_ && hot) DrawEdge(dc.get(), &local, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);

  // Picture on the left, vertically centred; the caption gets what is left
  // to its right.
  RECT caption = local;
  if (bitmap_) {
    // A picture 30 high in a button 40 high, with no offset, starts at y = 5. When the heights
    // match it starts at 0.
    POINT at{imageOffset_.x, (height - bitmapSize_.cy) / 2 + imageOffset_.y};
    if (pressed) {
      at.x += 1;
      at.y += 1;
    }
    DrawPicture(dc.get(), at);
    // The one-pixel shift of a pressed picture is left out here, because the caption gets its own
    // shift below.
    caption.left += bitmapSize_.cx + imageOffset_.x;
  }

  char text[256] = {};
  int length = GetWindowTextA(window_, text, sizeof text);
  if (length > 0) {
    // Measured, then centred on the space it was given; what falls outside
    // the button is clipped.
    RECT measured = caption;
    DrawTextA(dc.get(), text, length, &measured, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    // On a button exactly as wide as its picture the caption has width 0, so text measured 40 wide
    // gives dx = -20 and straddles the button's right edge.
    int dx = ((caption.right - caption.left) - (measured.right - measured.left)) / 2;
    int dy = ((caption.bottom - caption.top) - (measured.bottom - measured.top)) / 2;
    OffsetRect(&measured, dx, dy);
    if (pressed) OffsetRect(&measured, 1, 1);
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), foreground);
    DrawTextA(dc.get(), text, length, &measured, DT_WORDBREAK | DT_CENTER);
  }

  // The surface counts from 0,0, so the item's own corner comes in only here.
  BitBlt(item.hDC, rect.left, rect.top, width, height, dc.get(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK PictureButton::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PictureButton*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT PictureButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (!mouseOnButton_) {
        // A TME_LEAVE request ends once WM_MOUSELEAVE has been sent, so it is made again at each
        // entry. The flag keeps further moves from repeating it.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        TrackMouseEvent(&track);
        mouseOnButton_ = true;
        Repaint();
      }
      break;
    case WM_MOUSELEAVE:
      mouseOnButton_ = false;
      Repaint();
      return 0;
    case WM_GETDLGCODE: {
      // A push button for the dialog manager, so Enter presses it.
      LRESULT code = CallWindowProcA(baseProc_, window_, message, wParam, lParam);
      return code | DLGC_UNDEFPUSHBUTTON;
    }
    case BM_SETSTYLE:
      // The dialog manager makes the focused button the default push button;
      // the button must stay owner-drawn.
      return CallWindowProcA(baseProc_, window_, message,
                             (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
    case WM_LBUTTONDBLCLK:
      // Two quick clicks are two clicks, not a double-click.
      message = WM_LBUTTONDOWN;
      break;
    case WM_ERASEBKGND:
      return 1;  // DrawItem fills the whole button
    default:
      break;
  }
  return CallWindowProcA(baseProc_, window_, message, wParam, lParam);
}

}  // namespace zorbin::app
