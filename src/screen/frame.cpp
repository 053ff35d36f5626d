// The frame cycle: nested begin and end, present with lost-device recovery,
// the vertical blank and the scan line.
#include <chrono>
#include <climits>

#include "module/com.h"
#include "module/display.h"
#include "module/registry.h"
#include "screen/screen_surface.h"

namespace {
const int kScanLineInVBlank = 32000;
}

void cD3DScreenSurface::ReleaseFrameTextures() {
  mFrameTextures.ReleaseAll([](IDirect3DTexture8* texture) { ReleaseGuarded(texture); });
}

void cD3DScreenSurface::PushRenderTarget(IDirect3DTexture8* texture, cSurfaceImplementation* owner) {
  if (mRenderTargetCount >= 4) return;
  mRenderTargets[mRenderTargetCount] = texture;
  mRenderTargetOwners[mRenderTargetCount++] = owner;
}

void cD3DScreenSurface::PopRenderTarget() {
  if (mRenderTargetCount == 0) return;
  --mRenderTargetCount;
  mRenderTargets[mRenderTargetCount] = nullptr;
  mRenderTargetOwners[mRenderTargetCount] = nullptr;
}

void cD3DScreenSurface::MakeCurrent() { SetCurrentScreen(this); }

int cD3DScreenSurface::BeginRendering(int clear, COLORREF color) {
  // A host that never ends what it begins stops at the largest depth
  // rather than wrapping into negative ones.
  if (mResetting || mRenderingDepth == INT_MAX) return mRenderingDepth;
  if (mRenderingDepth++ > 0) return mRenderingDepth;
  mSpriteBatch.Forget();
  if (mDevice == nullptr) return mRenderingDepth;
  if (clear) {
    DWORD flags = D3DCLEAR_TARGET | (mDepthBuffer ? D3DCLEAR_ZBUFFER : 0);
    mDevice->Clear(0, nullptr, flags, D3DColorFromWindows(color), 1.0f, 0);
  }
  mDevice->BeginScene();
  return mRenderingDepth;
}

int cD3DScreenSurface::EndRendering() {
  if (mResetting || mRenderingDepth == 0) return mRenderingDepth;
  if (--mRenderingDepth > 0) return mRenderingDepth;
  EndSpriteBatch();
  if (mDevice != nullptr) mDevice->EndScene();
  ReleaseFrameTextures();
  return mRenderingDepth;
}

// Answers 1 only when it went on to reset a device that was ready for it.
int cD3DScreenSurface::Flip() {
  if (mResetting || mRenderingDepth > 0 || mDevice == nullptr) return 0;
  if (mResetPending) {
    // An earlier rebuild failed: try it again as soon as the device can
    // take it, rather than present what no longer fits the window.
    HRESULT level = mDevice->TestCooperativeLevel();
    if (level != D3D_OK && level != D3DERR_DEVICENOTRESET) return 0;
    ResetDevice();
    return 1;
  }
  if (mDevice->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK) return 0;
  if (mDevice->TestCooperativeLevel() != D3DERR_DEVICENOTRESET) return 0;
  mResetPending = 1;
  ResetDevice();
  return 1;
}

bool cD3DScreenSurface::ReadRasterStatus(D3DRASTER_STATUS* status) const {
  return mDevice->GetRasterStatus(status) == D3D_OK;
}

// A runtime that keeps answering the same raster status must not hold the
// game forever: the whole wait ends after about two frames, but never
// sooner than 40 ms, since one Sleep(1) can take a whole timer tick (15.6 ms
// by default on Windows) and a shorter bound would give up on most waits
// at high refresh rates. Without a refresh rate, 100 ms.
DWORD cD3DScreenSurface::VBlankWaitLimitMilliseconds() const {
  const DWORD kShortest = 40;
  D3DDISPLAYMODE mode;
  if (mDevice->GetDisplayMode(&mode) == D3D_OK && mode.RefreshRate > 0) {
    DWORD limit = (2000 + mode.RefreshRate - 1) / mode.RefreshRate;
    return limit > kShortest ? limit : kShortest;
  }
  return 100;
}

int cD3DScreenSurface::WaitForVBlank() {
  if (mDevice == nullptr) return 0;
  int height = GetSystemMetrics(SM_CYSCREEN);
  if (mWindow != nullptr) {
    HMONITOR monitor = MonitorFromWindow(mWindow, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) height = info.rcMonitor.bottom - info.rcMonitor.top;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(VBlankWaitLimitMilliseconds());

  // A blank already in progress does not count: wait for it to end.
  D3DRASTER_STATUS status;
  if (ReadRasterStatus(&status)) {
    while (status.InVBlank) {
      if (Clock::now() > deadline) return 0;
      if (!ReadRasterStatus(&status)) break;
    }
  }

  if (!ReadRasterStatus(&status)) return 0;
  const DWORD halfHeight = static_cast<DWORD>(height) >> 1;
  for (;;) {
    if (status.InVBlank) return 1;
    if (Clock::now() > deadline) return 0;
    // Far from the blank the processor is given back; close to it the wait
    // polls so as not to oversleep it.
    if (status.ScanLine != 0xFFFFFFFFu && status.ScanLine < halfHeight) Sleep(1);
    if (!ReadRasterStatus(&status)) return 0;
  }
}

int cD3DScreenSurface::GetScanLine() {
  if (mDevice == nullptr) return -1;
  D3DRASTER_STATUS status;
  if (!ReadRasterStatus(&status)) return -1;
  return status.InVBlank ? kScanLineInVBlank : static_cast<int>(status.ScanLine);
}
