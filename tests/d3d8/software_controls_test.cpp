// Behaviour of the software device that needs its controls, or where it is
// deliberately stricter than Wine's runtime (which accepts some invalid
// input): device loss, fault injection, the call log, capability rules,
// presented pixels, live counts, shader validation, co-issue, and the fast
// paths against the generic path. Linux only.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "d3d8_device.h"
#include "ps_tokens.h"

namespace {

using d3d8ctl::ObjectKind;

TEST_F(D3D8Test, CreateAnswersNullForAnyOtherSdkVersion) {
  // Wine's runtime accepts any version; the documented rule is 220 only.
  for (UINT version : {0u, 120u, 219u, 221u, 0xffffffffu}) {
    // One version either side of 220 (219 and 221) checks that the match is exact, and 0 and
    // 0xffffffff cover the ends of the range.
    IDirect3D8* d3d = Direct3DCreate8(version);
    EXPECT_EQ(d3d, nullptr) << version;
    // Runs just when the expectation above has failed, so an object handed out by mistake is given
    // back and does not upset live counts.
    if (d3d) d3d->Release();
  }
}

// Cases where Wine's runtime accepts what the documentation rules out (or
// crashes on a null pointer); the software device answers D3DERR_INVALIDCALL.
TEST_F(DeviceTest, InvalidCallsThatWineLetsThrough) {
  D3DDISPLAYMODE* none = nullptr;
  EXPECT_EQ(d3d_->GetAdapterDisplayMode(0, none), D3DERR_INVALIDCALL);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // The level is still locked from the line above. The refused call must leave that first lock in
  // place, because the next UnlockRect has to succeed, and the one after it must find nothing left
  // to unlock.
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL) << "not locked";
  // Right edges are exclusive, so 8 would still fit the 8-wide level and 9 is one column too many.
  // The level is unlocked by now, so the rectangle is the sole reason to refuse.
  const RECT beyond = {4, 4, 9, 8};
  EXPECT_EQ(t->LockRect(0, &lr, &beyond, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface8* level = nullptr;
  t->GetSurfaceLevel(0, &level);
  IDirect3DSurface8* other = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &other), D3D_OK);
  // The source rectangle covers columns 6 to 8 of an 8-wide surface whose last column is 7. With
  // no destination points given, the source alone is out of bounds here.
  const RECT outside = {6, 6, 9, 8};
  EXPECT_EQ(device_->CopyRects(level, &outside, 1, other, nullptr), D3DERR_INVALIDCALL);
  // Now the source is fine and the destination is not: a 2x2 block placed at (7, 7) needs columns
  // and rows 7 and 8, and 8 lies outside the 8x8 surface.
  const POINT far = {7, 7};
  const RECT two = {0, 0, 2, 2};
  EXPECT_EQ(device_->CopyRects(level, &two, 1, other, &far), D3DERR_INVALIDCALL);
  other->Release();
  level->Release();
  t->Release();
  // A count of one with no array contradicts itself, whereas a count of zero with a null array, as
  // used elsewhere in these tests, means the whole target.
  EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 0), D3DERR_INVALIDCALL) << "D16 has no stencil";
  // Reset answers D3DERR_INVALIDCALL while a default-pool resource lives.
  IDirect3DTexture8* vid = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid), D3D_OK);
  D3DPRESENT_PARAMETERS pp = Params();
  EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
  vid->Release();
  // The same parameters that were just refused now pass, which shows that the live default-pool
  // texture was the obstacle and that the refused Reset did not leave the device unusable.
  EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

// A fault asked for one method strikes that method only: the texture's
// level calls do not pass through the surface's entry points.
TEST_F(DeviceTest, SurfaceFaultsLeaveTheTexturesLevelCallsAlone) {
  IDirect3DTexture8* texture = MakeTexture(4, 4, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xFF00FF00u; });
  ASSERT_NE(texture, nullptr);
  // The three faults are armed before the texture is used. If a texture call went through the
  // surface's method, it would fail and also use up the fault, and the direct calls on the level
  // below would then succeed instead of failing.
  d3d8ctl::FailCall("IDirect3DSurface8::GetDesc", 1, D3DERR_INVALIDCALL);
  d3d8ctl::FailCall("IDirect3DSurface8::LockRect", 1, D3DERR_INVALIDCALL);
  d3d8ctl::FailCall("IDirect3DSurface8::UnlockRect", 1, D3DERR_INVALIDCALL);
  D3DSURFACE_DESC desc;
  EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(level->GetDesc(&desc), D3DERR_INVALIDCALL);
  // The refused lock leaves nothing locked, so the level can be released without an UnlockRect.
  // The UnlockRect fault is therefore tested from one side alone, by the texture's own unlock
  // succeeding.
  EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  level->Release();
  texture->Release();
}

TEST_F(DeviceTest, HugeCountsAreRefusedNotWrapped) {
  TLVertex v[3] = {};
  device_->SetVertexShader(kTLFvf);
  // Three vertices per triangle make 0x55555556 * 3 = 0x100000002, which is 2 in 32 bits. A
  // wrapped count would look as if it fitted the three vertices in v, so the product has to be
  // checked before it is used.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556u, v, sizeof(TLVertex)), D3DERR_INVALIDCALL);
  const WORD indices[3] = {0, 1, 2};
  // The minimum index plus the vertex count is 0xfffffff0 + 0x20 = 0x100000010, or 0x10 once
  // wrapped. The indices themselves are valid for v, so the range is what must be refused.
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0xfffffff0u, 0x20, 1, indices, D3DFMT_INDEX16, v,
                                            sizeof(TLVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 4), D3DERR_INVALIDCALL)
      << "stride below the vertex size";
}

