// Output: alpha test, 16-bit depth test and write, blending with every
// D3DBLEND factor and operation, the colour-write mask, and the store in the
// target's format. The shaded colour is quantised to 8 bits per channel
// first, as a device with 8-bit targets does.
#include <algorithm>
#include <cmath>

#include "pipeline.h"

namespace sw {

namespace {

// The factor of one channel c (0..2 colour, 3 alpha); s and d in [0, 1].
inline float Factor(DWORD f, const float s[4], const float d[4], int c) {
  switch (f) {
    case D3DBLEND_ZERO: return 0.f;
    case D3DBLEND_ONE: return 1.f;
    case D3DBLEND_SRCCOLOR: return s[c];
    case D3DBLEND_INVSRCCOLOR: return 1.f - s[c];
    case D3DBLEND_SRCALPHA: return s[3];
    case D3DBLEND_INVSRCALPHA: return 1.f - s[3];
    case D3DBLEND_DESTALPHA: return d[3];
    case D3DBLEND_INVDESTALPHA: return 1.f - d[3];
    case D3DBLEND_DESTCOLOR: return d[c];
    case D3DBLEND_INVDESTCOLOR: return 1.f - d[c];
    case D3DBLEND_SRCALPHASAT: return c == 3 ? 1.f : std::min(s[3], 1.f - d[3]);
    default: return 1.f;
  }
}

inline uint32_t To8(float v) {
  if (!(v > 0.f)) return 0;
  if (v >= 1.f) return 255;
  return uint32_t(v * 255.f + 0.5f);
}

}  // namespace

uint32_t Quantize(const float c[4]) {
  return (To8(c[3]) << 24) | (To8(c[0]) << 16) | (To8(c[1]) << 8) | To8(c[2]);
}

void OutputPixel(const DrawContext& ctx, int x, int y, const float color[4], float z) {
  const uint32_t src = Quantize(color);
  if (ctx.alphaTest && !Compare(ctx.alphaFunc, src >> 24, ctx.alphaRef)) return;
  uint16_t* zp = nullptr;
  uint16_t zq = 0;
  if (ctx.depthTest && x < int(ctx.depth->Width()) && y < int(ctx.depth->Height())) {
    zp = reinterpret_cast<uint16_t*>(ctx.depth->Row(UINT(y))) + x;
    const float zc = std::min(1.f, std::max(0.f, z));
    zq = uint16_t(std::lround(double(zc) * 65535.0));
    if (!Compare(ctx.zfunc, zq, *zp)) return;
  }
  if (zp && ctx.depthWrite) *zp = zq;
  if (ctx.writeMask == 0) return;
  Surface* rt = ctx.target;
  const D3DFORMAT fmt = rt->Format();
  uint8_t* p = rt->Row(UINT(y)) + size_t(x) * FindFormat(fmt)->bytes;
  uint32_t out = src;
  if (ctx.blend || ctx.writeMask != 0xf) {
    const uint32_t dst = ReadArgb(fmt, p);
    if (ctx.blend) {
      float s[4], d[4];
      const int shift[4] = {16, 8, 0, 24};
      for (int c = 0; c < 4; ++c) {
        s[c] = float((src >> shift[c]) & 255) / 255.f;
        d[c] = float((dst >> shift[c]) & 255) / 255.f;
      }
      out = 0;
      for (int c = 0; c < 4; ++c) {
        const float a = s[c] * Factor(ctx.srcBlend, s, d, c);
        const float b = d[c] * Factor(ctx.dstBlend, s, d, c);
        float v;
        switch (ctx.blendOp) {
          case D3DBLENDOP_SUBTRACT: v = a - b; break;
          case D3DBLENDOP_REVSUBTRACT: v = b - a; break;
          case D3DBLENDOP_MIN: v = std::min(s[c], d[c]); break;
          case D3DBLENDOP_MAX: v = std::max(s[c], d[c]); break;
          case D3DBLENDOP_ADD:
          default: v = a + b; break;
        }
        out |= To8(v) << shift[c];
      }
    }
    // Channels outside the mask keep the target's value.
    const uint32_t keep = ((ctx.writeMask & D3DCOLORWRITEENABLE_RED) ? 0 : 0x00ff0000u) |
                          ((ctx.writeMask & D3DCOLORWRITEENABLE_GREEN) ? 0 : 0x0000ff00u) |
                          ((ctx.writeMask & D3DCOLORWRITEENABLE_BLUE) ? 0 : 0x000000ffu) |
                          ((ctx.writeMask & D3DCOLORWRITEENABLE_ALPHA) ? 0 : 0xff000000u);
    out = (out & ~keep) | (dst & keep);
  }
  WriteArgb(fmt, p, out);
}

}  // namespace sw
