// What the blits ask of the device, seen through the software runtime's call
// log and live-object counts (Linux build only).
#include <string>
#include <vector>

#include "support/blit_fixture.h"
#include "support/call_log.h"
#include "tessel/shader.h"
#include "tessel/blit.h"

namespace {

using namespace call_log;

class BlitOnSoftwareRuntime : public BlitTest {
 protected:
  static constexpr const char* kCopy = "IDirect3DDevice8::CopyRects";
  static constexpr const char* kState = "IDirect3DDevice8::SetRenderState";
  static constexpr const char* kStage = "IDirect3DDevice8::SetTextureStageState";

  // The render and stage states the module set itself since the log began:
  // those after the sprite's last restart (whose Begin ends by setting the
  // pixel shader), as "method args" lines.
  static std::vector<std::string> StatesAfterTheSpritesBegin() {
    const std::vector<d3d8ctl::Call> log = d3d8ctl::CallLog();
    size_t first = 0;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].method == "IDirect3DDevice8::SetPixelShader") first = i + 1;
    std::vector<std::string> states;
    for (size_t i = first; i < log.size(); ++i)
      if (log[i].method == kState || log[i].method == kStage) states.push_back(log[i].method + " " + log[i].args);
    return states;
  }
};

// A plain opaque copy goes through CopyRects; any blending blit through the
// sprite.
TEST_F(BlitOnSoftwareRuntime, PlainCopiesUseCopyRects) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  screen->BeginRendering(1, 0);
  Log();
  source->Blit(screen, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
  EXPECT_EQ(Count(kCopy), 1u);
  source->Blit(screen, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0);
  source->Blit(screen, 0, 0, 0, 0, 16, 16, 0, kTesselEffectExplicitColor, 0x80FFFFFF, 0);
  source->Stretch(screen, 0, 0, 32, 32, 0, 0, 16, 16, 0, 0, 0, 0);
  EXPECT_EQ(Count(kCopy), 1u);
  // Partly outside the target, the copy is left to the sprite, which clips.
  source->Blit(screen, kWidth - 8, 0, 0, 0, 16, 16, 0, 0, 0, 0);
  EXPECT_EQ(Count(kCopy), 1u);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(kWidth - 1, 3), Rgb(Pattern(7, 3)));
}

// A failed copy falls back to the sprite, with the same pixels.
TEST_F(BlitOnSoftwareRuntime, AFailedCopyFallsBackToTheSprite) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  d3d8ctl::FailCall(kCopy, 1, D3DERR_INVALIDCALL);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(source->Blit(screen, 3, 3, 0, 0, 16, 16, 0, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(10, 10), Rgb(Pattern(7, 7)));
}

TEST_F(BlitOnSoftwareRuntime, StretchFiltersWithPointUnlessSmoothed) {
  cSurfaceImplementation* source = PatternSurface(10, 10);
  screen->BeginRendering(1, 0);
  Log();
  source->Stretch(screen, 0, 0, 20, 20, 0, 0, 10, 10, 1, 0, 0, 0);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_MAGFILTER, 1"), 1u);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_MINFILTER, 1"), 1u);
  // The next unscaled blit leaves the filter alone.
  d3d8ctl::ClearCallLog();
  source->Blit(screen, 0, 0, 0, 0, 10, 10, 1, 0, 0, 0);
  EXPECT_EQ(Count(kStage), 0u);
  // Smoothing asks for the preferred filter, which the sprite's restart
  // already set: no stage call.
  d3d8ctl::ClearCallLog();
  source->Stretch(screen, 0, 0, 20, 20, 0, 0, 10, 10, 1, 0, 0, 1);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_MAGFILTER, 1"), 0u);
  EXPECT_EQ(StatesAfterTheSpritesBegin(), std::vector<std::string>{});
  screen->EndRendering();
}

