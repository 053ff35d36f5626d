// What the screen keeps that the operation table cannot show: the frame
// texture list, the sprite batch around releases and take-overs, the
// render-state cache, the rendering depth's bound, callbacks that run while
// memory is short, and the effect list.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "blit/blit_effect.h"
#include "failing_allocator.h"
#include "screen/screen_surface.h"
#include "testkit/frame_readback.h"
#include "tessel/shader.h"

#include "testkit/controls.h"

struct cScreenSurfaceTestAccess {
  static int& RenderingDepth(cD3DScreenSurface* screen) { return screen->mRenderingDepth; }
  static std::vector<cShaderObject*> Effects(cD3DScreenSurface* screen) {
    std::vector<cShaderObject*> listed;
    for (int i = 0; i < screen->mEffects.Count(); ++i) listed.push_back(*screen->mEffects.At(i));
    return listed;
  }
};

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
#if TESSEL_TEST_CONTROLS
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
  screen->SetBlendState(cBlendRequest());  // the sprite's own state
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
  screen->SetBlendState(cBlendRequest());  // the sprite's own state
  other = static_cast<cD3DScreenSurface*>(prototype->NewInstance(64, 64));
  ASSERT_EQ(other->AttachWindow(window), 1);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  EXPECT_FALSE(other->SpriteBatchOpen());
  screen->EndRendering();
}

// The batch a screen left open ends before another screen takes its device:
// the new owner's first Begin works and its cache matches the device.
TEST_F(ScreenInternals, TakingOverEndsTheOtherScreensOpenBatch) {
  screen->BeginRendering(0, 0);
  cBlendRequest additive;
  additive.destination = D3DBLEND_ONE;
  screen->SetBlendState(additive);
  DWORD value = 0;
  screen->Device()->GetRenderState(D3DRS_DESTBLEND, &value);
  ASSERT_EQ(value, static_cast<DWORD>(D3DBLEND_ONE));
  other = static_cast<cD3DScreenSurface*>(prototype->NewInstance(64, 64));
  ASSERT_EQ(other->AttachWindow(window), 1);
  other->SetBlendState(cBlendRequest());
  EXPECT_TRUE(other->SpriteBatchOpen());
  other->Device()->GetRenderState(D3DRS_DESTBLEND, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  other->EndSpriteBatch();
  screen->EndRendering();
  other->Device()->EndScene();
}

TEST_F(ScreenInternals, TheRenderingDepthStopsAtItsLargestValue) {
  EXPECT_EQ(screen->BeginRendering(0, 0), 1);
  cScreenSurfaceTestAccess::RenderingDepth(screen) = INT_MAX - 1;
  EXPECT_EQ(screen->BeginRendering(0, 0), INT_MAX);
  EXPECT_EQ(screen->BeginRendering(0, 0), INT_MAX);
  EXPECT_EQ(screen->EndRendering(), INT_MAX - 1);
  cScreenSurfaceTestAccess::RenderingDepth(screen) = 1;
  EXPECT_EQ(screen->EndRendering(), 0);
}

int gCallbacksCalled = 0;
void WINAPI CountCall(DWORD_PTR, DWORD_PTR) { ++gCallbacksCalled; }

// Telling the host that device objects go must not depend on memory: no
// exception leaves the operation, and every record is still called.
TEST_F(ScreenInternals, CallbacksRunWhenNoMemoryCanBeHad) {
  for (int i = 0; i < 3; ++i) screen->AddDeviceCallback(&CountCall, 1, static_cast<DWORD_PTR>(i));
  gCallbacksCalled = 0;
  bool threw = false;
  FailAllocations(true);
  try {
    screen->ReleaseDeviceResources();
  } catch (...) {
    threw = true;
  }
  FailAllocations(false);
  EXPECT_FALSE(threw);
  EXPECT_EQ(gCallbacksCalled, 3);
}

TEST_F(ScreenInternals, FlushingRestartsOrClosesAnOpenBatch) {
  screen->FlushSpriteBatch(0);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->BeginRendering(0, 0);
  cBlendRequest opaque;
  opaque.alphaBlending = false;
  opaque.applyFilter = true;
  opaque.source = D3DBLEND_ONE;
  opaque.destination = D3DBLEND_ZERO;
  screen->SetBlendState(opaque);
  screen->FlushSpriteBatch(0);
  EXPECT_TRUE(screen->SpriteBatchOpen());
  screen->FlushSpriteBatch(1);
  EXPECT_FALSE(screen->SpriteBatchOpen());
  screen->EndRendering();
}

#if TESSEL_TEST_CONTROLS
// ---- the render-state cache, through the software runtime's call log ----

class ScreenStateCacheControls : public ScreenInternals {
 protected:
  static std::vector<std::string> Logged() {
    std::vector<std::string> calls;
    for (const d3d8ctl::Call& call : d3d8ctl::CallLog()) calls.push_back(call.Text());
    d3d8ctl::ClearCallLog();
    return calls;
  }
  // What one sprite End/Begin pair costs with no state of the module's.
  std::vector<std::string> RestartCost() {
    screen->RestartSpriteBatch();
    return Logged();
  }
  void Blend(D3DBLEND source, D3DBLEND destination, D3DTEXTUREFILTERTYPE filter, bool applyFilter = false) {
    cBlendRequest request;
    request.applyFilter = applyFilter;
    request.source = source;
    request.destination = destination;
    request.filter = filter;
    screen->SetBlendState(request);
  }
};

TEST_F(ScreenStateCacheControls, AnUnchangedRequestCostsNothingAndAChangeOnlyWhatDiffers) {
  screen->BeginRendering(0, 0);
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  const std::vector<std::string> restart = RestartCost();
  ASSERT_FALSE(restart.empty());

  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT);
  EXPECT_TRUE(Logged().empty()) << "an identical request calls the device";

  Blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTEXF_POINT);
  std::vector<std::string> expected = restart;
  expected.push_back("IDirect3DDevice8::SetRenderState(D3DRS_DESTBLEND, 2)");
  EXPECT_EQ(Logged(), expected);

  Blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTEXF_POINT);
  EXPECT_TRUE(Logged().empty());

  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT, true);
  expected = restart;
  expected.push_back("IDirect3DDevice8::SetTextureStageState(0, D3DTSS_MAGFILTER, 1)");
  expected.push_back("IDirect3DDevice8::SetTextureStageState(0, D3DTSS_MINFILTER, 1)");
  EXPECT_EQ(Logged(), expected);
  screen->EndRendering();
}

