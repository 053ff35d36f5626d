// An in-process window model: windows are records with a style, a parent and
// a rectangle; nothing is drawn and no messages are sent. It keeps exactly
// the bookkeeping the real window manager does for the calls we make.
#include <windows.h>

#include "win32_controls.h"

#include <climits>
#include <cstdint>
#include <mutex>
#include <set>

// Keeps windows as heap records linked upward by parent pointers, with gWindows as the set of live
// ones and one mutex over the set, the records and the screen size. A handle is looked up in the
// set by pointer value before it is read through, so null or unknown handles are never
// dereferenced. Rectangles are stored relative to the parent's client area; GetWindowRect adds the
// client origin found by walking up the parents, with frame insets worked out from the style bits.
struct HWND__ {
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  RECT rect{};  // relative to the parent's client area (screen for top level)
};

struct HMONITOR__ {};

namespace {

// Not recursive: a function holding it must not call another that locks it. The helpers in this
// namespace take no lock and rely on their caller holding it.
std::mutex gWindowLock;
std::set<HWND> gWindows;
HMONITOR__ gMonitor;
int gScreenWidth = 1024;
int gScreenHeight = 768;

// Window rectangles are kept within what a LONG holds: a far position plus
// a huge size ends at the largest coordinate instead of wrapping.
LONG Held(long long value) {
  // For example, 2147483000 + 1000 gives 2147483647. Callers must add in long long, or the sum
  // would overflow before it gets here.
  return static_cast<LONG>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

bool IsLive(HWND window) { return window != nullptr && gWindows.count(window) != 0; }

// Frame thickness the styles imply: a sizing frame, a thin border and a
// caption, close to what a default desktop theme draws.
RECT FrameInsets(DWORD style) {
  RECT insets{0, 0, 0, 0};
  LONG border = 0;
  if (style & WS_THICKFRAME)
    border = 4;
  else if (style & (WS_BORDER | WS_DLGFRAME))
    border = 1;
  insets.left = insets.right = insets.bottom = border;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; one of them
  // alone gives a border without a caption. A sizing frame with a caption has a top inset of 4 +
  // 19 = 23.
  insets.top = border + ((style & WS_CAPTION) == WS_CAPTION ? 19 : 0);
  return insets;
}

// Origin of a window's client area in screen coordinates.
POINT ClientOrigin(HWND window) {
  long long x = 0, y = 0;
  // The window's own insets count too, so a child's position is added to the origin of its parent.
  // A captioned, sizable top-level window at (100, 50) has its client origin at (104, 73).
  for (HWND w = window; w != nullptr; w = w->parent) {
    RECT insets = FrameInsets(w->style);
    x = Held(x + w->rect.left + insets.left);
    y = Held(y + w->rect.top + insets.top);
  }
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

}  // namespace

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR, LPCSTR, DWORD style, int x, int y, int width, int height,
                            HWND parent, HMENU, HINSTANCE, LPVOID) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (parent != nullptr && !IsLive(parent)) return nullptr;
  if ((style & WS_CHILD) && parent == nullptr) return nullptr;
  HWND window = new (std::nothrow) HWND__;
  if (window == nullptr) return nullptr;
  window->style = style;
  window->exStyle = exStyle;
  window->parent = parent;
  // Negative sizes count as zero, so right is never less than left, nor bottom less than top.
  window->rect = {x, y, Held(static_cast<long long>(x) + (width > 0 ? width : 0)),
                  Held(static_cast<long long>(y) + (height > 0 ? height : 0))};
  gWindows.insert(window);
  return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return FALSE;
  // Children go with their parent.
  std::set<HWND> doomed{window};
  // The set is ordered by address, not depth, so a grandchild may be passed before its parent is
  // marked. Sweeps repeat until one adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (HWND w : gWindows)
      if (w->parent != nullptr && doomed.count(w->parent) && doomed.insert(w).second) grew = true;
  }
  // Deleting waits until the marking is done, because the sweeps read the parent of every live
  // window.
  for (HWND w : doomed) {
    gWindows.erase(w);
    delete w;
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  return IsLive(window);
}

BOOL WINAPI IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return FALSE;
  // A window counts as visible only if it and all its ancestors have WS_VISIBLE, whereas
  // ShowWindow reports the window's own bit alone.
  for (HWND w = window; w != nullptr; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

HWND WINAPI GetParent(HWND window) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  return IsLive(window) ? window->parent : nullptr;
}

