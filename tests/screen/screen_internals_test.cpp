// What the screen keeps that the operation table cannot show: the frame
// texture list and the sprite batch around releases and take-overs.
#include <gtest/gtest.h>

#include "screen/screen_surface.h"
#include "support/frame_readback.h"

#if !defined(_WIN32)
#include "d3d8_controls.h"
#endif

namespace {

class ScreenInternals : public ::testing::Test {
 protected:
  void SetUp() override {
    prototype = new cD3DScreenSurface;
    prototype->SetDepth(32);
    window = testing_support::CreateTestWindow(64, 64);
    screen = static_cast<cD3DScreenSurface*>(prototype->NewInstance(64, 64));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->AttachWindow(window), 1);
    screen->MakeCurrent();
    ASSERT_NE(screen->Device(), nullptr);
  }
  void TearDown() override {
    if (screen) screen->Delete();
    if (other) other->Delete();
    prototype->Delete();
    DestroyWindow(window);
#if !defined(_WIN32)
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), 0);
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
#endif
  }
  IDirect3DTexture8* NewTexture() {
    IDirect3DTexture8* texture = nullptr;
    screen->Device()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    return texture;
  }
  static ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  cD3DScreenSurface* prototype = nullptr;
  cD3DScreenSurface* screen = nullptr;
  cD3DScreenSurface* other = nullptr;
  HWND window = nullptr;
};

TEST_F(ScreenInternals, FrameTexturesAreReleasedAtTheOutermostEnd) {
  IDirect3DTexture8* texture = NewTexture();
  ASSERT_NE(texture, nullptr);
  screen->BeginRendering(0, 0);
  screen->BeginRendering(0, 0);
  screen->KeepUntilFrameEnds(texture);
  EXPECT_EQ(References(texture), 2u);
  screen->EndRendering();
  EXPECT_EQ(References(texture), 2u);  // the scene is still open
  screen->EndRendering();
  EXPECT_EQ(References(texture), 1u);
  texture->Release();
}

TEST_F(ScreenInternals, FrameTexturesStillHeldAreReleasedWithTheScreen) {
  IDirect3DTexture8* texture = NewTexture();
  ASSERT_NE(texture, nullptr);
  screen->BeginRendering(0, 0);
  screen->KeepUntilFrameEnds(texture);
  screen->Delete();  // with the frame still open
  screen = nullptr;
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(ScreenInternals, ReleasingTheSpriteClosesTheBatch) {
  screen->BeginRendering(0, 0);
  screen->SetBlendState(true, false, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT);
  EXPECT_TRUE(screen->SpriteBatchOpen());
  screen->ReleaseDeviceResources();  // keeps the sprite, and the batch
  EXPECT_TRUE(screen->SpriteBatchOpen());
  EXPECT_EQ(screen->ResetDevice(), 1);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->FlushSpriteBatch(0);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->EndRendering();
}

TEST_F(ScreenInternals, TakingOverCarriesNoOpenBatch) {
  screen->BeginRendering(0, 0);
  screen->SetBlendState(true, false, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT);
  other = static_cast<cD3DScreenSurface*>(prototype->NewInstance(64, 64));
  ASSERT_EQ(other->AttachWindow(window), 1);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  EXPECT_FALSE(other->SpriteBatchOpen());
  screen->EndRendering();
}

TEST_F(ScreenInternals, FlushingRestartsOrClosesAnOpenBatch) {
  screen->FlushSpriteBatch(0);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->BeginRendering(0, 0);
  screen->SetBlendState(false, true, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTEXF_POINT);
  screen->FlushSpriteBatch(0);
  EXPECT_TRUE(screen->SpriteBatchOpen());
  screen->FlushSpriteBatch(1);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->EndRendering();
}

}  // namespace
