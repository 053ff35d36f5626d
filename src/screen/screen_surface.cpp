// The screen surface object: creation from the prototype, destruction, and
// its small operations.
#include "screen/screen_surface.h"

#include <new>

#include "module/com.h"
#include "module/display.h"
#include "module/prototypes.h"
#include "module/driver_info.h"
#include "module/registry.h"
#include "module/surface_lifetime.h"
#include "tessel/services.h"

cD3DScreenSurface::cD3DScreenSurface() = default;

cD3DScreenSurface* cD3DScreenSurface::FromSurface(cSurfaceImplementation* surface) {
  if (surface == nullptr || surface->GetDriverType() != kScreenDriverType) return nullptr;
  return static_cast<cD3DScreenSurface*>(surface);
}

// Destruction neither ends an open frame nor restores a window left in
// full-screen style: the host does both before it lets a screen go.
cD3DScreenSurface::~cD3DScreenSurface() {
  IDirect3D8* direct3d = GetThreadDirect3D();
  ReleaseDeviceObjects(true);
  ReleaseDevice();
  RemoveScreenRecord(direct3d, this);
  ForgetScreen(this);
  mDeviceCallbacks.Clear();
  mEffects.Clear();
  ReleaseFrameTextures();
  mFontCache.Clear();
}

void cD3DScreenSurface::DeletingDestructor(unsigned int flags) { DestroySurface(this, flags); }

void cD3DScreenSurface::Delete() { DeletingDestructor(1); }

// The first screen made on a thread creates the thread's Direct3D object.
// The new screen has no window and no device until AttachWindow.
cSurfaceImplementation* cD3DScreenSurface::NewInstance(int width, int height) {
  return SetUpInstance(new (std::nothrow) cD3DScreenSurface, width, height);
}

// The body of NewInstance for a screen already allocated (null when that
// failed), of this class or of one deriving from it.
cSurfaceImplementation* cD3DScreenSurface::SetUpInstance(cD3DScreenSurface* screen, int width, int height) {
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (screen == nullptr) return nullptr;
  int pitch = HostRowPitch(width, mDepth);
  if ((width > 0 && pitch == 0) || !TesselInitSurface(screen, this, width, height, pitch)) {
    screen->Delete();
    return nullptr;
  }
  bool createdDirect3D = false;
  if (direct3d == nullptr) {
    direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (direct3d == nullptr) {
      screen->Delete();
      return nullptr;
    }
    RegisterThreadDirect3D(direct3d);
    createdDirect3D = true;
  }
  try {
    screen->SetDisplayDepth(NewSurfaceDepth(direct3d));
    if (screen->mDepth != 8 && screen->mColorTable != nullptr) {
      TesselReleaseBlock(screen->mColorTable);
      screen->mColorTable = nullptr;
    }
    AddScreenRecord(direct3d, screen);
  } catch (...) {
    screen->Delete();
    if (createdDirect3D) {
      direct3d->Release();
      UnregisterThread();
    }
    return nullptr;
  }
  return screen;
}

int cD3DScreenSurface::SetPresentInterval(int) { return 0; }

int cD3DScreenSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}

int cD3DScreenSurface::GetDriverType() { return kScreenDriverType; }

int cD3DScreenSurface::GetDriverInfo(TesselDriverInfo* info) {
  TesselDriverInfo values;
  values.size = kDriverInfoSize;
  values.version = kDriverInfoVersion;
  values.direct3d = GetThreadDirect3D();
  values.device = mDevice;
  values.texture = nullptr;
  values.pixelShaderVersion = mPixelShaderVersion;
  values.reserved = 0;
  values.maxTextureWidth = static_cast<DWORD>(mMaxTextureWidth);
  values.maxTextureHeight = static_cast<DWORD>(mMaxTextureHeight);
  return WriteDriverInfo(info, values);
}

void cD3DScreenSurface::SetOrigin(int x, int y) {
  mOriginX = x;
  mOriginY = y;
}

DWORD cD3DScreenSurface::GetOrigin() {
  return ((static_cast<DWORD>(mOriginY) & 0xFFFF) << 16) | (static_cast<DWORD>(mOriginX) & 0xFFFF);
}

int cD3DScreenSurface::IsAccelerated() { return 1; }
int cD3DScreenSurface::HasPalette() { return 0; }
void cD3DScreenSurface::SetPalette(const PALETTEENTRY*) {}
int cD3DScreenSurface::BlitMasked(cSurfaceImplementation*, int, int, cSurfaceImplementation*, int, int) {
  return 0;
}

// The device draws into the screen itself.
cSurfaceImplementation* cD3DScreenSurface::GetRenderSurface() { return this; }
void cD3DScreenSurface::ReleaseRenderSurface() {}

int cD3DScreenSurface::CanDrawLine() { return 1; }
int cD3DScreenSurface::CanBlitFromBitmap() { return 1; }
int cD3DScreenSurface::CanStretchFromBitmap() { return 1; }

// Gives up the shader object's compiled effect and takes it off the list.
// An object another screen holds is given up by that screen, off its list:
// the host may destroy the object next, and no list may keep it then.
void cD3DScreenSurface::RemoveEffect(cShaderObject* shader) {
  if (shader == nullptr) return;
  cD3DScreenSurface* owner = shader->mOwnerScreen != nullptr && shader->mOwnerScreen != this
                                 ? FromSurface(shader->mOwnerScreen)
                                 : nullptr;
  if (owner != nullptr) {
    owner->RemoveEffect(shader);
  } else {
    ID3DXEffect* effect = static_cast<ID3DXEffect*>(shader->mCompiledEffect);
    ReleaseGuarded(effect);
    shader->mCompiledEffect = nullptr;
    shader->mOwnerScreen = nullptr;
  }
  for (int i = 0; i < mEffects.Count(); ++i)
    if (*mEffects.At(i) == shader) {
      mEffects.RemoveAt(i);
      break;
    }
}

cSurfaceImplementation* NewScreenPrototype() { return new (std::nothrow) cD3DScreenSurface; }
