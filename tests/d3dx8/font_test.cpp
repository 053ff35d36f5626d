// The font in pixels and rectangles: measuring agrees with the system's GDI,
// glyphs land inside their rectangle under the caller's blend state, and the
// device state the draw needs is given back.
#include "d3dx8_fixture.h"

#include <cstring>

namespace d3dx8_test {
namespace {

class FontTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    memset(&logFont_, 0, sizeof logFont_);
    logFont_.lfHeight = -20;
    logFont_.lfWeight = FW_BOLD;
    strcpy(logFont_.lfFaceName, "DejaVu Sans");
    ASSERT_EQ(D3DXCreateFontIndirect(device_, &logFont_, &font_), D3D_OK);
    Keep(font_);
  }

  static std::basic_string<WCHAR> Wide(const char* text) {
    std::basic_string<WCHAR> out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<WCHAR>(*p));
    return out;
  }

  // The bounding box of pixels that differ from the clear colour.
  static RECT Ink(const Image& image) {
    RECT box{LONG(image.width), LONG(image.height), 0, 0};
    for (UINT y = 0; y < image.height; ++y)
      for (UINT x = 0; x < image.width; ++x)
        if (image.at(x, y) != kClear) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
  }

  LOGFONTA logFont_;
  ID3DXFont* font_ = nullptr;
};

