// Pixel formats the runtime stores: sizes, what each may be used for, and the
// conversions to and from 8-bit ARGB that every stage reads and writes.
#ifndef TESSEL_D3D8_FORMAT_H
#define TESSEL_D3D8_FORMAT_H

#include <d3d8.h>

#include <cstdint>
#include <vector>

namespace sw {

struct FormatInfo {
  D3DFORMAT format;
  UINT bytes;         // per pixel
  bool texture;       // textures and image surfaces
  bool renderTarget;  // render targets and back buffers
  bool depth;
  bool hasAlpha;
};

// Null for a format the runtime does not store.
const FormatInfo* FindFormat(D3DFORMAT format);

// Every stored format usable as a texture (or as a render target), in table
// order: what an adapter can offer at most.
std::vector<D3DFORMAT> StoredFormats(bool renderTarget);

// What the current adapter offers (its profile's lists, under ApiLock).
// Creation and the format checks ask these; storage asks FindFormat.
bool OffersTexture(D3DFORMAT format);
bool OffersRenderTarget(D3DFORMAT format);

// Widening replicates the top bits into the low ones, as Wine's runtime
// reads these formats (a few values differ by one from v * 255 / max).
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return v * 17; }

// Formats of signed values (bump maps). They travel through the 8-bit ARGB
// stages offset by 128, u in red and v in green, with blue and alpha 255 (a
// signed 1); only a pixel shader reads them back as signed.
inline bool IsSignedFormat(D3DFORMAT f) { return f == D3DFMT_V8U8; }

// One pixel to A8R8G8B8; formats without alpha read alpha 255.
inline uint32_t ReadArgb(D3DFORMAT f, const uint8_t* p) {
  switch (f) {
    case D3DFMT_A8R8G8B8: {
      uint32_t v;
      __builtin_memcpy(&v, p, 4);
      return v;
    }
    case D3DFMT_X8R8G8B8: {
      uint32_t v;
      __builtin_memcpy(&v, p, 4);
      return v | 0xff000000u;
    }
    case D3DFMT_R8G8B8: return 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    case D3DFMT_R5G6B5: {
      uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
      return 0xff000000u | (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 63) << 8) | Expand5(v & 31);
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
      uint32_t a = (f == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xff000000u : 0;
      return a | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    }
    case D3DFMT_A4R4G4B4: {
      uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
      return (Expand4(v >> 12) << 24) | (Expand4((v >> 8) & 15) << 16) | (Expand4((v >> 4) & 15) << 8) |
             Expand4(v & 15);
    }
    case D3DFMT_V8U8: return 0xff0000ffu | (uint32_t(p[0] ^ 0x80) << 16) | (uint32_t(p[1] ^ 0x80) << 8);
    default: return 0;
  }
}

// Narrowing rounds to nearest, as a conforming device quantises its output.
inline uint32_t Narrow(uint32_t v8, uint32_t bits) {
  uint32_t max = (1u << bits) - 1;
  return (v8 * max + 127) / 255;
}

inline void WriteArgb(D3DFORMAT f, uint8_t* p, uint32_t c) {
  uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: __builtin_memcpy(p, &c, 4); return;
    case D3DFMT_R8G8B8:
      p[0] = uint8_t(b);
      p[1] = uint8_t(g);
      p[2] = uint8_t(r);
      return;
    case D3DFMT_R5G6B5: {
      uint32_t v = (Narrow(r, 5) << 11) | (Narrow(g, 6) << 5) | Narrow(b, 5);
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      return;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      uint32_t v = (Narrow(r, 5) << 10) | (Narrow(g, 5) << 5) | Narrow(b, 5);
      if (f == D3DFMT_X1R5G5B5 || a >= 128) v |= 0x8000;
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      return;
    }
    case D3DFMT_A4R4G4B4: {
      uint32_t v = (Narrow(a, 4) << 12) | (Narrow(r, 4) << 8) | (Narrow(g, 4) << 4) | Narrow(b, 4);
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      return;
    }
    case D3DFMT_V8U8:
      p[0] = uint8_t(r ^ 0x80);
      p[1] = uint8_t(g ^ 0x80);
      return;
    default: return;
  }
}

}  // namespace sw

#endif
