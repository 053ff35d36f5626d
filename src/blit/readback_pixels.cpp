// Texel-to-pixel converters of the readback, one per (texture format,
// destination depth). Every choice (format, depth, alpha plane or
// transparent colour) is made once per rectangle; the row loops below hold
// no decision but a texel's own alpha, so the compiler can vectorise them.
// Each instruction-set path has its own table of rows, picked per call.
#include "blit/readback_pixels.h"

#include <stdint.h>
#include <string.h>

#include <cstddef>

#include "module/display.h"
#include "texture/convert_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TESSEL_PIXEL_AVX2)
#include <immintrin.h>
#endif

using texture_convert::PixelPath;

namespace {

// Texel and pixel access by size, little-endian as the formats are laid out.
// Through memcpy: rows of a 24-bit or odd-width surface are not aligned.
// LoadOver and StoreOver may also touch the byte after the element, which
// is fine for every element of a row but the last: the next one follows.
struct Word {
  static const int kBytes = 2;
  static uint32_t Load(const BYTE* row, int i) {
    uint16_t v;
    memcpy(&v, row + 2 * i, 2);
    return v;
  }
  static void Store(BYTE* row, int i, uint32_t v) {
    const uint16_t w = uint16_t(v);
    memcpy(row + 2 * i, &w, 2);
  }
  static uint32_t LoadOver(const BYTE* row, int i) { return Load(row, i); }
  static void StoreOver(BYTE* row, int i, uint32_t v) { Store(row, i, v); }
};
struct Triple {
  static const int kBytes = 3;
  static uint32_t Load(const BYTE* row, int i) {
    const BYTE* p = row + 3 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  static void Store(BYTE* row, int i, uint32_t v) {
    BYTE* p = row + 3 * i;
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
  }
  // One four-byte access in place of three single bytes.
  static uint32_t LoadOver(const BYTE* row, int i) {
    uint32_t v;
    memcpy(&v, row + 3 * i, 4);
    return v & 0x00FFFFFF;
  }
  static void StoreOver(BYTE* row, int i, uint32_t v) { memcpy(row + 3 * i, &v, 4); }
};
struct Quad {
  static const int kBytes = 4;
  static uint32_t Load(const BYTE* row, int i) {
    uint32_t v;
    memcpy(&v, row + 4 * i, 4);
    return v;
  }
  static void Store(BYTE* row, int i, uint32_t v) { memcpy(row + 4 * i, &v, 4); }
  static uint32_t LoadOver(const BYTE* row, int i) { return Load(row, i); }
  static void StoreOver(BYTE* row, int i, uint32_t v) { Store(row, i, v); }
};

// Colour conversions. 8-bit channels arrive as 0x??RRGGBB; narrowing keeps
// a channel's top bits, widening multiplies (the new low bits are 0).
uint32_t Same(uint32_t v) { return v; }
uint32_t Bgr(uint32_t v) { return v & 0x00FFFFFF; }
uint32_t Bgr555(uint32_t v) { return (v >> 9 & 0x7C00) | (v >> 6 & 0x03E0) | (v >> 3 & 0x001F); }
uint32_t Bgr565(uint32_t v) { return (v >> 8 & 0xF800) | (v >> 5 & 0x07E0) | (v >> 3 & 0x001F); }
uint32_t Word565To555(uint32_t s) { return (s & 0xFFC0) >> 1 | (s & 0x1F); }
uint32_t Word555To565(uint32_t s) { return (s & 0x7FE0) << 1 | (s & 0x1F); }
uint32_t Word555Colour(uint32_t s) { return s & 0x7FFF; }
uint32_t Word565ToBgr(uint32_t s) { return (s & 0xF800) << 8 | (s & 0x07E0) << 5 | (s & 0x1F) << 3; }
uint32_t Word555ToBgr(uint32_t s) { return (s & 0x7C00) << 9 | (s & 0x03E0) << 6 | (s & 0x1F) << 3; }

// A texel's alpha as a plane byte; 0 marks a transparent texel.
uint32_t Alpha8888(uint32_t v) { return v >> 24; }
uint32_t Alpha1555(uint32_t s) { return (s >> 15 & 1) * 255; }

typedef void (*PlainRow)(const BYTE* texels, BYTE* pixels, int width);
typedef void (*KeyedRow)(const BYTE* texels, BYTE* pixels, int width, uint32_t key);
typedef void (*PlaneRow)(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width);

template <PixelPath P, int kBytes>
void CopyRow(const BYTE* texels, BYTE* pixels, int width) {
  texture_convert::CopyRowBytes(P, texels, pixels, size_t(width) * kBytes);
}

// The rows texel by texel: every pair has them, and they finish what the
// vector steps below leave.
template <class In, class Out, uint32_t (*Colour)(uint32_t)>
TESSEL_PIXEL_INLINE void ConvertRun(const BYTE* texels, BYTE* pixels, int width) {
  int i = 0;
  for (; i + 1 < width; ++i) Out::StoreOver(pixels, i, Colour(In::LoadOver(texels, i)));
  for (; i < width; ++i) Out::Store(pixels, i, Colour(In::Load(texels, i)));
}

// No alpha plane: a fully transparent texel becomes the transparent colour.
// Chosen by a mask rather than a branch, which texels of random alpha would
// mispredict half the time.
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
TESSEL_PIXEL_INLINE void KeyedConvertRun(const BYTE* texels, BYTE* pixels, int width, uint32_t key) {
  auto pixel = [key](uint32_t v) {
    // All ones when the alpha (0 to 255) is above 0: its negation has the top bit.
    const uint32_t opaque = 0u - ((0u - Alpha(v)) >> 31);
    return key ^ ((Colour(v) ^ key) & opaque);
  };
  int i = 0;
  for (; i + 1 < width; ++i) Out::StoreOver(pixels, i, pixel(In::LoadOver(texels, i)));
  for (; i < width; ++i) Out::Store(pixels, i, pixel(In::Load(texels, i)));
}

// With an alpha plane: the colour as it is, the alpha into the plane.
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
TESSEL_PIXEL_INLINE void PlaneConvertRun(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width) {
  int i = 0;
  for (; i + 1 < width; ++i) {
    const uint32_t v = In::LoadOver(texels, i);
    Out::StoreOver(pixels, i, Colour(v));
    alpha[i] = BYTE(Alpha(v));
  }
  for (; i < width; ++i) {
    const uint32_t v = In::Load(texels, i);
    Out::Store(pixels, i, Colour(v));
    alpha[i] = BYTE(Alpha(v));
  }
}

// Vector steps: whole groups of texels at a time, for the pairs into 16-bit
// pixels that the vectoriser narrows channel by channel, and for the alpha
// formats whose masks it builds the long way. Each answers how
// many texels it converted; none by default.
template <class In, class Out, uint32_t (*Colour)(uint32_t)>
int ConvertSteps(const BYTE*, BYTE*, int) {
  return 0;
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
int KeyedConvertSteps(const BYTE*, BYTE*, int, uint32_t) {
  return 0;
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
int PlaneConvertSteps(const BYTE*, BYTE*, BYTE*, int) {
  return 0;
}

#if defined(__SSE2__)
inline __m128i Load16(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Four 32-bit texels as 16-bit forms in the low halves of their lanes,
// sign-extended so that the signed pack keeps all sixteen bits. One
// multiply-add places red and blue: (R AND 0xF8) x 2^13 + (B AND 0xF8) x 4
// is red at bit 16 and blue at bit 5, with green's top six bits at bit 10,
// so the 5-6-5 form lies five bits up.
inline __m128i Lanes565(__m128i v) {
  const __m128i redBlue = _mm_madd_epi16(_mm_and_si128(v, _mm_set1_epi32(0x00F800F8)), _mm_set1_epi32(0x20000004));
  const __m128i green = _mm_and_si128(v, _mm_set1_epi32(0x0000FC00));
  return _mm_srai_epi32(_mm_slli_epi32(_mm_or_si128(redBlue, green), 11), 16);
}
// The same with (R AND 0xF8) x 2^12: red at bit 15, blue at 5, green's top
// five bits moved to bit 10. The form stays below 0x8000, as the pack needs.
inline __m128i Lanes555(__m128i v) {
  const __m128i redBlue = _mm_madd_epi16(_mm_and_si128(v, _mm_set1_epi32(0x00F800F8)), _mm_set1_epi32(0x10000004));
  const __m128i green = _mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x0000F800)), 1);
  return _mm_srli_epi32(_mm_or_si128(redBlue, green), 5);
}

template <__m128i (*Lanes)(__m128i), bool kKeyed, bool kPlane>
int Steps8888(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width, uint32_t key) {
  const __m128i keys = _mm_set1_epi16(short(key)), zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i a = Load16(texels + 4 * i), b = Load16(texels + 4 * i + 16);
    __m128i colour = _mm_packs_epi32(Lanes(a), Lanes(b));
    if (kKeyed) {
      const __m128i transparent = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_srli_epi32(a, 24), zero),
                                                  _mm_cmpeq_epi32(_mm_srli_epi32(b, 24), zero));
      colour = _mm_or_si128(_mm_andnot_si128(transparent, colour), _mm_and_si128(transparent, keys));
    }
    Store16(pixels + 2 * i, colour);
    if (kPlane) {
      const __m128i alphas = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
      Store8(alpha + i, _mm_packus_epi16(alphas, alphas));
    }
  }
  return i;
}