TEST_F(FontTest, CreationQueriesAndDeviceEvents) {
  ID3DXFont* other = reinterpret_cast<ID3DXFont*>(1);
  EXPECT_EQ(D3DXCreateFontIndirect(nullptr, &logFont_, &other), D3DERR_INVALIDCALL);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(D3DXCreateFontIndirect(device_, nullptr, &other), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateFontIndirect(device_, &logFont_, nullptr), D3DERR_INVALIDCALL);
  LOGFONTA back;
  ASSERT_EQ(font_->GetLogFont(&back), D3D_OK);
  EXPECT_EQ(memcmp(&back, &logFont_, sizeof back), 0);
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(font_->GetDevice(&device), D3D_OK);
  EXPECT_EQ(device, device_);
  device->Release();
  EXPECT_EQ(font_->OnLostDevice(), D3D_OK);
  EXPECT_EQ(font_->OnResetDevice(), D3D_OK);
  RECT rect{0, 0, 100, 100};
  EXPECT_EQ(font_->DrawTextW(nullptr, -1, &rect, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(font_->DrawTextA("x", -1, nullptr, 0, 0xFFFFFFFF), 0);
}

struct MeasureCase {
  const char* text;
  DWORD format;
  RECT rect;
};

// Measured rectangles and heights agree with GDI's for the same font.
TEST_F(FontTest, MeasuringAgreesWithGdi) {
  const MeasureCase cases[] = {
      {"Hello", DT_SINGLELINE, {10, 10, 200, 100}},
      {"two\nlines", 0, {0, 0, 200, 100}},
      {"The quick brown fox jumps over the lazy dog", DT_WORDBREAK, {0, 0, 120, 200}},
      {"centred", DT_CENTER | DT_SINGLELINE | DT_VCENTER, {0, 0, 200, 100}},
  };
  HFONT gdiFont = CreateFontIndirectA(&logFont_);
  ASSERT_NE(gdiFont, nullptr);
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HGDIOBJ previous = SelectObject(dc, gdiFont);
  for (const MeasureCase& c : cases) {
    std::basic_string<WCHAR> text = Wide(c.text);
    RECT gdi = c.rect, font = c.rect;
    const int gdiHeight = DrawTextExW(dc, &text[0], -1, &gdi, c.format | DT_CALCRECT, nullptr);
    const int fontHeight = font_->DrawTextW(text.c_str(), -1, &font, c.format | DT_CALCRECT, 0xFFFFFFFF);
    EXPECT_EQ(fontHeight, gdiHeight) << c.text;
    EXPECT_EQ(font.right, gdi.right) << c.text;
    EXPECT_EQ(font.bottom, gdi.bottom) << c.text;
    EXPECT_EQ(font.left, c.rect.left) << c.text;
  }
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(gdiFont);
}

// The caller's additive blend applies to the glyphs; the stage and vertex
// state the font sets are put back.
TEST_F(FontTest, GlyphsDrawUnderTheCallersBlendAndGiveStateBack) {
  BeginFrame();
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  RECT rect{20, 20, 200, 80};
  const int height = font_->DrawTextW(Wide("HIH").c_str(), -1, &rect, DT_SINGLELINE, 0xFF404040);
  DWORD colorOp = 0, filter = 0, shader = 0;
  device_->GetTextureStageState(0, D3DTSS_COLOROP, &colorOp);
  device_->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter);
  device_->GetVertexShader(&shader);
  IDirect3DBaseTexture8* texture = reinterpret_cast<IDirect3DBaseTexture8*>(1);
  device_->GetTexture(0, &texture);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  Image frame = EndFrame();
  EXPECT_GT(height, 15);
  EXPECT_EQ(colorOp, static_cast<DWORD>(D3DTOP_SELECTARG2));
  EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(shader, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
  EXPECT_EQ(texture, nullptr);
  if (texture != nullptr && texture != reinterpret_cast<IDirect3DBaseTexture8*>(1)) texture->Release();

  // Fully covered pixels are the clear colour plus the text colour.
  int full = 0;
  for (D3DCOLOR p : frame.pixels) full += p == 0xFF506070;
  EXPECT_GT(full, 20);
  RECT ink = Ink(frame);
  EXPECT_GE(ink.left, 20);
  EXPECT_GE(ink.top, 20);
  EXPECT_LE(ink.bottom, 20 + height);
}

// Without DT_NOCLIP no glyph pixel passes the rectangle.
TEST_F(FontTest, GlyphsAreClippedUnlessToldNotTo) {
  for (DWORD noClip : {DWORD(0), DWORD(DT_NOCLIP)}) {
    BeginFrame();
    RECT rect{30, 30, 60, 40};
    font_->DrawTextW(Wide("Wide text").c_str(), -1, &rect, DT_SINGLELINE | noClip, 0xFFFFFFFF);
    RECT ink = Ink(EndFrame());
    if (noClip) {
      EXPECT_GT(ink.right, 60);
      EXPECT_GT(ink.bottom, 40);
    } else {
      EXPECT_GE(ink.left, 30);
      EXPECT_GE(ink.top, 30);
      EXPECT_LE(ink.right, 60);
      EXPECT_LE(ink.bottom, 40);
      EXPECT_GT(ink.right, ink.left);
    }
  }
}

// Counted ANSI text ends at its count even without a terminator.
TEST_F(FontTest, CountedAnsiTextEndsAtItsCount) {
  // What follows the count must not be read: a font reading on would
  // measure "abcdefgh".
  const char counted[] = "abcdefgh";
  RECT a{0, 0, 200, 100}, w{0, 0, 200, 100};
  EXPECT_EQ(font_->DrawTextA(counted, 3, &a, DT_CALCRECT, 0xFFFFFFFF),
            font_->DrawTextW(Wide("abc").c_str(), -1, &w, DT_CALCRECT, 0xFFFFFFFF));
  EXPECT_EQ(a.right, w.right);
  EXPECT_GT(a.right, 0);
}

#if TESSEL_TEST_CONTROLS
// A glyph that finds no place in the atlas (its page cannot be made) fails
// the draw instead of leaving a hole, and is tried again at the next draw.
TEST_F(FontTest, AGlyphWithoutAPlaceFailsTheDrawAndIsTriedAgain_LinuxOnly) {
  BeginFrame();
  for (int i = 0; i < 8; ++i) d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  RECT rect{20, 20, 200, 80};
  EXPECT_EQ(font_->DrawTextW(Wide("HIH").c_str(), -1, &rect, DT_SINGLELINE, 0xFFFFFFFF), 0);
  Image failed = EndFrame();
  EXPECT_EQ(Ink(failed).right, 0);
  d3d8ctl::ClearFaults();
  BeginFrame();
  EXPECT_GT(font_->DrawTextW(Wide("HIH").c_str(), -1, &rect, DT_SINGLELINE, 0xFFFFFFFF), 15);
  Image drawn = EndFrame();
  EXPECT_GT(Ink(drawn).right, 20);
}
#endif

}  // namespace
}  // namespace d3dx8_test
