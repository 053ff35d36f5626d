// What fills and text ask of the device and of GDI, seen through the
// software runtime's call log and the Win32 layer's object counts (Linux
// build only): clear against quad, the state an untextured draw sets and
// puts back, full-screen fills, and the font cache.
#include "support/text_fixture.h"

#include "support/call_log.h"
#include "win32_controls.h"
#include "tessel/blit.h"

namespace {

using namespace call_log;

class DrawOnSoftwareRuntime : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Win32SetFontSmoothing(TRUE);
  }
  void TearDown() override {
    TextTest::TearDown();
    Win32SetFontSmoothing(TRUE);
    EXPECT_EQ(Win32LiveFontCount(), 0);
    EXPECT_EQ(Win32LiveDeviceContextCount(), 0);
  }
  static std::string ClearFlags() {
    for (const d3d8ctl::Call& call : d3d8ctl::CallLog())
      if (call.method == kClear) {
        size_t first = call.args.find(", "), second = call.args.find(", ", first + 2);
        return call.args.substr(second + 2, call.args.find(", ", second + 2) - second - 2);
      }
    return "";
  }
  // Fonts the module holds: each D3DX font keeps one GDI font of its own.
  int ModuleFonts() const { return Win32LiveFontCount() - static_cast<int>(fonts.size()); }

  static constexpr DWORD kAdditive = kTesselEffectAdditive;
  static constexpr const char* kClear = "IDirect3DDevice8::Clear";
  static constexpr const char* kDraw = "IDirect3DDevice8::DrawPrimitiveUP";
  static constexpr const char* kState = "IDirect3DDevice8::SetRenderState";
  static constexpr const char* kStage = "IDirect3DDevice8::SetTextureStageState";
};

// Outside a frame a fill is a clear (with the depth buffer when there is
// one); inside a frame, or into an active render texture, it is a quad.
TEST_F(DrawOnSoftwareRuntime, FillClearsOnlyWithoutAScene) {
  Log();
  EXPECT_EQ(screen->Fill(1, 2, 3, 4, 0), 1);
  EXPECT_EQ(Count(kClear), 1u);
  EXPECT_EQ(ClearFlags(), "1");  // the target only
  EXPECT_EQ(Count(kDraw), 0u);

  screen->EnableDepthBuffer(0);
  d3d8ctl::ClearCallLog();
  EXPECT_EQ(screen->Fill(1, 2, 3, 4, 0), 1);
  EXPECT_EQ(Count(kClear), 1u);
  EXPECT_EQ(ClearFlags(), "3");  // and the depth buffer

  cSurfaceImplementation* rt = NewRenderTexture(16, 16);
  rt->BeginRendering(0, 0);
  d3d8ctl::ClearCallLog();
  EXPECT_EQ(screen->Fill(1, 2, 3, 4, 0), 1);
  rt->EndRendering();
  screen->BeginRendering(0, 0);
  EXPECT_EQ(screen->Fill(1, 2, 3, 4, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Count(kClear), 0u);
  EXPECT_EQ(Count(kDraw), 2u);
}

// The quad's state is set around it and put back: stage 0 selects the
// diffuse colour for the draw only, and the vertex shader is the one found.
TEST_F(DrawOnSoftwareRuntime, UntexturedDrawsPutTheirStateBack) {
  screen->BeginRendering(1, 0);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  Log();
  const COLORREF corners[4] = {0, 0, 0, 0};
  screen->Fill(0, 0, 4, 4, 0);
  screen->FillGradient(0, 0, 4, 4, corners, 0);
  screen->DrawLine(0, 0, 4, 4, 0, 0);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_COLOROP, 3"), 3u);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_COLOROP, 4"), 3u);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_ALPHAOP, 3"), 3u);
  EXPECT_EQ(Count(kStage, "0, D3DTSS_ALPHAOP, 4"), 3u);
  DWORD shader = 0;
  device->GetVertexShader(&shader);
  EXPECT_EQ(shader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  screen->EndRendering();
}

// With the batch closed after an additive blit, the cache still holds its
// destination factor: the first fill puts it right, the second sets nothing.
// With the batch open the restart alone resets it. Either way fills are
// opaque.
TEST_F(DrawOnSoftwareRuntime, AFillAfterAnAdditiveBlitSetsOnlyWhatDiffers) {
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF808080);
  screen->BeginRendering(1, 0);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, kAdditive, 0, 0);
  screen->Fill(20, 0, 8, 8, RGB(0, 0, 255));
  source->Blit(screen, 60, 0, 0, 0, 8, 8, 1, kAdditive, 0, 0);
  screen->FlushSpriteBatch(1);
  Log();
  screen->Fill(40, 0, 8, 8, RGB(0, 0, 255));
  screen->Fill(40, 0, 8, 8, RGB(0, 0, 255));
  EXPECT_EQ(Count(kState, "D3DRS_DESTBLEND, 6"), 1u);
  EXPECT_EQ(Count(kState), 1u);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(22, 2), 0x0000FFu);
  EXPECT_EQ(Frame().At(42, 2), 0x0000FFu);
}

