// Render textures as the host uses them: drawn into between BeginRendering
// and EndRendering, nested, given up before a reset and made again.
#include <cstring>
#include "support/texture_fixture.h"

namespace {

using RenderTexture = TextureTest;

TEST_F(RenderTexture, IsMadeOnlyWithACurrentScreensDevice) {
  cSurfaceImplementation* rt = NewRenderTexture(32, 16);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->GetDriverType(), 14);
  D3DSURFACE_DESC desc = LevelDesc(TextureOf(rt));
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(Info(rt).device, device);

  // A current screen without a device makes none.
  NewScreen()->MakeCurrent();
  EXPECT_EQ(Prototype(kTesselRenderTextureSurface)->NewInstance(8, 8), nullptr);
  screen->MakeCurrent();
}

// The clear takes the colour's top byte as alpha.
TEST_F(RenderTexture, ClearsWithTheTopByteAsAlpha) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_NE(rt, nullptr);
  struct {
    COLORREF color;
    DWORD texel;
  } cases[] = {{0x00FF0000, 0x000000FF}, {0xFF00FF00, 0xFF00FF00}, {0x80123456, 0x80563412}};
  for (const auto& c : cases) {
    ASSERT_EQ(rt->BeginRendering(1, c.color), 1);
    EXPECT_TRUE(TargetIs(TextureOf(rt)));
    ASSERT_EQ(rt->EndRendering(), 0);
    testing_support::Pixels pixels = ReadTexture(TextureOf(rt));
    ASSERT_EQ(pixels.width, 8u);
    EXPECT_EQ(pixels.At(0, 0), c.texel) << std::hex << c.color;
    EXPECT_EQ(pixels.At(7, 7), c.texel) << std::hex << c.color;
  }
  EXPECT_TRUE(TargetIs(nullptr));
}

TEST_F(RenderTexture, NestedBeginsOnlyCount) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  EXPECT_EQ(rt->EndRendering(), 0);  // nothing open
  EXPECT_EQ(rt->BeginRendering(0, 0), 1);
  EXPECT_EQ(rt->BeginRendering(1, 0xFFFFFFFF), 2);
  EXPECT_EQ(rt->EndRendering(), 1);
  EXPECT_TRUE(TargetIs(TextureOf(rt)));
  EXPECT_EQ(rt->EndRendering(), 0);
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(rt->EndRendering(), 0);
}

// Each end puts back the target its begin found.
TEST_F(RenderTexture, NestedTexturesRestoreEachOthersTargets) {
  cSurfaceImplementation* a = NewRenderTexture(8, 8);
  cSurfaceImplementation* b = NewRenderTexture(4, 4);
  screen->BeginRendering(1, 0);
  a->BeginRendering(0, 0);
  b->BeginRendering(0, 0);
  EXPECT_TRUE(TargetIs(TextureOf(b)));
  b->EndRendering();
  EXPECT_TRUE(TargetIs(TextureOf(a)));
  cSurfaceImplementation* active = screen->GetActiveTarget();
  ASSERT_NE(active, screen);
  EXPECT_EQ(TextureOf(active), TextureOf(a));
  active->Delete();
  a->EndRendering();
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(screen->GetActiveTarget(), screen);
  screen->EndRendering();
}

// The stack holds four; a fifth is not recorded, and its end still pops one.
TEST_F(RenderTexture, FiveDeepStopsRecordingAtFour) {
  cSurfaceImplementation* rt[5];
  for (auto& r : rt) r = NewRenderTexture(4, 4);
  auto activeTexture = [&] {
    cSurfaceImplementation* active = screen->GetActiveTarget();
    if (active == screen) return static_cast<IDirect3DTexture8*>(nullptr);
    IDirect3DTexture8* texture = TextureOf(active);
    active->Delete();
    return texture;
  };
  for (auto& r : rt) r->BeginRendering(0, 0);
  EXPECT_TRUE(TargetIs(TextureOf(rt[4])));
  EXPECT_EQ(activeTexture(), TextureOf(rt[3]));
  rt[4]->EndRendering();
  EXPECT_TRUE(TargetIs(TextureOf(rt[3])));
  EXPECT_EQ(activeTexture(), TextureOf(rt[2]));  // the fourth's entry went
  for (int i = 3; i >= 0; --i) {
    rt[i]->EndRendering();
    EXPECT_TRUE(TargetIs(i > 0 ? TextureOf(rt[i - 1]) : nullptr)) << i;
  }
  EXPECT_EQ(activeTexture(), nullptr);
}

