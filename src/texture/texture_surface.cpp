#include "texture/texture_surface.h"

#include "tessel/services.h"

cD3DTextureSurface::~cD3DTextureSurface() {
  if (mOwnsTexture && mTexture != nullptr) mTexture->Release();
  mTexture = nullptr;
}

void cD3DTextureSurface::DeletingDestructor(unsigned int flags) {
  this->~cD3DTextureSurface();
  if (flags & 1) ::operator delete(this);
}

void cD3DTextureSurface::Delete() { DeletingDestructor(1); }

int cD3DTextureSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}

void cD3DManagedTextureSurface::DeletingDestructor(unsigned int flags) {
  if (flags & 1)
    delete this;
  else
    this->~cD3DManagedTextureSurface();
}

void cD3DUnmanagedTextureSurface::DeletingDestructor(unsigned int flags) {
  if (flags & 1)
    delete this;
  else
    this->~cD3DUnmanagedTextureSurface();
}
