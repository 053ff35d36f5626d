// The device through the public API: creation rules, the pool, lock and
// reset rules, surfaces and copies, render targets, scenes, Clear and the
// state it keeps. Runs in both builds.
#include <cstring>

#include "d3d8_device.h"

namespace {

// Checks which calls the device accepts or refuses and what state or pixels they leave behind,
// starting from the windowed device that DeviceTest creates. Tests that need other creation
// parameters release that device and store the new one in device_, so TearDown still releases it.
// Refusals are compared with a specific error code, or just tested for failure where runtimes may
// answer differently. Getters that return an interface add a reference, which the tests give back;
// one left over would show as a non-zero count in TearDown.
TEST_F(DeviceTest, WindowedZeroSizesTakeTheClientAreaAndAreWrittenBack) {
  ASSERT_EQ(device_->Release(), 0u);
  // If CreateDevice fails below, the assertion leaves the test and TearDown runs. A null pointer
  // keeps it from releasing the old device a second time.
  device_ = nullptr;
  D3DPRESENT_PARAMETERS pp = Params();
  pp.BackBufferWidth = 0;
  pp.BackBufferHeight = 0;
  pp.BackBufferCount = 0;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
            D3D_OK);
  RECT client{};
  GetClientRect(window_, &client);
  // GetClientRect puts left and top at zero, so right and bottom are the width and height. They
  // are smaller than the 200 by 200 window, which includes its frame.
  EXPECT_EQ(pp.BackBufferWidth, UINT(client.right));
  EXPECT_EQ(pp.BackBufferHeight, UINT(client.bottom));
  EXPECT_EQ(pp.BackBufferCount, 1u);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc{};
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, UINT(client.right));
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  bb->Release();
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
  depth->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_D16);
  depth->Release();
}

TEST_F(DeviceTest, InvalidCreationParameters) {
  IDirect3DDevice8* other = nullptr;
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // edit.
    void (*edit)(D3DPRESENT_PARAMETERS&);
  };
  // Each row breaks one rule. Four back buffers, for instance, is one more than the limit of
  // three.
  const Case cases[] = {
      {"four back buffers", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 4; }},
      {"no swap effect", [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = D3DSWAPEFFECT(0); }},
      {"copy with two buffers",
       [](D3DPRESENT_PARAMETERS& p) {
         // Two back buffers are fine with the discard effect, but the copy effect allows just one,
         // so it is the pair that is refused.
         p.SwapEffect = D3DSWAPEFFECT_COPY;
         p.BackBufferCount = 2;
       }},
      {"depth format", [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each case keep one edit from leaking into the next, so a refusal comes
    // from that row alone.
    D3DPRESENT_PARAMETERS pp = Params();
    c.edit(pp);
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &other),
              D3DERR_INVALIDCALL)
        << c.what;
    EXPECT_EQ(other, nullptr) << c.what;
  }
}

TEST_F(DeviceTest, FullScreenAtTheDesktopSize) {
  ASSERT_EQ(device_->Release(), 0u);
  device_ = nullptr;
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  D3DPRESENT_PARAMETERS pp = Params();
  pp.Windowed = FALSE;
  // A full-screen back buffer has to match a display mode, so size and format come from the
  // desktop instead of the 64 by 64 of Params.
  pp.BackBufferWidth = desktop.Width;
  pp.BackBufferHeight = desktop.Height;
  pp.BackBufferFormat = desktop.Format;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
            D3D_OK);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(device_->GetDisplayMode(&mode), D3D_OK);
  EXPECT_EQ(mode.Width, desktop.Width);
  EXPECT_EQ(mode.Format, desktop.Format);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
}