TEST_F(RenderTexture, GivenUpBeforeAResetAndMadeAgainByTheNextBegin) {
  cSurfaceImplementation* rt = NewRenderTexture(16, 16);
  ASSERT_NE(TextureOf(rt), nullptr);
  rt->ReleaseDeviceResources();
  EXPECT_EQ(TextureOf(rt), nullptr);
  // Nothing of the default pool is left, so the device can be reset.
  EXPECT_EQ(screen->ResetDevice(), 1);
  EXPECT_EQ(rt->BeginRendering(1, 0xFF0000FF), 1);
  ASSERT_NE(TextureOf(rt), nullptr);
  EXPECT_EQ(LevelDesc(TextureOf(rt)).Format, D3DFMT_A8R8G8B8);
  rt->EndRendering();
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(3, 3), 0xFFFF0000u);
}

TEST_F(RenderTexture, SetOpaqueMakesTheTextureAnewInTheAskedFormat) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  rt->SetOpaque(1);
  EXPECT_EQ(LevelDesc(TextureOf(rt)).Format, D3DFMT_X8R8G8B8);
  rt->SetOpaque(0);
  EXPECT_EQ(LevelDesc(TextureOf(rt)).Format, D3DFMT_A8R8G8B8);
  // Without a device to make one on, the surface is left with none.
  cSurfaceImplementation* other = NewScreen();
  other->MakeCurrent();
  rt->SetOpaque(1);
  EXPECT_EQ(TextureOf(rt), nullptr);
  screen->MakeCurrent();
  EXPECT_EQ(rt->BeginRendering(0, 0), 1);  // made again, with alpha
  EXPECT_EQ(LevelDesc(TextureOf(rt)).Format, D3DFMT_A8R8G8B8);
  rt->EndRendering();
}

TEST_F(RenderTexture, BeginFailsWithoutAScreenOrASize) {
  // A render texture is its texture: there is none of size 0.
  EXPECT_EQ(NewRenderTexture(0, 8), nullptr);
  EXPECT_EQ(NewRenderTexture(8, -1), nullptr);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  NewScreen()->MakeCurrent();
  EXPECT_EQ(rt->BeginRendering(0, 0), 0);
  EXPECT_EQ(rt->GetRenderSurface(), nullptr);
  EXPECT_TRUE(TargetIs(nullptr));
  screen->MakeCurrent();
}

TEST_F(RenderTexture, GetRenderSurfaceIsTheScreenWithTheTextureAsTarget) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  EXPECT_EQ(rt->GetRenderSurface(), screen);
  EXPECT_TRUE(TargetIs(TextureOf(rt)));
  rt->ReleaseRenderSurface();
  EXPECT_TRUE(TargetIs(nullptr));
}

