// A texture that can itself be drawn into: while its rendering is open the
// current screen's device renders into it.
#ifndef TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H
#define TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

class cD3DRenderTextureSurface final : public cSurfaceImplementation {
 public:
  cD3DRenderTextureSurface() = default;

  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  int SetDepth(int bits) override;

 private:
  ~cD3DRenderTextureSurface();
  template <class T>
  friend void DestroySurface(T*, unsigned int);

  IDirect3DTexture8* mTexture = nullptr;
  BYTE mOwnsTexture = 0;
};

#endif
