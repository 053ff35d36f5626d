// Render textures when the device's target calls fail (Linux build only:
// the software runtime's fault control). Whatever fails, the device must not
// be left drawing into the texture after the rendering ends.
#include "support/texture_fixture.h"

namespace {

using RenderTextureOnSoftwareRuntime = TextureTest;

struct TargetFault {
  const char* method;
  UINT nth;          // counted from the outermost BeginRendering
  int beginDepth;    // what that begin answers
};

TEST_F(RenderTextureOnSoftwareRuntime, TheBackBufferIsTheTargetAgainAfterAFailedCall) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_NE(rt, nullptr);
  const TargetFault cases[] = {
      // Without the target to return to, the begin fails and switches nothing.
      {"IDirect3DDevice8::GetRenderTarget", 1, 0},
      // The switch back at the end fails once: it is tried again.
      {"IDirect3DDevice8::SetRenderTarget", 2, 1},
      // The texture's surface cannot name its device: the screen's is used.
      {"IDirect3DSurface8::GetDevice", 1, 1},
  };
  for (const TargetFault& c : cases) {
    d3d8ctl::FailCall(c.method, c.nth, D3DERR_INVALIDCALL);
    EXPECT_EQ(rt->BeginRendering(1, 0), c.beginDepth) << c.method;
    EXPECT_EQ(rt->EndRendering(), 0) << c.method;
    d3d8ctl::ClearFaults();
    EXPECT_TRUE(TargetIs(nullptr)) << c.method;
  }
}

}  // namespace
