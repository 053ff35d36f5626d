// Conversion of texels read back from a texture into a host memory surface's
// pixel layout, with its alpha plane or transparent colour. Pure: no device,
// no host calls, so that every format and depth can be checked exhaustively.
#ifndef TESSEL_D3D8_READBACK_PIXELS_H
#define TESSEL_D3D8_READBACK_PIXELS_H

#include <windows.h>
#include <d3d8.h>

// The destination's transparent colour in each pixel layout it can take.
struct cTransparentForms {
  WORD form565 = 0;
  WORD form555 = 0;
  DWORD bytes = 0;  // B, G, R, 0 in memory order: 24-bit pixels use the first three
};

// From a Windows colour value 0x00BBGGRR.
cTransparentForms MakeTransparentForms(COLORREF color);

// One rectangle to convert: every pointer is the rectangle's first pixel of
// its buffer, every pitch the distance in bytes between rows.
struct cReadBackRect {
  const BYTE* texels = nullptr;
  int texelPitch = 0;
  BYTE* pixels = nullptr;
  int pixelPitch = 0;
  BYTE* alpha = nullptr;  // null when the destination has no alpha plane
  int alphaPitch = 0;
  int width = 0;
  int height = 0;
};

// Bytes per texel of a format the readback converts, 0 for any other.
int ReadBackTexelBytes(D3DFORMAT format);

// Writes the rectangle's pixels (and alpha bytes) converted from the texels.
// A format without converters writes nothing; a supported format without
// alpha fills the rectangle of the alpha plane with 255 even when the depth
// has no converter.
void ReadBackPixels(D3DFORMAT format, int depth, const cReadBackRect& rect, const cTransparentForms& transparent);

#endif
