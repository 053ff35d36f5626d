// Text measured by the system's GDI: the same DejaVu cases in both builds,
// against the heights and rectangles the real GDI (under Wine) answers. The
// Linux layer lays out with its own FreeType metrics and layout rules; both
// must give GDI's answers exactly.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace {

// The height goes into lfHeight unchanged. GDI reads a negative value as the character height and
// a positive one as the cell height, which includes internal leading, so -16 and 20 take different
// paths through font matching.
struct FontCase {
  const char* name;
  LONG height;
  LONG weight;
};

// The position here is the first index into kExpected, so inserting or reordering fonts means
// recording the table again.
const FontCase kFonts[] = {
    {"DejaVu Sans", -12, FW_NORMAL},
    {"DejaVu Sans", -16, FW_NORMAL},
    {"DejaVu Sans", 20, FW_NORMAL},
    {"DejaVu Sans", -16, FW_BOLD},
};

struct LayoutCase {
  // At most 63 units, since the test copies the text into a WCHAR[64] that must keep its
  // terminator.
  const char16_t* text;
  UINT format;
  RECT rect;
  int tabLength, leftMargin, rightMargin;
};

// The position here is the second index into kExpected. With 4 fonts and 14 cases a recording
// prints 56 rows, all cases of one font before the next.
const LayoutCase kCases[] = {
    {u"Hello, world", DT_SINGLELINE, {10, 20, 300, 100}, 0, 0, 0},
    {u"Hello, world", DT_SINGLELINE | DT_CENTER, {10, 20, 300, 100}, 0, 0, 0},
    {u"Hello, world", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, {10, 20, 300, 100}, 0, 0, 0},
    {u"Hello, world", DT_SINGLELINE | DT_VCENTER, {10, 20, 300, 100}, 0, 0, 0},
    {u"two\nlines", 0, {0, 0, 200, 100}, 0, 0, 0},
    {u"three\r\nshort\rlines", 0, {0, 0, 200, 100}, 0, 0, 0},
    {u"The quick brown fox jumps over the lazy dog", DT_WORDBREAK, {0, 0, 120, 200}, 0, 0, 0},
    {u"The quick brown fox jumps over the lazy dog", DT_WORDBREAK, {5, 5, 125, 205}, 0, 7, 9},
    {u"Unbreakablewordthatistoolong here", DT_WORDBREAK, {0, 0, 60, 200}, 0, 0, 0},
    {u"a\tb\tc", DT_EXPANDTABS, {0, 0, 400, 50}, 4, 0, 0},
    {u"a\tb\tc", DT_EXPANDTABS, {0, 0, 400, 50}, 8, 3, 0},
    {u"&File && more", 0, {0, 0, 300, 50}, 0, 0, 0},
    {u"&File && more", DT_NOPREFIX, {0, 0, 300, 50}, 0, 0, 0},
    {u"WWWWWWWWWW iiiiiiiiii 0123456789", DT_SINGLELINE, {0, 0, 600, 50}, 0, 0, 0},
};

// Recorded from the real GDI under Wine: per font, per case, the answer and
// the measured rectangle's right and bottom.
struct Expected {
  int height;
  LONG right, bottom;
};
#include "text_layout_expected.inc"

TEST(TextLayout, GdiMeasuresLikeTheRealGdi) {
  // Only the variable's presence counts, so even an empty value turns recording on.
  const bool record = getenv("TESSEL_RECORD_LAYOUT") != nullptr;
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  int worst = 0;
  for (size_t f = 0; f < sizeof kFonts / sizeof kFonts[0]; ++f) {
    LOGFONTA logFont;
    memset(&logFont, 0, sizeof logFont);
    logFont.lfHeight = kFonts[f].height;
    logFont.lfWeight = kFonts[f].weight;
    strcpy(logFont.lfFaceName, kFonts[f].name);
    HFONT font = CreateFontIndirectA(&logFont);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
      const LayoutCase& lc = kCases[c];
      WCHAR text[64] = {};
      // Copied unit by unit because char16_t and WCHAR are distinct types; the zeroed array
      // supplies the terminator that the length of -1 relies on.
      for (int i = 0; lc.text[i] != 0; ++i) text[i] = static_cast<WCHAR>(lc.text[i]);
      RECT rect = lc.rect;
      DRAWTEXTPARAMS params = {sizeof(DRAWTEXTPARAMS), lc.tabLength, lc.leftMargin, lc.rightMargin, 0};
      const int height = DrawTextExW(dc, text, -1, &rect, lc.format | DT_CALCRECT, &params);
      if (record) {
        printf("    {%d, %ld, %ld},  // font %zu case %zu\n", height, static_cast<long>(rect.right),
               static_cast<long>(rect.bottom), f, c);
        // Skips the table lookup, so new cases can be recorded before the table has rows for them.
        continue;
      }
      const Expected& e = kExpected[f][c];
      EXPECT_EQ(height, e.height) << "font " << f << " case " << c;
      EXPECT_EQ(rect.right, e.right) << "font " << f << " case " << c;
      EXPECT_EQ(rect.bottom, e.bottom) << "font " << f << " case " << c;
      // DT_CALCRECT must leave the left and top corner where the caller put it, so these are
      // checked against the input, not the recording.
      EXPECT_EQ(rect.left, lc.rect.left) << "font " << f << " case " << c;
      EXPECT_EQ(rect.top, lc.rect.top) << "font " << f << " case " << c;
      // A recorded bottom of 28 measured as 30 raises this to at least 2.
      worst = std::max({worst, std::abs(height - e.height), std::abs(static_cast<int>(rect.right - e.right)),
                        std::abs(static_cast<int>(rect.bottom - e.bottom))});
    }
    // A font still selected into a device context must not be deleted, so the old one goes back
    // first.
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
  // Stays 0 when recording, as nothing was compared.
  RecordProperty("largest_difference", worst);
  printf("largest difference from the recorded GDI layout: %d pixel(s)\n", worst);
}

}  // namespace