TEST_F(RenderTexture, ActiveTargetIsTheScreenOrAWrapperOfTheTopTexture) {
  EXPECT_EQ(screen->GetActiveTarget(), screen);
  cSurfaceImplementation* rt = NewRenderTexture(24, 12);
  rt->BeginRendering(0, 0);
  cSurfaceImplementation* wrapper = screen->GetActiveTarget();
  rt->EndRendering();
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(wrapper, screen);
  EXPECT_EQ(wrapper->GetDriverType(), 14);
  EXPECT_EQ(wrapper->GetWidth(), 24);
  EXPECT_EQ(wrapper->GetHeight(), 12);
  IDirect3DTexture8* texture = TextureOf(rt);
  ASSERT_EQ(TextureOf(wrapper), texture);

  // The wrapper lets the texture go with its owner, and is empty from then
  // on: nothing to draw from, nothing to draw into.
  Destroy(rt);
  EXPECT_EQ(TextureOf(wrapper), nullptr);
  EXPECT_EQ(wrapper->GetWidth(), 24);
  EXPECT_EQ(wrapper->BeginRendering(0, 0), 0);
  EXPECT_EQ(wrapper->Blit(screen, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 0);
  wrapper->Delete();
}

// A wrapper the host keeps lets go of the texture whenever its owner gives
// the texture up (before a reset, or a new texture); wrappers deleted first
// leave their owner alone.
TEST_F(RenderTexture, WrappersLetGoWhenTheirOwnerGivesTheTextureUp) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_EQ(rt->BeginRendering(0, 0), 1);
  cSurfaceImplementation* kept = screen->GetActiveTarget();
  cSurfaceImplementation* deleted = screen->GetActiveTarget();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(deleted, nullptr);
  rt->EndRendering();
  IDirect3DTexture8* texture = TextureOf(rt);
  const ULONG withWrappers = References(texture);
  deleted->Delete();
  EXPECT_EQ(References(texture), withWrappers - 1);
  rt->ReleaseDeviceResources();
  EXPECT_EQ(TextureOf(kept), nullptr);
  EXPECT_EQ(TextureOf(rt), nullptr);
  // The owner makes its texture again; the old wrapper stays empty.
  ASSERT_EQ(rt->BeginRendering(0, 0), 1);
  rt->EndRendering();
  EXPECT_NE(TextureOf(rt), nullptr);
  EXPECT_EQ(TextureOf(kept), nullptr);
  rt->SetOpaque(1);
  kept->Delete();
}

// The depth buffer bound with the back buffer comes back with it, so a
// depth clear keeps working after a render texture was drawn into.
TEST_F(RenderTexture, TheScreensDepthBufferComesBackWithItsTarget) {
  screen->EnableDepthBuffer(0);
  device = Device(screen);
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_EQ(rt->BeginRendering(1, 0xFF00FF00), 1);
  rt->EndRendering();
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(0, 0), 0xFF00FF00u);  // the clear was not refused
  IDirect3DSurface8* restored = nullptr;
  EXPECT_EQ(device->GetDepthStencilSurface(&restored), D3D_OK);
  EXPECT_EQ(restored, depth);
  if (restored != nullptr) restored->Release();
  depth->Release();
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
}

// Destroying a render texture that is being drawn into ends the drawing:
// the device draws where it drew before and nothing stays held.
TEST_F(RenderTexture, DestroyedWhileDrawnIntoPutsTheTargetBack) {
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  const ULONG before = References(back);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  rt->BeginRendering(0, 0);
  rt->BeginRendering(0, 0);
  Destroy(rt);
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(References(back), before);
  EXPECT_EQ(screen->GetActiveTarget(), screen);
  back->Release();
}

// The end belongs to the screen the begin drew with, whichever screen is
// current by then: its target stack lets go of the texture, its sprites
// reach the texture, and nothing of the render texture is read once it is
// gone.
TEST_F(RenderTexture, EndingWithAnotherScreenCurrentEndsOnTheScreenItBeganWith) {
  cSurfaceImplementation* other = NewScreen();
  ASSERT_NO_FATAL_FAILURE(Attach(other, NewWindow(32, 32)));
  screen->MakeCurrent();
  cSurfaceImplementation* source = NewTextureSurface(kTesselManagedTextureSurface, 4, 4);
  cSurfaceImplementation* bitmap = NewBitmap(4, 4, 32);
  bitmap->Fill(0, 0, 4, 4, RGB(255, 0, 0));
  source->SetOpaque(1);
  ASSERT_EQ(source->LoadFromBitmap(bitmap), 1);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_EQ(rt->BeginRendering(1, 0xFF000000), 1);
  EXPECT_EQ(source->Blit(rt, 2, 2, 0, 0, 4, 4, 1, 0, 0, 0), 1);  // queued in the screen's sprite batch
  other->MakeCurrent();
  EXPECT_EQ(rt->EndRendering(), 0);
  screen->MakeCurrent();
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(screen->GetActiveTarget(), screen);
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(3, 3), 0xFFFF0000u);
  Destroy(rt);
  EXPECT_EQ(screen->GetActiveTarget(), screen);
  // The screen's scene was closed: a frame opens and draws.
  screen->BeginRendering(1, RGB(0, 0, 255));
  screen->EndRendering();
  EXPECT_EQ(testing_support::ReadBackBuffer(device).At(0, 0) & 0xFFFFFF, 0x0000FFu);
}

