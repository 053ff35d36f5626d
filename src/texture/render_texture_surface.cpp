#include "texture/render_texture_surface.h"

#include "module/surface_lifetime.h"
#include "tessel/services.h"

cD3DRenderTextureSurface::~cD3DRenderTextureSurface() {
  if (mOwnsTexture && mTexture != nullptr) mTexture->Release();
  mTexture = nullptr;
}

void cD3DRenderTextureSurface::DeletingDestructor(unsigned int flags) { DestroySurface(this, flags); }

void cD3DRenderTextureSurface::Delete() { DeletingDestructor(1); }

int cD3DRenderTextureSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}
