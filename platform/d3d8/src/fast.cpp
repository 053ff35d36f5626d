// Fast paths, chosen at draw time per triangle, or per pair of triangles that
// together make an axis-aligned rectangle. They cover what a sprite batch
// draws: pretransformed, one constant colour, one 32-bit texture on stage 0
// (modulated or selected), optional alpha test and source-alpha blending onto
// a 32-bit target without depth. Each computes exactly what the generic path
// computes (same coverage, same coordinate rounding, same 8-bit arithmetic),
// so the tests compare them pixel for pixel, once per instruction set the
// processor offers.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SW_X86 1
#endif

#include "d3d8_controls.h"
#include "fast.h"

namespace sw {

namespace {

// ---- instruction sets ----

enum Isa { kPortable, kSse2, kAvx2, kAvx512 };

int BestIsa() {
#if defined(SW_X86) && defined(__SSE2__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return kAvx512;
  return __builtin_cpu_supports("avx2") ? kAvx2 : kSse2;
#else
  return kPortable;
#endif
}

const int gBestIsa = BestIsa();
int gIsa = gBestIsa;

// ---- 8-bit arithmetic shared by every width ----

// Exact round(x / 255) for x in [0, 255 * 255], on two 16-bit lanes at once.
inline uint32_t Div255x2(uint32_t x) {
  x += 0x00800080u;
  return ((x + ((x >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// a * b / 255 per channel, rounded.
inline uint32_t Modulate(uint32_t a, uint32_t b) {
  const uint32_t rb = Div255x2(((a >> 16) & 255) * ((b >> 16) & 255) << 16 | (a & 255) * (b & 255));
  const uint32_t ag = Div255x2(((a >> 24) * (b >> 24)) << 16 | ((a >> 8) & 255) * ((b >> 8) & 255));
  return (ag << 8) | rb;
}

// src * a + dst * (255 - a), divided by 255 and rounded, per channel. At a =
// 255 this is src itself.
inline uint32_t BlendSrcAlpha(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24, ia = 255 - a;
  const uint32_t rb = Div255x2((s & 0x00ff00ffu) * a + (d & 0x00ff00ffu) * ia);
  const uint32_t ag = Div255x2(((s >> 8) & 0x00ff00ffu) * a + ((d >> 8) & 0x00ff00ffu) * ia);
  return (ag << 8) | rb;
}

// Whether the texel(s) a filter reads at 1/65536-texel (U, V) all lie inside
// the texture, so that no addressing applies. Along a row the coordinates are
// linear, so the pixels for which this holds form one run.
template <bool kPoint>
inline bool Inside(const Tex& t, int64_t U, int64_t V) {
  if (kPoint) return uint64_t(U >> 16) < uint64_t(t.w) && uint64_t(V >> 16) < uint64_t(t.h);
  return uint64_t((U - 32768) >> 16) < uint64_t(t.w - 1) && uint64_t((V - 32768) >> 16) < uint64_t(t.h - 1);
}

// The sum of the texels weighted by Bilinear's weights, rounded off its 16
// fraction bits.
inline uint32_t Bilinear4(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, const BilinearTap& b) {
  const uint64_t w00 = b.w00, w10 = b.w10, w01 = b.w01, w11 = b.w11;
  // Two channels per 64-bit word: each lane's sum stays below 2^24.
  auto rb = [](uint32_t c) { return uint64_t(c & 0xff) | (uint64_t(c & 0xff0000) << 16); };
  auto ag = [](uint32_t c) { return uint64_t((c >> 8) & 0xff) | (uint64_t((c >> 8) & 0xff0000) << 16); };
  const uint64_t srb = rb(t00) * w00 + rb(t10) * w10 + rb(t01) * w01 + rb(t11) * w11 + 0x0000800000008000ull;
  const uint64_t sag = ag(t00) * w00 + ag(t10) * w10 + ag(t01) * w01 + ag(t11) * w11 + 0x0000800000008000ull;
  return (uint32_t(sag >> 48) & 255) << 24 | (uint32_t(srb >> 48) & 255) << 16 | (uint32_t(sag >> 16) & 255) << 8 |
         (uint32_t(srb >> 16) & 255);
}

// One texel at 1/65536-texel coordinates, wherever they lie.
template <bool kPoint>
inline uint32_t FetchTexel(const Tex& t, int64_t U, int64_t V) {
  if (kPoint) return t.At(U >> 16, V >> 16);
  const BilinearTap b = Bilinear(U, V);
  const int64_t i = b.i, j = b.j;
  if (Inside<false>(t, U, V)) {
    // All four texels inside: two rows, no addressing.
    const uint8_t* row0 = t.bits + size_t(j) * t.pitch + size_t(i) * 4;
    uint32_t c[4];
    std::memcpy(&c[0], row0, 8);
    std::memcpy(&c[2], row0 + t.pitch, 8);
    return Bilinear4(c[0], c[1], c[2], c[3], b) | t.alphaOr;
  }
  return Bilinear4(t.At(i, j), t.At(i + 1, j), t.At(i, j + 1), t.At(i + 1, j + 1), b);
}

// ---- row kernels, one per instruction set ----

// n texels along a row whose coordinates (2^-32 texel, before rounding to
// 1/65536) start at U, V and step by dU, dV; every one of them Inside.
using FetchRunFn = void (*)(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out);
// dst = src over dst by source alpha, n pixels; srcOr and dstOr supply the
// alpha of X8 formats.
using BlendRunFn = void (*)(const uint32_t* src, uint32_t srcOr, uint32_t* dst, uint32_t dstOr, int n);

// BlendRun on `rows` rows of n pixels, each row `srcPitch` and `dstPitch`
// bytes after the one before: a texel-exact rectangle in one call.
template <BlendRunFn kRun>
void BlendBlock(const uint8_t* src, size_t srcPitch, uint32_t srcOr, uint8_t* dst, size_t dstPitch, uint32_t dstOr,
                int n, int rows) {
  for (int y = 0; y < rows; ++y, src += srcPitch, dst += dstPitch)
    kRun(reinterpret_cast<const uint32_t*>(src), srcOr, reinterpret_cast<uint32_t*>(dst), dstOr, n);
}
using BlendBlockFn = void (*)(const uint8_t*, size_t, uint32_t, uint8_t*, size_t, uint32_t, int, int);
// FetchRun and BlendRun in one pass, n pixels of dst, for white texels
// blended without an alpha test; every texel Inside.
using FetchBlendRunFn = void (*)(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* dst,
                                 uint32_t dstOr);

template <bool kPoint>
void FetchRunPortable(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out) {
  for (int k = 0; k < n; ++k, U += dU, V += dV) out[k] = FetchTexel<kPoint>(t, Texel16(U), Texel16(V));
}

void BlendRunPortable(const uint32_t* src, uint32_t srcOr, uint32_t* dst, uint32_t dstOr, int n) {
  for (int i = 0; i < n; ++i) dst[i] = BlendSrcAlpha(src[i] | srcOr, dst[i] | dstOr);
}

#if defined(SW_X86) && defined(__SSE2__)

// The blend on 16-bit lanes with Div255x2's exact rounding: for y = s*a +
// d*(255-a) + 128, below 2^16, (y + (y >> 8)) >> 8 is (y * 257) >> 16.
inline __m128i BlendLanes(__m128i s, __m128i d) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
  const __m128i x =
      _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), a)));
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

void BlendRunSse2(const uint32_t* src, uint32_t srcOr, uint32_t* dst, uint32_t dstOr, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sOr = _mm_set1_epi32(int(srcOr)), dOr = _mm_set1_epi32(int(dstOr));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), sOr);
    const __m128i d = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)), dOr);
    const __m128i lo = BlendLanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = BlendLanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  BlendRunPortable(src + i, srcOr, dst + i, dstOr, n - i);
}

