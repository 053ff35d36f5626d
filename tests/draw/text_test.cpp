// Text in pixels and in measured rectangles, as the host asks for it: GDI
// measuring outside a frame, the D3DX font inside, the origin, the colour
// rule, the alignment bits and format mask, effects and render textures.
#include <climits>
#include "support/text_fixture.h"
#include "tessel/blit.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kWhite = RGB(255, 255, 255);
const char kSentence[] = "The quick brown fox jumps over the lazy dog";

// Outside a frame only measuring works, by GDI, in the caller's own
// coordinates, with margins and tab length; the origin does not apply.
TEST_F(TextTest, OutsideAFrameGdiMeasures) {
  HFONT font = NewFont();
  screen->SetOrigin(10, 20);
  const WideString text = Wide("tab\there and a longer line that must break");
  const UINT format = DT_WORDBREAK | DT_EXPANDTABS | DT_TABSTOP | DT_CALCRECT;
  RECT expected{5, 5, 125, 300};
  const int gdiHeight = GdiMeasure(text, &expected, format, font, 3, 4, 2);
  ASSERT_GT(gdiHeight, 0);
  RECT rect{5, 5, 125, 300};
  EXPECT_EQ(screen->DrawTextFormattedW(text.c_str(), -1, &rect, format, kWhite, font, 0, 0, 0, 0, 3, 4, 2),
            gdiHeight);
  EXPECT_EQ(rect.left, expected.left);
  EXPECT_EQ(rect.top, expected.top);
  EXPECT_EQ(rect.right, expected.right);
  EXPECT_EQ(rect.bottom, expected.bottom);

  RECT untouched{5, 5, 125, 300};
  EXPECT_EQ(Formatted(text, &untouched, DT_WORDBREAK, kWhite, font), 0);
  EXPECT_EQ(untouched.bottom, 300);
}

// Inside a frame the font measures: only top and bottom come back, in the
// caller's coordinates, and the height agrees with GDI's.
TEST_F(TextTest, InsideAFrameTheFontMeasures) {
  HFONT font = NewFont();
  const WideString text = Wide(kSentence);
  RECT gdi{0, 0, 100, 500};
  const int gdiHeight = GdiMeasure(text, &gdi, DT_WORDBREAK | DT_CALCRECT, font);
  screen->SetOrigin(10, 20);
  screen->BeginRendering(1, 0);
  RECT rect{100, 100, 200, 150};
  const int height = Formatted(text, &rect, DT_WORDBREAK | DT_CALCRECT, kWhite, font);
  screen->EndRendering();
  EXPECT_EQ(height, gdiHeight);
  EXPECT_GT(height, 16);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.right, 200);
  EXPECT_EQ(rect.top, 100);
  EXPECT_EQ(rect.bottom, 100 + height);
  EXPECT_EQ(Ink(Frame()).right, 0);  // measured, not drawn
}

// With the origin at (10, 20) text lands 10 left and 20 up, by both forms;
// the formatted form writes the caller's top and bottom back.
TEST_F(TextTest, TheOriginMovesText) {
  HFONT font = NewFont();
  const WideString text = Wide("Origin");
  testing_support::Pixels shifted[2], plain[2];
  for (int form = 0; form < 2; ++form) {
    for (bool withOrigin : {true, false}) {
      screen->SetOrigin(withOrigin ? 10 : 0, withOrigin ? 20 : 0);
      RECT rect = withOrigin ? RECT{100, 100, 200, 150} : RECT{90, 80, 190, 130};
      screen->BeginRendering(1, 0);
      int height = form == 0
                       ? Formatted(text, &rect, 0, kWhite, font)
                       : screen->DrawTextAlignedW(text.c_str(), -1, 0, 0, 0, &rect, kWhite, font, 0, 0, 0, 0);
      screen->EndRendering();
      EXPECT_GT(height, 0);
      if (form == 0 && withOrigin) {
        EXPECT_EQ(rect.top, 100);
        EXPECT_EQ(rect.bottom, 150);
      }
      (withOrigin ? shifted : plain)[form] = Frame();
    }
    ASSERT_FALSE(shifted[form].empty());
    EXPECT_EQ(shifted[form].data, plain[form].data) << "form " << form;
    RECT ink = Ink(shifted[form]);
    EXPECT_GE(ink.left, 90);
    EXPECT_GE(ink.top, 80);
    EXPECT_LE(ink.right, 190);
    EXPECT_LE(ink.bottom, 130);
    EXPECT_GT(ink.right, ink.left);
  }
}