// Walks the states in order: working, lost, ready for a reset, working again. The steps depend on
// each other, since Reset is refused until MakeDeviceResettable has been called and Present keeps
// failing until a Reset succeeds.
TEST_F(DeviceTest, LostDeviceStateMachine) {
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  d3d8ctl::LoseDevice(device_);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = Params();
  EXPECT_EQ(device_->Reset(&pp), D3DERR_DEVICELOST) << "not yet ready for a reset";
  // Drawing while lost is accepted and does nothing.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
  d3d8ctl::MakeDeviceResettable(device_);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // TestCooperativeLevel tells the two lost states apart, but Present does not: it answers
  // D3DERR_DEVICELOST in both, so a caller cannot learn from Present that the time for a Reset has
  // come.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, PresentShowsTheBackBufferInTheWindow) {
  Clear(0xff204060);
  const D3DRECT r = {10, 10, 20, 20};
  device_->Clear(1, &r, D3DCLEAR_TARGET, 0xffff0000, 1.f, 0);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  d3d8ctl::WindowPixels shown;
  ASSERT_TRUE(d3d8ctl::PresentedPixels(window_, &shown));
  RECT client{};
  GetClientRect(window_, &client);
  // The 64x64 back buffer is stretched over the client area.
  EXPECT_EQ(shown.width, UINT(client.right));
  EXPECT_EQ(shown.height, UINT(client.bottom));
  EXPECT_EQ(shown.presents, 1u);
  // The mask drops the top byte, so the comparison covers red, green and blue and does not depend
  // on what the window holds for alpha.
  EXPECT_EQ(shown.At(0, 0) & 0xffffff, 0x204060u);
  // Back buffer pixel (15, 15) is the middle of the red rectangle, and the formula scales it to
  // the client area: with a client 128 wide, 15 * 128 / 64 = 30. Sampling the middle keeps the
  // check away from edges that stretching may move.
  EXPECT_EQ(shown.At(15 * shown.width / 64, 15 * shown.height / 64) & 0xffffff, 0xff0000u);
  const RECT src = {0, 0, 8, 8};
  EXPECT_EQ(device_->Present(&src, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL)
      << "rectangles need the copy swap effect";
  HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  // Sends the image to another window through the override argument. A popup has no frame, so its
  // 64x64 client area maps one to one and (12, 12) falls in the red rectangle. Nothing is redrawn
  // after the first Present, so the back buffer must have kept its pixels.
  ASSERT_EQ(device_->Present(nullptr, nullptr, other, nullptr), D3D_OK);
  ASSERT_TRUE(d3d8ctl::PresentedPixels(other, &shown));
  EXPECT_EQ(shown.At(12, 12) & 0xffffff, 0xff0000u);
  DestroyWindow(other);
}

TEST_F(DeviceTest, FrontBufferShowsThePresentedClientArea) {
  Clear(0xff00ff00);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  D3DDISPLAYMODE mode{};
  device_->GetDisplayMode(&mode);
  IDirect3DSurface8* front = nullptr;
  // GetFrontBuffer copies the whole screen, not the window, so the destination takes its size from
  // the display mode. The 8x8 surface further down shows that a smaller one is refused.
  ASSERT_EQ(device_->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &front), D3D_OK);
  ASSERT_EQ(device_->GetFrontBuffer(front), D3D_OK);
  RECT wr{}, cr{};
  GetWindowRect(window_, &wr);
  GetClientRect(window_, &cr);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Takes screen coordinates. Pitch counts bytes, so the row is found through a BYTE pointer
  // before x indexes whole 32-bit pixels.
  auto at = [&](LONG x, LONG y) {
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x];
  };
  // The client area's bottom-right pixel sits one frame width inside the
  // window's corner.
  const LONG border = ((wr.right - wr.left) - cr.right) / 2;
  // The frame is taken to be equally thick at the left, right and bottom. With a window 100 wide
  // and a client area 92 wide the border is 4, and since wr.right is exclusive, the last client
  // column is right - 5.
  EXPECT_EQ(at(wr.right - border - 1, wr.bottom - border - 1), 0xff00ff00u);
  // This point is just outside the window at its bottom-right corner, where the screen must read
  // as opaque black rather than the green that was presented.
  EXPECT_EQ(at(wr.right + 1, wr.bottom + 1), 0xff000000u);
  front->UnlockRect();
  IDirect3DSurface8* small = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &small), D3D_OK);
  EXPECT_EQ(device_->GetFrontBuffer(small), D3DERR_INVALIDCALL) << "must be the screen's size";
  small->Release();
  front->Release();
}