// The forwarded operations land in the texture at the same coordinates,
// with the rendering opened and closed around them.
TEST_F(RenderTexture, ForwardsBitmapAndTextOperationsToTheScreen) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  EXPECT_EQ(rt->CanBlitFromBitmap(), 1);
  EXPECT_EQ(rt->CanStretchFromBitmap(), 1);
  rt->BeginRendering(1, 0xFF000000);
  rt->EndRendering();
  cSurfaceImplementation* bitmap = NewBitmap(4, 4, 32);
  bitmap->Fill(0, 0, 4, 4, RGB(255, 0, 0));
  // Outside a frame and with no render texture open the screen cannot draw.
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 0);
  EXPECT_EQ(rt->BlitFromBitmap(bitmap, 2, 2, 0, 0, 4, 4, 0, 0, 0, 0), 1);
  EXPECT_EQ(rt->StretchFromBitmap(bitmap, 0, 6, 8, 2, 0, 0, 4, 4, 0, 0, 0, 0), 1);
  testing_support::Pixels pixels = ReadTexture(TextureOf(rt));
  ASSERT_EQ(pixels.width, 8u);
  EXPECT_EQ(pixels.At(1, 1), 0xFF000000u);
  EXPECT_EQ(pixels.At(2, 2), 0xFFFF0000u);
  EXPECT_EQ(pixels.At(5, 5), 0xFFFF0000u);
  EXPECT_EQ(pixels.At(6, 1), 0xFF000000u);
  EXPECT_EQ(pixels.At(0, 7), 0xFFFF0000u);
  // Text forwarded to the screen lands in the render texture.
  LOGFONTA logFont{};
  logFont.lfHeight = -10;
  strcpy(logFont.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&logFont);
  RECT rect{0, 0, 8, 8};
  EXPECT_GT(rt->DrawTextFormattedA("W", 1, &rect, DT_NOCLIP, RGB(0, 0, 255), font, 0, 0, 0, 0, 0, 0, 0), 0);
  DeleteObject(font);
  pixels = ReadTexture(TextureOf(rt));
  int blue = 0;
  for (DWORD texel : pixels.data) blue += (texel & 0xFF) > 0x80 && ((texel >> 16) & 0xFF) < 0x80;
  EXPECT_GT(blue, 0);
  // Not left open by the forwarding.
  EXPECT_EQ(rt->EndRendering(), 0);
  EXPECT_TRUE(TargetIs(nullptr));
}

TEST_F(RenderTexture, DeviceCallbacksGoToTheCurrentScreen) {
  static int calls = 0;
  auto callback = [](DWORD_PTR, DWORD_PTR value) WINAPI { calls += static_cast<int>(value); };
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  rt->AddDeviceCallback(callback, 1, 5);
  rt->ReleaseDeviceResources();  // its own texture only: no callback
  EXPECT_EQ(calls, 0);
  screen->ReleaseDeviceResources();
  EXPECT_EQ(calls, 5);
  rt->RemoveDeviceCallback(callback, 1, 5);
  screen->ReleaseDeviceResources();
  EXPECT_EQ(calls, 5);
}

}  // namespace