struct ColourCase {
  const char* name;
  DWORD effect;
  INT_PTR parameter;
  DWORD expected;  // the colour of fully covered pixels
};

// The blit colour tints the Windows colour channel by channel.
TEST_F(TextTest, TheBlitColourTintsText) {
  HFONT font = NewFont("DejaVu Sans", -40, FW_BOLD);
  const ColourCase cases[] = {
      {"copy", 0, 0, 0xFF0000},
      {"explicit grey", kTesselEffectExplicitColor, static_cast<INT_PTR>(0xFF808080u), 0x800000},
      {"explicit white", kTesselEffectExplicitColor, static_cast<INT_PTR>(0xFFFFFFFFu), 0xFF0000},
  };
  for (const ColourCase& c : cases) {
    screen->BeginRendering(1, 0);
    RECT rect{0, 0, 160, 60};
    EXPECT_GT(Formatted(Wide("H"), &rect, 0, kRed, font, c.effect, c.parameter), 0) << c.name;
    screen->EndRendering();
    DWORD brightest = Brightest(Frame());
    EXPECT_TRUE(Near(brightest, c.expected, 2)) << c.name << ": " << std::hex << brightest;
  }
}

// What draws nothing answers as the blits do, except where it measures.
TEST_F(TextTest, NothingToDrawAndBadArguments) {
  HFONT font = NewFont();
  const WideString text = Wide("Hello");
  screen->BeginRendering(1, 0);
  RECT rect{0, 0, 160, 60};
  EXPECT_EQ(Formatted(text, &rect, 0, kWhite, font, 1, 128), 1);  // fully transparent
  RECT measured{0, 0, 160, 60};
  const int height = Formatted(text, &measured, DT_CALCRECT, kWhite, font, 1, 128);
  EXPECT_GT(height, 1);
  EXPECT_EQ(measured.bottom, height);
  EXPECT_EQ(Formatted(text, &rect, 0, kWhite, font, kTesselEffectExplicitColor, 0x00FFFFFF), 0);  // alpha 0
  EXPECT_EQ(screen->DrawTextFormattedA("", -1, &rect, 0, kWhite, font, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(screen->DrawTextFormattedA("Hello", 0, &rect, 0, kWhite, font, 0, 0, 0, 0, 0, 0, 0), 0);
  // No rectangle: 0 from every form, on the screen and the render texture.
  cSurfaceImplementation* rt = NewRenderTexture(32, 32);
  for (cSurfaceImplementation* target : {screen, rt}) {
    EXPECT_EQ(target->DrawTextFormattedW(text.c_str(), -1, nullptr, 0, kWhite, font, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(target->DrawTextFormattedA("Hello", -1, nullptr, 0, kWhite, font, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(target->DrawTextAlignedW(text.c_str(), -1, 0, 0, 0, nullptr, kWhite, font, 0, 0, 0, 0), 0);
    EXPECT_EQ(target->DrawTextAlignedA("Hello", -1, 0, 0, 0, nullptr, kWhite, font, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(Formatted(text, &rect, 0, kWhite, nullptr), 0);  // no font
  screen->EndRendering();
  EXPECT_EQ(Ink(Frame()).right, 0);
}

// Rectangles of far corners (a host's garbage) are held to GDI's coordinate
// range: nothing overflows, plain or through an effect, and measuring
// answers a height.
TEST_F(TextTest, FarRectanglesAreHeldToGdisRange) {
  HFONT font = NewFont();
  const WideString text = Wide("Far\tand wide");
  screen->BeginRendering(1, 0);
  for (DWORD effect : {0u, 2u}) {
    for (DWORD format : {0u, unsigned(DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER | DT_VCENTER)}) {
      // Drawn and measured as the font's lines (one, or a word a line in
      // the inverted rectangle), wherever the rectangle lies.
      RECT rect{-2000000000, -2100000000, 2100000000, 2000000000};
      const int drawn = Formatted(text, &rect, format, kWhite, font, effect, 0);
      RECT measured{1800000000, 1800000000, -1800000000, -1800000000};
      const int height = Formatted(text, &measured, format | DT_CALCRECT, kWhite, font, effect, 0);
      EXPECT_GT(height, 10) << format;
      EXPECT_LT(height, 64) << format;
      EXPECT_EQ(measured.bottom, (1 << 27) + height) << format;  // from the held top
      if (!(format & DT_VCENTER)) {
        EXPECT_EQ(drawn, height) << format;
      }
    }
  }
  screen->EndRendering();
}

// An origin at the ends of int moves rectangles as far as an int holds and
// no further; a measured rectangle keeps the top the layout kept.
// A font of the most negative height still measures.
TEST_F(TextTest, OriginsAndHeightsAtTheEndsOfInt) {
  const WideString text = Wide("Edge");
  for (LONG height : {LONG{-16}, LONG{INT_MIN}}) {
    HFONT font = NewFont("DejaVu Sans", height);
    for (int origin : {INT_MIN, INT_MAX}) {
      screen->SetOrigin(origin, origin);
      screen->BeginRendering(1, 0);
      RECT rect{0, 0, 100, 40};
      EXPECT_GE(Formatted(text, &rect, 0, kWhite, font), 0);
      RECT measured{10, 20, 110, 60};
      const int measuredHeight = Formatted(text, &measured, DT_CALCRECT, kWhite, font);
      EXPECT_GT(measuredHeight, 0) << origin;
      EXPECT_EQ(measured.top, 20) << origin;
      screen->EndRendering();
    }
  }
  screen->SetOrigin(0, 0);
  RECT gdi{0, 0, 100, 40};
  EXPECT_GE(GdiMeasure(text, &gdi, DT_CALCRECT, NewFont("DejaVu Sans", INT_MIN)), 0);
}

// Text lands over the blits queued before it, in both forms.
TEST_F(TextTest, TextLandsOverBlitsQueuedBeforeIt) {
  HFONT font = NewFont("DejaVu Sans", -24, FW_BOLD);
  cSurfaceImplementation* red = SolidSurface(160, 80, 0xFFFF0000);
  for (bool aligned : {false, true}) {
    screen->BeginRendering(1, 0);
    EXPECT_EQ(red->Blit(screen, 0, 0, 0, 0, 160, 80, 1, 0, 0, 0), 1);
    RECT rect{0, 0, 160, 80};
    if (aligned)
      EXPECT_GT(screen->DrawTextAlignedW(Wide("WWW").c_str(), -1, 0, 0, 0, &rect, kWhite, font, 0, 0, 0, 0), 0);
    else
      EXPECT_GT(Formatted(Wide("WWW"), &rect, 0, kWhite, font), 0);
    screen->EndRendering();
    const testing_support::Pixels frame = Frame();
    ASSERT_FALSE(frame.empty());
    int white = 0;
    for (DWORD p : frame.data) white += (p & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20) << "aligned " << aligned;
  }
}

// Counted ANSI text is read exactly as far as its count, terminator or not.
TEST_F(TextTest, CountedAnsiTextEndsAtItsCount) {
  HFONT font = NewFont();
  // Text after the count must not be read: "Hello" then more letters.
  const std::string counted = "HelloWorld";
  RECT gdiExpected{0, 0, 300, 100}, gdi{0, 0, 300, 100};
  const int gdiHeight = GdiMeasure(Wide("Hello"), &gdiExpected, DT_CALCRECT, font);
  EXPECT_EQ(screen->DrawTextFormattedA(counted.data(), 3, &gdi, DT_CALCRECT, kWhite, font, 0, 0, 0, 0, 0, 0, 0),
            gdiHeight);
  EXPECT_LT(gdi.right, gdiExpected.right);  // "Hel"
  gdi = {0, 0, 300, 100};
  EXPECT_EQ(screen->DrawTextFormattedA(counted.data(), 5, &gdi, DT_CALCRECT, kWhite, font, 0, 0, 0, 0, 0, 0, 0),
            gdiHeight);
  EXPECT_EQ(gdi.right, gdiExpected.right);

  testing_support::Pixels frames[2];
  for (int i = 0; i < 2; ++i) {
    screen->BeginRendering(1, 0);
    RECT rect{4, 4, 160, 60};
    if (i == 0)
      screen->DrawTextFormattedA(counted.data(), 5, &rect, 0, kWhite, font, 0, 0, 0, 0, 0, 0, 0);
    else
      Formatted(Wide("Hello"), &rect, 0, kWhite, font);
    screen->EndRendering();
    frames[i] = Frame();
  }
  ASSERT_FALSE(frames[0].empty());
  EXPECT_EQ(frames[0].data, frames[1].data);
}

struct AlignmentCase {
  DWORD bits;
  bool centred, bottom;
};

// The aligned form always draws one line, placed by the bits: a text far
// wider than the rectangle stays one line high, clipped at the
// rectangle's sides, where a formatted word-broken draw would wrap it.
TEST_F(TextTest, AlignmentBitsPlaceOneLine) {
  HFONT font = NewFont();
  const WideString fits = Wide("Hi there");
  const WideString wide = Wide("The quick brown fox jumps over the lazy dog, and the quick brown fox again");
  RECT oneLine{0, 0, 2000, 200};
  const int lineHeight = GdiMeasure(Wide("Hg"), &oneLine, DT_SINGLELINE | DT_CALCRECT, font);
  ASSERT_GT(lineHeight, 0);
  RECT wrapped{0, 0, 120, 2000};
  ASSERT_GT(GdiMeasure(wide, &wrapped, DT_WORDBREAK | DT_CALCRECT, font), 2 * lineHeight)
      << "the wide text must be more than one line at the rectangle's width";
  const AlignmentCase cases[] = {{0, false, false}, {1, false, false}, {2, true, false},
                                 {4, true, false},  {8, false, true},  {0x10, false, false}};
  for (const AlignmentCase& c : cases) {
    for (const WideString* text : {&fits, &wide}) {
      const bool isWide = text == &wide;
      screen->BeginRendering(1, 0);
      const RECT rect{0, 0, 120, 80};
      EXPECT_GT(screen->DrawTextAlignedW(text->c_str(), -1, 0, 0, c.bits, &rect, kWhite, font, 0, 0, 0, 0), 0);
      screen->EndRendering();
      RECT ink = Ink(Frame());
      ASSERT_GT(ink.right, ink.left) << c.bits << (isWide ? " wide" : "");
      EXPECT_LE(ink.bottom - ink.top, lineHeight) << c.bits << (isWide ? " wide" : "") << ": one line";
      EXPECT_LE(ink.right, 120) << c.bits;
      EXPECT_LE(ink.bottom, 80) << c.bits;
      if (c.bottom)
        EXPECT_GT(ink.top, 55) << c.bits << (isWide ? " wide" : "");
      else
        EXPECT_LT(ink.top, 10) << c.bits << (isWide ? " wide" : "");
      if (isWide) {
        // Wider than the rectangle whatever the alignment: it fills it.
        EXPECT_LT(ink.left, 4) << c.bits;
        EXPECT_GT(ink.right, 116) << c.bits;
      } else if (c.centred) {
        EXPECT_NEAR((ink.left + ink.right) / 2, 60, 3) << c.bits;
      } else {
        EXPECT_LT(ink.left, 4) << c.bits;
      }
    }
  }
}

// The leading GDI puts between lines of the font, which DrawText adds with
// DT_EXTERNALLEADING.
int ExternalLeading(HFONT font) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return -1;
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics;
  const int leading = GetTextMetricsW(dc, &metrics) ? int(metrics.tmExternalLeading) : -1;
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return leading;
}

// Flags outside the mask never reach the font: ellipses, tab stops with
// their length in the high byte, and external leading, which would move
// each line below the first down by the face's leading.
TEST_F(TextTest, FlagsOutsideTheMaskAreDropped) {
  HFONT font = NewFont();
  const WideString text = Wide("a\tb and a line far too long to fit in this rectangle");
  const DWORD formats[] = {DT_EXPANDTABS | DT_SINGLELINE, DT_EXPANDTABS | DT_SINGLELINE | DT_END_ELLIPSIS,
                           DT_EXPANDTABS | DT_SINGLELINE | DT_TABSTOP | (2 << 8) | DT_WORD_ELLIPSIS};
  testing_support::Pixels frames[3];
  for (int i = 0; i < 3; ++i) {
    screen->BeginRendering(1, 0);
    RECT rect{0, 0, 120, 40};
    EXPECT_GT(Formatted(text, &rect, formats[i], kWhite, font), 0);
    screen->EndRendering();
    frames[i] = Frame();
  }
  ASSERT_FALSE(frames[0].empty());
  EXPECT_GT(Ink(frames[0]).right, 0);
  EXPECT_EQ(frames[1].data, frames[0].data);
  EXPECT_EQ(frames[2].data, frames[0].data);

  // A face with external leading (DejaVu has none), in lines of their own.
  HFONT leaded = NewFont("Liberation Sans", -48);
  ASSERT_GT(ExternalLeading(leaded), 0) << "no face with external leading: the flag would not show";
  const WideString lines = Wide("ab\ncd");
  // A tab length of 2 in the high byte is the external-leading bit.
  const DWORD dropped[] = {0, DT_EXTERNALLEADING, DT_EXPANDTABS | DT_TABSTOP | (2 << 8)};
  int heights[3] = {0, 0, 0};
  testing_support::Pixels drawn[3];
  for (int i = 0; i < 3; ++i) {
    screen->BeginRendering(1, 0);
    RECT measured{0, 0, 160, 120};
    heights[i] = Formatted(lines, &measured, dropped[i] | DT_CALCRECT, kWhite, leaded);
    RECT rect{0, 0, 160, 120};
    EXPECT_GT(Formatted(lines, &rect, dropped[i], kWhite, leaded), 0) << std::hex << dropped[i];
    screen->EndRendering();
    drawn[i] = Frame();
  }
  ASSERT_GT(heights[0], 0);
  ASSERT_GT(Ink(drawn[0]).bottom, 0);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(heights[i], heights[0]) << std::hex << dropped[i];
    EXPECT_EQ(Ink(drawn[i]).bottom, Ink(drawn[0]).bottom) << std::hex << dropped[i];
    EXPECT_EQ(drawn[i].data, drawn[0].data) << std::hex << dropped[i];
  }
}

// Under a pixel-shader effect coloured text goes through a temporary
// texture, white text straight through the passes; both land where plain
// text does, in the effect's colours: red inverted is cyan, and white stays
// white in monochrome.
TEST_F(TextTest, TextThroughAnEffect) {
  HFONT font = NewFont("DejaVu Sans", -40, FW_BOLD);
  struct {
    COLORREF color;
    DWORD effect;
    DWORD brightest;
  } cases[] = {{kRed, 2, 0x00FFFF}, {kWhite, 10, 0xFFFFFF}};
  for (const auto& c : cases) {
    testing_support::Pixels plain, effect;
    int heights[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      screen->SetOrigin(5, 5);
      screen->BeginRendering(1, 0);
      RECT rect{20, 20, 150, 100};
      heights[pass] = Formatted(Wide("Hx"), &rect, 0, c.color, font, pass == 0 ? 0 : c.effect, 0);
      EXPECT_EQ(rect.top, 20);
      EXPECT_EQ(rect.bottom, 100);
      screen->EndRendering();
      (pass == 0 ? plain : effect) = Frame();
    }
    EXPECT_GT(heights[1], 0);
    EXPECT_EQ(heights[1], heights[0]);
    RECT a = Ink(plain), b = Ink(effect);
    EXPECT_NEAR(a.left, b.left, 1) << c.effect;
    EXPECT_NEAR(a.top, b.top, 1) << c.effect;
    EXPECT_NEAR(a.right, b.right, 1) << c.effect;
    EXPECT_NEAR(a.bottom, b.bottom, 1) << c.effect;
    EXPECT_GE(b.left, 15);
    EXPECT_GE(b.top, 15);
    EXPECT_TRUE(Near(Brightest(effect), c.brightest, 2)) << std::hex << Brightest(effect);
  }
}

// A render texture holds the text at the coordinates the screen would.
TEST_F(TextTest, TextOnARenderTextureLandsAtTheSameCoordinates) {
  HFONT font = NewFont();
  const WideString text = Wide("Texture");
  cSurfaceImplementation* rt = NewRenderTexture(kWidth, kHeight);
  ASSERT_NE(rt, nullptr);
  rt->BeginRendering(1, 0);
  rt->EndRendering();
  RECT rtRect{6, 7, 150, 60};
  EXPECT_GT(Formatted(text, &rtRect, 0, kWhite, font, 0, 0, rt), 0);
  EXPECT_GT(rt->DrawTextAlignedW(text.c_str(), -1, 0, 0, 0, &rtRect, kRed, font, 0, 0, 0, 0), 0);
  EXPECT_TRUE(TargetIs(nullptr));

  screen->BeginRendering(1, 0);
  RECT rect{6, 7, 150, 60};
  Formatted(text, &rect, 0, kWhite, font);
  screen->DrawTextAlignedW(text.c_str(), -1, 0, 0, 0, &rect, kRed, font, 0, 0, 0, 0);
  screen->EndRendering();
  testing_support::Pixels frame = Frame(), texture = ReadTexture(TextureOf(rt));
  ASSERT_FALSE(texture.empty());
  ASSERT_GT(Ink(frame).right, 0);
  int worst = 0;
  for (UINT y = 0; y < 60; ++y)
    for (UINT x = 0; x < 150; ++x)
      for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(
            worst, std::abs(int((frame.At(x, y) >> shift) & 0xFF) - int((texture.At(x, y) >> shift) & 0xFF)));
  EXPECT_LE(worst, 2);
}

}  // namespace
