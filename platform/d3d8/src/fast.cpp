// Fast paths, chosen per triangle at draw time. They cover what a sprite
// batch draws: pretransformed, one constant colour, one 32-bit texture on
// stage 0 (modulated or selected), optional alpha test and source-alpha
// blending onto a 32-bit target without depth. Each computes exactly what the
// generic path computes (same coordinate rounding, same 8-bit arithmetic), so
// the tests compare them pixel for pixel.
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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


// What one draw's pixels do after the texel is fetched; the template
// parameters take the per-pixel decisions out of the loops.
struct PixelRule {
  uint32_t diffuse;
  bool colorModulate, alphaModulate;
  DWORD alphaFunc, alphaRef;
  uint32_t dstAlphaOr;
};

template <bool kWhite, bool kAlphaTest, bool kBlend>
inline void Store(const PixelRule& r, uint32_t texel, uint32_t* dst) {
  uint32_t src;
  if (kWhite) {
    src = texel;
  } else {
    const uint32_t mod = Modulate(texel, r.diffuse);
    src = ((r.colorModulate ? mod : texel) & 0x00ffffffu) | ((r.alphaModulate ? mod : texel) & 0xff000000u);
  }
  if (kAlphaTest && !AlphaPasses(r.alphaFunc, src >> 24, r.alphaRef)) return;
  if (kBlend) {
    const uint32_t a = src >> 24;
    if (a == 255) {
      *dst = src;
    } else {
      *dst = BlendSrcAlpha(src, *dst | r.dstAlphaOr);
    }
  } else {
    *dst = src;
  }
}

template <bool kWhite, bool kAlphaTest, bool kBlend>
void CopySpan(const PixelRule& r, const uint32_t* src, uint32_t alphaOr, uint32_t* dst, int n) {
  int i = 0;
#ifdef __SSE2__
  if (kWhite && !kAlphaTest && kBlend) {
    // Four pixels at a time, the same exact arithmetic on 16-bit lanes:
    // (s*a + d*(255-a) + 128 + ((...) >> 8)) >> 8.
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    const __m128i sOr = _mm_set1_epi32(int(alphaOr)), dOr = _mm_set1_epi32(int(r.dstAlphaOr));
    auto half = [&](__m128i s, __m128i d) {
      __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
      __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a)));
      x = _mm_add_epi16(x, c128);
      return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
      const __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), sOr);
      const __m128i d = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)), dOr);
      const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
      const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  for (; i < n; ++i) Store<kWhite, kAlphaTest, kBlend>(r, src[i] | alphaOr, dst + i);
}

template <bool kPoint>
inline uint32_t FetchTexel(const Tex& tex, int64_t U16, int64_t V16) {
  if (kPoint) return tex.At(U16 >> 16, V16 >> 16);
  const int64_t X = U16 - 32768, Y = V16 - 32768;
  const int64_t i = X >> 16, j = Y >> 16;
  if (uint64_t(i) < uint64_t(tex.w - 1) && uint64_t(j) < uint64_t(tex.h - 1)) {
    // All four texels inside: two rows, no addressing.
    const uint32_t fx = uint32_t(X >> 8) & 255, fy = uint32_t(Y >> 8) & 255;
    const uint8_t* row0 = tex.bits + size_t(j) * tex.pitch + size_t(i) * 4;
    uint32_t t[4];
    std::memcpy(&t[0], row0, 8);
    std::memcpy(&t[2], row0 + tex.pitch, 8);
    const uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy,
                   w11 = fx * fy;
    auto rb = [](uint32_t c) { return uint64_t(c & 0xff) | (uint64_t(c & 0xff0000) << 16); };
    auto ag = [](uint32_t c) { return uint64_t((c >> 8) & 0xff) | (uint64_t((c >> 8) & 0xff0000) << 16); };
    const uint64_t srb = rb(t[0]) * w00 + rb(t[1]) * w10 + rb(t[2]) * w01 + rb(t[3]) * w11 + 0x0000800000008000ull;
    const uint64_t sag = ag(t[0]) * w00 + ag(t[1]) * w10 + ag(t[2]) * w01 + ag(t[3]) * w11 + 0x0000800000008000ull;
    const uint32_t texel = (uint32_t(sag >> 48) & 255) << 24 | (uint32_t(srb >> 48) & 255) << 16 |
                           (uint32_t(sag >> 16) & 255) << 8 | (uint32_t(srb >> 16) & 255);
    return texel | tex.alphaOr;
  }
  return Bilinear(tex, U16, V16);
}