// Eight A8R8G8B8 texels as B, G, R, 0: a texel equals its colour exactly
// when its alpha is 0, which makes the transparency mask one compare.
template <bool kKeyed, bool kPlane>
int Steps8888To32(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width, uint32_t key) {
  const __m128i keys = _mm_set1_epi32(int32_t(key)), colourBits = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i a = Load16(texels + 4 * i), b = Load16(texels + 4 * i + 16);
    __m128i ca = _mm_and_si128(a, colourBits), cb = _mm_and_si128(b, colourBits);
    if (kKeyed) {
      const __m128i ta = _mm_cmpeq_epi32(ca, a), tb = _mm_cmpeq_epi32(cb, b);
      ca = _mm_or_si128(_mm_andnot_si128(ta, ca), _mm_and_si128(ta, keys));
      cb = _mm_or_si128(_mm_andnot_si128(tb, cb), _mm_and_si128(tb, keys));
    }
    Store16(pixels + 4 * i, ca);
    Store16(pixels + 4 * i + 16, cb);
    if (kPlane) {
      const __m128i alphas = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
      Store8(alpha + i, _mm_packus_epi16(alphas, alphas));
    }
  }
  return i;
}

// Eight A1R5G5B5 words: the alpha bit, spread over the word, is the mask.
inline __m128i Words555(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x7FFF)); }
inline __m128i Words555To565(__m128i v) {
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x7FE0)), 1),
                      _mm_and_si128(v, _mm_set1_epi16(0x001F)));
}