// In full screen the module leaves clipping to the device.
TEST_F(DrawOnSoftwareRuntime, FullScreenFillsAreNotClipped) {
  ASSERT_EQ(screen->SetFullScreen(window, 640, 480, 0), 1);
  device = Device(screen);
  ASSERT_EQ(screen->SetClipRect(0, 0, 10, 10), 1);
  EXPECT_EQ(screen->Fill(5, 5, 100, 50, RGB(255, 255, 255)), 1);
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(104, 54), 0xFFFFFFu);
  EXPECT_EQ(frame.At(105, 54), 0u);
  ASSERT_EQ(screen->SetWindowed(window), 1);
}

// Face names match whatever their case, qualities never; with smoothing on
// a default-quality font is made smooth, yet keeps its own key.
TEST_F(DrawOnSoftwareRuntime, TheFontCacheKeysOnTheLogicalFont) {
  screen->BeginRendering(1, 0);
  RECT rect{0, 0, 100, 40};
  const WideString text = Wide("key");
  HFONT fonts4[] = {NewFont("DejaVu Sans"), NewFont("dejavu SANS"), NewFont("DejaVu Sans", -16, FW_NORMAL, 5),
                    NewFont("DejaVu Sans", -17)};
  const int expected[] = {1, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(Formatted(text, &rect, 0, RGB(255, 255, 255), fonts4[i]), 0);
    EXPECT_EQ(ModuleFonts(), expected[i]) << i;
  }
  // The aligned forms share the cache.
  screen->DrawTextAlignedA("key", -1, 0, 0, 0, &rect, 0, fonts4[1], 0, 0, 0, 0);
  EXPECT_EQ(ModuleFonts(), 3);

  // Smoothing on: the font of quality 0 was made with quality 5.
  LOGFONTA made;
  Win32LastCreatedFont(&made);
  EXPECT_EQ(made.lfQuality, 5);
  EXPECT_EQ(made.lfHeight, -17);
  Win32SetFontSmoothing(FALSE);
  HFONT rough = NewFont("DejaVu Sans", -18);
  EXPECT_GT(Formatted(text, &rect, 0, RGB(255, 255, 255), rough), 0);
  EXPECT_EQ(ModuleFonts(), 4);
  Win32LastCreatedFont(&made);
  EXPECT_EQ(made.lfQuality, 0);
  screen->EndRendering();

  // Device resources go, fonts with them; the next text makes its font anew.
  screen->ReleaseDeviceResources();
  EXPECT_EQ(ModuleFonts(), 0);
  screen->BeginRendering(1, 0);
  EXPECT_GT(Formatted(text, &rect, 0, RGB(255, 255, 255), fonts4[0]), 0);
  EXPECT_EQ(ModuleFonts(), 1);
  screen->EndRendering();
}

// A lost device is reset with the fonts released first, so their atlases
// (managed, but counted) do not outlive the reset, and text works after.
TEST_F(DrawOnSoftwareRuntime, FontsGoWithTheDeviceObjectsOnReset) {
  HFONT font = NewFont();
  screen->BeginRendering(1, 0);
  RECT rect{0, 0, 100, 40};
  EXPECT_GT(Formatted(Wide("reset"), &rect, 0, RGB(255, 255, 255), font), 0);
  screen->EndRendering();
  EXPECT_EQ(ModuleFonts(), 1);
  const int textures = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture);
  d3d8ctl::LoseDevice(device);
  d3d8ctl::MakeDeviceResettable(device);
  EXPECT_EQ(screen->Flip(), 1);
  EXPECT_EQ(ModuleFonts(), 0);
  EXPECT_LT(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), textures);
  screen->BeginRendering(1, 0);
  rect = {0, 0, 100, 40};
  EXPECT_GT(Formatted(Wide("reset"), &rect, 0, RGB(255, 255, 255), font), 0);
  screen->EndRendering();
  EXPECT_GT(Ink(Frame()).right, 0);
}

// The effect path's temporary texture is made per call in the default
// pool and given back; failing to make it draws the text directly.
TEST_F(DrawOnSoftwareRuntime, EffectTextUsesATemporaryTexture) {
  HFONT font = NewFont();
  screen->BeginRendering(1, 0);
  RECT rect{0, 0, 100, 40};
  Formatted(Wide("warm"), &rect, 0, RGB(255, 0, 0), font);  // the font and its atlas exist now
  const int textures = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture);
  Log();
  EXPECT_GT(Formatted(Wide("warm"), &rect, 0, RGB(255, 0, 0), font, 2, 0), 0);
  // 100 x 40, one level, a render target, A8R8G8B8, the default pool.
  EXPECT_EQ(CountPrefix("IDirect3DDevice8::CreateTexture", "100, 40, 1, 1, D3DFMT_A8R8G8B8, 0,"), 1u);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), textures);
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, E_OUTOFMEMORY);
  EXPECT_GT(Formatted(Wide("warm"), &rect, 0, RGB(255, 0, 0), font, 2, 0), 0);
  d3d8ctl::ClearFaults();
  screen->EndRendering();
  EXPECT_GT(Ink(Frame()).right, 0);
}

}  // namespace