template <bool kWhite, bool kAlphaTest, bool kBlend, bool kPoint>
void SampleSpan(const PixelRule& r, const Tex& tex, const FixedCoords& f, int y, int x0, int x1,
                uint32_t* dst) {
  // The generic path's integer coordinate planes, stepped along the row.
  int64_t U = f.cu + f.au * x0 + f.bu * y, V = f.cv + f.av * x0 + f.bv * y;
  if (kWhite && !kAlphaTest && kBlend) {
    // Texels first, then the blend of a copy, four at a time.
    uint32_t texels[64];
    for (int x = x0; x < x1;) {
      const int n = std::min(64, x1 - x);
      for (int i = 0; i < n; ++i, U += f.au, V += f.av) texels[i] = FetchTexel<kPoint>(tex, Texel16(U), Texel16(V));
      CopySpan<true, false, true>(r, texels, 0, dst, n);
      dst += n;
      x += n;
    }
    return;
  }
  for (int x = x0; x < x1; ++x, ++dst, U += f.au, V += f.av)
    Store<kWhite, kAlphaTest, kBlend>(r, FetchTexel<kPoint>(tex, Texel16(U), Texel16(V)), dst);
}

using CopyFn = void (*)(const PixelRule&, const uint32_t*, uint32_t, uint32_t*, int);
using SampleFn = void (*)(const PixelRule&, const Tex&, const FixedCoords&, int, int, int, uint32_t*);

CopyFn PickCopy(bool white, bool test, bool blend) {
  static const CopyFn table[8] = {CopySpan<false, false, false>, CopySpan<false, false, true>,
                                  CopySpan<false, true, false>,  CopySpan<false, true, true>,
                                  CopySpan<true, false, false>,  CopySpan<true, false, true>,
                                  CopySpan<true, true, false>,   CopySpan<true, true, true>};
  return table[(white ? 4 : 0) | (test ? 2 : 0) | (blend ? 1 : 0)];
}

SampleFn PickSample(bool white, bool test, bool blend, bool point) {
#define S(w, t, b) SampleSpan<w, t, b, true>, SampleSpan<w, t, b, false>
  static const SampleFn table[16] = {S(false, false, false), S(false, false, true), S(false, true, false),
                                     S(false, true, true),   S(true, false, false),  S(true, false, true),
                                     S(true, true, false),   S(true, true, true)};
#undef S
  return table[((white ? 4 : 0) | (test ? 2 : 0) | (blend ? 1 : 0)) * 2 + (point ? 0 : 1)];
}

// The stage-0 result of one channel group when it does not depend on a
// texel: the diffuse colour, the factor, or the white of an absent texture.
bool SolidValue(const DrawContext& ctx, DWORD op, DWORD a1, DWORD a2, uint32_t d0, uint32_t* out) {
  const bool noTexture = ctx.samplers[0].texture == nullptr;
  auto arg = [&](DWORD a, uint32_t* v) {
    if (a == D3DTA_DIFFUSE || a == D3DTA_CURRENT) return *v = d0, true;
    if (a == D3DTA_TFACTOR) return *v = ctx.tfactor, true;
    if (a == D3DTA_TEXTURE && noTexture) return *v = 0xffffffffu, true;
    return false;
  };
  uint32_t v1, v2;
  switch (op) {
    case D3DTOP_DISABLE: *out = d0; return true;
    case D3DTOP_SELECTARG1: return arg(a1, out);
    case D3DTOP_SELECTARG2: return arg(a2, out);
    case D3DTOP_MODULATE:
      if (!arg(a1, &v1) || !arg(a2, &v2)) return false;
      *out = Modulate(v1, v2);
      return true;
    default: return false;
  }
}