template <__m128i (*Words)(__m128i), bool kKeyed, bool kPlane>
int Steps1555(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width, uint32_t key) {
  const __m128i keys = _mm_set1_epi16(short(key));
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i v = Load16(texels + 2 * i);
    const __m128i opaque = _mm_srai_epi16(v, 15);
    __m128i colour = Words(v);
    if (kKeyed) colour = _mm_or_si128(_mm_and_si128(opaque, colour), _mm_andnot_si128(opaque, keys));
    Store16(pixels + 2 * i, colour);
    if (kPlane) Store8(alpha + i, _mm_packs_epi16(opaque, opaque));
  }
  return i;
}

template <>
int ConvertSteps<Quad, Word, Bgr565>(const BYTE* t, BYTE* p, int w) {
  return Steps8888<Lanes565, false, false>(t, p, nullptr, w, 0);
}
template <>
int ConvertSteps<Quad, Word, Bgr555>(const BYTE* t, BYTE* p, int w) {
  return Steps8888<Lanes555, false, false>(t, p, nullptr, w, 0);
}
template <>
int KeyedConvertSteps<Quad, Word, Bgr565, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Steps8888<Lanes565, true, false>(t, p, nullptr, w, key);
}
template <>
int KeyedConvertSteps<Quad, Word, Bgr555, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Steps8888<Lanes555, true, false>(t, p, nullptr, w, key);
}
template <>
int PlaneConvertSteps<Quad, Word, Bgr565, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Steps8888<Lanes565, false, true>(t, p, a, w, 0);
}
template <>
int PlaneConvertSteps<Quad, Word, Bgr555, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Steps8888<Lanes555, false, true>(t, p, a, w, 0);
}
template <>
int KeyedConvertSteps<Quad, Quad, Bgr, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Steps8888To32<true, false>(t, p, nullptr, w, key);
}
template <>
int PlaneConvertSteps<Quad, Quad, Bgr, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Steps8888To32<false, true>(t, p, a, w, 0);
}
template <>
int KeyedConvertSteps<Word, Word, Word555Colour, Alpha1555>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Steps1555<Words555, true, false>(t, p, nullptr, w, key);
}
template <>
int KeyedConvertSteps<Word, Word, Word555To565, Alpha1555>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Steps1555<Words555To565, true, false>(t, p, nullptr, w, key);
}
template <>
int PlaneConvertSteps<Word, Word, Word555Colour, Alpha1555>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Steps1555<Words555, false, true>(t, p, a, w, 0);
}
template <>
int PlaneConvertSteps<Word, Word, Word555To565, Alpha1555>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Steps1555<Words555To565, false, true>(t, p, a, w, 0);
}
#endif