// Four bilinear texels from their corner texels (one per 32-bit lane) and
// fractions: first along x, (256 - fx) * left + fx * right, which is exact in
// 16 bits; then along y on 32-bit sums. pmaddwd takes signed words, so the
// row values go in offset by 32768 and the offset times 256 comes back in
// the rounding constant.
inline __m128i BilinearLanes(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i fx, __m128i fy) {
  const __m128i zero = _mm_setzero_si128(), c256 = _mm_set1_epi16(256), flip = _mm_set1_epi16(short(0x8000));
  __m128i fxb = _mm_or_si128(fx, _mm_slli_epi32(fx, 8));
  fxb = _mm_or_si128(fxb, _mm_slli_epi32(fxb, 16));
  const __m128i wl = _mm_unpacklo_epi8(fxb, zero), wh = _mm_unpackhi_epi8(fxb, zero);
  const __m128i il = _mm_sub_epi16(c256, wl), ih = _mm_sub_epi16(c256, wh);
  auto row = [&](__m128i left, __m128i right, __m128i w, __m128i iw, bool high) {
    const __m128i l = high ? _mm_unpackhi_epi8(left, zero) : _mm_unpacklo_epi8(left, zero);
    const __m128i r = high ? _mm_unpackhi_epi8(right, zero) : _mm_unpacklo_epi8(right, zero);
    return _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(l, iw), _mm_mullo_epi16(r, w)), flip);
  };
  const __m128i r0l = row(c00, c10, wl, il, false), r0h = row(c00, c10, wh, ih, true);
  const __m128i r1l = row(c01, c11, wl, il, false), r1h = row(c01, c11, wh, ih, true);
  const __m128i wy = _mm_or_si128(_mm_slli_epi32(fy, 16), _mm_sub_epi32(_mm_set1_epi32(256), fy));
  const __m128i bias = _mm_set1_epi32(0x808000);
  auto column = [&](__m128i a, __m128i b, __m128i w) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), bias), 16);
  };
  auto columnHigh = [&](__m128i a, __m128i b, __m128i w) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), bias), 16);
  };
  const __m128i p0 = column(r0l, r1l, _mm_shuffle_epi32(wy, 0x00));
  const __m128i p1 = columnHigh(r0l, r1l, _mm_shuffle_epi32(wy, 0x55));
  const __m128i p2 = column(r0h, r1h, _mm_shuffle_epi32(wy, 0xaa));
  const __m128i p3 = columnHigh(r0h, r1h, _mm_shuffle_epi32(wy, 0xff));
  return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

template <bool kPoint>
void FetchRunSse2(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out) {
  int k = 0;
  if (!kPoint) {
    const __m128i aOr = _mm_set1_epi32(int(t.alphaOr));
    for (; k + 4 <= n; k += 4) {
      alignas(16) uint32_t c[4][4], f[2][4];
      for (int m = 0; m < 4; ++m, U += dU, V += dV) {
        const int64_t X = Texel16(U) - 32768, Y = Texel16(V) - 32768;
        const uint8_t* p = t.bits + size_t(Y >> 16) * t.pitch + size_t(X >> 16) * 4;
        std::memcpy(&c[0][m], p, 4);
        std::memcpy(&c[1][m], p + 4, 4);
        std::memcpy(&c[2][m], p + t.pitch, 4);
        std::memcpy(&c[3][m], p + t.pitch + 4, 4);
        f[0][m] = uint32_t(X >> 8) & 255;
        f[1][m] = uint32_t(Y >> 8) & 255;
      }
      auto load = [](const uint32_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
      const __m128i texels = BilinearLanes(load(c[0]), load(c[1]), load(c[2]), load(c[3]), load(f[0]), load(f[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(texels, aOr));
    }
  }
  FetchRunPortable<kPoint>(t, U, V, dU, dV, n - k, out + k);
}

#define SW_AVX2 __attribute__((target("avx2")))
// Helpers taking or giving 256-bit values are always inlined: called, they
// would pass them through memory under the baseline calling convention.
#define SW_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// BlendLanes on eight pixels; `a` holds each pixel's alpha in its four lanes.
SW_AVX2_INLINE __m256i BlendLanes8(__m256i s, __m256i d, __m256i a) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, a),
                                     _mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Two pixels of each 128-bit half blended, then packed back: the alpha
// bytes go straight to 16-bit lanes with one byte shuffle per half.
SW_AVX2_INLINE __m256i Blend8(__m256i s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pickLo = _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128,
                                          3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
  const __m256i pickHi =
      _mm256_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128, 11, -128,
                       11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128);
  const __m256i lo =
      BlendLanes8(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(s, pickLo));
  const __m256i hi =
      BlendLanes8(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(s, pickHi));
  return _mm256_packus_epi16(lo, hi);
}

SW_AVX2 void BlendRunAvx2(const uint32_t* src, uint32_t srcOr, uint32_t* dst, uint32_t dstOr, int n) {
  const __m256i sOr = _mm256_set1_epi32(int(srcOr)), dOr = _mm256_set1_epi32(int(dstOr));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), sOr);
    const __m256i d = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)), dOr);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Blend8(s, d));
  }
  if (i < n) {
    // The last few pixels: masked lanes are neither read nor written.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i s = _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask), sOr);
    const __m256i d = _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask), dOr);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, Blend8(s, d));
  }
}

// One row of BilinearLanes on eight texels: (256 - fx) * left + fx * right
// on 16-bit lanes, offset by 32768 for pmaddwd.
SW_AVX2_INLINE __m256i BilinearRow8(__m256i l, __m256i r, __m256i w) {
  const __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
  return _mm256_xor_si256(_mm256_add_epi16(_mm256_mullo_epi16(l, iw), _mm256_mullo_epi16(r, w)),
                          _mm256_set1_epi16(short(0x8000)));
}

SW_AVX2_INLINE __m256i BilinearColumn8(__m256i ab, __m256i w) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(ab, w), _mm256_set1_epi32(0x808000)), 16);
}

// BilinearLanes on eight texels: every step works within 128-bit halves, so
// the halves are two independent groups of four.
SW_AVX2_INLINE __m256i BilinearLanes8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i fx, __m256i fy) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i fxb = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 8));
  fxb = _mm256_or_si256(fxb, _mm256_slli_epi32(fxb, 16));
  const __m256i wl = _mm256_unpacklo_epi8(fxb, zero), wh = _mm256_unpackhi_epi8(fxb, zero);
  const __m256i r0l = BilinearRow8(_mm256_unpacklo_epi8(c00, zero), _mm256_unpacklo_epi8(c10, zero), wl);
  const __m256i r0h = BilinearRow8(_mm256_unpackhi_epi8(c00, zero), _mm256_unpackhi_epi8(c10, zero), wh);
  const __m256i r1l = BilinearRow8(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(c11, zero), wl);
  const __m256i r1h = BilinearRow8(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(c11, zero), wh);
  const __m256i wy = _mm256_or_si256(_mm256_slli_epi32(fy, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fy));
  const __m256i p0 = BilinearColumn8(_mm256_unpacklo_epi16(r0l, r1l), _mm256_shuffle_epi32(wy, 0x00));
  const __m256i p1 = BilinearColumn8(_mm256_unpackhi_epi16(r0l, r1l), _mm256_shuffle_epi32(wy, 0x55));
  const __m256i p2 = BilinearColumn8(_mm256_unpacklo_epi16(r0h, r1h), _mm256_shuffle_epi32(wy, 0xaa));
  const __m256i p3 = BilinearColumn8(_mm256_unpackhi_epi16(r0h, r1h), _mm256_shuffle_epi32(wy, 0xff));
  return _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
}

// Eight pixels' 1/65536-texel coordinates from two vectors of 2^-32 ones
// (pixels 0, 2, 4, 6 and 1, 3, 5, 7), which are non-negative inside.
SW_AVX2_INLINE __m256i Texel16x8(__m256i even, __m256i odd) {
  const __m256i h = _mm256_set1_epi64x(32768);
  const __m256i e = _mm256_srli_epi64(_mm256_add_epi64(even, h), 16);
  const __m256i o = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_add_epi64(odd, h), 16), 32);
  return _mm256_blend_epi32(e, o, 0xaa);
}