TEST_F(DeviceTest, FaultInjectionFailsTheNthCallOnly) {
  // The count is relative to this call: 2 lets the next CreateTexture through, fails the one after
  // it and is then used up, so the third succeeds.
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 2, D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DTexture8* a = nullptr;
  IDirect3DTexture8* b = nullptr;
  IDirect3DTexture8* c = nullptr;
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c), D3D_OK);
  // Three calls and two textures: the failed call must not leave an object behind.
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Texture), 2);
  a->Release();
  c->Release();
  // An injected fault changes the answer of one call and not the device's state. The next Present
  // succeeds without a Reset, unlike after LoseDevice.
  d3d8ctl::FailCall("IDirect3DDevice8::Present", 1, D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, CallLogNamesStatesAndFormats) {
  d3d8ctl::EnableCallLog(true);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  IDirect3DSurface8* s = nullptr;
  device_->CreateImageSurface(4, 4, D3DFMT_R5G6B5, &s);
  // Logging stops before the surface is released, so the log holds exactly the three calls made in
  // between. The entries are read after logging is off.
  d3d8ctl::EnableCallLog(false);
  s->Release();
  auto log = d3d8ctl::CallLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Text(), "IDirect3DDevice8::SetRenderState(D3DRS_ALPHABLENDENABLE, 1)");
  // State names are written as symbols but the value stays a number: D3DTEXF_LINEAR appears as 2,
  // just as TRUE appears as 1 in the entry before.
  EXPECT_EQ(log[1].Text(), "IDirect3DDevice8::SetTextureStageState(1, D3DTSS_MAGFILTER, 2)");
  EXPECT_EQ(log[2].method, "IDirect3DDevice8::CreateImageSurface");
  // The first 20 characters end at the comma after the format. Stopping there keeps the check
  // independent of how the pointer argument that follows is printed.
  EXPECT_EQ(log[2].args.substr(0, 20), "4, 4, D3DFMT_R5G6B5,");
}

TEST_F(DeviceTest, CapabilityRulesApplyToTextures) {
  IDirect3DTexture8* t = nullptr;
  // The limits are width 64 and height 32, so 64x64 breaks the height alone and 64x32 sits exactly
  // on both limits and is accepted.
  d3d8ctl::SetMaxTextureSize(64, 32);
  EXPECT_EQ(device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->CreateTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  t->Release();
  // Lifts the size limit again, so that the refusals below can come from the power-of-two rule
  // alone: 48 is not a power of two, while 32 is.
  d3d8ctl::SetMaxTextureSize(4096, 4096);
  d3d8ctl::SetPow2Textures(true);
  EXPECT_EQ(device_->CreateTexture(48, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
  // The second argument selects the conditional rule. A level count of 0 asks for the full mipmap
  // chain, so 48x32 is refused with 0 levels and accepted with 1.
  d3d8ctl::SetPow2Textures(true, true);
  EXPECT_EQ(device_->CreateTexture(48, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL)
      << "conditional: only single-level textures";
  ASSERT_EQ(device_->CreateTexture(48, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  t->Release();
}

TEST_F(DeviceTest, LiveObjectsByKind) {
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Device), 1);
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Direct3D), 1);
  const int surfaces = d3d8ctl::LiveObjects(ObjectKind::Surface);  // back buffer, depth
  EXPECT_EQ(surfaces, 2);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Texture), 1);
  // Zero levels asks for the full chain, which for 8x8 is 8, 4, 2 and 1. Each level counts as a
  // live surface even though GetSurfaceLevel was never called.
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Surface), surfaces + 4) << "its four levels";
  // A texture released while bound stays until the device lets it go.
  device_->SetTexture(0, t);
  // Release reports the caller's references, not the device's binding: it answers 0 while the
  // object is still alive. From here on t is no longer the test's to use, and clearing the stage
  // is what destroys the texture.
  EXPECT_EQ(t->Release(), 0u);
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Texture), 1);
  device_->SetTexture(0, nullptr);
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Texture), 0);
}

TEST_F(D3D8Test, StricterThanWineOnInvalidParameters) {
  HWND window =
      CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // The cases below share this structure and change little between calls, so each refusal has one
  // cause. Fields that one case spoils, such as the refresh rate, are put right before the next.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.FullScreen_RefreshRateInHz = 60;
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_INVALIDCALL)
      << "a refresh rate in a window";
  pp.FullScreen_RefreshRateInHz = 0;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3DERR_INVALIDCALL)
      << "no vertex processing kind";
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, nullptr, &device),
            D3DERR_INVALIDCALL);
  pp.Windowed = FALSE;
  pp.BackBufferWidth = 320;
  pp.BackBufferHeight = 200;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_NOTAVAILABLE)
      << "a mode the adapter does not list";
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  // The call differs from the refused one above in the size alone: 640x480 is a mode the adapter
  // lists and 320x200 is not.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  D3DDISPLAYMODE mode{};
  d3d->GetAdapterDisplayMode(0, &mode);
  EXPECT_EQ(mode.Width, 640u) << "full screen sets the display mode";
  device->Release();
  d3d->GetAdapterDisplayMode(0, &mode);
  // Releasing the device ends full screen. The expected 1024 is the width of the software
  // adapter's desktop mode, so this check has to change if that default does.
  EXPECT_EQ(mode.Width, 1024u) << "and gives it back";
  // Over-release answers zero instead of freeing twice.
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(window);
}

