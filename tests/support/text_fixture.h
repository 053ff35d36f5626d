// Text as the host draws it: fonts made from logical fonts, wide strings
// in either build, and GDI's own measurement to compare with.
#ifndef TESSEL_TESTS_TEXT_FIXTURE_H
#define TESSEL_TESTS_TEXT_FIXTURE_H

#include <string>
#include <vector>

#include "support/draw_fixture.h"

typedef std::basic_string<WCHAR> WideString;

inline WideString Wide(const char* text) {
  WideString out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*p)));
  return out;
}

class TextTest : public DrawTest {
 protected:
  void TearDown() override {
    DrawTest::TearDown();
    for (HFONT font : fonts) DeleteObject(font);
    fonts.clear();
  }

  HFONT NewFont(const char* face = "DejaVu Sans", LONG height = -16, LONG weight = FW_NORMAL, BYTE quality = 0) {
    LOGFONTA logFont;
    memset(&logFont, 0, sizeof logFont);
    logFont.lfHeight = height;
    logFont.lfWeight = weight;
    logFont.lfQuality = quality;
    strncpy(logFont.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectA(&logFont);
    if (font != nullptr) fonts.push_back(font);
    return font;
  }

  // What the system's GDI makes of the same request.
  static int GdiMeasure(const WideString& text, RECT* rect, UINT format, HFONT font, int left = 0, int right = 0,
                        int tab = 0) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return -1;
    HGDIOBJ previous = SelectObject(dc, font);
    DRAWTEXTPARAMS params = {sizeof(DRAWTEXTPARAMS), tab, left, right, 0};
    WideString copy = text;
    int height = DrawTextExW(dc, &copy[0], -1, rect, format, &params);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return height;
  }

  int Formatted(const WideString& text, RECT* rect, DWORD format, COLORREF color, HFONT font, DWORD effect = 0,
                INT_PTR parameter = 0, cSurfaceImplementation* target = nullptr) {
    return (target ? target : screen)
        ->DrawTextFormattedW(text.c_str(), -1, rect, format, color, font, 0, effect, parameter, 0, 0, 0, 0);
  }

  // The brightest pixel in a frame, by the sum of its channels.
  static DWORD Brightest(const testing_support::Pixels& frame) {
    DWORD best = 0;
    int bestSum = -1;
    for (DWORD p : frame.data) {
      int sum = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
      if (sum > bestSum) {
        bestSum = sum;
        best = p & 0x00FFFFFF;
      }
    }
    return best;
  }

  std::vector<HFONT> fonts;
};

#endif
