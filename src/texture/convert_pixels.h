// The pixel core of bitmap-to-texture conversion: host pixel rows in, texel
// rows of a Direct3D format out. No device is involved, so tests and
// benchmarks call it on plain memory.
#ifndef TESSEL_D3D8_CONVERT_PIXELS_H
#define TESSEL_D3D8_CONVERT_PIXELS_H

#include <windows.h>
#include <d3d8.h>

namespace texture_convert {

enum class AlphaMode {
  kOpaque,            // every texel opaque
  kTransparentColor,  // texels of pixels equal to the transparent colour get alpha 0
  kAlphaPlane,        // alpha from the source's 8-bit alpha plane
};

struct PixelSource {
  const BYTE* pixels = nullptr;  // the first pixel of the rectangle
  int pitch = 0;                 // bytes from one row to the next
  int depth = 0;                 // 8 (through the colour table), 15, 16, 24 or 32
  COLORREF transparentColor = 0;
  const BYTE* alpha = nullptr;  // the first alpha byte of the rectangle (alpha-plane mode)
  int alphaPitch = 0;
  const PALETTEENTRY* colorTable = nullptr;  // 256 entries; depth 8 only
};

struct TexelTarget {
  BYTE* texels = nullptr;  // the first texel written
  int pitch = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

// Bytes per source pixel: (depth + 7) / 8.
inline int SourceBytesPerPixel(int depth) { return (depth + 7) / 8; }

// Whether ConvertPixelRows has a conversion from this source to this format.
// An 8-bit source also needs its colour table.
bool CanConvert(int depth, D3DFORMAT format);

// Converts width x height pixels. Answers false, writing nothing, when
// CanConvert says no (or an 8-bit source has no colour table) or the alpha
// plane mode has no plane. The format and alpha-mode decisions are taken
// once here; the loops below it carry none.
bool ConvertPixelRows(const PixelSource& source, AlphaMode mode, const TexelTarget& target,
                      int width, int height);

}  // namespace texture_convert

#endif
