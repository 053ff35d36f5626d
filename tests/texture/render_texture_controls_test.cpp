// Render textures when the device's target calls fail (Linux build only:
// the software runtime's fault control). Whatever fails, the device must not
// be left drawing into the texture after the rendering ends.
#include "support/texture_fixture.h"

namespace {

using RenderTextureOnSoftwareRuntime = TextureTest;

struct TargetFault {
  const char* method;
  UINT nth;        // counted from the outermost BeginRendering
  int beginDepth;  // what that begin answers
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

// What a begin takes (the previous target, its depth buffer and the
// texture's level) is given back by the end whatever the device answers
// there: the references are the ones held before the begin.
struct EndFault {
  const char* what;
  const char* method;
  int failures;  // consecutive failing calls, from the end's first
};

TEST_F(RenderTextureOnSoftwareRuntime, TheEndGivesBackWhatItHoldsWhenItsCallsFail) {
  // With a depth buffer, so that the begin has one to hold as well.
  screen->EnableDepthBuffer(0);
  device = Device(screen);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_NE(rt, nullptr);
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  IDirect3DTexture8* texture = TextureOf(rt);
  ASSERT_NE(texture, nullptr);
  const ULONG backRefs = References(back), depthRefs = References(depth), textureRefs = References(texture);
  const ULONG deviceRefs = References(device);
  const EndFault cases[] = {
      {"the switch back fails, and so does its second try", "IDirect3DDevice8::SetRenderTarget", 2},
      {"the scene cannot be ended", "IDirect3DDevice8::EndScene", 1},
      {"the texture's surface cannot name its device", "IDirect3DSurface8::GetDevice", 1},
  };
  for (const EndFault& c : cases) {
    ASSERT_EQ(rt->BeginRendering(1, 0), 1) << c.what;
    // Each fault fails the next call of its method that no earlier fault took.
    for (int i = 0; i < c.failures; ++i) d3d8ctl::FailCall(c.method, 1, D3DERR_INVALIDCALL);
    d3d8ctl::EnableCallLog(true);
    EXPECT_EQ(rt->EndRendering(), 0) << c.what;
    EXPECT_GE(d3d8ctl::CountCalls(c.method), size_t(c.failures)) << c.what;  // the faults were reached
    d3d8ctl::EnableCallLog(false);
    d3d8ctl::ClearCallLog();
    d3d8ctl::ClearFaults();
    EXPECT_EQ(References(back), backRefs) << c.what;
    EXPECT_EQ(References(depth), depthRefs) << c.what;
    EXPECT_EQ(References(texture), textureRefs) << c.what;
    EXPECT_EQ(References(device), deviceRefs) << c.what;
    // A target left on the texture is put back for the next case.
    device->SetRenderTarget(back, depth);
  }
  back->Release();
  depth->Release();
}

// A screen destroyed while one of its render textures is drawn into leaves
// the end no screen, and with a failing device lookup no device either:
// the end still gives back every reference, so nothing of that device
// outlives the render texture.
TEST_F(RenderTextureOnSoftwareRuntime, TheEndWithNeitherScreenNorDeviceStillGivesBackWhatItHolds) {
  const int devices = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device);
  const int surfaces = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface);
  const int textures = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture);
  for (bool deviceLookupFails : {false, true}) {
    HWND otherWindow = NewWindow(64, 64);
    cSurfaceImplementation* other = Prototype(kTesselScreenSurface)->NewInstance(64, 64);
    ASSERT_NE(other, nullptr);
    Attach(other, otherWindow);
    cSurfaceImplementation* rt = Prototype(kTesselRenderTextureSurface)->NewInstance(8, 8);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(rt->BeginRendering(1, 0), 1);
    other->Delete();
    if (deviceLookupFails) d3d8ctl::FailCall("IDirect3DSurface8::GetDevice", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(rt->EndRendering(), 0) << deviceLookupFails;
    d3d8ctl::ClearFaults();
    rt->Delete();
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), devices) << deviceLookupFails;
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface), surfaces) << deviceLookupFails;
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), textures) << deviceLookupFails;
    screen->MakeCurrent();
  }
}

// A device that refuses the surface's size gets the texture it requires,
// never a smaller one; one that accepts the size and still fails gets no
// second try.
TEST_F(RenderTextureOnSoftwareRuntime, TexturesAreSizedAsTheDeviceRequires) {
  struct Case {
    const char* profile;
    int width, height;
    UINT textureWidth, textureHeight;  // 0: no render texture
    size_t creations;                  // CreateTexture calls of the NewInstance
  };
  //                     profile   width height texture     calls
  const Case cases[] = {{"pow2", 40, 30, 64, 64, 2},     {"pow2", 64, 64, 64, 64, 1},
                        {"pow2", 100, 300, 512, 512, 2}, {"small", 300, 20, 0, 0, 1},
                        {"small", 256, 20, 256, 20, 1},  {"modern", 40, 30, 40, 30, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(d3d8ctl::UseProfile(c.profile));
    d3d8ctl::EnableCallLog(true);
    d3d8ctl::ClearCallLog();
    cSurfaceImplementation* rt = NewRenderTexture(c.width, c.height);
    const std::string what =
        std::string(c.profile) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::CreateTexture"), c.creations) << what;
    d3d8ctl::EnableCallLog(false);
    if (c.textureWidth == 0) {
      EXPECT_EQ(rt, nullptr) << what;
      continue;
    }
    ASSERT_NE(rt, nullptr) << what;
    D3DSURFACE_DESC level = LevelDesc(TextureOf(rt));
    EXPECT_EQ(level.Width, c.textureWidth) << what;
    EXPECT_EQ(level.Height, c.textureHeight) << what;
    EXPECT_EQ(level.Format, D3DFMT_A8R8G8B8) << what;
    // The surface that stands for it while it is drawn into has its size,
    // not the padding's.
    ASSERT_EQ(rt->BeginRendering(0, 0), 1) << what;
    cSurfaceImplementation* active = screen->GetActiveTarget();
    ASSERT_NE(active, screen) << what;
    EXPECT_EQ(TextureOf(active), TextureOf(rt)) << what;
    EXPECT_EQ(active->mWidth, c.width) << what;
    EXPECT_EQ(active->mHeight, c.height) << what;
    active->Delete();
    EXPECT_EQ(rt->EndRendering(), 0) << what;
    Destroy(rt);
  }
  d3d8ctl::UseProfile("modern");
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  EXPECT_EQ(NewRenderTexture(40, 30), nullptr);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::CreateTexture"), 1u);
}

}  // namespace
