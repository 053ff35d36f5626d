// Glyph bitmaps from the system's GDI: boxes, origins, advances and gray
// coverage of a few DejaVu faces and sizes, in both builds, against what
// the real GDI (under Wine) answers. Everything the font's atlas draws
// comes from these answers, so text can only match the reference runtime's
// pixels where these match.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FontCase {
  const char* name;
  LONG height;
  LONG weight;
};

const FontCase kFonts[] = {
    {"DejaVu Sans", -12, FW_NORMAL},
    {"DejaVu Sans", 20, FW_NORMAL},
    {"DejaVu Serif", -16, FW_NORMAL},
    {"DejaVu Sans Mono", -15, FW_BOLD},
};
constexpr size_t kFontCount = sizeof kFonts / sizeof kFonts[0];

// Descenders and tall marks, round and straight edges, and a space
// (metrics without a bitmap); the ring of U+00C5 reaches above the ascent
// of the smallest size, the mark below U+0318 and the tail of U+023F below
// the descent of the larger ones.
const char16_t kCharacters[] = u"Agjpy_|@(\u00e7\u00c5Q \u0318\u023f";
constexpr size_t kCharacterCount = sizeof kCharacters / sizeof kCharacters[0] - 1;

struct GlyphFormat {
  UINT format;
  int levels;  // coverage runs 0 .. levels - 1; 0 for the metrics alone
};
const GlyphFormat kFormats[] = {
    {GGO_GRAY8_BITMAP, 65},
    {GGO_GRAY4_BITMAP, 17},
    {GGO_GRAY2_BITMAP, 5},
    {GGO_METRICS, 0},
};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// Recorded from the real GDI under Wine: the answer of the sizing call, the
// metrics, and the coverage rows (each row's black-box width only, one hex
// digit pair a pixel).
struct ExpectedGlyph {
  DWORD size;
  UINT boxX, boxY;
  LONG originX, originY;
  short cellIncX;
  const char* coverage;
};
#include "glyph_outline_expected.inc"

std::string Hex(const std::vector<BYTE>& bits, UINT width, UINT height) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const UINT pitch = (width + 3) & ~3u;
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      const BYTE v = bits[size_t(y) * pitch + x];
      out += digits[v >> 4];
      out += digits[v & 15];
    }
  return out;
}

int HexValue(const char* pair) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return digit(pair[0]) * 16 + digit(pair[1]);
}

class GlyphOutline : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = GetDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  HFONT Make(const FontCase& f) {
    LOGFONTA logFont;
    memset(&logFont, 0, sizeof logFont);
    logFont.lfHeight = f.height;
    logFont.lfWeight = f.weight;
    strcpy(logFont.lfFaceName, f.name);
    return CreateFontIndirectA(&logFont);
  }
  HDC dc_ = nullptr;
};

const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST_F(GlyphOutline, BoxesAndCoverageMatchTheRealGdi) {
  const bool record = getenv("TESSEL_RECORD_GLYPHS") != nullptr;
  if (record)
    printf("const ExpectedGlyph kExpected[%zu][%zu][%zu] = {\n", kFontCount, kFormatCount, kCharacterCount);
  int worstCoverage = 0, boxMismatches = 0;
  for (size_t f = 0; f < kFontCount; ++f) {
    HFONT font = Make(kFonts[f]);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc_, font);
    if (record) printf("  {\n");
    for (size_t g = 0; g < kFormatCount; ++g) {
      if (record) printf("    {\n");
      for (size_t c = 0; c < kCharacterCount; ++c) {
        const UINT character = kCharacters[c];
        GLYPHMETRICS gm;
        memset(&gm, 0, sizeof gm);
        const DWORD size = GetGlyphOutlineW(dc_, character, kFormats[g].format, &gm, 0, nullptr, &kIdentity);
        const bool bitmap = kFormats[g].levels > 0 && size != GDI_ERROR && size > 0;
        std::vector<BYTE> bits(bitmap ? size : 0);
        GLYPHMETRICS drawn = gm;
        if (bitmap) {
          ASSERT_EQ(GetGlyphOutlineW(dc_, character, kFormats[g].format, &drawn, size, bits.data(), &kIdentity),
                    size);
        }
        const std::string coverage = bitmap ? Hex(bits, gm.gmBlackBoxX, gm.gmBlackBoxY) : "";
        if (record) {
          printf("      {%lu, %u, %u, %ld, %ld, %d, \"%s\"},  // font %zu format %zu U+%04X\n",
                 static_cast<unsigned long>(size), gm.gmBlackBoxX, gm.gmBlackBoxY,
                 static_cast<long>(gm.gmptGlyphOrigin.x), static_cast<long>(gm.gmptGlyphOrigin.y), gm.gmCellIncX,
                 coverage.c_str(), f, g, character);
          continue;
        }
        const ExpectedGlyph& e = kExpected[f][g][c];
        const std::string where =
            "font " + std::to_string(f) + " format " + std::to_string(g) + " U+" + std::to_string(character);
        // The sizing call and the filling call agree on the metrics.
        EXPECT_EQ(drawn.gmBlackBoxX, gm.gmBlackBoxX) << where;
        EXPECT_EQ(drawn.gmBlackBoxY, gm.gmBlackBoxY) << where;
        const bool boxSame = size == e.size && gm.gmBlackBoxX == e.boxX && gm.gmBlackBoxY == e.boxY &&
                             gm.gmptGlyphOrigin.x == e.originX && gm.gmptGlyphOrigin.y == e.originY &&
                             gm.gmCellIncX == e.cellIncX;
        EXPECT_TRUE(boxSame) << where << ": size " << size << " box " << gm.gmBlackBoxX << "x" << gm.gmBlackBoxY
                             << " origin " << gm.gmptGlyphOrigin.x << "," << gm.gmptGlyphOrigin.y << " advance "
                             << gm.gmCellIncX << "; recorded " << e.size << " box " << e.boxX << "x" << e.boxY
                             << " origin " << e.originX << "," << e.originY << " advance " << e.cellIncX;
        if (!boxSame) {
          ++boxMismatches;
          continue;
        }
        ASSERT_EQ(coverage.size(), strlen(e.coverage)) << where;
        int worst = 0;
        for (size_t i = 0; i < coverage.size(); i += 2) {
          const int got = HexValue(&coverage[i]), want = HexValue(&e.coverage[i]);
          EXPECT_LT(got, kFormats[g].levels) << where;
          worst = std::max(worst, std::abs(got - want));
        }
        EXPECT_EQ(worst, 0) << where << ": coverage differs by up to " << worst << " level(s)";
        worstCoverage = std::max(worstCoverage, worst);
      }
      if (record) printf("    },\n");
    }
    if (record) printf("  },\n");
    SelectObject(dc_, previous);
    DeleteObject(font);
  }
  if (record) printf("};\n");
  RecordProperty("largest_coverage_difference", worstCoverage);
  RecordProperty("box_mismatches", boxMismatches);
}

}  // namespace