TEST_F(DeviceTest, TexturesInEachPoolWithTheirLevels) {
  for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
    IDirect3DTexture8* t = nullptr;
    // Zero levels asks for the full chain: 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1. That makes six,
    // with 5 as the last valid index; each side stops at 1 when halved further.
    ASSERT_EQ(device_->CreateTexture(32, 16, 0, 0, D3DFMT_A8R8G8B8, pool, &t), D3D_OK) << pool;
    EXPECT_EQ(t->GetLevelCount(), 6u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(t->GetLevelDesc(5, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Pool, pool);
    EXPECT_EQ(t->GetLevelDesc(6, &desc), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr{};
    // The default pool is the device's memory: no locks there.
    EXPECT_EQ(SUCCEEDED(t->LockRect(0, &lr, nullptr, 0)), pool != D3DPOOL_DEFAULT) << pool;
    // Only a lock that succeeded may be unlocked, so the default pool skips this.
    if (pool != D3DPOOL_DEFAULT) {
      EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    }
    EXPECT_EQ(t->Release(), 0u);
  }
}

TEST_F(DeviceTest, RenderTargetTexturesOnlyInTheDefaultPool) {
  IDirect3DTexture8* t = nullptr;
  EXPECT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
            D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DTexture8* container = nullptr;
  // GetContainer adds a reference to the texture, which is why container is released although it
  // equals t.
  ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture8, reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, t);
  container->Release();
  // Drawing into the texture, then back to the back buffer.
  IDirect3DSurface8* old = nullptr;
  // This reference keeps the back buffer at hand while the texture takes its place as target.
  ASSERT_EQ(device_->GetRenderTarget(&old), D3D_OK);
  // The null second argument unbinds the depth buffer. Setting a target also resets the viewport
  // to cover it, hence the width of 16 below.
  ASSERT_EQ(device_->SetRenderTarget(level, nullptr), D3D_OK);
  D3DVIEWPORT8 vp{};
  device_->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL)
      << "no depth buffer bound";
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff123456, 1.f, 0), D3D_OK);
  IDirect3DSurface8* depth = nullptr;
  EXPECT_EQ(device_->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
  // No reference to the first depth buffer was kept, so a new one is made. It has the back
  // buffer's size because a depth buffer may not be smaller than its target.
  ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
  EXPECT_EQ(device_->SetRenderTarget(old, depth), D3D_OK);
  level->Release();
  old->Release();
  depth->Release();
  // The count reaches zero only because the device has gone back to the old target and both level
  // and container have been released.
  EXPECT_EQ(t->Release(), 0u);
}

TEST_F(DeviceTest, CopyRectsAndUpdateTexture) {
  IDirect3DSurface8* a = nullptr;
  IDirect3DSurface8* b = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &a), D3D_OK);
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &b), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(a->LockRect(&lr, nullptr, 0), D3D_OK);
  // Each pixel stores its own index, y * 8 + x, so a value read from the copy tells where it came
  // from.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = DWORD(y * 8 + x);
  a->UnlockRect();
  // Right and bottom are exclusive: the first rectangle is 2 by 2 and the second is 4 wide and 1
  // high. Each one lands at the point with the same index.
  const RECT rects[2] = {{0, 0, 2, 2}, {4, 4, 8, 5}};
  const POINT points[2] = {{6, 6}, {0, 7}};
  ASSERT_EQ(device_->CopyRects(a, rects, 2, b, points), D3D_OK);
  ASSERT_EQ(b->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // lr is captured by reference and now describes b, so this reads the destination and is valid
  // only until b is unlocked.
  auto at = [&](int x, int y) { return reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x]; };
  EXPECT_EQ(at(6, 6), 0u);
  // (7, 7) lies one right and one down from the first point, so it comes from (1, 1): 1 * 8 + 1 =
  // 9. In the second copy (0, 7) comes from (4, 4), which is 36, and (3, 7) from (7, 4), which is
  // 39.
  EXPECT_EQ(at(7, 7), 9u);
  EXPECT_EQ(at(0, 7), 36u);
  EXPECT_EQ(at(3, 7), 39u);
  b->UnlockRect();
  IDirect3DSurface8* c = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_R5G6B5, &c), D3D_OK);
  EXPECT_EQ(device_->CopyRects(a, nullptr, 0, c, nullptr), D3DERR_INVALIDCALL) << "formats differ";
  c->Release();
  a->Release();
  b->Release();

  IDirect3DTexture8* sys = nullptr;
  IDirect3DTexture8* vid = nullptr;
  IDirect3DTexture8* managed = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  // UpdateTexture goes one way, from system memory to the default pool. The two calls after it
  // break first the destination rule and then both.
  EXPECT_EQ(device_->UpdateTexture(sys, vid), D3D_OK);
  EXPECT_EQ(device_->UpdateTexture(sys, managed), D3DERR_INVALIDCALL) << "only into the default pool";
  EXPECT_EQ(device_->UpdateTexture(vid, sys), D3DERR_INVALIDCALL);
  sys->Release();
  vid->Release();
  managed->Release();
}