#if defined(TESSEL_PIXEL_AVX2)
// The same steps sixteen texels at a time. The 256-bit packs work within
// each 128-bit half, so the quarters they interleave are put back in order.
inline TESSEL_AVX2_FUNCTION __m256i Load32(const BYTE* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline TESSEL_AVX2_FUNCTION void Store32(BYTE* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline TESSEL_AVX2_FUNCTION __m256i InOrder(__m256i packed) { return _mm256_permute4x64_epi64(packed, 0xD8); }
// Sixteen 16-bit values, each below 256, as sixteen bytes.
inline TESSEL_AVX2_FUNCTION void StoreBytes16(BYTE* p, __m256i words) {
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
}

// Lanes565 and Lanes555 (above) on eight texels.
template <bool k565>
inline TESSEL_AVX2_FUNCTION __m256i WideLanes(__m256i v) {
  const __m256i redBlue = _mm256_madd_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x00F800F8)),
                                            _mm256_set1_epi32(k565 ? 0x20000004 : 0x10000004));
  if (k565) {
    const __m256i green = _mm256_and_si256(v, _mm256_set1_epi32(0x0000FC00));
    return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_or_si256(redBlue, green), 11), 16);
  }
  const __m256i green = _mm256_srli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x0000F800)), 1);
  return _mm256_srli_epi32(_mm256_or_si256(redBlue, green), 5);
}

template <bool k565, bool kKeyed, bool kPlane>
TESSEL_AVX2_FUNCTION int Avx2Steps8888(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width, uint32_t key) {
  const __m256i keys = _mm256_set1_epi16(short(key)), zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= width; i += 16) {
    if (i % 32 == 0) texture_convert::PrefetchAhead(texels + 4 * i);
    const __m256i a = Load32(texels + 4 * i), b = Load32(texels + 4 * i + 32);
    __m256i colour = InOrder(_mm256_packs_epi32(WideLanes<k565>(a), WideLanes<k565>(b)));
    if (kKeyed || kPlane) {
      const __m256i alphas = InOrder(_mm256_packs_epi32(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24)));
      if (kKeyed) colour = _mm256_blendv_epi8(colour, keys, _mm256_cmpeq_epi16(alphas, zero));
      if (kPlane) StoreBytes16(alpha + i, alphas);
    }
    Store32(pixels + 2 * i, colour);
  }
  return i;
}