// Every request reaches the device in full: what the cache skips, the device
// already holds. Run after a path that set state behind the cache, a stale
// belief leaves one of these states wrong.
void ExpectRequestsReachTheDevice(cD3DScreenSurface* target, const char* path) {
  struct Case {
    bool alphaBlending, applyFilter;
    D3DBLEND source, destination;
    D3DTEXTUREFILTERTYPE filter;
  };
  // First what a fresh batch believes (the sprite's blending, the preferred
  // filter): the request a stale cache would skip.
  const Case cases[] = {
      {true, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT},
      {true, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_LINEAR},
      {true, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTEXF_POINT},           // additive, unfiltered
      {true, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT},  // the sprite's own
      {true, true, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DTEXF_LINEAR},      // subtractive, smoothed
      {false, true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTEXF_POINT},              // opaque
      {true, true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTEXF_LINEAR},              // replace
  };
  IDirect3DDevice8* device = target->Device();
  ASSERT_NE(device, nullptr) << path;
  for (const Case& c : cases) {
    cBlendRequest request;
    request.alphaBlending = c.alphaBlending;
    request.applyFilter = c.applyFilter;
    request.source = c.source;
    request.destination = c.destination;
    request.filter = c.filter;
    target->SetBlendState(request);
    EXPECT_TRUE(target->SpriteBatchOpen()) << path;
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, c.alphaBlending ? 1u : 0u) << path;
    if (c.alphaBlending) {
      device->GetRenderState(D3DRS_SRCBLEND, &value);
      EXPECT_EQ(value, static_cast<DWORD>(c.source)) << path << ", destination " << c.destination;
      device->GetRenderState(D3DRS_DESTBLEND, &value);
      EXPECT_EQ(value, static_cast<DWORD>(c.destination)) << path << ", source " << c.source;
    }
    if (c.applyFilter) {
      device->GetTextureStageState(0, D3DTSS_MAGFILTER, &value);
      EXPECT_EQ(value, static_cast<DWORD>(c.filter)) << path;
      device->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
      EXPECT_EQ(value, static_cast<DWORD>(c.filter)) << path;
    }
  }
  target->EndSpriteBatch();
}

