// Texture surfaces: a host pixel buffer plus the texture made from it. The
// texture is built by LoadFromBitmap, or from the surface's own pixels when
// the screen is first copied into it, and then kept until replaced.
#include "texture/texture_surface.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "module/com.h"
#include "module/display.h"
#include "module/prototypes.h"
#include "module/driver_info.h"
#include "module/rect_math.h"
#include "module/registry.h"
#include "module/surface_lifetime.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"
#include "texture/convert.h"

cD3DTextureSurface::~cD3DTextureSurface() {
  if (mOwnsTexture) ReleaseGuarded(mTexture);
  mTexture = nullptr;
}

// Reached only by a class derived without a slot 0 of its own; the concrete
// classes destroy themselves as what they are.
void cD3DTextureSurface::DeletingDestructor(unsigned int flags) {
  this->~cD3DTextureSurface();
  if (flags & 1) ::operator delete(this);
}

void cD3DTextureSurface::Delete() { DeletingDestructor(1); }

cD3DTextureSurface* cD3DTextureSurface::FromSurface(cSurfaceImplementation* surface) {
  if (surface == nullptr) return nullptr;
  int type = surface->GetDriverType();
  if (type != kUnmanagedTextureDriverType && type != kManagedTextureDriverType) return nullptr;
  return static_cast<cD3DTextureSurface*>(surface);
}

// A new surface of the source's class. It shares the source's texture, if
// any, each holding its own reference; the pixel buffer is new and empty.
// `surface` is already allocated (null when that failed), of the source's
// class or of one deriving from it.
cSurfaceImplementation* cD3DTextureSurface::SetUpInstance(cD3DTextureSurface* source, cD3DTextureSurface* surface,
                                                          BYTE managed, int width, int height) {
  if (surface == nullptr) return nullptr;
  int pitch = HostRowPitch(width, source->mDepth);
  if ((width > 0 && pitch == 0) || !TesselInitSurface(surface, source, width, height, pitch)) {
    surface->Delete();
    return nullptr;
  }
  if (source->mTexture != nullptr) {
    source->mTexture->AddRef();
    surface->mTexture = source->mTexture;
  }
  surface->mOwnsTexture = 1;
  surface->mManaged = managed;
  surface->SetDisplayDepth(NewSurfaceDepth(GetThreadDirect3D()));
  if (surface->mDepth != 8 && surface->mColorTable != nullptr) {
    TesselReleaseBlock(surface->mColorTable);
    surface->mColorTable = nullptr;
  }
  return surface;
}

int cD3DTextureSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}

int cD3DTextureSurface::FlipHorizontal(int x, int y, int width, int height) {
  return Flip(cFlipAxis::Horizontal, x, y, width, height);
}

int cD3DTextureSurface::FlipVertical(int x, int y, int width, int height) {
  return Flip(cFlipAxis::Vertical, x, y, width, height);
}

namespace {

void SwapBytes(BYTE* a, BYTE* b, size_t count) {
  BYTE scratch[64];
  while (count > 0) {
    size_t step = std::min(count, sizeof scratch);
    memcpy(scratch, a, step);
    memcpy(a, b, step);
    memcpy(b, scratch, step);
    a += step;
    b += step;
    count -= step;
  }
}

}  // namespace

// Mirrors a rectangle of the texture in place; the host pixel buffer is not
// touched, so the next rebuild from it undoes the flip.
int cD3DTextureSurface::Flip(cFlipAxis axis, int x, int y, int width, int height) {
  cD3DScreenSurface* screen = GetCurrentScreen();
  if (mTexture == nullptr || screen == nullptr || screen->Device() == nullptr) return 0;
  // Mirrored now, a texture behind its pixels would lose the mirror to the
  // rebuild at its next use.
  if (!CatchUpWithPixels()) return 0;
  D3DSURFACE_DESC desc;
  if (FAILED(mTexture->GetLevelDesc(0, &desc))) return 0;
  // A shared texture or one made from a smaller source can be smaller
  // than the host surface: clip to both.
  if (!ClipSpan(&x, &width, 0, std::min(mWidth, static_cast<int>(desc.Width))) ||
      !ClipSpan(&y, &height, 0, std::min(mHeight, static_cast<int>(desc.Height))))
    return 0;
  IDirect3DSurface8* level = nullptr;
  if (FAILED(mTexture->GetSurfaceLevel(0, &level)) || level == nullptr) return 0;
  // Sprites queued from this texture draw what it held when they were
  // blitted, not its mirror.
  screen->EndSpriteBatch();
  D3DLOCKED_RECT locked;
  if (FAILED(level->LockRect(&locked, nullptr, 0))) {
    level->Release();
    return 0;
  }
  if (int bytes = TexelBytes(desc.Format)) {
    BYTE* origin = static_cast<BYTE*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch +
                   static_cast<ptrdiff_t>(x) * bytes;
    if (axis == cFlipAxis::Horizontal) {
      for (int row = 0; row < height; ++row) {
        BYTE* line = origin + static_cast<ptrdiff_t>(row) * locked.Pitch;
        for (int i = 0; i < width / 2; ++i) SwapBytes(line + i * bytes, line + (width - 1 - i) * bytes, bytes);
      }
    } else {
      for (int row = 0; row < height / 2; ++row)
        SwapBytes(origin + static_cast<ptrdiff_t>(row) * locked.Pitch,
                  origin + static_cast<ptrdiff_t>(height - 1 - row) * locked.Pitch,
                  static_cast<size_t>(width) * bytes);
    }
  }
  level->UnlockRect();
  level->Release();
  return 1;
}

