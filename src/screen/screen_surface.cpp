#include "screen/screen_surface.h"

#include "module/registry.h"

cD3DScreenSurface::cD3DScreenSurface() = default;

cD3DScreenSurface::~cD3DScreenSurface() {
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (mDevice != nullptr) {
    mDevice->Release();
    mDevice = nullptr;
  }
  RemoveScreenRecord(direct3d, this);
  ForgetScreen(this);
  mDeviceCallbacks.Clear();
  mEffects.Clear();
  mFrameTextures.Clear();
  mFontCache.Clear();
}

void cD3DScreenSurface::DeletingDestructor(unsigned int flags) {
  if (flags & 1)
    delete this;
  else
    this->~cD3DScreenSurface();
}

void cD3DScreenSurface::Delete() { DeletingDestructor(1); }

int cD3DScreenSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}