// Thirty-two texels a step: four loads, then four stores, as the row copy
// does; fewer a step leave these pairs short of the copy's speed. Like the
// copy, the steps store whole 32-byte blocks of the destination: the first
// sixteen texels are converted apart, and the steps begin at the first
// block boundary among them (converting texels again writes what is there).
// kBlocks times eight texels from texel `from` on.
template <bool kKeyed, bool kPlane, int kBlocks>
inline TESSEL_AVX2_FUNCTION void Avx2Blocks8888To32(const BYTE* texels, BYTE* pixels, BYTE* alpha, int from,
                                                    __m256i keys) {
  const __m256i colourBits = _mm256_set1_epi32(0x00FFFFFF);
  __m256i v[kBlocks], c[kBlocks];
  for (int k = 0; k < kBlocks; ++k) {
    v[k] = Load32(texels + 4 * from + 32 * k);
    c[k] = _mm256_and_si256(v[k], colourBits);
    if (kKeyed) c[k] = _mm256_blendv_epi8(c[k], keys, _mm256_cmpeq_epi32(c[k], v[k]));
  }
  for (int k = 0; k < kBlocks; ++k) Store32(pixels + 4 * from + 32 * k, c[k]);
  if (kPlane)
    for (int k = 0; k < kBlocks; k += 2)
      StoreBytes16(alpha + from + 8 * k,
                   InOrder(_mm256_packs_epi32(_mm256_srli_epi32(v[k], 24), _mm256_srli_epi32(v[k + 1], 24))));
}

template <bool kKeyed, bool kPlane>
TESSEL_AVX2_FUNCTION int Avx2Steps8888To32(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width,
                                           uint32_t key) {
  if (width < 48) return 0;
  const __m256i keys = _mm256_set1_epi32(int32_t(key));
  Avx2Blocks8888To32<kKeyed, kPlane, 2>(texels, pixels, alpha, 0, keys);
  // Pixels of a 32-bit surface lie on 4-byte boundaries; were they not,
  // the steps would simply begin with the row.
  const int offset = int(reinterpret_cast<uintptr_t>(pixels) & 31);
  int i = offset % 4 == 0 && offset != 0 ? (32 - offset) / 4 : 0;
  for (; i + 32 <= width; i += 32) {
    texture_convert::PrefetchAhead(texels + 4 * i);
    Avx2Blocks8888To32<kKeyed, kPlane, 4>(texels, pixels, alpha, i, keys);
  }
  return i;
}

// Words555 and Words555To565 (above). The first by shifts alone: a mask
// would be applied to the texels in memory, which the compiler then loads a
// second time, a cost that this row, as fast as a copy, shows.
template <bool k565>
inline TESSEL_AVX2_FUNCTION __m256i WideWords(__m256i v) {
  if (!k565) return _mm256_srli_epi16(_mm256_slli_epi16(v, 1), 1);
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x7FE0)), 1),
                         _mm256_and_si256(v, _mm256_set1_epi16(0x001F)));
}

// Sixty-four texels a step, for the reason above.
template <bool k565, bool kKeyed, bool kPlane>
TESSEL_AVX2_FUNCTION int Avx2Steps1555(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width, uint32_t key) {
  const __m256i keys = _mm256_set1_epi16(short(key));
  int i = 0;
  for (; i + 64 <= width; i += 64) {
    texture_convert::PrefetchAhead(texels + 2 * i);
    __m256i opaque[4], c[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i v = Load32(texels + 2 * i + 32 * k);
      opaque[k] = _mm256_srai_epi16(v, 15);
      c[k] = WideWords<k565>(v);
      if (kKeyed) c[k] = _mm256_blendv_epi8(keys, c[k], opaque[k]);
    }
    for (int k = 0; k < 4; ++k) Store32(pixels + 2 * i + 32 * k, c[k]);
    if (kPlane)
      for (int k = 0; k < 4; k += 2)
        Store32(alpha + i + 16 * k, InOrder(_mm256_packs_epi16(opaque[k], opaque[k + 1])));
  }
  return i;
}