// Takes effect at the next conversion; the texture is not rebuilt.
void cD3DTextureSurface::SetOpaque(int opaque) { mOpaqueTexture = opaque ? 1 : 0; }

IDirect3DTexture8* cD3DTextureSurface::ConvertWithOneRetry(cSurfaceImplementation* source) {
  // No source converts to no texture, which the callback is told of like
  // any other failed conversion.
  auto convert = [&]() -> IDirect3DTexture8* {
    if (source == nullptr) return nullptr;
    return ConvertSurfaceToTexture(source, 0, 0, source->mWidth, source->mHeight, mOpaqueTexture != 0,
                                   mManaged != 0);
  };
  IDirect3DTexture8* texture = convert();
  if (texture != nullptr || mReloadCallback == nullptr) return texture;
  mReloadCallback(0, mReloadValue);
  return convert();
}

void cD3DTextureSurface::StoreTexture(IDirect3DTexture8* texture) {
  ReleaseGuarded(mTexture);
  mTexture = texture;
  mOwnsTexture = 1;
  mPixelsAhead = 0;
}

// A new texture rather than an update of the old one: blits already queued
// from the old texture, and surfaces sharing it, keep what it showed.
bool cD3DTextureSurface::CatchUpWithPixels() {
  if (!mPixelsAhead || mTexture == nullptr) return true;
  IDirect3DTexture8* texture = ConvertWithOneRetry(this);
  if (texture == nullptr) return false;
  StoreTexture(texture);
  return true;
}

IDirect3DTexture8* cD3DTextureSurface::CurrentTexture() { return CatchUpWithPixels() ? mTexture : nullptr; }

// On failure the current texture stays.
int cD3DTextureSurface::LoadFromBitmap(cSurfaceImplementation* source) {
  IDirect3DTexture8* texture = ConvertWithOneRetry(source);
  if (texture == nullptr) return 0;
  StoreTexture(texture);
  return 1;
}

// A copy into a texture that is behind its pixels would be overwritten by
// the next rebuild: the texture catches up first.
IDirect3DTexture8* cD3DTextureSurface::EnsureTexture() {
  if (mTexture == nullptr) {
    if (IDirect3DTexture8* texture = ConvertWithOneRetry(this)) StoreTexture(texture);
    return mTexture;
  }
  return CurrentTexture();
}

// A texture surface keeps one callback, called as (0, value) before the
// retry of a failed conversion.
INT_PTR cD3DTextureSurface::AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR, DWORD_PTR value) {
  mReloadCallback = callback;
  mReloadValue = value;
  return static_cast<INT_PTR>(value);
}

void cD3DTextureSurface::RemoveDeviceCallback(TesselDeviceCallback, DWORD_PTR, DWORD_PTR) {
  mReloadCallback = nullptr;
}

// ---- the concrete classes ----

void cD3DManagedTextureSurface::DeletingDestructor(unsigned int flags) { DestroySurface(this, flags); }

cSurfaceImplementation* cD3DManagedTextureSurface::NewInstance(int width, int height) {
  return SetUpInstance(this, new (std::nothrow) cD3DManagedTextureSurface, kManaged, width, height);
}

int cD3DManagedTextureSurface::GetDriverType() { return kManagedTextureDriverType; }

void cD3DUnmanagedTextureSurface::DeletingDestructor(unsigned int flags) { DestroySurface(this, flags); }

cSurfaceImplementation* cD3DUnmanagedTextureSurface::NewInstance(int width, int height) {
  return SetUpInstance(this, new (std::nothrow) cD3DUnmanagedTextureSurface, kManaged, width, height);
}

int cD3DUnmanagedTextureSurface::GetDriverType() { return kUnmanagedTextureDriverType; }

cSurfaceImplementation* NewUnmanagedTexturePrototype() { return new (std::nothrow) cD3DUnmanagedTextureSurface; }
cSurfaceImplementation* NewManagedTexturePrototype() { return new (std::nothrow) cD3DManagedTextureSurface; }