// Eight texels at 1/65536-texel (x, y), each Inside; lanes off in `mask`
// read nothing and answer 0.
template <bool kPoint>
SW_AVX2_INLINE __m256i Fetch8(const Tex& t, __m256i x, __m256i y, __m256i mask) {
  const __m256i pitch = _mm256_set1_epi32(int(t.pitch)), zero = _mm256_setzero_si256();
  const int* base = reinterpret_cast<const int*>(t.bits);
  if (kPoint) {
    const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), pitch),
                                         _mm256_slli_epi32(_mm256_srli_epi32(x, 16), 2));
    return _mm256_mask_i32gather_epi32(zero, base, off, mask, 1);
  }
  const __m256i half = _mm256_set1_epi32(32768), c255 = _mm256_set1_epi32(255);
  x = _mm256_sub_epi32(x, half);
  y = _mm256_sub_epi32(y, half);
  const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), pitch),
                                       _mm256_slli_epi32(_mm256_srli_epi32(x, 16), 2));
  const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(x, 8), c255);
  const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(y, 8), c255);
  // Each pixel's left and right texels as one 64-bit gather element: pixels
  // 0, 1, 4, 5 in one gather and 2, 3, 6, 7 in the other, so that taking the
  // low and high halves back apart puts the pixels in order.
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i o = _mm256_permutevar8x32_epi32(off, order);
  const __m256i m = _mm256_permutevar8x32_epi32(mask, order);
  const __m128i oa = _mm256_castsi256_si128(o), ob = _mm256_extracti128_si256(o, 1);
  const __m256i ma = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(m));
  const __m256i mb = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1));
  auto* top = reinterpret_cast<const long long*>(t.bits);
  auto* below = reinterpret_cast<const long long*>(t.bits + t.pitch);
  const __m256 ta = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zero, top, oa, ma, 1));
  const __m256 tb = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zero, top, ob, mb, 1));
  const __m256 ba = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zero, below, oa, ma, 1));
  const __m256 bb = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zero, below, ob, mb, 1));
  return BilinearLanes8(_mm256_castps_si256(_mm256_shuffle_ps(ta, tb, 0x88)),
                        _mm256_castps_si256(_mm256_shuffle_ps(ta, tb, 0xdd)),
                        _mm256_castps_si256(_mm256_shuffle_ps(ba, bb, 0x88)),
                        _mm256_castps_si256(_mm256_shuffle_ps(ba, bb, 0xdd)), fx, fy);
}

template <bool kPoint>
SW_AVX2 void FetchRunAvx2(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out) {
  // Gathers take 32-bit offsets.
  if (uint64_t(t.pitch) * uint64_t(t.h) >= (uint64_t(1) << 31))
    return FetchRunSse2<kPoint>(t, U, V, dU, dV, n, out);
  __m256i ue = _mm256_setr_epi64x(U, U + 2 * dU, U + 4 * dU, U + 6 * dU);
  __m256i uo = _mm256_setr_epi64x(U + dU, U + 3 * dU, U + 5 * dU, U + 7 * dU);
  __m256i ve = _mm256_setr_epi64x(V, V + 2 * dV, V + 4 * dV, V + 6 * dV);
  __m256i vo = _mm256_setr_epi64x(V + dV, V + 3 * dV, V + 5 * dV, V + 7 * dV);
  const __m256i su = _mm256_set1_epi64x(8 * dU), sv = _mm256_set1_epi64x(8 * dV);
  const __m256i aOr = _mm256_set1_epi32(int(t.alphaOr)), all = _mm256_set1_epi32(-1);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i texels = Fetch8<kPoint>(t, Texel16x8(ue, uo), Texel16x8(ve, vo), all);
    ue = _mm256_add_epi64(ue, su);
    uo = _mm256_add_epi64(uo, su);
    ve = _mm256_add_epi64(ve, sv);
    vo = _mm256_add_epi64(vo, sv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_or_si256(texels, aOr));
  }
  if (k < n) {
    // The lanes past the run may lie outside the texture: they stay off.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i texels = Fetch8<kPoint>(t, Texel16x8(ue, uo), Texel16x8(ve, vo), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out + k), mask, _mm256_or_si256(texels, aOr));
  }
}

// ---- AVX-512: the AVX2 kernels on sixteen pixels ----
// Every step below works within 128-bit lanes exactly as the AVX2 one does,
// so the arithmetic per pixel is the same. GCC 12's AVX-512 intrinsics pass
// an undefined placeholder vector that its own analysis then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define SW_AVX512 __attribute__((target("avx512f,avx512bw")))
#define SW_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// BlendLanes on sixteen pixels' halves; `a` holds each pixel's alpha in its lanes.
SW_AVX512_INLINE __m512i BlendLanes16(__m512i sw, __m512i dw, __m512i a) {
  const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(sw, a),
                                     _mm512_mullo_epi16(dw, _mm512_sub_epi16(_mm512_set1_epi16(255), a)));
  return _mm512_mulhi_epu16(_mm512_add_epi16(x, _mm512_set1_epi16(128)), _mm512_set1_epi16(257));
}

SW_AVX512_INLINE __m512i Blend16(__m512i s, __m512i d) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i pickLo = _mm512_broadcast_i32x4(
      _mm_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128));
  const __m512i pickHi = _mm512_broadcast_i32x4(
      _mm_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128));
  const __m512i lo =
      BlendLanes16(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(d, zero), _mm512_shuffle_epi8(s, pickLo));
  const __m512i hi =
      BlendLanes16(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(d, zero), _mm512_shuffle_epi8(s, pickHi));
  return _mm512_packus_epi16(lo, hi);
}

SW_AVX512 void BlendRunAvx512(const uint32_t* src, uint32_t srcOr, uint32_t* dst, uint32_t dstOr, int n) {
  const __m512i sOr = _mm512_set1_epi32(int(srcOr)), dOr = _mm512_set1_epi32(int(dstOr));
  for (int i = 0; i < n; i += 16) {
    // The last few pixels: masked lanes are neither read nor written.
    const __mmask16 m = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
    const __m512i s = _mm512_or_si512(_mm512_maskz_loadu_epi32(m, src + i), sOr);
    const __m512i d = _mm512_or_si512(_mm512_maskz_loadu_epi32(m, dst + i), dOr);
    _mm512_mask_storeu_epi32(dst + i, m, Blend16(s, d));
  }
}

SW_AVX512 void FillRunAvx512(uint32_t* dst, uint32_t value, int n) {
  const __m512i v = _mm512_set1_epi32(int(value));
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    _mm512_storeu_si512(dst + i, v);
    _mm512_storeu_si512(dst + i + 16, v);
    _mm512_storeu_si512(dst + i + 32, v);
    _mm512_storeu_si512(dst + i + 48, v);
  }
  for (; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_epi32(dst + i, m, v);
  }
}

SW_AVX512_INLINE __m512i BilinearRow16(__m512i l, __m512i r, __m512i w) {
  const __m512i iw = _mm512_sub_epi16(_mm512_set1_epi16(256), w);
  return _mm512_xor_si512(_mm512_add_epi16(_mm512_mullo_epi16(l, iw), _mm512_mullo_epi16(r, w)),
                          _mm512_set1_epi16(short(0x8000)));
}

SW_AVX512_INLINE __m512i BilinearColumn16(__m512i ab, __m512i w) {
  return _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(ab, w), _mm512_set1_epi32(0x808000)), 16);
}