TEST_F(ShaderTest, StricterValidationThanWine) {
  const DWORD v11 = D3DPS_VERSION(1, 1), mov = D3DSIO_MOV;
  struct Case {
    const char* what;
    std::vector<DWORD> tokens;
  };
  // Where it can, a stream obeys the other rules so that the named one is at fault. The r2 case,
  // for example, goes on to write r0, which rules out "no output written" as the reason. In the
  // extra operand case, mov takes one source, so the second source token stands where an
  // instruction should be.
  const std::vector<Case> cases = {
      {"no output written", {v11, D3DPS_END()}},
      {"extra operand", {v11, mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()}},
      {"r2 in 1.1",
       {v11, mov, Dst(D3DSPR_TEMP, 2), Src(D3DSPR_INPUT, 0), mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0),
        D3DPS_END()}},
      {"write to a constant", {v11, mov, Dst(D3DSPR_CONST, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()}},
      {"tex after arithmetic",
       {v11, mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DPS_END()}},
      {"phase before 1.4", {v11, D3DSIO_PHASE, mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()}},
      {"texbem from a higher register",
       {v11, D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 1), D3DSIO_TEXBEM, Dst(D3DSPR_TEXTURE, 0), Src(D3DSPR_TEXTURE, 1),
        mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), D3DPS_END()}},
  };
  for (const Case& c : cases) {
    DWORD handle = 0;
    EXPECT_EQ(device_->CreatePixelShader(c.tokens.data(), &handle), D3DERR_INVALIDCALL) << c.what;
  }
  // Above the capabilities' version.
  d3d8ctl::SetPixelShaderVersion(D3DPS_VERSION(1, 1));
  // One and the same stream is tried under both limits. Its acceptance under 1.4 proves that the
  // earlier refusal came from the version limit and not from its contents.
  const std::vector<DWORD> ps14 = {D3DPS_VERSION(1, 4), mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0),
                                   D3DPS_END()};
  DWORD handle = 0;
  EXPECT_EQ(device_->CreatePixelShader(ps14.data(), &handle), D3DERR_INVALIDCALL);
  d3d8ctl::SetPixelShaderVersion(D3DPS_VERSION(1, 4));
  ASSERT_EQ(device_->CreatePixelShader(ps14.data(), &handle), D3D_OK);
  device_->DeletePixelShader(handle);
}

TEST_F(ShaderTest, CoIssuedPairReadsBeforeEitherWrites) {
  Constant(0, 0.2f, 0.4f, 0.6f, 0.8f);
  Constant(1, 0.5f, 0.25f, 1.f, 0.f);
  // The pair gives rgb = (0.5, 0.25, 1) and a = 0.6, so the final multiply yields (0.3, 0.15,
  // 0.6). If the colour half were written first, alpha would read the new blue, 1, and the result
  // would be (0.5, 0.25, 1), far outside the tolerance.
  const DWORD r0 = Dst(D3DSPR_TEMP, 0), c0 = Src(D3DSPR_CONST, 0), c1 = Src(D3DSPR_CONST, 1);
  // r0 = c0; then rgb <- c1 together with a <- r0.b (the old 0.6); then rgb *= a.
  const DWORD h = Create({D3DPS_VERSION(1, 1), D3DSIO_MOV, r0, c0, D3DSIO_MOV, Dst(D3DSPR_TEMP, 0, kRgb), c1,
                          D3DSIO_MOV | D3DSI_COISSUE, Dst(D3DSPR_TEMP, 0, D3DSP_WRITEMASK_3),
                          Src(D3DSPR_TEMP, 0, 0, kBlue), D3DSIO_MUL, Dst(D3DSPR_TEMP, 0, kRgb),
                          Src(D3DSPR_TEMP, 0), Src(D3DSPR_TEMP, 0, 0, kAlpha), D3DPS_END()});
  ASSERT_NE(h, 0u);
  // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The tolerance of
  // 1.5 steps leaves room for rounding to 8 bits: the expected red, 0.3 * 255, is 76.5.
  const DWORD got = Run(h);
  EXPECT_NEAR(double((got >> 16) & 255), 0.3 * 255, 1.5);
  EXPECT_NEAR(double((got >> 8) & 255), 0.15 * 255, 1.5);
  EXPECT_NEAR(double(got & 255), 0.6 * 255, 1.5);
  device_->DeletePixelShader(h);
}

// ---- fast paths against the generic path ----

