// The Install button: an owner-drawn, flat picture button that behaves like
// the picture-button kit the original installer was built with, with that
// kit's defaults for everything the installer does not set:
//  - its rectangle is filled first, with the "mouse over" background colour
//    while the mouse is over it or it is pressed, and with the system's
//    button-face colour otherwise;
//  - the picture is drawn over the fill from the top-left corner, its
//    transparent colour left out; pressed, it moves one pixel right and down;
//  - no frame, no border, no focus rectangle;
//  - the caption is laid out to the right of the picture, so on a button sized
//    to its picture it is cut off;
//  - entering and leaving with the mouse repaints it.
// The parent forwards WM_DRAWITEM for the button to DrawItem.
#pragma once

#include <windows.h>

#include "app/win_handles.h"

namespace zorbin::app {

class PictureButton {
 public:
  // The kit's colour slots, in its order.
  enum ColorSlot { kBackgroundIn, kForegroundIn, kBackgroundOut, kForegroundOut, kBackgroundFocus, kForegroundFocus, kColorSlotCount };

  PictureButton();
  PictureButton(const PictureButton&) = delete;
  PictureButton& operator=(const PictureButton&) = delete;
  ~PictureButton();

  // Takes over the dialog control `id` of `parent` and makes it owner-drawn.
  bool SubclassDlgItem(int id, HWND parent);
  void SetColor(ColorSlot slot, COLORREF color, bool repaint);
  // The picture: bitmap resource `bitmapId` at its own size; pixels of
  // `transparent` are left out.
  void SetBitmap(int bitmapId, COLORREF transparent);
  // Sizes the button to its picture; the picture is drawn at `imageOffset`.
  void SizeToContent(POINT imageOffset = {0, 0});
  void DrawBorder(bool enable, bool repaint);

  void DrawItem(const DRAWITEMSTRUCT& item);
  HWND Window() const { return window_; }

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Repaint() const;
  void DrawPicture(HDC dc, POINT at) const;

  HWND window_ = nullptr;
  WNDPROC baseProc_ = nullptr;
  COLORREF colors_[kColorSlotCount];
  UniqueBitmap bitmap_;
  UniqueBitmap mask_;  // monochrome: 1 where the picture is transparent
  SIZE bitmapSize_{0, 0};
  POINT imageOffset_{0, 0};
  bool drawBorder_ = true;
  bool mouseOnButton_ = false;
};

}  // namespace zorbin::app
