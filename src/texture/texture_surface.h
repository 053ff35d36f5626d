// Host surfaces that also keep a Direct3D texture made from their pixels,
// in the managed pool or in the default pool.
#ifndef TESSEL_D3D8_TEXTURE_SURFACE_H
#define TESSEL_D3D8_TEXTURE_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "texture/texture_backed_surface.h"

// Never handed out itself: it has no NewInstance of its own.
class cD3DTextureSurface : public cD3DTextureBackedSurface {
 public:
  // ---- operations, in table order ----
  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  int SetDepth(int bits) override;
  int FlipHorizontal(int x, int y, int width, int height) override;
  int FlipVertical(int x, int y, int width, int height) override;
  void SetOpaque(int opaque) override;
  int LoadFromBitmap(cSurfaceImplementation* source) override;
  INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;
  void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;

  // ---- for the screen's blits ----
  // The texture, built from the surface's own pixels when it has none yet;
  // null when that fails. Not a new reference.
  IDirect3DTexture8* EnsureTexture();
  // The texture as a blit source: when the module wrote into the pixel
  // buffer since the texture was built, it is built again from the buffer
  // first. Null without a texture, and when that rebuild fails (the old
  // texture is kept and the rebuild tried again at the next use). Not a new
  // reference.
  IDirect3DTexture8* CurrentTexture();
  // The module's readback wrote into the pixel buffer: the texture no longer
  // shows it. The host's own drawing into the buffer does not come here; it
  // reaches the texture through LoadFromBitmap.
  void PixelsWritten() {
    if (mTexture != nullptr) mPixelsAhead = 1;
  }
  // Driver types 15 and 16.
  static cD3DTextureSurface* FromSurface(cSurfaceImplementation* surface);

 protected:
  cD3DTextureSurface() = default;
  ~cD3DTextureSurface();

  // The shared body of the concrete classes' NewInstance.
  static cSurfaceImplementation* SetUpInstance(cD3DTextureSurface* source, cD3DTextureSurface* surface,
                                               BYTE managed, int width, int height);

 private:
  // Converts the whole of `source`; after one failure the reload callback
  // may bring the pixels back, and the conversion is tried once more.
  IDirect3DTexture8* ConvertWithOneRetry(cSurfaceImplementation* source);
  void StoreTexture(IDirect3DTexture8* texture);
  // Rebuilds the texture from the pixel buffer when the buffer is ahead of
  // it; false when that fails.
  bool CatchUpWithPixels();
  enum class cFlipAxis { Horizontal, Vertical };
  int Flip(cFlipAxis axis, int x, int y, int width, int height);

  // ---- fields, in order, after the texture ----
  BYTE mOwnsTexture = 0;
  BYTE mManaged = 0;
  BYTE mOpaqueTexture = 0;
  TesselDeviceCallback mReloadCallback = nullptr;
  DWORD_PTR mReloadValue = 0;
  // Set when the readback wrote into the pixel buffer after the texture was
  // built; cleared whenever a texture is stored.
  BYTE mPixelsAhead = 0;
};

class cD3DManagedTextureSurface : public cD3DTextureSurface {
 public:
  static const BYTE kManaged = 1;
  cD3DManagedTextureSurface() = default;
  void DeletingDestructor(unsigned int flags) override;
  cSurfaceImplementation* NewInstance(int width, int height) override;
  int GetDriverType() override;

 protected:
  ~cD3DManagedTextureSurface() = default;

 private:
  template <class T>
  friend void DestroySurface(T*, unsigned int);
};

class cD3DUnmanagedTextureSurface : public cD3DTextureSurface {
 public:
  static const BYTE kManaged = 0;
  cD3DUnmanagedTextureSurface() = default;
  void DeletingDestructor(unsigned int flags) override;
  cSurfaceImplementation* NewInstance(int width, int height) override;
  int GetDriverType() override;

 protected:
  ~cD3DUnmanagedTextureSurface() = default;

 private:
  template <class T>
  friend void DestroySurface(T*, unsigned int);
};

#endif