class FastPathTest : public DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    // A texture with every alpha level and colours that expose rounding.
    tex_ = MakeTexture(16, 16, D3DFMT_A8R8G8B8, [](UINT x, UINT y) {
      // Alpha is x * 16 + y, so the 256 texels take each value from 0 to 255 exactly once. The odd
      // multipliers make neighbouring texels differ strongly in colour, so that sampling the wrong
      // one shows up.
      return DWORD(((x * 16 + y) & 255) << 24 | (x * 37 & 255) << 16 | (y * 53 & 255) << 8 | ((x ^ y) * 29 & 255));
    });
    ASSERT_NE(tex_, nullptr);
    device_->SetTexture(0, tex_);
  }
  // The order matters: the texture is unbound, then released, and the base class comes last
  // because these calls still need the device. GoogleTest also runs this after a fatal failure in
  // SetUp, hence the null check.
  void TearDown() override {
    device_->SetTexture(0, nullptr);
    if (tex_) tex_->Release();
    DeviceTest::TearDown();
  }
  // Sprites: axis-aligned ones at texel-exact, fractional and scaled places,
  // and turned ones.
  void Scene() {
    Clear(0xff336699);
    // Direct3D 8 puts pixel centres at whole coordinates, so a 16-pixel quad starting at 3.5 meets
    // the 16 texels at their centres. The next quad shifts that by a fraction and the third
    // stretches the texture to 38x20. In the fourth, column 44 lies just outside the left edge and
    // row 52 just inside the top one.
    DrawQuad(3.5f, 2.5f, 19.5f, 18.5f, 0xffffffff);
    DrawQuad(20.25f, 1.75f, 36.25f, 17.75f, 0xc0ff8040);
    DrawQuad(2.f, 30.f, 40.f, 50.f, 0xffffffff);
    // Edges 1/256 pixel past and short of pixel centres.
    DrawQuad(44.00390625f, 51.99609375f, 60.00390625f, 62.00390625f, 0xffffffff);
    for (int k = 0; k < 3; ++k) {
      // The angles are about 30, 60 and 90 degrees, and 11 is half the side. The last square is
      // very nearly axis-aligned but not exactly, since 0.5236 * 3 is slightly more than a right
      // angle, and its right side, near 56 + 11 = 67, passes the edge of the 64-pixel target.
      const float a = 0.5236f * float(k + 1), c = std::cos(a) * 11.f, s = std::sin(a) * 11.f;
      const float cx = 48.f + 4.f * k, cy = 40.f - 10.f * k;
      const D3DCOLOR col = k == 0 ? 0xffffffff : 0xfff0e0d0;
      TLVertex q[4] = {{cx - c + s, cy - s - c, 0.5f, 1, col, 0, 0},
                       {cx + c + s, cy + s - c, 0.5f, 1, col, 1, 0},
                       {cx - c - s, cy - s + c, 0.5f, 1, col, 0, 1},
                       {cx + c - s, cy + s + c, 0.5f, 1, col, 1, 1}};
      device_->SetVertexShader(kTLFvf);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
    }
  }
  // The scene through the generic path on one thread, then through the
  // generic path on several and the fast paths once with each instruction
  // set the processor runs, on one thread and on several, every draw split
  // into bands of rows however small.
  void Compare(const char* what, void (FastPathTest::*scene)() = &FastPathTest::Scene) {
    // A scene passed here must begin by clearing the target and must draw the same thing on each
    // call. Blending reads what is already there, so leftovers from an earlier pass or a changing
    // scene would count as differences.
    d3d8ctl::EnableFastPaths(false);
    d3d8ctl::SetDrawThreads(1);
    (this->*scene)();
    auto generic = ReadTarget();
    // Compares the target as it is now with the generic image, bit for bit. The first three
    // differing pixels are reported as column,row, and the rest are just counted, so a broken path
    // does not flood the output. The ASSERT leaves this lambda, not Compare.
    auto check = [&](const std::string& how) {
      auto fast = ReadTarget();
      ASSERT_EQ(generic.size(), fast.size());
      int differing = 0;
      for (size_t i = 0; i < fast.size(); ++i)
        if (generic[i] != fast[i] && differing++ < 3)
          ADD_FAILURE() << what << ", " << how << ": pixel " << i % kSize << "," << i / kSize << " generic "
                        << std::hex << generic[i] << " fast " << fast[i];
      EXPECT_EQ(differing, 0) << what << ", " << how;
    };
    for (UINT threads : {3u, 8u}) {
      d3d8ctl::SetDrawThreads(threads, true);
      (this->*scene)();
      check("generic path on " + std::to_string(threads) + " threads");
    }
    d3d8ctl::EnableFastPaths(true);
    // Indexed by the numeric value of FastPathIsa, so the order must follow that enumeration, and
    // a new instruction set needs a name here.
    const char* names[] = {"portable", "SSE2", "AVX2", "AVX-512"};
    for (UINT threads : {1u, 2u, 5u, 16u}) {
      d3d8ctl::SetDrawThreads(threads, true);
      for (d3d8ctl::FastPathIsa isa : d3d8ctl::AvailableFastPathIsas()) {
        ASSERT_TRUE(d3d8ctl::UseFastPathIsa(isa));
        (this->*scene)();
        check(std::string(names[int(isa)]) + " on " + std::to_string(threads) + " threads");
      }
    }
    // Leaves the fast paths on, with the last listed instruction set selected. A later Compare
    // does not depend on this, since it begins by choosing the generic path and one thread itself.
    d3d8ctl::UseFastPathIsa(d3d8ctl::AvailableFastPathIsas().back());
    d3d8ctl::SetDrawThreads(0);
  }
  // Coordinates well outside [0, 1], so that every addressing mode matters
  // on both axes: a texel-exact quad, a stretched one and a turned one.
  void AddressScene() {
    Clear(0xff336699);
    // The coordinates span 2 in each direction, which is 32 texels over 32 pixels, so texels and
    // pixels still match one to one. The second quad squeezes about 54 texels into 28 columns
    // while stretching about 3 over 28 rows.
    DrawQuad(1.5f, 1.5f, 33.5f, 33.5f, 0xffffffff, -0.5f, -0.5f, 1.5f, 1.5f);
    DrawQuad(34.f, 2.f, 62.f, 30.f, 0xffffffff, -1.25f, 0.4f, 2.1f, 0.6f);
    const float c = std::cos(0.6f) * 14.f, s = std::sin(0.6f) * 14.f, cx = 32.f, cy = 46.f;
    TLVertex q[4] = {{cx - c + s, cy - s - c, 0.5f, 1, 0xfff0e0d0, -0.8f, -0.7f},
                     {cx + c + s, cy + s - c, 0.5f, 1, 0xfff0e0d0, 1.9f, -0.7f},
                     {cx - c - s, cy - s + c, 0.5f, 1, 0xfff0e0d0, -0.8f, 1.6f},
                     {cx + c - s, cy + s + c, 0.5f, 1, 0xfff0e0d0, 1.9f, 1.6f}};
    device_->SetVertexShader(kTLFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  }
  // Many small triangles of every slope and orientation at fractional
  // positions, some reaching past the target's edges, in one list: the
  // spans of every row must be the generic path's.
  void TriangleScene() {
    Clear(0xff336699);
    // The seed is reset on each call, so each pass that Compare makes draws the same 120
    // triangles.
    uint32_t seed = 99;
    // Gives a value from 0 up to but not including range. The multiplication wraps modulo 2^32,
    // which is well defined for unsigned numbers, and the 24 bits left after the shift fit a float
    // without rounding.
    auto next = [&](float range) {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1 << 24) * range;
    };
    std::vector<TLVertex> v;
    for (int k = 0; k < 120; ++k) {
      // Centres run from -6 to 70 and corners lie up to 12 away, so vertices range from -18 to 82
      // and some triangles cross each side of the 64-pixel target.
      const float cx = next(76.f) - 6.f, cy = next(76.f) - 6.f;
      const D3DCOLOR col = 0x80000000u | (seed & 0xffffff);
      // Initialisers in braces are evaluated from left to right, so the position is drawn before
      // the texture coordinates in a fixed order. Function arguments would not give that
      // guarantee.
      for (int c = 0; c < 3; ++c)
        v.push_back({cx + next(24.f) - 12.f, cy + next(24.f) - 12.f, 0.5f, 1, col, next(1.5f), next(1.5f)});
    }
    device_->SetVertexShader(kTLFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(TLVertex));
  }
  // Untextured quads and triangles in several colours and alphas.
  void SolidScene() {
    Clear(0xff336699);
    // The alphas cover a half, about a quarter, fully opaque and fully transparent. The first
    // three quads overlap in pairs, so blending also has to read pixels drawn earlier in the
    // scene.
    DrawQuad(2.5f, 3.5f, 30.f, 20.f, 0x80ff8040);
    DrawQuad(10.f, 10.f, 50.f, 40.f, 0x3f10e0a0);
    DrawQuad(40.25f, 2.75f, 60.f, 60.f, 0xff204060);
    DrawQuad(5.f, 45.f, 25.f, 60.f, 0x00ffffff);
  }
  IDirect3DTexture8* tex_ = nullptr;
};

