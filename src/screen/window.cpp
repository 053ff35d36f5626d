// Binding a screen to its window, following resizes, the switch into and
// out of exclusive full screen, and the adapter's display modes.
#include "module/display.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "screen/window_tree.h"

namespace {

// Style of the frame window while it covers the display.
const LONG kFullScreenFrameStyle = static_cast<LONG>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);

bool WindowSize(HWND window, int* width, int* height) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return true;
}

bool DrivesWindow(const cD3DScreenSurface* screen, const void* window) {
  return screen->Window() == static_cast<HWND>(const_cast<void*>(window));
}

}  // namespace

cD3DScreenSurface* FindScreenForWindow(IDirect3D8* direct3d, HWND window) {
  return FindScreenRecord(direct3d, DrivesWindow, window);
}

// A window whose size cannot be read (destroyed, or not a window) counts
// as unchanged: a rebuild would fire every callback and gain nothing.
bool cD3DScreenSurface::WindowSizeChanged() const {
  int width = 0, height = 0;
  if (!WindowSize(mWindow, &width, &height)) return false;
  return width != mWindowWidth || height != mWindowHeight;
}

void cD3DScreenSurface::RememberWindowSize() {
  int width = 0, height = 0;
  if (!WindowSize(mWindow, &width, &height)) return;
  mWindowWidth = width;
  mWindowHeight = height;
}

int cD3DScreenSurface::AttachWindow(HWND window) {
  if (!TesselAttachWindow(this, window)) return 0;
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (direct3d == nullptr) return 0;
  if (mDevice != nullptr && mResetPending) return CreateOrResetDevice(direct3d, window);
  if (window == mWindow) {
    if (!WindowSizeChanged()) return 1;
    return CreateOrResetDevice(direct3d, window);
  }
  cD3DScreenSurface* other = FindScreenForWindow(direct3d, window);
  if (other == nullptr) return CreateOrResetDevice(direct3d, window) ? 1 : 0;
  if (other == this) return 1;
  return TakeOverDevice(direct3d, other, window);
}

// Another screen of this thread already drives the window: its device and
// what belongs with it move here.
int cD3DScreenSurface::TakeOverDevice(IDirect3D8* direct3d, cD3DScreenSurface* other, HWND window) {
  // What this screen drove before would otherwise be overwritten unreleased.
  if (mDevice != nullptr || mSprite != nullptr || mMonochromeEffect != nullptr || mInvertEffect != nullptr) {
    ReleaseDeviceObjects(true);
    ReleaseDevice();
    // The callbacks just called may have destroyed the other screen: only
    // a screen still recorded for the window is taken from.
    other = FindScreenForWindow(direct3d, window);
    if (other == nullptr) return CreateOrResetDevice(direct3d, window) ? 1 : 0;
    if (other == this) return 1;
  }

  // A batch left open ends on its own sprite, so the device is back in the
  // state the sprite found and the new owner's first Begin starts cleanly.
  mSpriteBatch.TakeOver(other->mSpriteBatch);
  mDevice = other->mDevice;
  mSprite = other->mSprite;
  other->mDevice = nullptr;
  other->mSprite = nullptr;

  int moving = other->mDeviceCallbacks.Count();
  if (moving > 0) {
    int first = mDeviceCallbacks.Count();
    if (mDeviceCallbacks.Resize(first + moving))
      for (int i = 0; i < moving; ++i) *mDeviceCallbacks.At(first + i) = *other->mDeviceCallbacks.At(i);
    other->mDeviceCallbacks.Clear();
  }

  mMonochromeEffect = other->mMonochromeEffect;
  mInvertEffect = other->mInvertEffect;
  other->mMonochromeEffect = nullptr;
  other->mInvertEffect = nullptr;

  mMaxTextureWidth = other->mMaxTextureWidth;
  mMaxTextureHeight = other->mMaxTextureHeight;
  mPixelShaderVersion = other->mPixelShaderVersion;

  mWindow = window;
  other->mWindow = nullptr;
  other->mWindowWidth = 0;
  other->mWindowHeight = 0;

  if (!mFullScreen && (mWidth != other->mWidth || mHeight != other->mHeight))
    return CreateOrResetDevice(direct3d, window);
  RememberWindowSize();
  return 1;
}

void cD3DScreenSurface::CheckWindowSize() {
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (direct3d == nullptr || mWindow == nullptr) return;
  if ((mDevice != nullptr && mResetPending) || WindowSizeChanged()) CreateOrResetDevice(direct3d, mWindow);
}