// The paths that change device state behind the cache: an effect's passes
// (which set and put back state of their own), a device reset, and a device
// taken over from another screen. Each starts from a cache that holds
// something other than the sprite's state, so a belief carried across the
// path would be wrong.
TEST_F(ScreenStateCacheControls, PathsBehindTheCacheLeaveItMatchingTheDevice) {
  IDirect3DTexture8* texture = NewTexture();
  ASSERT_NE(texture, nullptr);
  cBlendRequest additive;
  additive.applyFilter = true;
  additive.destination = D3DBLEND_ONE;

  screen->BeginRendering(0, 0);
  screen->SetBlendState(additive);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  // Replacing, so the factors the passes start from (and End puts back)
  // are not the sprite's; the host's pass sets a blend factor of its own.
  cShaderObject* shader = new cShaderObject(
      "\ntechnique tech_main\n{\n pass P0\n {\n  SrcBlend = DestColor;\n"
      "  PixelShader = asm {\nps.1.1\ntex t0\nmov r0, t0\n  };\n }\n}\n");
  screen->AddEffect(shader);
  const INT_PTR host = reinterpret_cast<INT_PTR>(shader);
  EXPECT_EQ(screen->BlitTexture(0, 0, 8, 8, texture, 0, 0, 8, 8, 1, kBlitInvert, 0, kBlitReplace), 1);
  EXPECT_EQ(screen->BlitTexture(0, 0, 8, 8, texture, 0, 0, 8, 8, 1, kBlitShaderEffect, host, kBlitReplace), 1);
  EXPECT_GE(d3d8ctl::CountCalls("IDirect3DDevice8::SetPixelShader"), 2u) << "the passes did not run";
  d3d8ctl::EnableCallLog(false);
  ExpectRequestsReachTheDevice(screen, "after effect passes");
  screen->SetBlendState(additive);
  screen->EndRendering();

  screen->BeginRendering(0, 0);
  screen->SetBlendState(additive);
  screen->EndRendering();
  ASSERT_EQ(screen->ResetDevice(), 1);
  screen->BeginRendering(0, 0);
  ExpectRequestsReachTheDevice(screen, "after a reset");
  screen->EndRendering();

  d3d8ctl::LoseDevice(screen->Device());
  screen->BeginRendering(0, 0);
  screen->SetBlendState(additive);
  screen->EndRendering();
  EXPECT_EQ(screen->Flip(), 0);  // lost: not yet ready for the reset
  d3d8ctl::MakeDeviceResettable(screen->Device());
  EXPECT_EQ(screen->Flip(), 1);  // the reset
  screen->BeginRendering(0, 0);
  ExpectRequestsReachTheDevice(screen, "after a lost device's reset");
  screen->EndRendering();

  screen->BeginRendering(0, 0);
  screen->SetBlendState(additive);
  other = static_cast<cD3DScreenSurface*>(prototype->NewInstance(64, 64));
  ASSERT_EQ(other->AttachWindow(window), 1);
  screen->EndRendering();
  other->BeginRendering(0, 0);
  ExpectRequestsReachTheDevice(other, "after a take-over");
  other->EndRendering();
  other->RemoveEffect(shader);
  shader->Destroy();
  texture->Release();
}

// With anisotropic magnification preferred, the cache after a restart names
// it although the sprite's Begin set linear filtering: a request for it
// sets nothing, so smoothed draws filter linearly and only point filtering
// is ever set.
TEST_F(ScreenStateCacheControls, ThePreferredAnisotropicFilterIsNeverSet) {
  d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR |
                                D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR);
  ASSERT_EQ(screen->ResetDevice(), 1);
  screen->BeginRendering(0, 0);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_ANISOTROPIC, true);  // opens the batch
  d3d8ctl::ClearCallLog();
  const std::vector<std::string> restart = RestartCost();
  std::vector<std::string> expected = restart;
  expected.push_back("IDirect3DDevice8::SetTextureStageState(0, D3DTSS_MAGFILTER, 1)");
  expected.push_back("IDirect3DDevice8::SetTextureStageState(0, D3DTSS_MINFILTER, 1)");
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_POINT, true);
  EXPECT_EQ(Logged(), expected);
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTEXF_ANISOTROPIC, true);
  EXPECT_EQ(Logged(), restart);  // the restart alone: no filter of the module's
  DWORD filter = 0;
  screen->Device()->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter);
  EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR));
  screen->EndRendering();
  d3d8ctl::ResetAll();
}
#endif

// ---- the effect list ----