TEST_F(FastPathTest, SolidFillsMatchTheGenericPathExactly) {
  // Unbinds the texture from the stage but keeps the fixture's own reference, which TearDown
  // releases.
  device_->SetTexture(0, nullptr);
  for (bool blend : {false, true}) {
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Compare("default stage, no texture", &FastPathTest::SolidScene);
    // The second argument is at its default, the current colour, which in stage 0 is the diffuse
    // colour. Both operations now pass the vertex colour straight through.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Compare("diffuse selected", &FastPathTest::SolidScene);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80c0c0c0);
    // Colour becomes factor times diffuse, while alpha still selects the diffuse alpha set above.
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Compare("diffuse times factor", &FastPathTest::SolidScene);
    // Puts the stage back to its default operations and argument. Without this, the second round
    // of the loop would run "default stage" with the factor settings left by the first.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
}

TEST_F(FastPathTest, SpritesMatchTheGenericPathExactly) {
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    // Both filters are set because a scaled or turned sprite may be magnified or minified, and the
    // fast path has to agree with the generic one either way.
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}) {
      device_->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
      device_->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
      Compare(filter == D3DTEXF_POINT ? "point, blended" : "linear, blended");
    }
  }
  // Carries on with what the loops left behind: linear filtering, wrapped addressing and blending.
  // With the reference 0x60 and GREATER, alpha 0x60 is rejected and 0x61 is drawn.
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAREF, 0x60);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  Compare("alpha test");
  // The alpha test stays on here, so "opaque" means unblended: texels with alpha up to 0x60 are
  // still dropped. Selecting the first argument takes the vertex colour out of the result.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Compare("opaque, texture only");
}

TEST_F(FastPathTest, EveryFilterAndAddressingPairMatches) {
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0x80ff00ffu);
  const DWORD modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER,
                         D3DTADDRESS_MIRRORONCE};
  // Two filters and five modes on each axis make 50 combinations. U and V are varied separately so
  // that a path that mixed up the axes, or handled just equal modes, would be caught.
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (DWORD u : modes)
      for (DWORD v : modes) {
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        device_->SetTextureStageState(0, D3DTSS_ADDRESSU, u);
        device_->SetTextureStageState(0, D3DTSS_ADDRESSV, v);
        char what[64];
        // The casts make the arguments match %lu whatever integer type DWORD is on this platform.
        std::snprintf(what, sizeof what, "filter %lu, U mode %lu, V mode %lu", (unsigned long)filter,
                      (unsigned long)u, (unsigned long)v);
        Compare(what, &FastPathTest::AddressScene);
      }
}