template <class In, class Out, uint32_t (*Colour)(uint32_t)>
int Avx2ConvertSteps(const BYTE*, BYTE*, int) {
  return 0;
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
int Avx2KeyedConvertSteps(const BYTE*, BYTE*, int, uint32_t) {
  return 0;
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
int Avx2PlaneConvertSteps(const BYTE*, BYTE*, BYTE*, int) {
  return 0;
}

template <>
int Avx2ConvertSteps<Quad, Word, Bgr565>(const BYTE* t, BYTE* p, int w) {
  return Avx2Steps8888<true, false, false>(t, p, nullptr, w, 0);
}
template <>
int Avx2ConvertSteps<Quad, Word, Bgr555>(const BYTE* t, BYTE* p, int w) {
  return Avx2Steps8888<false, false, false>(t, p, nullptr, w, 0);
}
template <>
int Avx2KeyedConvertSteps<Quad, Word, Bgr565, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Avx2Steps8888<true, true, false>(t, p, nullptr, w, key);
}
template <>
int Avx2KeyedConvertSteps<Quad, Word, Bgr555, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Avx2Steps8888<false, true, false>(t, p, nullptr, w, key);
}
template <>
int Avx2PlaneConvertSteps<Quad, Word, Bgr565, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Avx2Steps8888<true, false, true>(t, p, a, w, 0);
}
template <>
int Avx2PlaneConvertSteps<Quad, Word, Bgr555, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Avx2Steps8888<false, false, true>(t, p, a, w, 0);
}
template <>
int Avx2KeyedConvertSteps<Quad, Quad, Bgr, Alpha8888>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Avx2Steps8888To32<true, false>(t, p, nullptr, w, key);
}
template <>
int Avx2PlaneConvertSteps<Quad, Quad, Bgr, Alpha8888>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Avx2Steps8888To32<false, true>(t, p, a, w, 0);
}
template <>
int Avx2KeyedConvertSteps<Word, Word, Word555Colour, Alpha1555>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Avx2Steps1555<false, true, false>(t, p, nullptr, w, key);
}
template <>
int Avx2KeyedConvertSteps<Word, Word, Word555To565, Alpha1555>(const BYTE* t, BYTE* p, int w, uint32_t key) {
  return Avx2Steps1555<true, true, false>(t, p, nullptr, w, key);
}
template <>
int Avx2PlaneConvertSteps<Word, Word, Word555Colour, Alpha1555>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Avx2Steps1555<false, false, true>(t, p, a, w, 0);
}
template <>
int Avx2PlaneConvertSteps<Word, Word, Word555To565, Alpha1555>(const BYTE* t, BYTE* p, BYTE* a, int w) {
  return Avx2Steps1555<true, false, true>(t, p, a, w, 0);
}