// Consecutive blits in one state issue no state calls; an additive blit
// sets the destination factor (the source factor is the sprite's already).
TEST_F(BlitOnSoftwareRuntime, SameStateBlitsSetNothing) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  screen->BeginRendering(1, 0);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  Log();
  for (int i = 0; i < 5; ++i) source->Blit(screen, i, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  EXPECT_EQ(Count(kState), 0u);
  EXPECT_EQ(Count(kStage), 0u);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 9, 0, 0);
  EXPECT_EQ(StatesAfterTheSpritesBegin(), std::vector<std::string>{std::string(kState) + " D3DRS_DESTBLEND, 2"});
  screen->EndRendering();
}

// Two opaque tiles go through the sprite with blending off.
TEST_F(BlitOnSoftwareRuntime, OpaqueTilesAreDrawnWithoutBlending) {
  cSurfaceImplementation* source = PatternSurface(32, 32);
  screen->BeginRendering(1, 0);
  Log();
  EXPECT_EQ(source->Stretch(screen, 0, 0, 64, 32, 0, 0, 32, 32, 0, 0, 0, 0x20), 1);
  EXPECT_EQ(Count(kCopy), 0u);
  EXPECT_EQ(Count(kState, "D3DRS_ALPHABLENDENABLE, 0"), 1u);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  EXPECT_EQ(frame.At(33, 1), Rgb(Pattern(1, 1)));
}

// Tiles are limited to those the target shows; a target whose description
// cannot be read is measured by its viewport instead of drawing none.
TEST_F(BlitOnSoftwareRuntime, TilesAreDrawnWhenTheTargetCannotBeMeasured) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  screen->BeginRendering(1, 0);
  d3d8ctl::FailCall("IDirect3DDevice8::GetRenderTarget", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 16, 16, 0, 0, 8, 8, 1, 0, 0, 0x20), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  EXPECT_EQ(frame.At(1, 1), Rgb(Pattern(1, 1)));
  EXPECT_EQ(frame.At(9, 10), Rgb(Pattern(1, 2)));
}

TEST_F(BlitOnSoftwareRuntime, WholeTurnsAreCopiesAndOtherAnglesAreNot) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  POINT hot{8, 8};
  struct {
    float angle;
    size_t copies;
  } cases[] = {{0.0f, 1}, {360.0f, 1}, {720.0f, 1}, {-360.0f, 1}, {1080.0f, 0}, {90.0f, 0}};
  for (const auto& c : cases) {
    screen->BeginRendering(1, 0);
    Log();
    source->BlitEx(screen, 40.0f, 40.0f, 1.0f, 1.0f, 0, 0, 16, 16, &hot, c.angle, 0, 0, 0, 0);
    EXPECT_EQ(Count(kCopy), c.copies) << c.angle;
    // Turned draws ask for the point filter without smoothing bits.
    EXPECT_EQ(Count(kStage, "0, D3DTSS_MAGFILTER, 1"), 1 - c.copies) << c.angle;
    screen->EndRendering();
  }
}

// A fully transparent blit from a bitmap converts nothing.
TEST_F(BlitOnSoftwareRuntime, TransparentBitmapBlitsMakeNoTexture) {
  cSurfaceImplementation* bitmap = PatternBitmap(8, 8);
  screen->BeginRendering(1, 0);
  Log();
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 0, 0, 0, 0, 8, 8, 1, kTesselEffectExplicitColor, 0x00FFFFFF, 0), 1);
  EXPECT_EQ(screen->StretchFromBitmap(bitmap, 0, 0, 8, 8, 0, 0, 8, 8, 1, 1, 128, 0), 1);
  POINT hot{0, 0};
  EXPECT_EQ(screen->BlitExFromBitmap(bitmap, 0, 0, 1, 1, 0, 0, 8, 8, &hot, 0, 1, 1, 127, 0), 1);
  EXPECT_EQ(Count("IDirect3DDevice8::CreateTexture"), 0u);
  screen->EndRendering();
}