TEST_F(DeviceTest, SecondBeginSceneOrEndSceneIsInvalid) {
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->BeginScene(), D3D_OK);
  // The refused call leaves the open scene alone, so the EndScene that follows still succeeds.
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ResetFailsWhileDefaultPoolResourcesLive) {
  IDirect3DTexture8* vid = nullptr;
  IDirect3DTexture8* managed = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  // This moves the state off its default, so that the check after the reset can tell whether it
  // was restored.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  D3DPRESENT_PARAMETERS pp = Params();
  // The code differs (Wine answers D3DERR_DEVICELOST); the state does not.
  EXPECT_TRUE(FAILED(device_->Reset(&pp)));
  // A failed reset leaves the device waiting for a good one. It stays unusable until vid is
  // released and Reset is called again.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  vid->Release();
  // Reset may write to the parameters, so the second attempt starts from a fresh set.
  pp = Params();
  pp.BackBufferWidth = 32;
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  // Default state again, new back buffers, the managed texture still usable.
  DWORD v = 1;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc{};
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  bb->Release();
  D3DLOCKED_RECT lr{};
  // Managed textures are kept across a reset, which is why this one did not have to be released
  // first.
  EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  managed->UnlockRect(0);
  managed->Release();
}

TEST_F(DeviceTest, ClearHonoursRectanglesAndTheViewport) {
  // This runs before the viewport is narrowed, so the whole target starts black and untouched
  // pixels read as 0.
  Clear(0xff000000);
  D3DVIEWPORT8 vp = {8, 8, 16, 16, 0.f, 1.f};
  ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
  // The viewport covers 8 to 23 on both axes. The first rectangle is cut to 8 to 11 and the second
  // to 20 to 23, so (12, 12) and (24, 24) stay black.
  const D3DRECT rects[2] = {{0, 0, 12, 12}, {20, 20, 40, 40}};
  ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xff00ff00, 1.f, 0), D3D_OK);
  auto p = ReadTarget();
  // ReadTarget returns an empty vector on failure, so the size has to be checked before Pixel
  // indexes it.
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  EXPECT_EQ(Pixel(p, 7, 7), 0u);         // outside the viewport
  EXPECT_EQ(Pixel(p, 8, 8), 0x00ff00u);  // first rectangle, inside
  EXPECT_EQ(Pixel(p, 12, 12), 0u);       // right and bottom edges excluded
  EXPECT_EQ(Pixel(p, 23, 23), 0x00ff00u);
  EXPECT_EQ(Pixel(p, 24, 24), 0u);  // clipped by the viewport
  // 60 + 8 = 68 passes the right edge at 64, and the device refuses such a viewport instead of
  // clipping it.
  vp = {60, 0, 8, 8, 0.f, 1.f};
  EXPECT_EQ(device_->SetViewport(&vp), D3DERR_INVALIDCALL) << "beyond the target";
}

TEST_F(DeviceTest, StatesAnswerWhatWasSetAndStartAtTheirDefaults) {
  DWORD v = 0;
  struct Default {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  // Lighting, culling and depth testing are left out because the fixture's SetUp has already
  // changed them.
  const Default defaults[] = {
      {D3DRS_LASTPIXEL, TRUE},           {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},   {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_COLORWRITEENABLE, 0xf},
      {D3DRS_TEXTUREFACTOR, 0xffffffff}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},  {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
  };
  for (const Default& d : defaults) {
    ASSERT_EQ(device_->GetRenderState(d.state, &v), D3D_OK);
    EXPECT_EQ(v, d.value) << d.state;
  }
  // Only stage 0 starts enabled. The later stages are disabled, and each one starts with the
  // texture coordinate set of its own number, so stage 3 answers 3.
  ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
  ASSERT_EQ(device_->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v), D3D_OK);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(device_->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
  device_->GetTextureStageState(1, D3DTSS_MAGFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
  // Vertex format codes and shader handles go through the same call, so GetVertexShader gives the
  // format code back.
  EXPECT_EQ(device_->SetVertexShader(kTLFvf), D3D_OK);
  device_->GetVertexShader(&v);
  EXPECT_EQ(v, kTLFvf);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  ASSERT_EQ(device_->SetTexture(7, t), D3D_OK);
  IDirect3DBaseTexture8* got = nullptr;
  ASSERT_EQ(device_->GetTexture(7, &got), D3D_OK);
  EXPECT_EQ(got, t);
  got->Release();
  // Unbinding makes the device drop its hold on the texture before the test releases its own.
  device_->SetTexture(7, nullptr);
  t->Release();
}

TEST_F(DeviceTest, StateBlocksRestoreWhatTheyCaptured) {
  DWORD token = 0;
  // The block captures the values current at this moment, blending off and stage 0 on modulate.
  // The changes below come later, so applying the block undoes them.
  ASSERT_EQ(device_->CreateStateBlock(D3DSBT_ALL, &token), D3D_OK);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  ASSERT_EQ(device_->ApplyStateBlock(token), D3D_OK);
  DWORD v = 0;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  device_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(device_->DeleteStateBlock(token), D3D_OK);

  ASSERT_EQ(device_->BeginStateBlock(), D3D_OK);
  // Between BeginStateBlock and EndStateBlock setters write to the block, so the device still
  // reads D3DBLEND_ONE until the block is applied.
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  ASSERT_EQ(device_->EndStateBlock(&token), D3D_OK);
  device_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE)) << "recording does not change the device";
  device_->ApplyStateBlock(token);
  device_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  device_->DeleteStateBlock(token);
}