// Untextured drawing (fills, lines of rectangles): one colour per triangle.
bool DrawSolid(const DrawContext& ctx, const Triangle& t) {
  const DWORD* s0 = ctx.st->tss[0];
  const uint32_t d0 = t.v[0]->diffuse8;
  if (!ctx.flat && (t.v[1]->diffuse8 != d0 || t.v[2]->diffuse8 != d0)) return false;
  uint32_t rgb, alpha;
  if (!SolidValue(ctx, s0[D3DTSS_COLOROP], s0[D3DTSS_COLORARG1], s0[D3DTSS_COLORARG2], d0, &rgb)) return false;
  if (s0[D3DTSS_COLOROP] == D3DTOP_DISABLE)
    alpha = d0;  // the stages end here: colour and alpha are the diffuse ones
  else if (s0[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
    alpha = d0;
  else if (!SolidValue(ctx, s0[D3DTSS_ALPHAOP], s0[D3DTSS_ALPHAARG1], s0[D3DTSS_ALPHAARG2], d0, &alpha))
    return false;
  const uint32_t src = (rgb & 0x00ffffffu) | (alpha & 0xff000000u);
  if (ctx.alphaTest && !AlphaPasses(ctx.alphaFunc, src >> 24, ctx.alphaRef)) return true;
  const uint32_t dOr = ctx.target->Format() == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
  const bool blend = ctx.blend && (src >> 24) != 255;
  for (int y = t.y0; y < t.y1; ++y) {
    int x0, x1;
    if (!TriangleSpan(t, ctx, y, &x0, &x1)) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(ctx.target->Row(UINT(y)));
    if (!blend)
      std::fill(dst + x0, dst + x1, src);
    else
      for (int x = x0; x < x1; ++x) dst[x] = BlendSrcAlpha(src, dst[x] | dOr);
  }
  return true;
}

}  // namespace

bool DrawTriangleFast(const DrawContext& ctx, const Triangle& t) {
  if (ctx.ps || !t.affine || ctx.depthTest || ctx.writeMask != 0xf || ctx.specularAdd) return false;
  {
    const D3DFORMAT f = ctx.target->Format();
    const bool target32 = f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
    const bool plainBlend = !ctx.blend || (ctx.srcBlend == D3DBLEND_SRCALPHA &&
                                           ctx.dstBlend == D3DBLEND_INVSRCALPHA &&
                                           ctx.blendOp == D3DBLENDOP_ADD);
    if (target32 && plainBlend && ctx.st->tss[1][D3DTSS_COLOROP] == D3DTOP_DISABLE &&
        ctx.st->tss[0][D3DTSS_RESULTARG] == D3DTA_CURRENT && DrawSolid(ctx, t))
      return true;
  }
  if (ctx.texSets < 1) return false;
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
  if (ctx.blend && (ctx.srcBlend != D3DBLEND_SRCALPHA || ctx.dstBlend != D3DBLEND_INVSRCALPHA ||
                    ctx.blendOp != D3DBLENDOP_ADD))
    return false;
  const Sampler& sm = ctx.samplers[0];
  if (sm.texture == nullptr) return false;
  const D3DFORMAT tf = sm.texture->Format();
  if (tf != D3DFMT_A8R8G8B8 && tf != D3DFMT_X8R8G8B8) return false;
  const uint32_t d0 = t.v[0]->diffuse8;
  if (!ctx.flat && (t.v[1]->diffuse8 != d0 || t.v[2]->diffuse8 != d0)) return false;

  const Plane pu = MakePlane(t, t.v[0]->tex[0][0], t.v[1]->tex[0][0], t.v[2]->tex[0][0]);
  const Plane pv = MakePlane(t, t.v[0]->tex[0][1], t.v[1]->tex[0][1], t.v[2]->tex[0][1]);
  FixedCoords fc;
  if (!MakeFixedCoords(sm, pu, pv, &fc)) return false;
  const Surface* ts = sm.texture->Level(fc.level);
  const Tex tex{ts->Row(0), ts->Pitch(), int(ts->Width()), int(ts->Height()),
                tf == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u, sm.addressU, sm.addressV, sm.border};
  const bool point = fc.filter == D3DTEXF_POINT || fc.filter == D3DTEXF_NONE;
  const PixelRule rule{d0, colorMode == Combine::Modulate, alphaMode == Combine::Modulate,
                       ctx.alphaFunc, ctx.alphaRef, rtf == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u};
  // Modulating by white changes nothing, with or without the alpha part.
  const bool white = d0 == 0xffffffffu || (!rule.colorModulate && !rule.alphaModulate);
  const CopyFn copy = PickCopy(white, ctx.alphaTest, ctx.blend);
  const SampleFn sample = PickSample(white, ctx.alphaTest, ctx.blend, point);
  // An unscaled, unturned copy: one texel per pixel, which both filters
  // read as it is when the coordinates sit on texel centres.
  const int64_t one = int64_t(1) << 32;
  const bool aligned = fc.au == one && fc.bu == 0 && fc.av == 0 && fc.bv == one;
  for (int y = t.y0; y < t.y1; ++y) {
    int x0, x1;
    if (!TriangleSpan(t, ctx, y, &x0, &x1)) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(ctx.target->Row(UINT(y))) + x0;
    if (aligned) {
      const int64_t U0 = Texel16(fc.cu + fc.au * x0 + fc.bu * y), V0 = Texel16(fc.cv + fc.av * x0 + fc.bv * y);
      const int64_t first = U0 >> 16, last = first + (x1 - 1 - x0), row = V0 >> 16;
      if ((U0 & 0xffff) == 0x8000 && (V0 & 0xffff) == 0x8000 && first >= 0 && last < tex.w && row >= 0 &&
          row < tex.h) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(tex.bits + size_t(row) * tex.pitch) + first;
        copy(rule, src, tex.alphaOr, dst, x1 - x0);
        continue;
      }
    }
    sample(rule, tex, fc, y, x0, x1, dst);
  }
  return true;
}

}  // namespace sw
