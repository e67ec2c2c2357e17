// Owners for the Win32 handles the program holds, so that every path out of a
// function releases them.
#pragma once

#include <windows.h>

#include <utility>

namespace zorbin::app {

// One handle with its release function and its "no handle" value.
template <typename Handle, auto Release, Handle kNone = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNone; }
  Handle release() { return std::exchange(handle_, kNone); }
  void reset(Handle handle = kNone) {
    Handle old = std::exchange(handle_, handle);
    if (old != kNone) Release(old);
  }

 private:
  Handle handle_ = kNone;
};

inline void CloseKernelHandle(HANDLE h) { CloseHandle(h); }
inline void CloseRegistryKey(HKEY h) { RegCloseKey(h); }
inline void DeleteMemoryDc(HDC h) { DeleteDC(h); }
inline void DeleteGdiObject(HGDIOBJ h) { DeleteObject(h); }
inline void DestroyIconHandle(HICON h) { DestroyIcon(h); }

// Files, processes, threads: INVALID_HANDLE_VALUE and null both mean none, so
// CreateFile results are normalised by the caller before they get here.
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;
using UniqueKey = UniqueHandle<HKEY, CloseRegistryKey>;
using UniqueMemoryDc = UniqueHandle<HDC, DeleteMemoryDc>;  // CreateCompatibleDC
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteGdiObject>;
using UniqueBrush = UniqueHandle<HBRUSH, DeleteGdiObject>;
using UniqueFont = UniqueHandle<HFONT, DeleteGdiObject>;
// Only for icons that are not shared: LoadIcon's shared icons are never
// destroyed, LoadImage's without LR_SHARED must be.
using UniqueIcon = UniqueHandle<HICON, DestroyIconHandle>;

// A DC of a window from GetDC, given back with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint .. EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { EndPaint(window_, &paint_); }
  HDC get() const { return dc_; }
  const PAINTSTRUCT& paint() const { return paint_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// An object selected into a DC, put back when the scope ends, so the object can
// be deleted afterwards (a selected object cannot).
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;
  ~SelectScope() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace zorbin::app