// The bump-environment stage states are pixel states: all and pixel-state
// blocks capture them, vertex-state blocks do not, and a recorded block
// sets them.
TEST_F(DeviceTest, StateBlocksHoldTheBumpStates) {
  const D3DTEXTURESTAGESTATETYPE kBump[] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,  D3DTSS_BUMPENVMAT10,
                                            D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
  // Stage states are passed as DWORDs, so a float travels as its bit pattern: 0.5f becomes
  // 0x3f000000. A plain cast would convert the value to 0 instead.
  auto bits = [](float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
  };
  auto setAll = [&](float f) {
    // Stages 0, 3 and 7 stand for the first, a middle and the last of the eight.
    for (DWORD stage : {0u, 3u, 7u})
      for (D3DTEXTURESTAGESTATETYPE t : kBump) device_->SetTextureStageState(stage, t, bits(f));
  };
  auto expectAll = [&](float f, const char* what) {
    for (DWORD stage : {0u, 3u, 7u})
      for (D3DTEXTURESTAGESTATETYPE t : kBump) {
        DWORD v = 0;
        device_->GetTextureStageState(stage, t, &v);
        EXPECT_EQ(v, bits(f)) << what << ": stage " << stage << " state " << t;
      }
  };
  expectAll(0.f, "default");
  const struct {
    D3DSTATEBLOCKTYPE type;
    bool captures;
  } kinds[] = {{D3DSBT_ALL, true}, {D3DSBT_PIXELSTATE, true}, {D3DSBT_VERTEXSTATE, false}};
  for (const auto& k : kinds) {
    // 0.5 is in place when the block is created and -2 is set afterwards. Applying the block
    // brings back 0.5 if it captured these states; otherwise -2 stays, as for the vertex-state
    // block.
    setAll(0.5f);
    DWORD token = 0;
    ASSERT_EQ(device_->CreateStateBlock(k.type, &token), D3D_OK);
    setAll(-2.f);
    ASSERT_EQ(device_->ApplyStateBlock(token), D3D_OK);
    expectAll(k.captures ? 0.5f : -2.f, k.type == D3DSBT_ALL          ? "all"
                                        : k.type == D3DSBT_PIXELSTATE ? "pixel"
                                                                      : "vertex");
    device_->DeleteStateBlock(token);
  }
  ASSERT_EQ(device_->BeginStateBlock(), D3D_OK);
  setAll(0.25f);
  DWORD token = 0;
  ASSERT_EQ(device_->EndStateBlock(&token), D3D_OK);
  // Recording is over, so this changes the device itself. The 0.25 expected below can then come
  // only from the block.
  setAll(0.f);
  ASSERT_EQ(device_->ApplyStateBlock(token), D3D_OK);
  expectAll(0.25f, "recorded");
  device_->DeleteStateBlock(token);
}

TEST_F(DeviceTest, RasterStatusWalksTheVisibleLines) {
  D3DDISPLAYMODE mode{};
  device_->GetDisplayMode(&mode);
  bool sawLine = false;
  for (int i = 0; i < 200; ++i) {
    D3DRASTER_STATUS rs{};
    ASSERT_EQ(device_->GetRasterStatus(&rs), D3D_OK);
    if (!rs.InVBlank) {
      EXPECT_LT(rs.ScanLine, mode.Height);
      sawLine = sawLine || rs.ScanLine > 0;
    }
    // Sleep(0) gives up the rest of the time slice without adding a fixed delay between polls.
    Sleep(0);
  }
  EXPECT_TRUE(sawLine);
}

TEST_F(DeviceTest, ObjectsHoldTheirDevice) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  IDirect3DSurface8* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
  // The remaining reference is the one held through s. t may still be compared, but the texture
  // goes away with s.
  EXPECT_EQ(t->Release(), 1u) << "the level holds its texture";
  // The device goes only when its last object does.
  device_->AddRef();
  // The AddRef and Release pair only reads the count. It is above 1 because the surface and its
  // texture keep the device alive besides device_.
  EXPECT_GT(device_->Release(), 1u);
  IDirect3DDevice8* owner = nullptr;
  ASSERT_EQ(s->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, device_);
  // GetDevice added a reference. Without this release the count in TearDown would not reach zero.
  owner->Release();
  EXPECT_EQ(s->Release(), 0u);
}

}  // namespace