int cD3DScreenSurface::SetFullScreen(HWND window, int width, int height, int) {
  cD3DScreenSurface* current = nullptr;
  IDirect3D8* direct3d = GetThreadDirect3D(&current);
  if (direct3d == nullptr || window == nullptr || mFullScreen) return 0;

  // The screen whose device is rebuilt, and the settings a failed switch
  // gives back to it and to this screen.
  cD3DScreenSurface* rebuilt = current != nullptr ? current : this;
  const cDisplaySettings rebuiltBefore = rebuilt->DisplaySettings();
  const cDisplaySettings thisBefore = DisplaySettings();

  mFrameWindow = TopLevelAncestor(window);
  mSavedFrameStyle = GetWindowLongA(mFrameWindow, GWL_STYLE);
  GetWindowRect(mFrameWindow, &mSavedFrameRect);
  mFullScreenWidth = width;
  mFullScreenHeight = height;
  mFullScreen = 1;
  mFullScreenFormat = D3DFMT_A8R8G8B8;

  SetWindowLongA(mFrameWindow, GWL_STYLE, kFullScreenFrameStyle);
  SetWindowPos(mFrameWindow, HWND_TOP, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
  if (mFrameWindow != window) {
    mSavedWindowStyle = GetWindowLongA(window, GWL_STYLE);
    if (mSavedWindowStyle & WS_VISIBLE) ShowWindow(window, SW_HIDE);
  }

  if (rebuilt != this) rebuilt->CopyDisplaySettings(this);
  if (rebuilt->CreateOrResetDevice(direct3d, window)) return 1;

  // No mode fits (a size the adapter does not list, 0 x 0): a screen left
  // in full-screen style would wait for a reset that can never succeed.
  // The window gets its style, place and visibility back, then the device
  // is rebuilt windowed as it was before the call.
  SetWindowLongA(mFrameWindow, GWL_STYLE, mSavedFrameStyle);
  SetWindowPos(mFrameWindow, HWND_TOP, mSavedFrameRect.left, mSavedFrameRect.top,
               mSavedFrameRect.right - mSavedFrameRect.left, mSavedFrameRect.bottom - mSavedFrameRect.top,
               SWP_NOZORDER);
  if (mFrameWindow != window && (mSavedWindowStyle & WS_VISIBLE)) ShowWindow(window, SW_SHOWNORMAL);
  RestoreDisplaySettings(thisBefore);
  rebuilt->RestoreDisplaySettings(rebuiltBefore);
  if (rebuilt->mDevice != nullptr)
    rebuilt->CreateOrResetDevice(direct3d, rebuilt->mWindow != nullptr ? rebuilt->mWindow : window);
  return 0;
}

int cD3DScreenSurface::SetWindowed(HWND window) {
  cD3DScreenSurface* current = nullptr;
  IDirect3D8* direct3d = GetThreadDirect3D(&current);
  if (direct3d == nullptr) return 0;
  if (mFrameWindow == nullptr || !mFullScreen) return 1;

  mFullScreen = 0;
  if (current != nullptr) {
    current->CopyDisplaySettings(this);
    current->CreateOrResetDevice(direct3d, window);
  } else {
    CreateOrResetDevice(direct3d, mWindow);
  }
  if (mFrameWindow != window && (mSavedWindowStyle & WS_VISIBLE)) ShowWindow(window, SW_SHOWNORMAL);
  SetWindowLongA(mFrameWindow, GWL_STYLE, mSavedFrameStyle);
  BOOL placed = SetWindowPos(mFrameWindow, HWND_TOP, mSavedFrameRect.left, mSavedFrameRect.top,
                             mSavedFrameRect.right - mSavedFrameRect.left,
                             mSavedFrameRect.bottom - mSavedFrameRect.top, SWP_NOZORDER);
  mFrameWindow = nullptr;
  return placed;
}

void cD3DScreenSurface::CopyDisplaySettings(cSurfaceImplementation* otherSurface) {
  cD3DScreenSurface* other = FromSurface(otherSurface);
  if (other == nullptr || other == this) return;
  RestoreDisplaySettings(other->DisplaySettings());
}

cD3DScreenSurface::cDisplaySettings cD3DScreenSurface::DisplaySettings() const {
  return cDisplaySettings{mFrameWindow,     mFullScreen,       mSavedFrameRect,  mSavedFrameStyle,
                          mFullScreenWidth, mFullScreenHeight, mFullScreenFormat};
}

void cD3DScreenSurface::RestoreDisplaySettings(const cDisplaySettings& settings) {
  mFrameWindow = settings.frameWindow;
  mFullScreen = settings.fullScreen;
  mSavedFrameRect = settings.savedFrameRect;
  mSavedFrameStyle = settings.savedFrameStyle;
  mFullScreenWidth = settings.fullScreenWidth;
  mFullScreenHeight = settings.fullScreenHeight;
  mFullScreenFormat = settings.fullScreenFormat;
}

// Three passes over the adapter's modes; the host's list is built from
// them, and a callback that answers 0 ends the whole enumeration.
void cD3DScreenSurface::EnumDisplayModes(TesselDisplayModeCallback callback, DWORD_PTR userValue) {
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (direct3d == nullptr || callback == nullptr) return;
  TesselDisplayMode record;
  for (int pass = 0; pass < 3; ++pass) {
    UINT count = direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT);
    for (UINT i = 0; i < count; ++i) {
      D3DDISPLAYMODE mode;
      if (FAILED(direct3d->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode))) continue;
      record.width = static_cast<int>(mode.Width);
      record.height = static_cast<int>(mode.Height);
      record.bits = DisplayFormatBits(mode.Format);
      if (callback(&record, userValue) == 0) return;
    }
  }
}
