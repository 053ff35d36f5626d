// Fast paths, chosen per triangle at draw time. They cover what a sprite
// batch draws: pretransformed, one constant colour, one 32-bit texture on
// stage 0 (modulated or selected), optional alpha test and source-alpha
// blending onto a 32-bit target without depth. Each computes exactly what the
// generic path computes (same coordinate rounding, same 8-bit arithmetic), so
// the tests compare them pixel for pixel.
#include <cstring>

#include "pipeline.h"

namespace sw {

namespace {

// Exact round(x / 255) for x in [0, 255 * 255], on two 16-bit lanes at once.
inline uint32_t Div255x2(uint32_t x) {
  x += 0x00800080u;
  return ((x + ((x >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// a * b / 255 per channel, rounded.
inline uint32_t Modulate(uint32_t a, uint32_t b) {
  const uint32_t rb = Div255x2(((a >> 16) & 255) * ((b >> 16) & 255) << 16 | (a & 255) * (b & 255));
  const uint32_t ag =
      Div255x2(((a >> 24) * (b >> 24)) << 16 | ((a >> 8) & 255) * ((b >> 8) & 255));
  return (ag << 8) | rb;
}

// src * a + dst * (255 - a), divided by 255 and rounded, per channel.
inline uint32_t BlendSrcAlpha(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24, ia = 255 - a;
  const uint32_t rb = Div255x2((s & 0x00ff00ffu) * a + (d & 0x00ff00ffu) * ia);
  const uint32_t ag = Div255x2(((s >> 8) & 0x00ff00ffu) * a + ((d >> 8) & 0x00ff00ffu) * ia);
  return (ag << 8) | rb;
}

inline bool AlphaPasses(DWORD func, uint32_t a, uint32_t ref) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < ref;
    case D3DCMP_EQUAL: return a == ref;
    case D3DCMP_LESSEQUAL: return a <= ref;
    case D3DCMP_GREATER: return a > ref;
    case D3DCMP_NOTEQUAL: return a != ref;
    case D3DCMP_GREATEREQUAL: return a >= ref;
    default: return true;
  }
}

int Wrap(int64_t i, int n, DWORD mode, bool* border) {
  switch (mode) {
    case D3DTADDRESS_CLAMP: return int(i < 0 ? 0 : (i >= n ? n - 1 : i));
    case D3DTADDRESS_MIRROR: {
      int64_t m = i % (2 * int64_t(n));
      if (m < 0) m += 2 * int64_t(n);
      return int(m < n ? m : 2 * int64_t(n) - 1 - m);
    }
    case D3DTADDRESS_BORDER:
      if (i < 0 || i >= n) *border = true;
      return 0;
    case D3DTADDRESS_MIRRORONCE: {
      int64_t m = i < 0 ? -i - 1 : i;
      return int(m >= n ? n - 1 : m);
    }
    default: {
      int64_t m = i % n;
      return int(m < 0 ? m + n : m);
    }
  }
}

struct Tex {
  const uint8_t* bits;
  size_t pitch;
  int w, h;
  uint32_t alphaOr;  // 0xff000000 for X8R8G8B8
  DWORD au, av;
  uint32_t border;
  inline uint32_t At(int64_t i, int64_t j) const {
    if (uint64_t(i) < uint64_t(w) && uint64_t(j) < uint64_t(h)) {
      uint32_t v;
      std::memcpy(&v, bits + size_t(j) * pitch + size_t(i) * 4, 4);
      return v | alphaOr;
    }
    bool b = false;
    const int x = Wrap(i, w, au, &b), y = Wrap(j, h, av, &b);
    if (b) return border;
    uint32_t v;
    std::memcpy(&v, bits + size_t(y) * pitch + size_t(x) * 4, 4);
    return v | alphaOr;
  }
};

inline uint32_t Bilinear(const Tex& t, int64_t U, int64_t V) {
  const int64_t X = U - 32768, Y = V - 32768;
  const int64_t i = X >> 16, j = Y >> 16;
  const uint64_t fx = uint64_t(X >> 8) & 255, fy = uint64_t(Y >> 8) & 255;
  const uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy,
                 w11 = fx * fy;
  const uint32_t t00 = t.At(i, j), t10 = t.At(i + 1, j), t01 = t.At(i, j + 1), t11 = t.At(i + 1, j + 1);
  // Two channels per 64-bit word: each lane's sum stays below 2^24.
  auto rb = [](uint32_t c) { return uint64_t(c & 0xff) | (uint64_t(c & 0xff0000) << 16); };
  auto ag = [](uint32_t c) { return uint64_t((c >> 8) & 0xff) | (uint64_t((c >> 8) & 0xff0000) << 16); };
  const uint64_t srb = rb(t00) * w00 + rb(t10) * w10 + rb(t01) * w01 + rb(t11) * w11 +
                       0x0000800000008000ull;
  const uint64_t sag = ag(t00) * w00 + ag(t10) * w10 + ag(t01) * w01 + ag(t11) * w11 +
                       0x0000800000008000ull;
  const uint32_t b = uint32_t(srb >> 16) & 255, r = uint32_t(srb >> 48) & 255;
  const uint32_t g = uint32_t(sag >> 16) & 255, a = uint32_t(sag >> 48) & 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

enum class Combine { Select, Modulate };
enum class Blend { None, SrcAlpha };

inline bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

bool DrawTriangleFast(const DrawContext& ctx, const Triangle& t) {
  if (ctx.ps || !t.affine || ctx.depthTest || ctx.writeMask != 0xf || ctx.specularAdd ||
      ctx.texSets < 1)
    return false;
  const D3DFORMAT rtf = ctx.target->Format();
  if (rtf != D3DFMT_A8R8G8B8 && rtf != D3DFMT_X8R8G8B8) return false;
  const DWORD* s0 = ctx.st->tss[0];
  if (ctx.st->tss[1][D3DTSS_COLOROP] != D3DTOP_DISABLE || s0[D3DTSS_TEXCOORDINDEX] != 0 ||
      s0[D3DTSS_RESULTARG] != D3DTA_CURRENT)
    return false;
  auto classify = [](DWORD op, DWORD a1, DWORD a2, Combine* c) {
    if (op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) return *c = Combine::Select, true;
    if (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE) return *c = Combine::Select, true;
    if (op == D3DTOP_MODULATE && ((a1 == D3DTA_TEXTURE && (a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT)) ||
                                  (a2 == D3DTA_TEXTURE && (a1 == D3DTA_DIFFUSE || a1 == D3DTA_CURRENT))))
      return *c = Combine::Modulate, true;
    return false;
  };
  Combine colorMode, alphaMode;
  if (!classify(s0[D3DTSS_COLOROP], s0[D3DTSS_COLORARG1], s0[D3DTSS_COLORARG2], &colorMode) ||
      !classify(s0[D3DTSS_ALPHAOP], s0[D3DTSS_ALPHAARG1], s0[D3DTSS_ALPHAARG2], &alphaMode))
    return false;
  Blend blend = Blend::None;
  if (ctx.blend) {
    if (ctx.srcBlend != D3DBLEND_SRCALPHA || ctx.dstBlend != D3DBLEND_INVSRCALPHA ||
        ctx.blendOp != D3DBLENDOP_ADD)
      return false;
    blend = Blend::SrcAlpha;
  }
  const Sampler& sm = ctx.samplers[0];
  if (sm.texture == nullptr) return false;
  const D3DFORMAT tf = sm.texture->Format();
  if (tf != D3DFMT_A8R8G8B8 && tf != D3DFMT_X8R8G8B8) return false;
  const uint32_t d0 = t.v[0]->diffuse8;
  if (!ctx.flat && (t.v[1]->diffuse8 != d0 || t.v[2]->diffuse8 != d0)) return false;

  const Plane pu = MakePlane(t, t.v[0]->tex[0][0], t.v[1]->tex[0][0], t.v[2]->tex[0][0]);
  const Plane pv = MakePlane(t, t.v[0]->tex[0][1], t.v[1]->tex[0][1], t.v[2]->tex[0][1]);
  const float grad[4] = {float(pu.a), float(pu.b), float(pv.a), float(pv.b)};
  UINT level;
  DWORD filter;
  if (!SelectLevel(sm, grad, &level, &filter)) return false;
  const Surface* ts = sm.texture->Level(level);
  Tex tex{ts->Row(0), ts->Pitch(), int(ts->Width()), int(ts->Height()),
          tf == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u, sm.addressU, sm.addressV, sm.border};
  const bool point = filter == D3DTEXF_POINT || filter == D3DTEXF_NONE;
  const double W = ts->Width(), H = ts->Height();
  // The colour the stage combines with: constant over the triangle.
  const uint32_t diffuse = d0;
  const uint32_t dstAlphaOr = rtf == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
  // An unscaled, unturned copy: whole texels along the row, which both
  // filters read as they are.
  const bool aligned = pu.b == 0 && pv.a == 0 && pu.a * W == 1.0 && pv.b * H == 1.0 &&
                       IsPow2(tex.w) && IsPow2(tex.h);

  for (int y = t.y0; y < t.y1; ++y) {
    int x0, x1;
    if (!TriangleSpan(t, ctx, y, &x0, &x1)) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(ctx.target->Row(UINT(y))) + x0;
    const double by = pu.b * y, vy = pv.b * y;
    auto coordU = [&](int x) { return RoundFixed((pu.a * x + by + pu.c) * W * 65536.0); };
    auto coordV = [&](int x) { return RoundFixed((pv.a * x + vy + pv.c) * H * 65536.0); };
    const uint8_t* row = nullptr;
    int64_t col = 0;
    if (aligned) {
      const int64_t U0 = coordU(x0), U1 = coordU(x1 - 1), V0 = coordV(x0);
      if ((U0 & 0xffff) == 0x8000 && (V0 & 0xffff) == 0x8000 &&
          U1 - U0 == int64_t(x1 - 1 - x0) * 65536 && (U0 >> 16) >= 0 && (U1 >> 16) < tex.w &&
          (V0 >> 16) >= 0 && (V0 >> 16) < tex.h) {
        row = tex.bits + size_t(V0 >> 16) * tex.pitch;
        col = U0 >> 16;
      }
    }
    for (int x = x0; x < x1; ++x, ++dst) {
      uint32_t texel;
      if (row) {
        std::memcpy(&texel, row + size_t(col + (x - x0)) * 4, 4);
        texel |= tex.alphaOr;
      } else {
        const int64_t U = coordU(x), V = coordV(x);
        texel = point ? tex.At(U >> 16, V >> 16) : Bilinear(tex, U, V);
      }
      uint32_t src;
      if (colorMode == Combine::Modulate && alphaMode == Combine::Modulate) {
        src = diffuse == 0xffffffffu ? texel : Modulate(texel, diffuse);
      } else {
        const uint32_t mod = Modulate(texel, diffuse);
        src = ((colorMode == Combine::Modulate ? mod : texel) & 0x00ffffffu) |
              ((alphaMode == Combine::Modulate ? mod : texel) & 0xff000000u);
      }
      if (ctx.alphaTest && !AlphaPasses(ctx.alphaFunc, src >> 24, ctx.alphaRef)) continue;
      if (blend == Blend::SrcAlpha) {
        const uint32_t a = src >> 24;
        if (a == 255) {
          *dst = src;
        } else {
          *dst = BlendSrcAlpha(src, *dst | dstAlphaOr);
        }
      } else {
        *dst = src;
      }
    }
  }
  return true;
}

}  // namespace sw