// References 0 and 1 include the tests that turn away only alpha 0, which
// the fast path skips under blending.
TEST_F(FastPathTest, EveryAlphaComparisonMatches) {
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With reference 0, GREATER and NOTEQUAL reject alpha 0 alone, and with reference 1,
  // GREATEREQUAL does the same. Reference 0x60 splits the range well away from that special case.
  for (DWORD ref : {0x00u, 0x01u, 0x60u}) {
    device_->SetRenderState(D3DRS_ALPHAREF, ref);
    for (DWORD blend : {FALSE, TRUE}) {
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
      device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // Relies on the comparison constants being consecutive, from D3DCMP_NEVER as 1 to
      // D3DCMP_ALWAYS as 8.
      for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
        device_->SetRenderState(D3DRS_ALPHAFUNC, func);
        char what[64];
        std::snprintf(what, sizeof what, "alpha function %lu, reference %lu, blend %lu", (unsigned long)func,
                      (unsigned long)ref, (unsigned long)blend);
        Compare(what);
        // This test does not unbind tex_, unlike SolidFillsMatchTheGenericPathExactly, so the
        // scene's name does not describe the stage settings used here.
        Compare(what, &FastPathTest::SolidScene);
      }
    }
  }
}

TEST_F(FastPathTest, TriangleSpansMatchTheGenericPath) {
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  Compare("textured triangles", &FastPathTest::TriangleScene);
  device_->SetTexture(0, nullptr);
  Compare("solid triangles", &FastPathTest::TriangleScene);
  // A viewport inside the target clips the spans.
  const D3DVIEWPORT8 vp = {7, 5, 45, 50, 0.f, 1.f};
  // The viewport starts at (7, 5) and is 45 by 50, so it covers columns 7 to 51 and rows 5 to 54.
  // Spans are cut on all four sides, at places that are not multiples of a vector's width.
  device_->SetViewport(&vp);
  Compare("solid triangles in a viewport", &FastPathTest::TriangleScene);
}

TEST_F(FastPathTest, AlphaTargetMatchesToo) {
  IDirect3DSurface8* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, TRUE, &rt), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  // GetRenderTarget adds a reference to the surface it returns, so old has to be released here as
  // well as put back.
  device_->GetRenderTarget(&old);
  device_->SetRenderTarget(rt, nullptr);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  Compare("alpha target");
  // The original target is bound again before the test drops its reference to rt, so the fixture's
  // teardown finds the device drawing to its own back buffer.
  device_->SetRenderTarget(old, nullptr);
  old->Release();
  rt->Release();
}

}  // namespace

namespace {

// Random token streams made of plausible pieces: the validator must answer
// without crashing or reading outside the stream (run under the sanitizers),
// and whatever it accepts must run.
TEST_F(ShaderTest, RandomStreamsAreRejectedOrRunSafely) {
  uint32_t seed = 2024;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low 8 bits are dropped because those of a generator like this repeat after short
    // periods, and the code below takes small remainders that depend on them.
    return seed >> 8;
  };
  struct Op {
    DWORD code;
    // The number of source tokens that follow the destination token. It must match the
    // instruction, or the rest of the stream would be read out of step.
    int sources;
  };
  const Op ops[] = {{D3DSIO_MOV, 1}, {D3DSIO_ADD, 2}, {D3DSIO_SUB, 2}, {D3DSIO_MUL, 2}, {D3DSIO_MAD, 3},
                    {D3DSIO_LRP, 3}, {D3DSIO_DP3, 2}, {D3DSIO_DP4, 2}, {D3DSIO_CND, 3}, {D3DSIO_CMP, 3}};
  const DWORD types[] = {D3DSPR_TEMP, D3DSPR_INPUT, D3DSPR_CONST, D3DSPR_TEXTURE};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    // Padded with end tokens well past the validator's reach.
    std::vector<DWORD> tokens(4200, D3DPS_END());
    // Counts the tokens written, and the padding after them ends the shader. The later bit flip
    // picks an index from 1 to n - 1, so it can hit neither the version token nor the padding.
    size_t n = 0;
    tokens[n++] = D3DPS_VERSION(1, 1 + next() % 4);
    if (next() % 2) {
      tokens[n++] = D3DSIO_TEX;
      tokens[n++] = 0x80000000u | D3DSPR_TEXTURE | D3DSP_WRITEMASK_ALL;
    }
    const int count = 1 + int(next() % 6);
    // Runs count + 1 times. The extra last round is a mov to r0 with all channels written, so that
    // an unbroken stream has an output and a fair chance of being accepted.
    for (int k = 0; k <= count; ++k) {
      const Op& op = k == count ? ops[0] : ops[next() % (sizeof ops / sizeof ops[0])];
      tokens[n++] = op.code | (k > 0 && next() % 8 == 0 ? D3DSI_COISSUE : 0);
      // One of the values 1 to 15 placed at bit 16, where the four channel bits of the write mask
      // start, so the mask is never empty.
      const DWORD mask = k == count ? D3DSP_WRITEMASK_ALL : ((1 + next() % 15) << 16);
      tokens[n++] = 0x80000000u | D3DSPR_TEMP | (k == count ? 0 : next() % 2) | mask |
                    (next() % 4 == 0 ? D3DSPDM_SATURATE : 0) | (next() % 3 == 0 ? (next() % 3) << 24 : 0);
      for (int q = 0; q < op.sources; ++q) {
        const DWORD type = types[next() % 4];
        // Constants are drawn from c0 to c7 and the other register kinds from the first two, which
        // keeps many of the indices within what the versions allow.
        const DWORD limit = type == D3DSPR_CONST ? 8 : 2;
        tokens[n++] = 0x80000000u | type | (next() % limit) |
                      (next() % 3 ? D3DSP_NOSWIZZLE : (next() & 0xff) << 16) | (next() % 7) << 24;
      }
    }
    // A third of the streams get one token broken.
    if (next() % 3 == 0) tokens[1 + next() % (n - 1)] ^= 1u << (next() % 32);
    DWORD handle = 0;
    if (SUCCEEDED(device_->CreatePixelShader(tokens.data(), &handle))) {
      ++accepted;
      // The pixel is ignored: what matters is that an accepted shader runs to the end, since there
      // is no expected colour for a random stream.
      Run(handle);
      device_->DeletePixelShader(handle);
    }
  }
  // Some streams are valid by chance; they exercise the interpreter.
  EXPECT_GT(accepted, 0);
}

