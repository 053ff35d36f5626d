// What the texture classes do for the screen that the operation table
// cannot show: EnsureTexture, the sprite batch a render texture closes and
// the bound of its rendering depth.
#include <gtest/gtest.h>

#include <climits>

#include "blit/blit_effect.h"
#include "module/display.h"
#include "screen/screen_surface.h"
#include "support/core_screen.h"
#include "tessel/memory.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

namespace {

class TextureInternals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.Make());
    screen = core.screen;
    texturePrototype = new cD3DManagedTextureSurface;
    texturePrototype->SetDepth(32);
    renderPrototype = new cD3DRenderTextureSurface;
    renderPrototype->SetDepth(32);
  }
  void TearDown() override {
    for (cSurfaceImplementation* s : surfaces) s->Delete();
    texturePrototype->Delete();
    renderPrototype->Delete();
    core.Destroy();
    testing_support::ExpectNoLiveDeviceObjects();
  }
  template <class T>
  T* Keep(cSurfaceImplementation* s) {
    if (s != nullptr) surfaces.push_back(s);
    return static_cast<T*>(s);
  }

  testing_support::CoreScreen core;
  cD3DScreenSurface* screen = nullptr;
  cD3DTextureSurface* texturePrototype = nullptr;
  cD3DRenderTextureSurface* renderPrototype = nullptr;
  std::vector<cSurfaceImplementation*> surfaces;
};

// The screen's copy into a texture surface first builds the texture from
// the surface's own pixels, once.
// New surfaces' rows hold whole pixels: 15 bits a pixel would leave a
// 15-bit row of 31 two bytes short.
TEST(HostRowPitch, RowsOfWholePixelsPaddedTo32Bits) {
  struct {
    int width, depth, pitch;
  } cases[] = {{10, 32, 40}, {3, 16, 8}, {31, 15, 64}, {31, 16, 64}, {3, 24, 12}, {5, 8, 8}, {-1, 32, 0}};
  for (const auto& c : cases) EXPECT_EQ(HostRowPitch(c.width, c.depth), c.pitch) << c.width << " x " << c.depth;
}

TEST_F(TextureInternals, EnsureTextureBuildsFromTheSurfacesOwnPixelsOnce) {
  auto* s = Keep<cD3DTextureSurface>(texturePrototype->NewInstance(6, 3));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Texture(), nullptr);
  s->SetOpaque(1);
  s->SetPixel(2, 1, RGB(0x10, 0x20, 0x30));
  IDirect3DTexture8* texture = s->EnsureTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(s->EnsureTexture(), texture);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch)[2];
  texture->UnlockRect(0);
  EXPECT_EQ(texel & 0x00FFFFFFu, 0x102030u);
  EXPECT_EQ(cD3DTextureSurface::FromSurface(s), s);
  EXPECT_EQ(cD3DTextureSurface::FromSurface(screen), nullptr);
}

// Sprites queued for the old target must land there, also when the render
// texture is drawn into outside a screen frame.
TEST_F(TextureInternals, ARenderTextureClosesTheSpriteBatchBeforeTakingTheTarget) {
  auto* rt = Keep<cD3DRenderTextureSurface>(renderPrototype->NewInstance(8, 8));
  ASSERT_NE(rt, nullptr);
  for (bool insideFrame : {false, true}) {
    if (insideFrame) screen->BeginRendering(0, 0);
    screen->SetBlendState(cBlendRequest());
    ASSERT_TRUE(screen->SpriteBatchOpen());
    rt->BeginRendering(0, 0);
    EXPECT_FALSE(screen->SpriteBatchOpen()) << insideFrame;
    rt->EndRendering();
    if (insideFrame) screen->EndRendering();
  }
}

}  // namespace

struct cRenderTextureTestAccess {
  static int& RenderingDepth(cD3DRenderTextureSurface* surface) { return surface->mRenderingDepth; }
};

namespace {

// The nesting count stops at the largest int: a begin there answers it
// again instead of wrapping below zero, and the ends count down from it.
TEST_F(TextureInternals, ARenderTexturesRenderingDepthStopsAtItsLargestValue) {
  auto* rt = Keep<cD3DRenderTextureSurface>(renderPrototype->NewInstance(8, 8));
  ASSERT_NE(rt, nullptr);
  IDirect3DDevice8* device = screen->Device();
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(rt->BeginRendering(0, 0), 1);
  cRenderTextureTestAccess::RenderingDepth(rt) = INT_MAX - 1;
  EXPECT_EQ(rt->BeginRendering(0, 0), INT_MAX);
  EXPECT_EQ(rt->BeginRendering(0, 0), INT_MAX);
  EXPECT_EQ(rt->EndRendering(), INT_MAX - 1);
  cRenderTextureTestAccess::RenderingDepth(rt) = 1;
  EXPECT_EQ(rt->EndRendering(), 0);
  IDirect3DSurface8* target = nullptr;
  ASSERT_EQ(device->GetRenderTarget(&target), D3D_OK);
  EXPECT_EQ(target, back);
  target->Release();
  back->Release();
  EXPECT_EQ(screen->GetActiveTarget(), screen);
}

}  // namespace