// The temporary texture of a bitmap blit lives until the frame ends, whatever
// the host's flags say.
TEST_F(BlitOnSoftwareRuntime, BitmapTexturesLiveUntilTheFrameEnds) {
  cSurfaceImplementation* bitmap = PatternBitmap(8, 8);
  screen->BeginRendering(1, 0);
  const int before = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture);
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 0, 0, 0, 0, 8, 8, 0, 0, 0, 0x10), 1);
  EXPECT_EQ(screen->StretchFromBitmap(bitmap, 0, 0, 16, 16, 0, 0, 8, 8, 1, 0, 0, 0x10), 1);
  screen->FlushSpriteBatch(1);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), before + 2);
  screen->EndRendering();
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), before);
}

// A back-buffer copy inside a frame closes and reopens the scene around the
// load, and leaves the sprite batch closed.
TEST_F(BlitOnSoftwareRuntime, TheBackBufferCopyReopensTheScene) {
  cSurfaceImplementation* target = NewTextureSurface(kTesselManagedTextureSurface, 8, 8);
  screen->BeginRendering(1, 0);
  PatternSurface(8, 8)->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  Log();
  EXPECT_EQ(screen->Blit(target, 0, 0, 0, 0, 8, 8, 0, 0, 0, 0), 1);
  EXPECT_EQ(Count("IDirect3DDevice8::EndScene"), 1u);
  EXPECT_EQ(Count("IDirect3DDevice8::BeginScene"), 1u);
  // A load that fails answers 0 and still reopens the scene.
  Log();
  // (The module reads the two descriptions, the load then the source's.)
  d3d8ctl::FailCall("IDirect3DSurface8::GetDesc", 3, D3DERR_INVALIDCALL);
  EXPECT_EQ(screen->Blit(target, 0, 0, 0, 0, 8, 8, 0, 0, 0, 0), 0);
  EXPECT_EQ(Count("IDirect3DDevice8::EndScene"), 1u);
  EXPECT_EQ(Count("IDirect3DDevice8::BeginScene"), 1u);
  d3d8ctl::FailCall("IDirect3DDevice8::GetRenderTarget", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(screen->Blit(target, 0, 0, 0, 0, 8, 8, 0, 0, 0, 0), 0);
  // The frame goes on: a blit after the failures still lands.
  PatternSurface(8, 8)->Blit(screen, 8, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(8, 0), Rgb(Pattern(0, 0)));
}

// Image parameters around background stage 2 take stages 1 and 3 and are
// unbound from the last down; into the back buffer no background is bound.
TEST_F(BlitOnSoftwareRuntime, EffectStagesAreBoundAndUnboundInOrder) {
  cShaderObject* shader = new cShaderObject(
      "technique tech_main { pass P0 { PixelShader = asm { ps.1.1\n tex t0\n mov r0, t0\n }; } }");
  cSurfaceImplementation* image = SolidSurface(8, 8, 0xFFFF0000);
  shader->AddParameter("a", kTesselParameterImage, reinterpret_cast<DWORD_PTR>(image));
  shader->AddParameter("b", kTesselParameterImage, reinterpret_cast<DWORD_PTR>(image));
  shader->SetFlags(kTesselShaderHasTextureParameters);
  shader->SetBackgroundStage(2);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF000000);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  Log();
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, 13, reinterpret_cast<INT_PTR>(shader), 0), 1);
  std::vector<std::string> stages;
  for (const d3d8ctl::Call& call : d3d8ctl::CallLog())
    if (call.method == "IDirect3DDevice8::SetTexture" && call.args.compare(0, 3, "0, ") != 0)
      stages.push_back(call.args.substr(0, 1) + (call.args.find("NULL") != std::string::npos ? "-" : "+"));
  const std::vector<std::string> expected = {"2+", "1+", "3+", "3-", "2-", "1-"};
  EXPECT_EQ(stages, expected);

  screen->BeginRendering(1, 0);
  Log();
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 13, reinterpret_cast<INT_PTR>(shader), 0), 1);
  screen->EndRendering();
  size_t background = 0;
  for (const d3d8ctl::Call& call : d3d8ctl::CallLog())
    background += call.method == "IDirect3DDevice8::SetTexture" && call.args.compare(0, 3, "2, ") == 0 &&
                  call.args.find("NULL") == std::string::npos;
  EXPECT_EQ(background, 0u);
  screen->RemoveEffect(shader);
  shader->Destroy();
}

