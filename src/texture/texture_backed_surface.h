// What texture surfaces and render textures have in common: a Direct3D
// texture that stands for their pixels, blitted from the same way and
// described by the same driver information record.
#ifndef TESSEL_D3D8_TEXTURE_BACKED_SURFACE_H
#define TESSEL_D3D8_TEXTURE_BACKED_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// Adds no virtual function and no field of its own beyond the texture, which
// both classes keep first, so each class's table and layout are as before.
// The blits are defined with the other blit sources (blit/source_blit.cpp),
// the record in texture_backed_surface.cpp.
class cD3DTextureBackedSurface : public cSurfaceImplementation {
 public:
  // ---- operations, in table order ----
  int GetDriverInfo(TesselDriverInfo* info) override;
  int BlitVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int BlitEx(cSurfaceImplementation* destination, float x, float y, float scaleX, float scaleY, int sourceX,
             int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot, float angle, int mode, DWORD effect,
             INT_PTR parameter, DWORD flags) override;
  int StretchVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                     int a12) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;

  // Not a new reference; null while there is none.
  IDirect3DTexture8* Texture() const { return mTexture; }

 protected:
  cD3DTextureBackedSurface() = default;
  ~cD3DTextureBackedSurface() = default;

  IDirect3DTexture8* mTexture = nullptr;
};

#endif
