// A screen attached to a window and made current, with render textures and
// texture surfaces made from the module's prototypes, as the host makes them.
#ifndef TESSEL_TESTS_TEXTURE_FIXTURE_H
#define TESSEL_TESTS_TEXTURE_FIXTURE_H

#include <algorithm>

#include "support/screen_fixture.h"
#include "tessel/loader.h"
#include "tessel/memory.h"

class TextureTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure()) return;
    Attach(screen, window);
    device = Device(screen);
  }

  // Surfaces made on the screen's device go before the screens.
  void TearDown() override {
    for (cSurfaceImplementation* s : surfaces) s->Delete();
    surfaces.clear();
    ScreenTest::TearDown();
  }

  cSurfaceImplementation* Keep(cSurfaceImplementation* s) {
    if (s != nullptr) surfaces.push_back(s);
    return s;
  }
  void Destroy(cSurfaceImplementation* s) {
    surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), s), surfaces.end());
    s->Delete();
  }

  cSurfaceImplementation* NewRenderTexture(int width, int height) {
    return Keep(Prototype(kTesselRenderTextureSurface)->NewInstance(width, height));
  }
  cSurfaceImplementation* NewTextureSurface(UINT type, int width, int height) {
    return Keep(Prototype(type)->NewInstance(width, height));
  }
  // A host memory surface, kept until the end of the test.
  cSurfaceImplementation* NewBitmap(int width, int height, int depth, bool alphaPlane = false) {
    return Keep(TesselCreateMemorySurface(width, height, depth, alphaPlane ? 1 : 0));
  }

  static IDirect3DTexture8* TextureOf(cSurfaceImplementation* s) {
    return static_cast<IDirect3DTexture8*>(Info(s).texture);
  }
  static D3DSURFACE_DESC LevelDesc(IDirect3DTexture8* texture) {
    D3DSURFACE_DESC desc;
    memset(&desc, 0, sizeof desc);
    if (texture != nullptr) texture->GetLevelDesc(0, &desc);
    return desc;
  }
  static ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  // Whether the device's render target is level 0 of the texture, or the
  // back buffer when the texture is null.
  bool TargetIs(IDirect3DTexture8* texture) {
    IDirect3DSurface8* target = nullptr;
    if (FAILED(device->GetRenderTarget(&target))) return false;
    IDirect3DSurface8* expected = nullptr;
    if (texture != nullptr)
      texture->GetSurfaceLevel(0, &expected);
    else
      device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &expected);
    bool same = expected != nullptr && expected == target;
    if (expected != nullptr) expected->Release();
    target->Release();
    return same;
  }

  testing_support::Pixels ReadTexture(IDirect3DTexture8* texture) {
    testing_support::Pixels pixels;
    IDirect3DSurface8* level = nullptr;
    if (texture == nullptr || FAILED(texture->GetSurfaceLevel(0, &level))) return pixels;
    pixels = testing_support::ReadSurface(device, level);
    level->Release();
    return pixels;
  }

  IDirect3DDevice8* device = nullptr;
  std::vector<cSurfaceImplementation*> surfaces;
};

#endif