SW_AVX512_INLINE __m512i BilinearLanes16(__m512i c00, __m512i c10, __m512i c01, __m512i c11, __m512i fx,
                                         __m512i fy) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i fxb = _mm512_or_si512(fx, _mm512_slli_epi32(fx, 8));
  fxb = _mm512_or_si512(fxb, _mm512_slli_epi32(fxb, 16));
  const __m512i wl = _mm512_unpacklo_epi8(fxb, zero), wh = _mm512_unpackhi_epi8(fxb, zero);
  const __m512i r0l = BilinearRow16(_mm512_unpacklo_epi8(c00, zero), _mm512_unpacklo_epi8(c10, zero), wl);
  const __m512i r0h = BilinearRow16(_mm512_unpackhi_epi8(c00, zero), _mm512_unpackhi_epi8(c10, zero), wh);
  const __m512i r1l = BilinearRow16(_mm512_unpacklo_epi8(c01, zero), _mm512_unpacklo_epi8(c11, zero), wl);
  const __m512i r1h = BilinearRow16(_mm512_unpackhi_epi8(c01, zero), _mm512_unpackhi_epi8(c11, zero), wh);
  const __m512i wy = _mm512_or_si512(_mm512_slli_epi32(fy, 16), _mm512_sub_epi32(_mm512_set1_epi32(256), fy));
  const __m512i p0 = BilinearColumn16(_mm512_unpacklo_epi16(r0l, r1l), _mm512_shuffle_epi32(wy, _MM_PERM_AAAA));
  const __m512i p1 = BilinearColumn16(_mm512_unpackhi_epi16(r0l, r1l), _mm512_shuffle_epi32(wy, _MM_PERM_BBBB));
  const __m512i p2 = BilinearColumn16(_mm512_unpacklo_epi16(r0h, r1h), _mm512_shuffle_epi32(wy, _MM_PERM_CCCC));
  const __m512i p3 = BilinearColumn16(_mm512_unpackhi_epi16(r0h, r1h), _mm512_shuffle_epi32(wy, _MM_PERM_DDDD));
  return _mm512_packus_epi16(_mm512_packs_epi32(p0, p1), _mm512_packs_epi32(p2, p3));
}

// Sixteen pixels' coordinates along a row, U + k dU + 32768 in 2^-32 texel
// for pixel k, kept as 32-bit high and low halves that step exactly with a
// carry, so that each pixel's 1/65536-texel coordinate (Texel16) is bits 16
// to 47 without a 64-bit lane in sight.
struct Coords16 {
  __m512i hi, lo, stepHi, stepLo;
};

SW_AVX512_INLINE Coords16 MakeCoords16(int64_t U, int64_t dU) {
  alignas(64) uint32_t h[16], l[16];
  for (int k = 0; k < 16; ++k) {
    const uint64_t v = uint64_t(U) + uint64_t(k) * uint64_t(dU) + 32768u;
    h[k] = uint32_t(v >> 32);
    l[k] = uint32_t(v);
  }
  const uint64_t step = uint64_t(dU) * 16u;
  return {_mm512_load_si512(h), _mm512_load_si512(l), _mm512_set1_epi32(int(uint32_t(step >> 32))),
          _mm512_set1_epi32(int(uint32_t(step)))};
}

// Non-negative and below 2^31 for every pixel Inside.
SW_AVX512_INLINE __m512i Texel16x16(const Coords16& c) {
  return _mm512_or_si512(_mm512_slli_epi32(c.hi, 16), _mm512_srli_epi32(c.lo, 16));
}

SW_AVX512_INLINE void Step16(Coords16& c) {
  const __m512i lo = _mm512_add_epi32(c.lo, c.stepLo);
  const __mmask16 carry = _mm512_cmplt_epu32_mask(lo, c.lo);
  const __m512i hi = _mm512_add_epi32(c.hi, c.stepHi);
  c.hi = _mm512_mask_add_epi32(hi, carry, hi, _mm512_set1_epi32(1));
  c.lo = lo;
}

// Sixteen texels at 1/65536-texel (x, y), each Inside; lanes off in `mask`
// read nothing and answer 0.
template <bool kPoint>
SW_AVX512_INLINE __m512i Fetch16(const Tex& t, __m512i x, __m512i y, __mmask16 mask) {
  const __m512i pitch = _mm512_set1_epi32(int(t.pitch)), zero = _mm512_setzero_si512();
  if (kPoint) {
    const __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(y, 16), pitch),
                                         _mm512_slli_epi32(_mm512_srli_epi32(x, 16), 2));
    return _mm512_mask_i32gather_epi32(zero, mask, off, t.bits, 1);
  }
  const __m512i half = _mm512_set1_epi32(32768), c255 = _mm512_set1_epi32(255);
  x = _mm512_sub_epi32(x, half);
  y = _mm512_sub_epi32(y, half);
  const __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(y, 16), pitch),
                                       _mm512_slli_epi32(_mm512_srli_epi32(x, 16), 2));
  const __m512i fx = _mm512_and_si512(_mm512_srli_epi32(x, 8), c255);
  const __m512i fy = _mm512_and_si512(_mm512_srli_epi32(y, 8), c255);
  // Each pixel's left and right texels as one 64-bit gather element, eight
  // pixels per gather, then the lefts and rights taken apart in order.
  const __m256i oa = _mm512_castsi512_si256(off), ob = _mm512_extracti64x4_epi64(off, 1);
  const __mmask8 ma = __mmask8(mask & 0xff), mb = __mmask8(mask >> 8);
  const uint8_t* below = t.bits + t.pitch;
  const __m512i ta = _mm512_mask_i32gather_epi64(zero, ma, oa, t.bits, 1);
  const __m512i tb = _mm512_mask_i32gather_epi64(zero, mb, ob, t.bits, 1);
  const __m512i ba = _mm512_mask_i32gather_epi64(zero, ma, oa, below, 1);
  const __m512i bb = _mm512_mask_i32gather_epi64(zero, mb, ob, below, 1);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  return BilinearLanes16(_mm512_permutex2var_epi32(ta, even, tb), _mm512_permutex2var_epi32(ta, odd, tb),
                         _mm512_permutex2var_epi32(ba, even, bb), _mm512_permutex2var_epi32(ba, odd, bb), fx, fy);
}

template <bool kPoint>
SW_AVX512 void FetchRunAvx512(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out) {
  // Gathers take 32-bit offsets.
  if (uint64_t(t.pitch) * uint64_t(t.h) >= (uint64_t(1) << 31))
    return FetchRunSse2<kPoint>(t, U, V, dU, dV, n, out);
  Coords16 u = MakeCoords16(U, dU), v = MakeCoords16(V, dV);
  const __m512i aOr = _mm512_set1_epi32(int(t.alphaOr));
  for (int k = 0; k < n; k += 16, Step16(u), Step16(v)) {
    // The lanes past the run may lie outside the texture: they stay off.
    const __mmask16 m = n - k >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - k)) - 1);
    _mm512_mask_storeu_epi32(out + k, m,
                             _mm512_or_si512(Fetch16<kPoint>(t, Texel16x16(u), Texel16x16(v), m), aOr));
  }
}
template <bool kPoint>
SW_AVX512 void FetchBlendRunAvx512(const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n,
                                   uint32_t* dst, uint32_t dstOr) {
  if (uint64_t(t.pitch) * uint64_t(t.h) >= (uint64_t(1) << 31)) {
    uint32_t texels[256];
    for (int done = 0; done < n; done += 256) {
      const int m = std::min(256, n - done);
      FetchRunSse2<kPoint>(t, U + dU * done, V + dV * done, dU, dV, m, texels);
      BlendRunAvx512(texels, 0, dst + done, dstOr, m);
    }
    return;
  }
  Coords16 u = MakeCoords16(U, dU), v = MakeCoords16(V, dV);
  const __m512i aOr = _mm512_set1_epi32(int(t.alphaOr)), dOr = _mm512_set1_epi32(int(dstOr));
  for (int k = 0; k < n; k += 16, Step16(u), Step16(v)) {
    const __mmask16 m = n - k >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - k)) - 1);
    const __m512i s = _mm512_or_si512(Fetch16<kPoint>(t, Texel16x16(u), Texel16x16(v), m), aOr);
    const __m512i d = _mm512_or_si512(_mm512_maskz_loadu_epi32(m, dst + k), dOr);
    _mm512_mask_storeu_epi32(dst + k, m, Blend16(s, d));
  }
}
#pragma GCC diagnostic pop
#endif