// Without a texture for the tinted copy the passes draw the untinted source.
TEST_F(BlitOnSoftwareRuntime, AMissingTintedCopyDrawsTheSourceUntinted) {
  cShaderObject* shader = new cShaderObject(
      "technique tech_main { pass P0 { PixelShader = asm { ps.1.1\n tex t0\n mov r0, t0\n }; } }");
  shader->SetColorCoefficient(0x80FFFFFF);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF204080);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  screen->AddEffect(shader);
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, 13, reinterpret_cast<INT_PTR>(shader), 0x2), 1);
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(4, 4), 0xFF204080u);
  screen->RemoveEffect(shader);
  shader->Destroy();
}

// A device below the shader's version: the effect does not compile, says
// why, and its blits draw plainly.
TEST_F(BlitOnSoftwareRuntime, EffectsAboveTheDevicesShaderVersionDrawPlainly) {
  d3d8ctl::SetPixelShaderVersion(D3DPS_VERSION(1, 1));
  cShaderObject* shader = new cShaderObject(
      "technique tech_main { pass P0 {\n PixelShader = asm { ps.1.4\n texld r0, t0\n mov r0, 1-r0\n }; } }");
  char messages[80] = {};
  EXPECT_EQ(screen->CompileEffect(shader, messages, sizeof messages), 0);
  EXPECT_STREQ(messages, "line 2: the device cannot run this pixel shader\n");
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF204080);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, 13, reinterpret_cast<INT_PTR>(shader), 0x2), 1);
  EXPECT_EQ(shader->mCompiledEffect, nullptr);
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(4, 4), 0xFF204080u);
  // Without pixel shaders the built-in effects cannot be had either.
  d3d8ctl::SetPixelShaderVersion(0);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, 2, 0, 0x2), 1);
  EXPECT_EQ(ReadTexture(TextureOf(rt)).At(4, 4), 0xFF204080u);
  shader->Destroy();
}

int gReloads = 0;
void WINAPI CountReload(DWORD_PTR, DWORD_PTR) { ++gReloads; }

// A texture that cannot be made anew from pixels the readback wrote keeps
// the old one and draws nothing (after one reload callback), and is made
// at the next use that can.
TEST_F(BlitOnSoftwareRuntime, ATextureThatCannotCatchUpWithItsPixelsDrawsNothingUntilItCan) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  cSurfaceImplementation* target = NewTextureSurface(kTesselManagedTextureSurface, 8, 8);
  target->SetOpaque(1);
  target->Fill(0, 0, 8, 8, RGB(0, 0, 255));
  ASSERT_EQ(target->LoadFromBitmap(target), 1);
  IDirect3DTexture8* old = TextureOf(target);
  gReloads = 0;
  target->AddDeviceCallback(CountReload, 0, 5);
  EXPECT_EQ(source->Blit(target, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0), 1);

  // Both tries of the conversion fail (each fault answers one call).
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(target->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0), 0);
  EXPECT_EQ(gReloads, 1);
  EXPECT_EQ(TextureOf(target), old);
  d3d8ctl::ClearFaults();
  EXPECT_EQ(target->Blit(screen, 20, 0, 0, 0, 8, 8, 1, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_NE(TextureOf(target), old);
  testing_support::Pixels frame = Frame();
  EXPECT_EQ(frame.At(3, 3), 0u);
  EXPECT_EQ(frame.At(23, 3), Rgb(Pattern(3, 3)));
  // Made anew, the texture is believed until the pixels are written again.
  IDirect3DTexture8* made = TextureOf(target);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(target->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(TextureOf(target), made);
}

}  // namespace
