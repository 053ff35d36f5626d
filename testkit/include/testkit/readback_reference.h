// What a readback should write, worked out channel by channel from the
// texel: the reference the converters and the device path are checked
// against.
#ifndef TESSEL_TESTS_READBACK_REFERENCE_H
#define TESSEL_TESTS_READBACK_REFERENCE_H

#include <windows.h>
#include <d3d8.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "testkit/frame_readback.h"

namespace readback_reference {

inline const char* FormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return "R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_X1R5G5B5: return "X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "A4R4G4B4";
    default: return "other";
  }
}

using testing_support::TexelBytes;

inline bool Converts(D3DFORMAT format) {
  return format == D3DFMT_R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 ||
         format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}
inline bool HasAlpha(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5; }
inline bool ConvertsDepth(int depth) { return depth == 15 || depth == 16 || depth == 24 || depth == 32; }
inline int PixelBytes(int depth) { return (depth + 7) / 8; }

inline uint32_t Load(const BYTE* p, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= uint32_t(p[k]) << (8 * k);
  return v;
}
inline void Store(BYTE* p, int bytes, uint32_t v) {
  for (int k = 0; k < bytes; ++k) p[k] = BYTE(v >> (8 * k));
}

// 8-bit channels; a 5-bit channel times 8, a 6-bit one times 4.
struct Channels {
  uint32_t r, g, b, a;
};

inline Channels Decode(D3DFORMAT format, uint32_t t) {
  switch (format) {
    case D3DFMT_R5G6B5: return {(t >> 11 & 31) * 8, (t >> 5 & 63) * 4, (t & 31) * 8, 255};
    case D3DFMT_X1R5G5B5: return {(t >> 10 & 31) * 8, (t >> 5 & 31) * 8, (t & 31) * 8, 255};
    case D3DFMT_A1R5G5B5: return {(t >> 10 & 31) * 8, (t >> 5 & 31) * 8, (t & 31) * 8, (t & 0x8000) ? 255u : 0u};
    case D3DFMT_A8R8G8B8: return {t >> 16 & 255, t >> 8 & 255, t & 255, t >> 24};
    default: return {t >> 16 & 255, t >> 8 & 255, t & 255, 255};
  }
}

inline uint32_t Encode(int depth, uint32_t r, uint32_t g, uint32_t b) {
  switch (depth) {
    case 15: return (r & 0xF8) * 128 + (g & 0xF8) * 4 + b / 8;
    case 16: return (r & 0xF8) * 256 + (g & 0xFC) * 8 + b / 8;
    default: return r << 16 | g << 8 | b;  // bytes B, G, R (and 0 at 32 bits)
  }
}

// The pixel a texel becomes at a depth with a converter.
inline uint32_t ExpectedPixel(D3DFORMAT format, int depth, uint32_t texel, bool alphaPlane, COLORREF transparent) {
  const Channels c = Decode(format, texel);
  if (HasAlpha(format) && !alphaPlane && c.a == 0)
    return Encode(depth, transparent & 255, transparent >> 8 & 255, transparent >> 16 & 255);
  // Layouts that agree are copied, undefined bits included.
  if ((format == D3DFMT_X1R5G5B5 && depth == 15) || (format == D3DFMT_X8R8G8B8 && depth == 32)) return texel;
  return Encode(depth, c.r, c.g, c.b);
}

inline std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace readback_reference

#endif