// n pixels of one value: clears and opaque fills.
using FillRunFn = void (*)(uint32_t* dst, uint32_t value, int n);

void FillRunPortable(uint32_t* dst, uint32_t value, int n) { std::fill(dst, dst + n, value); }

#if defined(SW_X86) && defined(__SSE2__)
void FillRunSse2(uint32_t* dst, uint32_t value, int n) {
  const __m128i v = _mm_set1_epi32(int(value));
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  for (; i < n; ++i) dst[i] = value;
}

SW_AVX2 void FillRunAvx2(uint32_t* dst, uint32_t value, int n) {
  const __m256i v = _mm256_set1_epi32(int(value));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 24), v);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  if (i < n) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, v);
  }
}
#endif

}  // namespace

struct Kernels {
  FetchRunFn point, bilinear;
  BlendRunFn blend;
  BlendBlockFn blendBlock;
  FillRunFn fill;
  FetchBlendRunFn fetchBlendPoint = nullptr, fetchBlendBilinear = nullptr;  // where there is one
};

namespace {

const Kernels& CurrentKernels() {
  static const Kernels portable{FetchRunPortable<true>, FetchRunPortable<false>, BlendRunPortable,
                                BlendBlock<BlendRunPortable>, FillRunPortable};
#if defined(SW_X86) && defined(__SSE2__)
  static const Kernels sse2{FetchRunSse2<true>, FetchRunSse2<false>, BlendRunSse2, BlendBlock<BlendRunSse2>,
                            FillRunSse2};
  static const Kernels avx2{FetchRunAvx2<true>, FetchRunAvx2<false>, BlendRunAvx2, BlendBlock<BlendRunAvx2>,
                            FillRunAvx2};
  static const Kernels avx512{FetchRunAvx512<true>,       FetchRunAvx512<false>, BlendRunAvx512,
                              BlendBlock<BlendRunAvx512>, FillRunAvx512,         FetchBlendRunAvx512<true>,
                              FetchBlendRunAvx512<false>};
  if (gIsa == kAvx512) return avx512;
  if (gIsa == kAvx2) return avx2;
  if (gIsa == kSse2) return sse2;
#endif
  return portable;
}

// ---- what one draw's pixels do after the texel is fetched ----

inline bool RejectsOnlyZero(DWORD func, DWORD ref) {
  return (func == D3DCMP_GREATEREQUAL && ref == 1) ||
         ((func == D3DCMP_GREATER || func == D3DCMP_NOTEQUAL) && ref == 0);
}

template <bool kWhite, bool kAlphaTest, bool kBlend>
inline void Store(const PixelRule& r, uint32_t texel, uint32_t* dst) {
  uint32_t src;
  if (kWhite) {
    src = texel;
  } else {
    const uint32_t mod = Modulate(texel, r.diffuse);
    src = ((r.colorModulate ? mod : texel) & 0x00ffffffu) | ((r.alphaModulate ? mod : texel) & 0xff000000u);
  }
  if (kAlphaTest && !Compare(r.alphaFunc, src >> 24, r.alphaRef)) return;
  *dst = kBlend ? BlendSrcAlpha(src, *dst | r.dstAlphaOr) : src;
}

template <bool kWhite, bool kAlphaTest, bool kBlend>
void StoreRun(const Kernels& k, const PixelRule& r, const uint32_t* src, uint32_t srcOr, uint32_t* dst, int n) {
  if (kWhite && !kAlphaTest && kBlend) return k.blend(src, srcOr, dst, r.dstAlphaOr, n);
  if (kWhite && kAlphaTest && kBlend && r.testRejectsOnlyZero) {
    // The runs of texels the test lets through go to the blend kernel; the
    // pixels between them are left as they are.
    for (int i = 0; i < n;) {
      while (i < n && ((src[i] | srcOr) >> 24) == 0) ++i;
      int j = i;
      while (j < n && ((src[j] | srcOr) >> 24) != 0) ++j;
      if (j > i) k.blend(src + i, srcOr, dst + i, r.dstAlphaOr, j - i);
      i = j;
    }
    return;
  }
  for (int i = 0; i < n; ++i) Store<kWhite, kAlphaTest, kBlend>(r, src[i] | srcOr, dst + i);
}

StoreRunFn PickStore(bool white, bool test, bool blend) {
  static const StoreRunFn table[8] = {StoreRun<false, false, false>, StoreRun<false, false, true>,
                                      StoreRun<false, true, false>,  StoreRun<false, true, true>,
                                      StoreRun<true, false, false>,  StoreRun<true, false, true>,
                                      StoreRun<true, true, false>,   StoreRun<true, true, true>};
  return table[(white ? 4 : 0) | (test ? 2 : 0) | (blend ? 1 : 0)];
}

// n texels of a row from 2^-32-texel (U, V) stepping by (dU, dV): the pixels
// near the texture's edges one by one with addressing, the run between them
// by the vector kernel.
template <bool kPoint>
void FetchRow(FetchRunFn run, const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n, uint32_t* out) {
  int a = 0, b = n;
  for (; a < n && !Inside<kPoint>(t, Texel16(U + dU * a), Texel16(V + dV * a)); ++a)
    out[a] = FetchTexel<kPoint>(t, Texel16(U + dU * a), Texel16(V + dV * a));
  for (; b > a && !Inside<kPoint>(t, Texel16(U + dU * (b - 1)), Texel16(V + dV * (b - 1))); --b)
    out[b - 1] = FetchTexel<kPoint>(t, Texel16(U + dU * (b - 1)), Texel16(V + dV * (b - 1)));
  if (b > a) run(t, U + dU * a, V + dV * a, dU, dV, b - a, out + a);
}

// FetchRow and the blend of white texels in one pass: the pixels near the
// texture's edges one by one, the run between them by the fused kernel.
template <bool kPoint>
void FetchBlendRow(FetchBlendRunFn run, const Tex& t, int64_t U, int64_t V, int64_t dU, int64_t dV, int n,
                   uint32_t* dst, uint32_t dstOr) {
  int a = 0, b = n;
  for (; a < n && !Inside<kPoint>(t, Texel16(U + dU * a), Texel16(V + dV * a)); ++a)
    dst[a] = BlendSrcAlpha(FetchTexel<kPoint>(t, Texel16(U + dU * a), Texel16(V + dV * a)), dst[a] | dstOr);
  for (; b > a && !Inside<kPoint>(t, Texel16(U + dU * (b - 1)), Texel16(V + dV * (b - 1))); --b)
    dst[b - 1] = BlendSrcAlpha(FetchTexel<kPoint>(t, Texel16(U + dU * (b - 1)), Texel16(V + dV * (b - 1))),
                               dst[b - 1] | dstOr);
  if (b > a) run(t, U + dU * a, V + dV * a, dU, dV, b - a, dst + a, dstOr);
}

// ---- one draw's set-up, shared by triangles and rectangles ----

// The stage-0 result of one channel group when it does not depend on a
// texel: the diffuse colour, the factor, or the diffuse colour passed on by
// a stage that reads an absent texture.
bool SolidValue(const DrawContext& ctx, DWORD op, DWORD a0, DWORD a1, DWORD a2, uint32_t d0, uint32_t* out) {
  if (ReadsMissingTexture(ctx.samplers[0], op, a0, a1, a2)) return *out = d0, true;
  auto arg = [&](DWORD a, uint32_t* v) {
    if (a == D3DTA_DIFFUSE || a == D3DTA_CURRENT) return *v = d0, true;
    if (a == D3DTA_TFACTOR) return *v = ctx.tfactor, true;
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
bool PrepareSolid(const DrawContext& ctx, const Triangle& t, Job* job) {
  const DWORD* s0 = ctx.st->tss[0];
  const uint32_t d0 = t.v[0]->diffuse8;
  if (!ctx.flat && (t.v[1]->diffuse8 != d0 || t.v[2]->diffuse8 != d0)) return false;
  uint32_t rgb, alpha;
  if (!SolidValue(ctx, s0[D3DTSS_COLOROP], s0[D3DTSS_COLORARG0], s0[D3DTSS_COLORARG1], s0[D3DTSS_COLORARG2], d0,
                  &rgb))
    return false;
  if (s0[D3DTSS_COLOROP] == D3DTOP_DISABLE)
    alpha = d0;  // the stages end here: colour and alpha are the diffuse ones
  else if (s0[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
    alpha = d0;
  else if (!SolidValue(ctx, s0[D3DTSS_ALPHAOP], s0[D3DTSS_ALPHAARG0], s0[D3DTSS_ALPHAARG1], s0[D3DTSS_ALPHAARG2],
                       d0, &alpha))
    return false;
  job->solid = true;
  job->color = (rgb & 0x00ffffffu) | (alpha & 0xff000000u);
  job->nothing = ctx.alphaTest && !Compare(ctx.alphaFunc, job->color >> 24, ctx.alphaRef);
  job->dstOr = ctx.target->Format() == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
  job->blendSolid = ctx.blend && (job->color >> 24) != 255;
  job->kernels = &CurrentKernels();
  return true;
}

enum class Combine { Select, Modulate };

bool PrepareTextured(const DrawContext& ctx, const Triangle& t, Job* job) {
  if (ctx.texSets < 1) return false;
  const DWORD* s0 = ctx.st->tss[0];
  if (s0[D3DTSS_TEXCOORDINDEX] != 0) return false;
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
  const Sampler& sm = ctx.samplers[0];
  if (sm.texture == nullptr) return false;
  const D3DFORMAT tf = sm.texture->Format();
  if (tf != D3DFMT_A8R8G8B8 && tf != D3DFMT_X8R8G8B8) return false;
  const uint32_t d0 = t.v[0]->diffuse8;
  if (!ctx.flat && (t.v[1]->diffuse8 != d0 || t.v[2]->diffuse8 != d0)) return false;

  const Plane pu = MakePlane(t, t.v[0]->tex[0][0], t.v[1]->tex[0][0], t.v[2]->tex[0][0]);
  const Plane pv = MakePlane(t, t.v[0]->tex[0][1], t.v[1]->tex[0][1], t.v[2]->tex[0][1]);
  if (!MakeFixedCoords(sm, pu, pv, &job->fc)) return false;
  const Surface* ts = sm.texture->Level(job->fc.level);
  job->solid = false;
  job->nothing = false;
  job->tex =
      Tex{ts->Row(0),  ts->Pitch(), int(ts->Width()), int(ts->Height()), tf == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u,
          sm.addressU, sm.addressV, sm.border};
  job->point = job->fc.filter == D3DTEXF_POINT || job->fc.filter == D3DTEXF_NONE;
  job->dstOr = ctx.target->Format() == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
  job->rule = PixelRule{d0,
                        colorMode == Combine::Modulate,
                        alphaMode == Combine::Modulate,
                        ctx.alphaFunc,
                        ctx.alphaRef,
                        job->dstOr,
                        RejectsOnlyZero(ctx.alphaFunc, ctx.alphaRef)};
  // Modulating by white changes nothing, with or without the alpha part.
  const bool white = d0 == 0xffffffffu || (!job->rule.colorModulate && !job->rule.alphaModulate);
  job->store = PickStore(white, ctx.alphaTest, ctx.blend);
  job->plainBlend = white && !ctx.alphaTest && ctx.blend;
  // An unscaled, unturned copy: one texel per pixel, which both filters
  // read as it is when the coordinates sit on texel centres.
  const int64_t one = int64_t(1) << 32;
  const FixedCoords& fc = job->fc;
  job->aligned = fc.au == one && fc.bu == 0 && fc.av == 0 && fc.bv == one;
  job->kernels = &CurrentKernels();
  return true;
}

bool Prepare(const DrawContext& ctx, const Triangle& t, Job* job) {
  if (ctx.ps || !t.affine || ctx.depthTest || ctx.writeMask != 0xf || ctx.specularAdd) return false;
  const D3DFORMAT f = ctx.target->Format();
  if (f != D3DFMT_A8R8G8B8 && f != D3DFMT_X8R8G8B8) return false;
  if (ctx.blend &&
      (ctx.srcBlend != D3DBLEND_SRCALPHA || ctx.dstBlend != D3DBLEND_INVSRCALPHA || ctx.blendOp != D3DBLENDOP_ADD))
    return false;
  if (ctx.st->tss[1][D3DTSS_COLOROP] != D3DTOP_DISABLE || ctx.st->tss[0][D3DTSS_RESULTARG] != D3DTA_CURRENT)
    return false;
  return PrepareSolid(ctx, t, job) || PrepareTextured(ctx, t, job);
}

// Two set-ups that give every pixel the same value.
bool SameJob(const Job& a, const Job& b) {
  if (a.solid != b.solid || a.nothing != b.nothing) return false;
  if (a.solid) return a.color == b.color;
  const FixedCoords &f = a.fc, &g = b.fc;
  return a.rule.diffuse == b.rule.diffuse && f.au == g.au && f.bu == g.bu && f.cu == g.cu && f.av == g.av &&
         f.bv == g.bv && f.cv == g.cv && f.level == g.level && f.filter == g.filter;
}

// Pixels [x0, x1) of row y.
void DrawRow(const DrawContext& ctx, const Job& job, int y, int x0, int x1) {
  uint32_t* dst = reinterpret_cast<uint32_t*>(ctx.target->Row(UINT(y))) + x0;
  const int n = x1 - x0;
  if (job.solid) {
    if (!job.blendSolid)
      job.kernels->fill(dst, job.color, n);
    else
      for (int i = 0; i < n; ++i) dst[i] = BlendSrcAlpha(job.color, dst[i] | job.dstOr);
    return;
  }
  const Tex& tex = job.tex;
  const FixedCoords& f = job.fc;
  int64_t U = f.cu + f.au * x0 + f.bu * y, V = f.cv + f.av * x0 + f.bv * y;
  if (job.aligned) {
    const int64_t U0 = Texel16(U), V0 = Texel16(V);
    const int64_t first = U0 >> 16, last = first + (n - 1), row = V0 >> 16;
    if ((U0 & 0xffff) == 0x8000 && (V0 & 0xffff) == 0x8000 && first >= 0 && last < tex.w && row >= 0 &&
        row < tex.h) {
      const uint32_t* src = reinterpret_cast<const uint32_t*>(tex.bits + size_t(row) * tex.pitch) + first;
      job.store(*job.kernels, job.rule, src, tex.alphaOr, dst, n);
      return;
    }
  }
  const FetchBlendRunFn fused = job.point ? job.kernels->fetchBlendPoint : job.kernels->fetchBlendBilinear;
  if (job.plainBlend && fused != nullptr) {
    if (job.point)
      FetchBlendRow<true>(fused, tex, U, V, f.au, f.av, n, dst, job.dstOr);
    else
      FetchBlendRow<false>(fused, tex, U, V, f.au, f.av, n, dst, job.dstOr);
    return;
  }
  uint32_t texels[256];
  for (int done = 0; done < n;) {
    const int m = std::min(256, n - done);
    if (job.point)
      FetchRow<true>(job.kernels->point, tex, U, V, f.au, f.av, m, texels);
    else
      FetchRow<false>(job.kernels->bilinear, tex, U, V, f.au, f.av, m, texels);
    job.store(*job.kernels, job.rule, texels, 0, dst + done, m);
    U += f.au * m;
    V += f.av * m;
    done += m;
  }
}

// ---- coverage ----

int64_t FloorDiv(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// The covered span of each row in turn, as TriangleSpan answers it, with each
// edge's bound kept as a quotient and remainder that step exactly from one
// row to the next instead of a division per row.
class RowWalker {
 public:
  RowWalker(const Triangle& t, const DrawContext& ctx, int y) : lo_(ctx.clipX0), hi_(int64_t(ctx.clipX1) - 1) {
    for (int e = 0; e < 3; ++e) {
      Edge& g = edges_[e];
      const int64_t A = t.A[e] * 256, D = t.B[e] * 256, R = D * y + t.C[e];
      // A > 0: x >= ceil((bias - R) / A); A < 0: x <= floor((R - bias) / -A);
      // A = 0: the row is in or out as a whole.
      g.kind = A > 0 ? 1 : (A < 0 ? -1 : 0);
      const int64_t n = A > 0 ? t.bias[e] - R : R - t.bias[e], step = A > 0 ? -D : D;
      g.d = A > 0 ? A : -A;
      if (g.kind == 0) {
        g.q = n;
        g.dq = step;
        continue;
      }
      g.q = FloorDiv(n, g.d);
      g.r = n - g.q * g.d;
      g.dq = FloorDiv(step, g.d);
      g.dr = step - g.dq * g.d;
    }
  }
  bool Span(int* x0, int* x1) const {
    int64_t lo = lo_, hi = hi_;
    for (const Edge& g : edges_) {
      if (g.kind > 0)
        lo = std::max(lo, g.q + (g.r != 0));
      else if (g.kind < 0)
        hi = std::min(hi, g.q);
      else if (g.q < 0)
        return false;
    }
    if (lo > hi) return false;
    *x0 = int(lo);
    *x1 = int(hi + 1);
    return true;
  }
  void Next() {
    for (Edge& g : edges_) {
      g.q += g.dq;
      if (g.kind == 0) continue;
      g.r += g.dr;
      if (g.r >= g.d) {
        g.r -= g.d;
        ++g.q;
      }
    }
  }

 private:
  struct Edge {
    int kind;
    int64_t q, r, dq, dr, d;
  };
  Edge edges_[3];
  int64_t lo_, hi_;
};

// The snapped corners of a rectangle that two triangles cover between them,
// each pixel once: every vertex a corner, each triangle three of them, the
// two missing ones opposite, so that the shared edge is a diagonal.
bool Rectangle(const Triangle& t1, const Triangle& t2, int64_t* xa, int64_t* ya, int64_t* xb, int64_t* yb) {
  int64_t X[6], Y[6];
  for (int i = 0; i < 3; ++i) {
    X[i] = int64_t(t1.sx[i] * 256.0);
    Y[i] = int64_t(t1.sy[i] * 256.0);
    X[i + 3] = int64_t(t2.sx[i] * 256.0);
    Y[i + 3] = int64_t(t2.sy[i] * 256.0);
  }
  *xa = *std::min_element(X, X + 6);
  *xb = *std::max_element(X, X + 6);
  *ya = *std::min_element(Y, Y + 6);
  *yb = *std::max_element(Y, Y + 6);
  if (*xa == *xb || *ya == *yb) return false;
  int mask[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    if ((X[i] != *xa && X[i] != *xb) || (Y[i] != *ya && Y[i] != *yb)) return false;
    mask[i / 3] |= 1 << ((X[i] == *xb ? 1 : 0) | (Y[i] == *yb ? 2 : 0));
  }
  auto single = [](int m) { return m == 1 || m == 2 || m == 4 || m == 8; };
  const int miss1 = 15 & ~mask[0], miss2 = 15 & ~mask[1];
  if (!single(miss1) || !single(miss2)) return false;  // a corner twice in one triangle
  // Corner k's opposite is k ^ 3.
  return __builtin_ctz(unsigned(miss1)) == (__builtin_ctz(unsigned(miss2)) ^ 3);
}

// Two triangles sharing one edge as the diagonal of a strictly convex
// quadrilateral: on every row their spans are disjoint and side by side.
bool ConvexPair(const Triangle& t1, const Triangle& t2) {
  struct P {
    int64_t x, y;
  };
  P a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = {int64_t(t1.sx[i] * 256.0), int64_t(t1.sy[i] * 256.0)};
    b[i] = {int64_t(t2.sx[i] * 256.0), int64_t(t2.sy[i] * 256.0)};
  }
  bool sharedA[3] = {}, sharedB[3] = {};
  int shared = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a[i].x == b[j].x && a[i].y == b[j].y) {
        sharedA[i] = sharedB[j] = true;
        ++shared;
      }
  if (shared != 2) return false;
  P e[2], r{}, q{};
  for (int i = 0, n = 0; i < 3; ++i)
    if (sharedA[i])
      e[n++] = a[i];
    else
      r = a[i];
  for (int j = 0; j < 3; ++j)
    if (!sharedB[j]) q = b[j];
  // Snapped positions stay within 2^29, so the products fit.
  auto side = [](P o, P d, P p) {
    const int64_t c = (d.x - o.x) * (p.y - o.y) - (d.y - o.y) * (p.x - o.x);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  };
  return side(e[0], e[1], r) * side(e[0], e[1], q) < 0 && side(r, q, e[0]) * side(r, q, e[1]) < 0;
}

}  // namespace

void FillPixels32(uint32_t* dst, uint32_t value, int n) { CurrentKernels().fill(dst, value, n); }

FastSetUp SetUpFastTriangle(const DrawContext& ctx, const Triangle& t, FastTriangle* out) {
  if (!Prepare(ctx, t, &out->job)) return FastSetUp::None;
  if (out->job.nothing) return FastSetUp::Nothing;
  out->t = t;
  return FastSetUp::Drawn;
}

void DrawFastTriangle(const DrawContext& ctx, const FastTriangle& f, int y0, int y1) {
  const Triangle& t = f.t;
  const int top = std::max(y0, t.y0), bottom = std::min(y1, t.y1);
  if (top >= bottom) return;
  RowWalker rows(t, ctx, top);
  for (int y = top; y < bottom; ++y, rows.Next()) {
    int x0, x1;
    if (rows.Span(&x0, &x1)) DrawRow(ctx, f.job, y, x0, x1);
  }
}

namespace {

// The rectangle's pixels once both triangles are known to make it, with
// corners (xa, ya) and (xb, yb) in 1/256 pixel.
FastSetUp SetUpRectangle(const DrawContext& ctx, const Triangle& t1, const Triangle& t2, int64_t xa, int64_t ya,
                         int64_t xb, int64_t yb, FastRect* rect) {
  Job other;
  if (!Prepare(ctx, t1, &rect->job) || !Prepare(ctx, t2, &other) || !SameJob(rect->job, other))
    return FastSetUp::None;
  if (rect->job.nothing) return FastSetUp::Nothing;
  // Pixel centres on the left and top edges are inside, on the right and
  // bottom ones outside: what the two triangles' top-left rule gives.
  auto ceil256 = [](int64_t v) { return (v + 255) >> 8; };
  const int64_t x0 = std::max<int64_t>(ctx.clipX0, ceil256(xa)), x1 = std::min<int64_t>(ctx.clipX1, ceil256(xb));
  const int64_t y0 = std::max<int64_t>(ctx.clipY0, ceil256(ya)), y1 = std::min<int64_t>(ctx.clipY1, ceil256(yb));
  if (x0 >= x1 || y0 >= y1) return FastSetUp::Nothing;
  rect->x0 = int(x0);
  rect->x1 = int(x1);
  rect->y0 = int(y0);
  rect->y1 = int(y1);
  return FastSetUp::Drawn;
}

}  // namespace

FastSetUp SetUpFastRectangle(const DrawContext& ctx, const Vertex* const first[3], const Vertex* const second[3],
                             bool secondOdd, FastRect* rect) {
  // What SetupTriangle and Rectangle find, without the edge functions.
  int64_t X[6], Y[6];
  const Vertex* v[6] = {first[0], first[1], first[2], second[0], second[1], second[2]};
  for (int i = 0; i < 6; ++i) {
    if (v[i]->culled) return FastSetUp::None;
    X[i] = SnapToGrid(v[i]->x);
    Y[i] = SnapToGrid(v[i]->y);
  }
  const int64_t xa = *std::min_element(X, X + 6), xb = *std::max_element(X, X + 6);
  const int64_t ya = *std::min_element(Y, Y + 6), yb = *std::max_element(Y, Y + 6);
  if (xa == xb || ya == yb) return FastSetUp::None;
  int mask[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    if ((X[i] != xa && X[i] != xb) || (Y[i] != ya && Y[i] != yb)) return FastSetUp::None;
    mask[i / 3] |= 1 << ((X[i] == xb ? 1 : 0) | (Y[i] == yb ? 2 : 0));
  }
  auto single = [](int m) { return m == 1 || m == 2 || m == 4 || m == 8; };
  const int miss1 = 15 & ~mask[0], miss2 = 15 & ~mask[1];
  if (!single(miss1) || !single(miss2) || __builtin_ctz(unsigned(miss1)) != (__builtin_ctz(unsigned(miss2)) ^ 3))
    return FastSetUp::None;
  // Culling sees each triangle in its set-up order: an odd one of a strip
  // turned back.
  const DWORD cull = ctx.st->rs[D3DRS_CULLMODE];
  for (int k = 0; k < 2; ++k) {
    const int o = 3 * k, p1 = (k == 1 && secondOdd) ? o + 2 : o + 1, p2 = (k == 1 && secondOdd) ? o + 1 : o + 2;
    const int64_t area = (X[p1] - X[o]) * (Y[p2] - Y[o]) - (X[p2] - X[o]) * (Y[p1] - Y[o]);
    if (area == 0 || (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return FastSetUp::None;
  }
  // Both triangles span the rectangle's rows; none of them is in the clip.
  if (std::min<int64_t>(ctx.clipY1, (yb >> 8) + 1) <= std::max<int64_t>(ctx.clipY0, ya >> 8))
    return FastSetUp::Nothing;
  Triangle t[2];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) {
      t[k].v[i] = v[3 * k + i];
      t[k].sx[i] = double(X[3 * k + i]) / 256.0;
      t[k].sy[i] = double(Y[3 * k + i]) / 256.0;
    }
    t[k].affine = t[k].v[0]->rhw == t[k].v[1]->rhw && t[k].v[0]->rhw == t[k].v[2]->rhw;
  }
  return SetUpRectangle(ctx, t[0], t[1], xa, ya, xb, yb, rect);
}

FastSetUp SetUpFastQuad(const DrawContext& ctx, const Triangle& t1, const Triangle& t2, FastRect* rect,
                        FastPair* pair, bool* isRectangle) {
  int64_t xa, ya, xb, yb;
  const bool rectangle = Rectangle(t1, t2, &xa, &ya, &xb, &yb);
  *isRectangle = rectangle;
  if (rectangle) return SetUpRectangle(ctx, t1, t2, xa, ya, xb, yb, rect);
  if (!ConvexPair(t1, t2)) return FastSetUp::None;
  Job other;
  if (!Prepare(ctx, t1, &pair->job) || !Prepare(ctx, t2, &other) || !SameJob(pair->job, other))
    return FastSetUp::None;
  if (pair->job.nothing) return FastSetUp::Nothing;
  pair->t1 = t1;
  pair->t2 = t2;
  pair->y0 = std::min(t1.y0, t2.y0);
  pair->y1 = std::max(t1.y1, t2.y1);
  return FastSetUp::Drawn;
}

void DrawFastPair(const DrawContext& ctx, const FastPair& p, int y0, int y1) {
  const Triangle &t1 = p.t1, &t2 = p.t2;
  const Job& job = p.job;
  // Each row's two spans as one where they meet.
  const int top = std::max(y0, p.y0), bottom = std::min(y1, p.y1);
  if (top >= bottom) return;
  RowWalker w1(t1, ctx, top), w2(t2, ctx, top);
  for (int y = top; y < bottom; ++y, w1.Next(), w2.Next()) {
    int a0, a1, b0, b1;
    const bool in1 = y >= t1.y0 && y < t1.y1 && w1.Span(&a0, &a1);
    const bool in2 = y >= t2.y0 && y < t2.y1 && w2.Span(&b0, &b1);
    if (in1 && in2 && (a1 == b0 || b1 == a0)) {
      DrawRow(ctx, job, y, std::min(a0, b0), std::max(a1, b1));
      continue;
    }
    if (in1) DrawRow(ctx, job, y, a0, a1);
    if (in2) DrawRow(ctx, job, y, b0, b1);
  }
}

void DrawFastRect(const DrawContext& ctx, const FastRect& r, int top, int bottom) {
  const Job& job = r.job;
  const int64_t x0 = r.x0, x1 = r.x1, y0 = std::max(top, r.y0), y1 = std::min(bottom, r.y1);
  if (y0 >= y1) return;
  if (!job.solid && job.aligned) {
    // Texel rows copied as they are: when the first and last rows' texels
    // sit on centres inside the texture, so do all between them.
    const FixedCoords& f = job.fc;
    const int64_t U = Texel16(f.cu + f.au * x0 + f.bu * y0), V = Texel16(f.cv + f.av * x0 + f.bv * y0);
    const int64_t first = U >> 16, row = V >> 16, n = x1 - x0;
    const Tex& tex = job.tex;
    if ((U & 0xffff) == 0x8000 && (V & 0xffff) == 0x8000 && first >= 0 && first + n <= tex.w && row >= 0 &&
        row + (y1 - y0) <= tex.h) {
      const uint8_t* src = tex.bits + size_t(row) * tex.pitch + size_t(first) * 4;
      if (job.plainBlend) {
        job.kernels->blendBlock(src, tex.pitch, tex.alphaOr, ctx.target->Row(UINT(y0)) + size_t(x0) * 4,
                                ctx.target->Pitch(), job.dstOr, int(n), int(y1 - y0));
        return;
      }
      for (int64_t y = y0; y < y1; ++y, src += tex.pitch)
        job.store(*job.kernels, job.rule, reinterpret_cast<const uint32_t*>(src), tex.alphaOr,
                  reinterpret_cast<uint32_t*>(ctx.target->Row(UINT(y))) + x0, int(n));
      return;
    }
  }
  for (int64_t y = y0; y < y1; ++y) DrawRow(ctx, job, int(y), int(x0), int(x1));
}

bool DrawTriangleFast(const DrawContext& ctx, const Triangle& t) {
  FastTriangle f;
  const FastSetUp s = SetUpFastTriangle(ctx, t, &f);
  if (s == FastSetUp::Drawn) DrawFastTriangle(ctx, f, t.y0, t.y1);
  return s != FastSetUp::None;
}

bool DrawQuadFast(const DrawContext& ctx, const Triangle& t1, const Triangle& t2) {
  FastRect rect;
  FastPair pair;
  bool isRectangle = false;
  const FastSetUp s = SetUpFastQuad(ctx, t1, t2, &rect, &pair, &isRectangle);
  if (s == FastSetUp::Drawn) {
    if (isRectangle)
      DrawFastRect(ctx, rect, rect.y0, rect.y1);
    else
      DrawFastPair(ctx, pair, pair.y0, pair.y1);
  }
  return s != FastSetUp::None;
}

}  // namespace sw

namespace d3d8ctl {

std::vector<FastPathIsa> AvailableFastPathIsas() {
  std::vector<FastPathIsa> out{FastPathIsa::Portable};
  if (sw::gBestIsa >= sw::kSse2) out.push_back(FastPathIsa::Sse2);
  if (sw::gBestIsa >= sw::kAvx2) out.push_back(FastPathIsa::Avx2);
  if (sw::gBestIsa >= sw::kAvx512) out.push_back(FastPathIsa::Avx512);
  return out;
}

bool UseFastPathIsa(FastPathIsa isa) {
  SW_LOCK;
  const int want = isa == FastPathIsa::Avx512 ? sw::kAvx512
                   : isa == FastPathIsa::Avx2 ? sw::kAvx2
                                              : (isa == FastPathIsa::Sse2 ? sw::kSse2 : sw::kPortable);
  if (want > sw::gBestIsa) return false;
  sw::gIsa = want;
  return true;
}

}  // namespace d3d8ctl
