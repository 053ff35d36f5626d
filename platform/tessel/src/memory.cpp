// Host memory surfaces: the host's own bitmaps, drawn in software.
#include "tessel/memory.h"

#include <new>

#include "pixels.h"
#include "tessel/services.h"

namespace {

class cMemorySurface final : public cSurfaceImplementation {
 public:
  // Bit 0 of the flags asks for the memory to be freed too; without it only the destructor runs
  // and the storage stays with the caller.
  void DeletingDestructor(unsigned int flags) override {
    if (flags & 1)
      delete this;
    else
      this->~cMemorySurface();
  }

  // A copy of the same depth and settings, with a plane when this one has one.
  cSurfaceImplementation* NewInstance(int width, int height) override {
    // Going through the factory applies its size limits here as well. The pixels are not copied,
    // only the settings below.
    cSurfaceImplementation* copy = TesselCreateMemorySurface(width, height, mDepth, mAlpha != nullptr);
    if (copy == nullptr) return nullptr;
    copy->mTransparentColor = mTransparentColor;
    copy->mHasTransparentColor = mHasTransparentColor;
    copy->mOpaque = mOpaque;
    if (mColorTable != nullptr && copy->mColorTable != nullptr)
      memcpy(copy->mColorTable, mColorTable, 256 * sizeof(PALETTEENTRY));
    return copy;
  }
};

}  // namespace

cSurfaceImplementation* WINAPI TesselCreateMemorySurface(int width, int height, int depth, int alphaPlane) {
  if (!tessel::IsSupportedDepth(depth) || width <= 0 || height <= 0 || width > 65536 || height > 65536)
    return nullptr;
  cMemorySurface* surface = new (std::nothrow) cMemorySurface;
  if (surface == nullptr) return nullptr;
  // Set before initialisation, which gets a null prototype and so has none to take a depth from.
  surface->mDepth = depth;
  // The steps run left to right and stop at the first failure, which deletes the partly built
  // surface. For width 5 at depth 24 the pitch is 15 bytes rounded up to 16.
  if (!TesselInitSurface(surface, nullptr, width, height, tessel::MinimumPitch(width, depth)) ||
      (depth == 8 && !surface->SetDisplayDepth(8)) || (alphaPlane && !surface->CreateAlphaPlane())) {
    surface->Delete();
    return nullptr;
  }
  return surface;
}

void WINAPI TesselSetNeedsExpansion(cSurfaceImplementation* surface, int flag) {
  if (surface != nullptr) surface->mNeedsExpansion = flag != 0;
}
