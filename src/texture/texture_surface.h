// Host surfaces that also keep a Direct3D texture made from their pixels,
// in the managed pool or in the default pool.
#ifndef TESSEL_D3D8_TEXTURE_SURFACE_H
#define TESSEL_D3D8_TEXTURE_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// Never handed out itself: it has no NewInstance of its own.
class cD3DTextureSurface : public cSurfaceImplementation {
 public:
  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  int SetDepth(int bits) override;

 protected:
  cD3DTextureSurface() = default;
  ~cD3DTextureSurface();

  // ---- fields, in order ----
  IDirect3DTexture8* mTexture = nullptr;
  BYTE mOwnsTexture = 0;
  BYTE mManaged = 0;
  BYTE mOpaqueTexture = 0;
  TesselDeviceCallback mReloadCallback = nullptr;
  DWORD_PTR mReloadValue = 0;
};

class cD3DManagedTextureSurface final : public cD3DTextureSurface {
 public:
  cD3DManagedTextureSurface() = default;
  void DeletingDestructor(unsigned int flags) override;

 private:
  ~cD3DManagedTextureSurface() = default;
};

class cD3DUnmanagedTextureSurface final : public cD3DTextureSurface {
 public:
  cD3DUnmanagedTextureSurface() = default;
  void DeletingDestructor(unsigned int flags) override;

 private:
  ~cD3DUnmanagedTextureSurface() = default;
};

#endif