const char kPlainEffect[] =
    "technique tech_main { pass p0 {\n"
    "  PixelShader = asm { ps.1.1\n tex t0\n mov r0, t0 };\n"
    "} }\n";

class ScreenEffectList : public ScreenInternals {
 protected:
  void TearDown() override {
    ScreenInternals::TearDown();
    for (cShaderObject* s : shaders) s->Destroy();
  }
  cShaderObject* NewShader() {
    shaders.push_back(new cShaderObject(kPlainEffect));
    return shaders.back();
  }
  std::vector<cShaderObject*> Listed() { return cScreenSurfaceTestAccess::Effects(screen); }

  std::vector<cShaderObject*> shaders;
};

// An effect compiled for an object that the list then cannot take would
// never be released with the device's objects, and its reference would
// keep the device alive: whichever allocation of the add fails, the object
// ends compiled and listed or neither, and no effect is left behind.
TEST_F(ScreenEffectList, AnEffectTheListCannotTakeIsReleased) {
  cShaderObject* shader = NewShader();
  IDirect3DDevice8* device = screen->Device();
  const ULONG deviceRefs = References(device);
  // Once before counting, so that nothing made on first use is counted.
  screen->AddEffect(shader);
  ASSERT_NE(shader->mCompiledEffect, nullptr);
  screen->RemoveEffect(shader);
  const long before = AllocationCount();
  screen->AddEffect(shader);
  const long allocations = AllocationCount() - before;
  ASSERT_NE(shader->mCompiledEffect, nullptr);
  ASSERT_GT(allocations, 0);
  screen->RemoveEffect(shader);
  ASSERT_EQ(References(device), deviceRefs);

  for (long allowed = 0; allowed < allocations; ++allowed) {
    FailAllocationsAfter(allowed);
    bool threw = false;
    try {
      screen->AddEffect(shader);
    } catch (...) {
      threw = true;
    }
    FailAllocations(false);
    EXPECT_FALSE(threw) << allowed;
    const std::vector<cShaderObject*> listed = Listed();
    if (shader->mCompiledEffect != nullptr) {
      EXPECT_EQ(listed, std::vector<cShaderObject*>{shader}) << allowed;
      EXPECT_EQ(shader->mOwnerScreen, screen) << allowed;
      screen->RemoveEffect(shader);
    } else {
      EXPECT_TRUE(listed.empty()) << allowed;
      EXPECT_EQ(shader->mOwnerScreen, nullptr) << allowed;
    }
    EXPECT_EQ(References(device), deviceRefs) << "allocation " << allowed << " of " << allocations;
  }
  // The add's last allocation is the list's own entry: the effect compiled,
  // and was given up again.
  FailAllocationsAfter(allocations - 1);
  screen->AddEffect(shader);
  FailAllocations(false);
  EXPECT_EQ(shader->mCompiledEffect, nullptr);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(References(device), deviceRefs);
}

// An object is listed again when its compiled-effect field was cleared
// behind the screen's back (the field is the host object's, public to it):
// a remove then takes out only the first of its entries and keeps the
// order of the others.
TEST_F(ScreenEffectList, ARemoveTakesOutOnlyTheFirstEntryOfItsObject) {
  cShaderObject* first = NewShader();
  cShaderObject* second = NewShader();
  screen->AddEffect(first);
  screen->AddEffect(second);
  ID3DXEffect* earlier = static_cast<ID3DXEffect*>(first->mCompiledEffect);
  ASSERT_NE(earlier, nullptr);
  first->mCompiledEffect = nullptr;
  screen->AddEffect(first);
  ASSERT_NE(first->mCompiledEffect, nullptr);
  ASSERT_EQ(Listed(), (std::vector<cShaderObject*>{first, second, first}));
  earlier->Release();

  struct {
    cShaderObject* removed;
    std::vector<cShaderObject*> left;
  } steps[] = {
      {first, {second, first}}, {first, {second}}, {first, {second}},  // no entry of it is left: nothing changes
      {nullptr, {second}},      {second, {}},
  };
  for (const auto& step : steps) {
    screen->RemoveEffect(step.removed);
    EXPECT_EQ(Listed(), step.left) << "after removing " << (step.removed == first ? "the first" : "another");
    if (step.removed != nullptr) {
      EXPECT_EQ(step.removed->mCompiledEffect, nullptr);
      EXPECT_EQ(step.removed->mOwnerScreen, nullptr);
    }
  }
}

}  // namespace