LONG WINAPI GetWindowLongA(HWND window, int index) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return 0;
  if (index == GWL_STYLE) return static_cast<LONG>(window->style);
  if (index == GWL_EXSTYLE) return static_cast<LONG>(window->exStyle);
  return 0;
}

LONG WINAPI SetWindowLongA(HWND window, int index, LONG value) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return 0;
  // Only the two style words can be written; another index changes nothing and returns 0, which
  // may equally be a genuine previous value.
  DWORD* field = index == GWL_STYLE ? &window->style : index == GWL_EXSTYLE ? &window->exStyle : nullptr;
  if (field == nullptr) return 0;
  LONG previous = static_cast<LONG>(*field);
  *field = static_cast<DWORD>(value);
  return previous;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return FALSE;
  RECT& r = window->rect;
  if (!(flags & SWP_NOMOVE)) {
    // The size is taken before the rectangle is overwritten, so a move keeps it: {10, 10, 110, 60}
    // moved to (200, 0) becomes {200, 0, 300, 50}. Resizing comes afterwards and measures from the
    // new corner.
    const long long w = static_cast<long long>(r.right) - r.left, h = static_cast<long long>(r.bottom) - r.top;
    r = {x, y, Held(x + w), Held(y + h)};
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = Held(static_cast<long long>(r.left) + (cx > 0 ? cx : 0));
    r.bottom = Held(static_cast<long long>(r.top) + (cy > 0 ? cy : 0));
  }
  if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
  // Tested after the show flag, so hiding wins when both are given.
  if (flags & SWP_HIDEWINDOW) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  // Takes no lock itself, since SetWindowPos does. Neither SWP_NOMOVE nor SWP_NOSIZE is passed, so
  // position and size both change.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Answers whether the window was visible before the call.
BOOL WINAPI ShowWindow(HWND window, int command) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window)) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE)
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  else
    window->style |= WS_VISIBLE;
  return wasVisible;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window) || rect == nullptr) return FALSE;
  // A top-level rectangle is already in screen coordinates and needs no offset.
  POINT origin = window->parent ? ClientOrigin(window->parent) : POINT{0, 0};
  const RECT& r = window->rect;
  *rect = {Held(static_cast<long long>(r.left) + origin.x), Held(static_cast<long long>(r.top) + origin.y),
           Held(static_cast<long long>(r.right) + origin.x), Held(static_cast<long long>(r.bottom) + origin.y)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (!IsLive(window) || rect == nullptr) return FALSE;
  RECT insets = FrameInsets(window->style);
  // A 300 x 200 window with a sizing frame and caption has a 292 x 173 client area; one smaller
  // than its frame gets 0, not a negative size.
  const long long width =
      static_cast<long long>(window->rect.right) - window->rect.left - insets.left - insets.right;
  const long long height =
      static_cast<long long>(window->rect.bottom) - window->rect.top - insets.top - insets.bottom;
  *rect = {0, 0, width > 0 ? Held(width) : 0, height > 0 ? Held(height) : 0};
  return TRUE;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  // Plain 32-bit additions, wrapping at the ends as the system's do.
  auto add = [](LONG value, int by) {
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be:
    // 2147483647 + 1 gives -2147483648.
    return static_cast<LONG>(static_cast<uint32_t>(value) + static_cast<uint32_t>(by));
  };
  rect->left = add(rect->left, dx);
  rect->right = add(rect->right, dx);
  rect->top = add(rect->top, dy);
  rect->bottom = add(rect->bottom, dy);
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  if (index == SM_CXSCREEN) return gScreenWidth;
  if (index == SM_CYSCREEN) return gScreenHeight;
  return 0;
}

HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  // There is one monitor, so a live window gets it wherever it lies, even off the screen.
  if (!IsLive(window) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return &gMonitor;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must fill in cbSize beforehand; a smaller structure is refused before anything is
  // written to it.
  if (monitor != &gMonitor || info == nullptr || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  std::lock_guard<std::mutex> lock(gWindowLock);
  info->rcMonitor = {0, 0, gScreenWidth, gScreenHeight};
  info->rcWork = info->rcMonitor;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

void Win32SetScreenSize(int width, int height) {
  // Both dimensions change under one lock, so GetMonitorInfoA cannot see a new width with an old
  // height. Existing windows keep their rectangles.
  std::lock_guard<std::mutex> lock(gWindowLock);
  gScreenWidth = width;
  gScreenHeight = height;
}

int Win32LiveWindowCount(void) {
  std::lock_guard<std::mutex> lock(gWindowLock);
  return static_cast<int>(gWindows.size());
}
