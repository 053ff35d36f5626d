/*
 * Converts single pixels between COLORREF and the byte layouts of the supported depths, and works
 * out row sizes. Reading and writing find a pixel by the same address calculation and then branch
 * on the surface's depth, so the two switches must agree on each layout. Neither checks
 * coordinates or the pixel pointer; the caller must pass a position inside an existing buffer.
 */
#include "pixels.h"

namespace tessel {

namespace {

// Repeating the top bits at the bottom makes full intensity reach 255: 31 gives 248 | 7, where a
// shift alone would stop at 248.
int Expand5(unsigned v) { return static_cast<int>((v << 3) | (v >> 2)); }
int Expand6(unsigned v) { return static_cast<int>((v << 2) | (v >> 4)); }

// Scans the table for the smallest squared RGB distance; -1 means nothing has been compared yet.
// The strict comparison lets the lowest index win among equal entries.
int NearestPaletteIndex(const PALETTEENTRY* table, COLORREF color) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    long dr = table[i].peRed - GetRValue(color);
    long dg = table[i].peGreen - GetGValue(color);
    long db = table[i].peBlue - GetBValue(color);
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

bool IsSupportedDepth(int depth) { return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32; }

// Whole bytes per pixel: a 15-bit pixel takes two.
int MinimumPitch(int width, int depth) { return ((width * BytesPerPixel(depth) * 8 + 31) & ~31) / 8; }

COLORREF ReadPixel(const cSurfaceImplementation& s, int x, int y) {
  const BYTE* p = s.mPixels + static_cast<ptrdiff_t>(y) * s.mPitch + x * BytesPerPixel(s.mDepth);
  switch (s.mDepth) {
    case 8: {
      if (s.mColorTable == nullptr) return RGB(p[0], p[0], p[0]);
      const PALETTEENTRY& e = static_cast<const PALETTEENTRY*>(s.mColorTable)[p[0]];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case 15: {
      // Low byte first; the masks below discard bit 15, which holds no colour.
      unsigned w = p[0] | (p[1] << 8);
      return RGB(Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31));
    }
    case 16: {
      unsigned w = p[0] | (p[1] << 8);
      return RGB(Expand5(w >> 11), Expand6((w >> 5) & 63), Expand5(w & 31));
    }
    case 24:
    case 32: return RGB(p[2], p[1], p[0]);
  }
  return 0;
}

void WritePixel(cSurfaceImplementation& s, int x, int y, COLORREF c) {
  BYTE* p = s.mPixels + static_cast<ptrdiff_t>(y) * s.mPitch + x * BytesPerPixel(s.mDepth);
  unsigned r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (s.mDepth) {
    case 8:
      // Without a colour table the byte is a grey level. The weights add up to 256, so white stays
      // 255.
      p[0] = s.mColorTable
                 ? static_cast<BYTE>(NearestPaletteIndex(static_cast<const PALETTEENTRY*>(s.mColorTable), c))
                 : static_cast<BYTE>((r * 77 + g * 150 + b * 29) >> 8);
      break;
    case 15: {
      // The low three bits of each channel are lost: 200 is stored as 25 and reads back as 206.
      unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      p[0] = static_cast<BYTE>(w);
      p[1] = static_cast<BYTE>(w >> 8);
      break;
    }
    case 16: {
      unsigned w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      p[0] = static_cast<BYTE>(w);
      p[1] = static_cast<BYTE>(w >> 8);
      break;
    }
    case 24:
    // At depth 32 the fourth byte keeps its old value.
    case 32:
      p[0] = static_cast<BYTE>(b);
      p[1] = static_cast<BYTE>(g);
      p[2] = static_cast<BYTE>(r);
      break;
  }
}

}  // namespace tessel