// Back buffers whose 32-bit row pitch would wrap (a window 2^30 pixels
// wide), or whose bytes no surface may hold, are refused when the device is
// made; Clear would otherwise write outside them.
TEST_F(DeviceTest, BackBuffersTooLargeToStoreAreRefused) {
  // At four bytes per pixel, 2^30 pixels need a row of 2^32 bytes, which wraps to 0, and
  // 0xFFFFFFFF wraps to 0xFFFFFFFC. For 2^28 the row is 2^30 bytes and fits, but four rows make
  // 2^32.
  const struct { UINT width, height; } sizes[] = {{1u << 30, 1}, {0xFFFFFFFFu, 1}, {1u << 28, 4}};
  for (const auto& size : sizes) {
    D3DPRESENT_PARAMETERS pp = Params(false);
    pp.BackBufferWidth = size.width;
    pp.BackBufferHeight = size.height;
    IDirect3DDevice8* other = nullptr;
    HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &other);
    EXPECT_TRUE(hr == D3DERR_INVALIDCALL || hr == D3DERR_OUTOFVIDEOMEMORY) << size.width << ": " << hr;
    EXPECT_EQ(other, nullptr);
  }
  HWND wide = CreateWindowExA(0, "STATIC", "wide", WS_POPUP, 0, 0, 1 << 30, 2, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wide, nullptr);
  D3DPRESENT_PARAMETERS pp = Params(false);
  // Zero sizes are filled in from the window, so the oversized width arrives by another route than
  // the loop above and must be checked after that substitution.
  pp.BackBufferWidth = 0;  // the window's size
  pp.BackBufferHeight = 0;
  pp.hDeviceWindow = wide;
  IDirect3DDevice8* other = nullptr;
  HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wide, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &pp, &other);
  EXPECT_TRUE(hr == D3DERR_INVALIDCALL || hr == D3DERR_OUTOFVIDEOMEMORY) << hr;
  EXPECT_EQ(other, nullptr);
  DestroyWindow(wide);
}

// A reset whose back buffers cannot be built leaves a device with no render
// target: every drawing call answers an error and touches nothing, until a
// good reset brings the surfaces back.
TEST_F(DeviceTest, AResetWithoutBackBuffersAnswersEveryDrawingCallWithAnError) {
  ASSERT_EQ(device_->SetVertexShader(kColorFvf), D3D_OK);
  D3DPRESENT_PARAMETERS pp = Params();
  pp.BackBufferWidth = 1u << 30;
  pp.BackBufferHeight = 1;
  HRESULT hr = device_->Reset(&pp);
  EXPECT_TRUE(hr == D3DERR_INVALIDCALL || hr == D3DERR_OUTOFVIDEOMEMORY) << hr;
  // The device was never lost, yet the failed Reset leaves it in the state that asks for another
  // one. The calls below are all made in that state.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3DERR_INVALIDCALL);
  const ColorVertex triangle[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {8, 0, 0, 1, 0xFFFFFFFF}, {0, 8, 0, 1, 0xFFFFFFFF}};
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), D3DERR_INVALIDCALL);
  const D3DVIEWPORT8 viewport = {0, 0, 8, 8, 0.0f, 1.0f};
  EXPECT_EQ(device_->SetViewport(&viewport), D3DERR_INVALIDCALL);
  // A non-null marker that is never dereferenced. It lets the next check tell that GetRenderTarget
  // wrote null on failure, rather than leaving the pointer as it was.
  IDirect3DSurface8* surface = reinterpret_cast<IDirect3DSurface8*>(1);
  EXPECT_NE(device_->GetRenderTarget(&surface), D3D_OK);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(device_->SetRenderTarget(nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_NE(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  EXPECT_NE(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // Starts from fresh parameters because pp still holds the impossible size.
  pp = Params();
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  // Reading the target back shows that the surfaces really exist again at full size, and that the
  // Clear reached them rather than merely answering D3D_OK.
  std::vector<DWORD> pixels = ReadTarget();
  ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