#if TESSEL_TEST_CONTROLS
namespace {

// Needs the software runtime's call log.
using RenderTextureOnSoftwareRuntime = TextureTest;

// Outside a screen frame the render texture opens and closes the scene
// itself; inside one it leaves the scene to the screen.
TEST_F(RenderTextureOnSoftwareRuntime, OpensTheSceneOnlyOutsideAScreenFrame) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  d3d8ctl::EnableCallLog(true);
  rt->BeginRendering(1, 0);
  rt->EndRendering();
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::BeginScene"), 1u);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::EndScene"), 1u);
  screen->BeginRendering(1, 0);
  d3d8ctl::ClearCallLog();
  rt->BeginRendering(1, 0);
  rt->EndRendering();
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::BeginScene"), 0u);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::EndScene"), 0u);
  screen->EndRendering();
}

// A clear of the texture never asks for the depth buffer it does not have.
TEST_F(RenderTextureOnSoftwareRuntime, ClearsNoDepthWithoutADepthBuffer) {
  screen->EnableDepthBuffer(0);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  d3d8ctl::EnableCallLog(true);
  rt->BeginRendering(1, 0);
  rt->EndRendering();
  int clears = 0;
  for (const d3d8ctl::Call& call : d3d8ctl::CallLog()) {
    if (call.method != "IDirect3DDevice8::Clear") continue;
    ++clears;
    // Arguments: count, rectangles, flags, ...
    std::string rest = call.args.substr(call.args.find(", ") + 2);
    DWORD flags = std::stoul(rest.substr(rest.find(", ") + 2));
    EXPECT_EQ(flags, static_cast<DWORD>(D3DCLEAR_TARGET)) << call.Text();
  }
  EXPECT_EQ(clears, 1);
}

TEST_F(RenderTextureOnSoftwareRuntime, AFailedTargetSwitchHoldsNothing) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  d3d8ctl::FailCall("IDirect3DTexture8::GetSurfaceLevel", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(rt->BeginRendering(1, 0), 0);
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(screen->GetActiveTarget(), screen);
}

// A host that keeps a wrapper and releases its render textures before a
// reset gets its device back: the wrapper no longer holds the default-pool
// texture, nor does a wrapper of the wrapper.
cSurfaceImplementation* gOwnerToRelease = nullptr;
void WINAPI ReleaseOwner(DWORD_PTR, DWORD_PTR) { gOwnerToRelease->ReleaseDeviceResources(); }

TEST_F(RenderTextureOnSoftwareRuntime, AKeptWrapperDoesNotBlockTheReset) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  ASSERT_EQ(rt->BeginRendering(0, 0), 1);
  cSurfaceImplementation* wrapper = screen->GetActiveTarget();
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(wrapper->BeginRendering(0, 0), 1);
  cSurfaceImplementation* inner = screen->GetActiveTarget();
  ASSERT_NE(inner, nullptr);
  wrapper->EndRendering();
  rt->EndRendering();
  gOwnerToRelease = rt;
  screen->AddDeviceCallback(&ReleaseOwner, 0, 0);
  d3d8ctl::LoseDevice(device);
  d3d8ctl::MakeDeviceResettable(device);
  EXPECT_EQ(screen->Flip(), 1);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(TextureOf(wrapper), nullptr);
  EXPECT_EQ(TextureOf(inner), nullptr);
  screen->RemoveDeviceCallback(&ReleaseOwner, 0, 0);
  inner->Delete();
  wrapper->Delete();
}

// A render texture whose texture cannot be made cannot become the target:
// its fills answer 0 and paint nothing, the screen's back buffer included.
TEST_F(RenderTextureOnSoftwareRuntime, FillsWithoutATextureDrawNothing) {
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  rt->ReleaseDeviceResources();
  screen->BeginRendering(1, 0);
  const COLORREF corners[4] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0)};
  for (int i = 0; i < 2; ++i) {
    d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(i == 0 ? rt->Fill(0, 0, 8, 8, RGB(255, 0, 0)) : rt->FillGradient(0, 0, 8, 8, corners, 0), 0) << i;
  }
  screen->EndRendering();
  EXPECT_EQ(TextureOf(rt), nullptr);
  EXPECT_TRUE(TargetIs(nullptr));
  testing_support::Pixels frame = testing_support::ReadBackBuffer(device);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(frame.At(7, 7) & 0xFFFFFF, 0u);
}

}  // namespace
#endif
