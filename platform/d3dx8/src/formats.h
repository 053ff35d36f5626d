// Pixel layouts of the colour formats the texture helpers understand: one
// line per format, channel widths and positions as in the format's name.
#ifndef TESSEL_D3DX8_FORMATS_H
#define TESSEL_D3DX8_FORMATS_H

#include <d3d8.h>

namespace tessel_d3dx8 {

struct Channel {
  BYTE bits;
  BYTE shift;
};

struct PixelLayout {
  D3DFORMAT format;
  BYTE bytes;
  Channel a, r, g, b;
  bool luminance;  // r carries the luminance, g and b are unused
};

// Table order is the order of preference when two formats fit equally well.
const PixelLayout kLayouts[] = {
    //  format               bytes  alpha    red      green    blue     lum
    {D3DFMT_A8R8G8B8, 4, {8, 24}, {8, 16}, {8, 8}, {8, 0}, false},
    {D3DFMT_X8R8G8B8, 4, {0, 0}, {8, 16}, {8, 8}, {8, 0}, false},
    {D3DFMT_R8G8B8, 3, {0, 0}, {8, 16}, {8, 8}, {8, 0}, false},
    {D3DFMT_R5G6B5, 2, {0, 0}, {5, 11}, {6, 5}, {5, 0}, false},
    {D3DFMT_X1R5G5B5, 2, {0, 0}, {5, 10}, {5, 5}, {5, 0}, false},
    {D3DFMT_A1R5G5B5, 2, {1, 15}, {5, 10}, {5, 5}, {5, 0}, false},
    {D3DFMT_A4R4G4B4, 2, {4, 12}, {4, 8}, {4, 4}, {4, 0}, false},
    {D3DFMT_X4R4G4B4, 2, {0, 0}, {4, 8}, {4, 4}, {4, 0}, false},
    {D3DFMT_A8R3G3B2, 2, {8, 8}, {3, 5}, {3, 2}, {2, 0}, false},
    {D3DFMT_R3G3B2, 1, {0, 0}, {3, 5}, {3, 2}, {2, 0}, false},
    {D3DFMT_A2B10G10R10, 4, {2, 30}, {10, 0}, {10, 10}, {10, 20}, false},
    {D3DFMT_A8, 1, {8, 0}, {0, 0}, {0, 0}, {0, 0}, false},
    {D3DFMT_L8, 1, {0, 0}, {8, 0}, {0, 0}, {0, 0}, true},
    {D3DFMT_A8L8, 2, {8, 8}, {8, 0}, {0, 0}, {0, 0}, true},
    {D3DFMT_A4L4, 1, {4, 4}, {4, 0}, {0, 0}, {0, 0}, true},
};

inline const PixelLayout* FindLayout(D3DFORMAT format) {
  for (const PixelLayout& layout : kLayouts)
    if (layout.format == format) return &layout;
  return nullptr;
}

}  // namespace tessel_d3dx8

#endif