// The AVX2 rows: the steps, then the texel loops, which the compiler
// vectorises with 256-bit lanes here (for the pairs without steps, all of
// the row).
template <class In, class Out, uint32_t (*Colour)(uint32_t)>
TESSEL_AVX2_FUNCTION void Avx2ConvertRow(const BYTE* texels, BYTE* pixels, int width) {
  const int done = Avx2ConvertSteps<In, Out, Colour>(texels, pixels, width);
  ConvertRun<In, Out, Colour>(texels + done * In::kBytes, pixels + done * Out::kBytes, width - done);
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
TESSEL_AVX2_FUNCTION void Avx2KeyedConvertRow(const BYTE* texels, BYTE* pixels, int width, uint32_t key) {
  const int done = Avx2KeyedConvertSteps<In, Out, Colour, Alpha>(texels, pixels, width, key);
  KeyedConvertRun<In, Out, Colour, Alpha>(texels + done * In::kBytes, pixels + done * Out::kBytes, width - done,
                                          key);
}
template <class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
TESSEL_AVX2_FUNCTION void Avx2PlaneConvertRow(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width) {
  const int done = Avx2PlaneConvertSteps<In, Out, Colour, Alpha>(texels, pixels, alpha, width);
  PlaneConvertRun<In, Out, Colour, Alpha>(texels + done * In::kBytes, pixels + done * Out::kBytes, alpha + done,
                                          width - done);
}
#endif

// A row on path P: the AVX2 rows above, or the SSE2 steps, or none, then
// the texel loops for what the steps leave.
template <PixelPath P, class In, class Out, uint32_t (*Colour)(uint32_t)>
void ConvertRow(const BYTE* texels, BYTE* pixels, int width) {
#if defined(TESSEL_PIXEL_AVX2)
  if constexpr (P == PixelPath::kAvx2) return Avx2ConvertRow<In, Out, Colour>(texels, pixels, width);
#endif
  const int done = P == PixelPath::kSse2 ? ConvertSteps<In, Out, Colour>(texels, pixels, width) : 0;
  ConvertRun<In, Out, Colour>(texels + done * In::kBytes, pixels + done * Out::kBytes, width - done);
}
template <PixelPath P, class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
void KeyedConvertRow(const BYTE* texels, BYTE* pixels, int width, uint32_t key) {
#if defined(TESSEL_PIXEL_AVX2)
  if constexpr (P == PixelPath::kAvx2)
    return Avx2KeyedConvertRow<In, Out, Colour, Alpha>(texels, pixels, width, key);
#endif
  const int done =
      P == PixelPath::kSse2 ? KeyedConvertSteps<In, Out, Colour, Alpha>(texels, pixels, width, key) : 0;
  KeyedConvertRun<In, Out, Colour, Alpha>(texels + done * In::kBytes, pixels + done * Out::kBytes, width - done,
                                          key);
}
template <PixelPath P, class In, class Out, uint32_t (*Colour)(uint32_t), uint32_t (*Alpha)(uint32_t)>
void PlaneConvertRow(const BYTE* texels, BYTE* pixels, BYTE* alpha, int width) {
#if defined(TESSEL_PIXEL_AVX2)
  if constexpr (P == PixelPath::kAvx2)
    return Avx2PlaneConvertRow<In, Out, Colour, Alpha>(texels, pixels, alpha, width);
#endif
  const int done =
      P == PixelPath::kSse2 ? PlaneConvertSteps<In, Out, Colour, Alpha>(texels, pixels, alpha, width) : 0;
  PlaneConvertRun<In, Out, Colour, Alpha>(texels + done * In::kBytes, pixels + done * Out::kBytes, alpha + done,
                                          width - done);
}

struct cFormat {
  D3DFORMAT format;
  bool alpha;
};

const cFormat kFormats[] = {
    {D3DFMT_R8G8B8, false},   {D3DFMT_X8R8G8B8, false}, {D3DFMT_R5G6B5, false},
    {D3DFMT_X1R5G5B5, false}, {D3DFMT_A1R5G5B5, true},  {D3DFMT_A8R8G8B8, true},
};

// Formats without alpha have one row routine; formats with alpha have one
// for a destination with an alpha plane and one for a destination without.
struct cConverter {
  D3DFORMAT format;
  int depth;
  PlainRow plain;
  KeyedRow keyed;
  PlaneRow plane;
};

#define PLAIN(in, out, colour) ConvertRow<P, in, out, colour>, nullptr, nullptr
#define COPY(bytes) CopyRow<P, bytes>, nullptr, nullptr
#define ALPHA(in, out, colour, alpha) \
  nullptr, KeyedConvertRow<P, in, out, colour, alpha>, PlaneConvertRow<P, in, out, colour, alpha>

template <PixelPath P>
const cConverter* FindConverter(D3DFORMAT format, int depth) {
  static const cConverter kConverters[] = {
      {D3DFMT_R8G8B8, 15, PLAIN(Triple, Word, Bgr555)},
      {D3DFMT_R8G8B8, 16, PLAIN(Triple, Word, Bgr565)},
      {D3DFMT_R8G8B8, 24, COPY(3)},
      {D3DFMT_R8G8B8, 32, PLAIN(Triple, Quad, Same)},
      {D3DFMT_X8R8G8B8, 15, PLAIN(Quad, Word, Bgr555)},
      {D3DFMT_X8R8G8B8, 16, PLAIN(Quad, Word, Bgr565)},
      {D3DFMT_X8R8G8B8, 24, PLAIN(Quad, Triple, Same)},
      {D3DFMT_X8R8G8B8, 32, COPY(4)},
      {D3DFMT_R5G6B5, 15, PLAIN(Word, Word, Word565To555)},
      {D3DFMT_R5G6B5, 16, COPY(2)},
      {D3DFMT_R5G6B5, 24, PLAIN(Word, Triple, Word565ToBgr)},
      {D3DFMT_R5G6B5, 32, PLAIN(Word, Quad, Word565ToBgr)},
      {D3DFMT_X1R5G5B5, 15, COPY(2)},
      {D3DFMT_X1R5G5B5, 16, PLAIN(Word, Word, Word555To565)},
      {D3DFMT_X1R5G5B5, 24, PLAIN(Word, Triple, Word555ToBgr)},
      {D3DFMT_X1R5G5B5, 32, PLAIN(Word, Quad, Word555ToBgr)},
      {D3DFMT_A1R5G5B5, 15, ALPHA(Word, Word, Word555Colour, Alpha1555)},
      {D3DFMT_A1R5G5B5, 16, ALPHA(Word, Word, Word555To565, Alpha1555)},
      {D3DFMT_A1R5G5B5, 24, ALPHA(Word, Triple, Word555ToBgr, Alpha1555)},
      {D3DFMT_A1R5G5B5, 32, ALPHA(Word, Quad, Word555ToBgr, Alpha1555)},
      {D3DFMT_A8R8G8B8, 15, ALPHA(Quad, Word, Bgr555, Alpha8888)},
      {D3DFMT_A8R8G8B8, 16, ALPHA(Quad, Word, Bgr565, Alpha8888)},
      {D3DFMT_A8R8G8B8, 24, ALPHA(Quad, Triple, Same, Alpha8888)},
      {D3DFMT_A8R8G8B8, 32, ALPHA(Quad, Quad, Bgr, Alpha8888)},
  };

  for (const cConverter& c : kConverters)
    if (c.format == format && c.depth == depth) return &c;
  return nullptr;
}

#undef PLAIN
#undef COPY
#undef ALPHA

const cFormat* FindFormat(D3DFORMAT format) {
  for (const cFormat& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

uint32_t KeyFor(int depth, const cTransparentForms& transparent) {
  switch (depth) {
    case 15: return transparent.form555;
    case 16: return transparent.form565;
    default: return transparent.bytes;
  }
}

}  // namespace

cTransparentForms MakeTransparentForms(COLORREF color) {
  const DWORD r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
  cTransparentForms forms;
  forms.form565 = WORD((r & 0xF8) * 256 + (g & 0xFC) * 8 + b / 8);
  forms.form555 = WORD((r & 0xF8) * 128 + (g & 0xF8) * 4 + b / 8);
  forms.bytes = r << 16 | g << 8 | b;
  return forms;
}

int ReadBackTexelBytes(D3DFORMAT format) {
  const cFormat* f = FindFormat(format);
  return f != nullptr ? TexelBytes(format) : 0;
}

void ReadBackPixels(D3DFORMAT format, int depth, const cReadBackRect& rect, const cTransparentForms& transparent) {
  const cFormat* f = FindFormat(format);
  if (f == nullptr || rect.width <= 0 || rect.height <= 0) return;
  const int height = rect.height, width = rect.width;
  auto texelRow = [&](int j) { return rect.texels + std::ptrdiff_t(j) * rect.texelPitch; };
  auto pixelRow = [&](int j) { return rect.pixels + std::ptrdiff_t(j) * rect.pixelPitch; };
  auto alphaRow = [&](int j) { return rect.alpha + std::ptrdiff_t(j) * rect.alphaPitch; };

  // Without alpha in the texels every pixel of the rectangle is opaque,
  // whether or not the depth can take its colour.
  if (!f->alpha && rect.alpha != nullptr)
    for (int j = 0; j < height; ++j) memset(alphaRow(j), 255, size_t(width));

  const cConverter* c = nullptr;
  switch (texture_convert::ActivePixelPath()) {
    case PixelPath::kAvx2: c = FindConverter<PixelPath::kAvx2>(format, depth); break;
    case PixelPath::kSse2: c = FindConverter<PixelPath::kSse2>(format, depth); break;
    case PixelPath::kPortable: c = FindConverter<PixelPath::kPortable>(format, depth); break;
  }
  if (c == nullptr) return;
  if (c->plain != nullptr) {
    for (int j = 0; j < height; ++j) c->plain(texelRow(j), pixelRow(j), width);
  } else if (rect.alpha != nullptr) {
    for (int j = 0; j < height; ++j) c->plane(texelRow(j), pixelRow(j), alphaRow(j), width);
  } else {
    const uint32_t key = KeyFor(depth, transparent);
    for (int j = 0; j < height; ++j) c->keyed(texelRow(j), pixelRow(j), width, key);
  }
}
