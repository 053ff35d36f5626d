// Host pixels to texels. Every conversion is one instantiation of a row loop
// for a (source layout, texel layout, alpha mode) triple, picked once per call;
// the loops hold only shifts, masks and one compare, so the compiler can run
// them over whole vectors. Rows whose layouts agree are copied whole. Each
// instruction-set path (portable, SSE2, AVX2) has its own row functions,
// chosen once per call with the rest.
#include "texture/convert_pixels.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TESSEL_PIXEL_AVX2)
#include <immintrin.h>
#endif

namespace texture_convert {

namespace {

// A packed little-endian layout: bytes per pixel, then (shift, width) of red,
// green, blue and alpha. One line per layout, checkable against the format
// documentation.
template <int Bytes, int RShift, int RBits, int GShift, int GBits, int BShift, int BBits, int AShift = 0,
          int ABits = 0>
struct Layout {
  static constexpr int kBytes = Bytes;
  static constexpr int kRShift = RShift, kRBits = RBits;
  static constexpr int kGShift = GShift, kGBits = GBits;
  static constexpr int kBShift = BShift, kBBits = BBits;
  static constexpr int kAShift = AShift, kABits = ABits;
  static constexpr uint32_t kAlpha = ABits ? ((1u << ABits) - 1) << AShift : 0;
};

//                     bytes  red    green  blue   alpha
using Source15 = Layout<2, 10, 5, 5, 5, 0, 5>;  // bit 15 carries no colour
using Source16 = Layout<2, 11, 5, 5, 6, 0, 5>;
using Source24 = Layout<3, 16, 8, 8, 8, 0, 8>;  // bytes B, G, R
using Source32 = Layout<4, 16, 8, 8, 8, 0, 8>;  // bytes B, G, R, unused

using R8G8B8 = Layout<3, 16, 8, 8, 8, 0, 8>;
using X8R8G8B8 = Layout<4, 16, 8, 8, 8, 0, 8>;
using A8R8G8B8 = Layout<4, 16, 8, 8, 8, 0, 8, 24, 8>;
using R5G6B5 = Layout<2, 11, 5, 5, 6, 0, 5>;
using X1R5G5B5 = Layout<2, 10, 5, 5, 5, 0, 5>;
using A1R5G5B5 = Layout<2, 10, 5, 5, 5, 0, 5, 15, 1>;
using A4R4G4B4 = Layout<2, 8, 4, 4, 4, 0, 4, 12, 4>;

template <int Bytes>
inline uint32_t Load(const BYTE* p) {
  if constexpr (Bytes == 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bytes == 3) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  } else {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
}

template <int Bytes>
inline void Store(BYTE* p, uint32_t v) {
  if constexpr (Bytes == 2) {
    const uint16_t w = uint16_t(v);
    memcpy(p, &w, 2);
  } else if constexpr (Bytes == 3) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
  } else {
    memcpy(p, &v, 4);
  }
}

// A channel of `From` bits at `To` bits: widening fills the new low bits with
// zeros, narrowing drops the lowest bits. Every cell of the conversion table
// is this rule applied to each channel.
template <int From, int To>
inline uint32_t Fit(uint32_t v) {
  if constexpr (To >= From)
    return v << (To - From);
  else
    return v >> (From - To);
}

template <class S, class D>
inline uint32_t Colour(uint32_t s) {
  const uint32_t r = (s >> S::kRShift) & ((1u << S::kRBits) - 1);
  const uint32_t g = (s >> S::kGShift) & ((1u << S::kGBits) - 1);
  const uint32_t b = (s >> S::kBShift) & ((1u << S::kBBits) - 1);
  return Fit<S::kRBits, D::kRBits>(r) << D::kRShift | Fit<S::kGBits, D::kGBits>(g) << D::kGShift |
         Fit<S::kBBits, D::kBBits>(b) << D::kBShift;
}

// A pixel matches the transparent colour when (pixel AND mask) equals value.
struct TransparentKey {
  uint32_t mask;
  uint32_t value;
};

// No masked pixel equals this, so nothing matches.
constexpr uint32_t kNeverMatches = 0xFFFFFFFFu;

TransparentKey KeyFor(int depth, D3DFORMAT format, COLORREF colour) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const uint32_t form32 = r << 16 | g << 8 | b;
  const uint32_t form565 = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
  const uint32_t form555 = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
  const bool into8888 = format == D3DFMT_A8R8G8B8;
  switch (depth) {
    case 15:
      // Into 8-bit channels the texel's bytes (5 bits shifted up by 3) are
      // compared with the colour's: only multiples of 8 can be equal.
      if (into8888 && ((r | g | b) & 7) != 0) return {0x7FFF, kNeverMatches};
      return {0x7FFF, form555};
    case 16: return {0xFFFF, form565};
    default:
      // Into the 16-bit alpha formats the whole colour value is compared, so
      // a colour with a non-zero top byte matches nothing; into A8R8G8B8 only
      // the three channels count.
      if (!into8888 && (colour >> 24) != 0) return {0xFFFFFF, kNeverMatches};
      return {0xFFFFFF, form32};
  }
}

// A 32-bit source's transparent pixel becomes the all-zero texel in
// A8R8G8B8; everywhere else a transparent texel keeps its colour bits.
template <class S, class D>
constexpr bool kZeroTransparentTexel = std::is_same_v<S, Source32>&& std::is_same_v<D, A8R8G8B8>;

template <class S, class D, AlphaMode M>
TESSEL_PIXEL_INLINE void ConvertRow(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  for (int i = 0; i < width; ++i) {
    const uint32_t p = Load<S::kBytes>(s + i * S::kBytes);
    uint32_t t = Colour<S, D>(p);
    if constexpr (M == AlphaMode::kOpaque) {
      t |= D::kAlpha;
    } else if constexpr (M == AlphaMode::kTransparentColor) {
      const uint32_t keep = (p & key.mask) == key.value ? 0u : ~0u;
      if constexpr (kZeroTransparentTexel<S, D>)
        t = (t | D::kAlpha) & keep;
      else
        t |= D::kAlpha & keep;
    } else if constexpr (D::kABits == 8) {
      t |= uint32_t(a[i]) << D::kAShift;
    } else {
      t |= a[i] != 0 ? D::kAlpha : 0u;
    }
    Store<D::kBytes>(d + i * D::kBytes, t);
  }
}

#if defined(__SSE2__)
// Vector rows for 24- and 32-bit sources, which the compiler's own
// vectorisation handles poorly without SSE4.1 and SSSE3 (narrowing 32-bit
// lanes, gathering 3-byte pixels). Same rules as ConvertRow, which converts
// what is left of each row.

template <class S>
constexpr bool kVectorSource = std::is_same_v<S, Source24> || std::is_same_v<S, Source32>;

// Pixels a vector step may read beyond the four it converts: a 24-bit step
// loads 16 bytes for 12, which must stay inside the row.
template <class S>
constexpr int kOverread = S::kBytes == 3 ? 2 : 0;

// Four pixels as 32-bit lanes B, G, R, fourth byte (0 for 24-bit pixels).
template <class S>
inline __m128i LoadFour(const BYTE* s) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  if constexpr (S::kBytes == 4) {
    return v;
  } else {
    // Pixel k's bytes start at 3k and move up k bytes into lane k.
    const __m128i lane = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, lane), _mm_and_si128(_mm_slli_si128(v, 1), _mm_slli_si128(lane, 4))),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), _mm_slli_si128(lane, 8)),
                     _mm_and_si128(_mm_slli_si128(v, 3), _mm_slli_si128(lane, 12))));
  }
}

// All-ones lanes where the pixel matches the transparent colour.
inline __m128i Matching(__m128i p, TransparentKey key) {
  return _mm_cmpeq_epi32(_mm_and_si128(p, _mm_set1_epi32(int(key.mask))), _mm_set1_epi32(int(key.value)));
}

// Four pixels into A8R8G8B8 or X8R8G8B8: the colour bytes stay.
template <class S, class D, AlphaMode M>
inline __m128i WideFour(__m128i p, const BYTE* a) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i alpha = _mm_set1_epi32(int(D::kAlpha));
  if constexpr (M == AlphaMode::kAlphaPlane && D::kABits != 0) {
    int plane;
    memcpy(&plane, a, 4);
    const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(plane), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(p, colour),
                        _mm_slli_epi32(_mm_unpacklo_epi16(bytes, _mm_setzero_si128()), 24));
  } else {
    // A 32-bit source's fourth byte is replaced (an alpha of 8 bits covers
    // it whole); a 24-bit one's is 0 already.
    if constexpr (S::kBytes == 4 && D::kABits != 8) p = _mm_and_si128(p, colour);
    return _mm_or_si128(p, alpha);
  }
}

// The three channels of four 32-bit lanes packed into 16-bit layout D with
// one multiply-add: red's and blue's kept bits (the two 16-bit halves of a
// lane hold the blue and the red byte) are multiplied into place together,
// and green's kept bits are already where the common right shift puts them.
template <class D>
struct Narrow {
  static constexpr int kShift = 16 - D::kGBits - D::kGShift;
  static constexpr int kRedBlueMask = ((1 << D::kBBits) - 1) << (8 - D::kBBits) | ((1 << D::kRBits) - 1)
                                                                                      << (24 - D::kRBits);
  static constexpr int kGreenMask = ((1 << D::kGBits) - 1) << (16 - D::kGBits);
  static constexpr int kMultiplier = (1 << (kShift - 8 + D::kBBits)) | (1 << (D::kRShift + kShift - 8 + D::kRBits))
                                                                           << 16;
  static_assert(D::kBShift == 0 && D::kRShift + kShift - 8 + D::kRBits < 15,
                "the multipliers must be positive 16-bit values");
};

// Colour and opaque alpha of four pixels in 16-bit layout D, ready for the
// pack into 16-bit lanes.
template <class D, AlphaMode M>
inline __m128i NarrowFour(__m128i p) {
  using N = Narrow<D>;
  const __m128i redBlue =
      _mm_madd_epi16(_mm_and_si128(p, _mm_set1_epi32(N::kRedBlueMask)), _mm_set1_epi32(N::kMultiplier));
  __m128i t = _mm_or_si128(redBlue, _mm_and_si128(p, _mm_set1_epi32(N::kGreenMask)));
  if constexpr (M == AlphaMode::kOpaque && D::kABits != 0)
    t = _mm_or_si128(t, _mm_set1_epi32(int(D::kAlpha << N::kShift)));
  // The texel's 16 bits to the top of the lane and back, sign-extended, so
  // that the saturating pack keeps them as they are.
  return _mm_srai_epi32(_mm_slli_epi32(t, 16 - N::kShift), 16);
}

// Four pixels a block, up to `width`, stopping where a load would leave the
// row; answers the pixels converted.
template <class S, class D, AlphaMode M>
TESSEL_PIXEL_INLINE int VectorBlock(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  int i = 0;
  if constexpr (D::kBytes == 4) {
    for (; i + 4 + kOverread<S> <= width; i += 4) {
      const __m128i p = LoadFour<S>(s + i * S::kBytes);
      __m128i t = WideFour<S, D, M>(p, a + (a ? i : 0));
      if constexpr (M == AlphaMode::kTransparentColor) {
        const __m128i match = Matching(p, key);
        t = kZeroTransparentTexel<S, D>
                ? _mm_andnot_si128(match, t)
                : _mm_andnot_si128(_mm_and_si128(match, _mm_set1_epi32(int(D::kAlpha))), t);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), t);
    }
  } else {
    for (; i + 8 + kOverread<S> <= width; i += 8) {
      const __m128i lo = LoadFour<S>(s + i * S::kBytes);
      const __m128i hi = LoadFour<S>(s + (i + 4) * S::kBytes);
      __m128i t = _mm_packs_epi32(NarrowFour<D, M>(lo), NarrowFour<D, M>(hi));
      const __m128i alpha = _mm_set1_epi16(short(D::kAlpha));
      if constexpr (M == AlphaMode::kTransparentColor && D::kABits != 0) {
        const __m128i match = _mm_packs_epi32(Matching(lo, key), Matching(hi, key));
        t = _mm_or_si128(t, _mm_andnot_si128(match, alpha));
      } else if constexpr (M == AlphaMode::kAlphaPlane && D::kABits != 0) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        const __m128i clear = _mm_cmpeq_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_setzero_si128());
        t = _mm_or_si128(t, _mm_andnot_si128(clear, alpha));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 2), t);
    }
  }
  return i;
}

// Blocks of 32 pixels, so that the loads, arithmetic and stores of
// neighbouring steps overlap. A block is given the room its loads read
// beyond it, so it converts all 32.
template <class S, class D, AlphaMode M>
TESSEL_PIXEL_INLINE int VectorRow(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  constexpr int kBlock = 32;
  int i = 0;
  for (; i + kBlock + kOverread<S> <= width; i += kBlock)
    VectorBlock<S, D, M>(s + i * S::kBytes, a + (a ? i : 0), d + i * D::kBytes, kBlock + kOverread<S>, key);
  return i + VectorBlock<S, D, M>(s + i * S::kBytes, a + (a ? i : 0), d + i * D::kBytes, width - i, key);
}
#endif

// One row of a conversion; the path's row function is chosen once per call.
using RowFunction = void (*)(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key);

#if defined(__SSE2__)
// The vector steps for 24- and 32-bit sources, the portable loop for the
// rest of the row and for the other sources.
template <class S, class D, AlphaMode M>
TESSEL_PIXEL_INLINE void VectorThenPortableRow(const BYTE* s, const BYTE* a, BYTE* d, int width,
                                               TransparentKey key) {
  int done = 0;
  if constexpr (kVectorSource<S> && D::kBytes != 3) done = VectorRow<S, D, M>(s, a, d, width, key);
  ConvertRow<S, D, M>(s + done * S::kBytes, a + (a ? done : 0), d + done * D::kBytes, width - done, key);
}

template <class S, class D, AlphaMode M>
void Sse2Row(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  VectorThenPortableRow<S, D, M>(s, a, d, width, key);
}
#endif

#if defined(TESSEL_PIXEL_AVX2)
// VectorBlock's steps for 32-bit sources, eight pixels to a register; the
// 256-bit pack works within each 128-bit half, so its quarters are put
// back in order.
inline TESSEL_AVX2_FUNCTION __m256i Avx2Matching(__m256i p, TransparentKey key) {
  return _mm256_cmpeq_epi32(_mm256_and_si256(p, _mm256_set1_epi32(int(key.mask))),
                            _mm256_set1_epi32(int(key.value)));
}

template <class D, AlphaMode M>
inline TESSEL_AVX2_FUNCTION __m256i Avx2NarrowEight(__m256i p) {
  using N = Narrow<D>;
  const __m256i redBlue = _mm256_madd_epi16(_mm256_and_si256(p, _mm256_set1_epi32(N::kRedBlueMask)),
                                            _mm256_set1_epi32(N::kMultiplier));
  __m256i t = _mm256_or_si256(redBlue, _mm256_and_si256(p, _mm256_set1_epi32(N::kGreenMask)));
  if constexpr (M == AlphaMode::kOpaque && D::kABits != 0)
    t = _mm256_or_si256(t, _mm256_set1_epi32(int(D::kAlpha << N::kShift)));
  return _mm256_srai_epi32(_mm256_slli_epi32(t, 16 - N::kShift), 16);
}

inline TESSEL_AVX2_FUNCTION __m256i Avx2Pack(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

template <class S, class D, AlphaMode M>
TESSEL_AVX2_FUNCTION int Avx2VectorRow(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  static_assert(S::kBytes == 4, "eight pixels are one 32-byte load");
  int i = 0;
  if constexpr (D::kBytes == 4) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), alpha = _mm256_set1_epi32(int(D::kAlpha));
    for (; i + 32 <= width; i += 32) {
      for (int k = 0; k < 32; k += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * (i + k)));
        __m256i t;
        if constexpr (M == AlphaMode::kAlphaPlane && D::kABits != 0) {
          const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i + k)));
          t = _mm256_or_si256(_mm256_and_si256(p, colour), _mm256_slli_epi32(bytes, 24));
        } else {
          // An alpha of 8 bits covers the fourth byte whole.
          t = _mm256_or_si256(D::kABits == 8 ? p : _mm256_and_si256(p, colour), alpha);
        }
        if constexpr (M == AlphaMode::kTransparentColor) {
          const __m256i match = Avx2Matching(p, key);
          t = kZeroTransparentTexel<S, D> ? _mm256_andnot_si256(match, t)
                                          : _mm256_andnot_si256(_mm256_and_si256(match, alpha), t);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * (i + k)), t);
      }
    }
  } else {
    const __m256i alpha = _mm256_set1_epi16(short(D::kAlpha));
    for (; i + 16 <= width; i += 16) {
      if (i % 32 == 0) PrefetchAhead(s + 4 * i);
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i + 32));
      __m256i t = Avx2Pack(Avx2NarrowEight<D, M>(lo), Avx2NarrowEight<D, M>(hi));
      if constexpr (M == AlphaMode::kTransparentColor && D::kABits != 0) {
        const __m256i match = Avx2Pack(Avx2Matching(lo, key), Avx2Matching(hi, key));
        t = _mm256_or_si256(t, _mm256_andnot_si256(match, alpha));
      } else if constexpr (M == AlphaMode::kAlphaPlane && D::kABits != 0) {
        const __m256i bytes = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i clear = _mm256_cmpeq_epi16(bytes, _mm256_setzero_si256());
        t = _mm256_or_si256(t, _mm256_andnot_si256(clear, alpha));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i), t);
    }
  }
  return i;
}

// The rows built for AVX2: steps of their own for 32-bit sources; for the
// others the compiler's vectoriser, given 256-bit lanes and the narrowing
// packs of SSE4.1, handles the 15- and 16-bit sources better than
// hand-written SSE2 would, and 24-bit sources keep their SSE2 steps.
template <class S, class D, AlphaMode M>
TESSEL_AVX2_FUNCTION void Avx2Row(const BYTE* s, const BYTE* a, BYTE* d, int width, TransparentKey key) {
  if constexpr (std::is_same_v<S, Source32> && D::kBytes != 3) {
    const int done = Avx2VectorRow<S, D, M>(s, a, d, width, key);
    ConvertRow<S, D, M>(s + done * S::kBytes, a + (a ? done : 0), d + done * D::kBytes, width - done, key);
  } else {
    VectorThenPortableRow<S, D, M>(s, a, d, width, key);
  }
}
#endif

template <class S, class D, AlphaMode M>
RowFunction RowFor(PixelPath path) {
  switch (path) {
#if defined(TESSEL_PIXEL_AVX2)
    case PixelPath::kAvx2: return Avx2Row<S, D, M>;
#endif
#if defined(__SSE2__)
    case PixelPath::kSse2: return Sse2Row<S, D, M>;
#endif
    default: return ConvertRow<S, D, M>;
  }
}

template <class S, class D, AlphaMode M>
void ConvertRows(PixelPath path, const PixelSource& source, const TexelTarget& target, int width, int height,
                 TransparentKey key) {
  const RowFunction row = RowFor<S, D, M>(path);
  const BYTE* s = source.pixels;
  const BYTE* a = source.alpha;
  BYTE* d = target.texels;
  for (int y = 0; y < height; ++y) {
    row(s, a, d, width, key);
    s += source.pitch;
    d += target.pitch;
    if constexpr (M == AlphaMode::kAlphaPlane) a += source.alphaPitch;
  }
}

template <class S, class D>
void ConvertRowsIn(PixelPath path, AlphaMode mode, const PixelSource& source, const TexelTarget& target, int width,
                   int height, TransparentKey key) {
  // Formats without alpha bits ignore the mode.
  if (D::kABits == 0) mode = AlphaMode::kOpaque;
  switch (mode) {
    case AlphaMode::kOpaque:
      ConvertRows<S, D, AlphaMode::kOpaque>(path, source, target, width, height, key);
      break;
    case AlphaMode::kTransparentColor:
      ConvertRows<S, D, AlphaMode::kTransparentColor>(path, source, target, width, height, key);
      break;
    case AlphaMode::kAlphaPlane:
      ConvertRows<S, D, AlphaMode::kAlphaPlane>(path, source, target, width, height, key);
      break;
  }
}

// An 8-bit pixel is converted as the 24-bit pixel its colour-table entry
// gives, transparency included: the 256 entries are converted once, then
// each row is a table lookup.
template <class D>
void ConvertIndexedRows(PixelPath path, AlphaMode mode, const PixelSource& source, const TexelTarget& target,
                        int width, int height) {
  BYTE entries[256 * 3];
  for (int i = 0; i < 256; ++i) {
    entries[i * 3 + 0] = source.colorTable[i].peBlue;
    entries[i * 3 + 1] = source.colorTable[i].peGreen;
    entries[i * 3 + 2] = source.colorTable[i].peRed;
  }
  BYTE converted[256 * 4];
  PixelSource row;
  row.pixels = entries;
  row.depth = 24;
  TexelTarget out;
  out.texels = converted;
  const bool plane = mode == AlphaMode::kAlphaPlane;
  ConvertRowsIn<Source24, D>(path, plane ? AlphaMode::kOpaque : mode, row, out, 256, 1,
                             KeyFor(24, target.format, source.transparentColor));
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = Load<D::kBytes>(converted + i * D::kBytes) & (plane ? ~D::kAlpha : ~0u);

  const BYTE* s = source.pixels;
  const BYTE* a = source.alpha;
  BYTE* d = target.texels;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width; ++i) {
      uint32_t t = table[s[i]];
      if (plane) t |= D::kABits == 8 ? uint32_t(a[i]) << D::kAShift : (a[i] != 0 ? D::kAlpha : 0u);
      Store<D::kBytes>(d + i * D::kBytes, t);
    }
    s += source.pitch;
    d += target.pitch;
    if (plane) a += source.alphaPitch;
  }
}

template <class D>
void ConvertInto(PixelPath path, AlphaMode mode, const PixelSource& source, const TexelTarget& target, int width,
                 int height) {
  const TransparentKey key = KeyFor(source.depth, target.format, source.transparentColor);
  switch (source.depth) {
    case 8: ConvertIndexedRows<D>(path, mode, source, target, width, height); break;
    case 15: ConvertRowsIn<Source15, D>(path, mode, source, target, width, height, key); break;
    case 16: ConvertRowsIn<Source16, D>(path, mode, source, target, width, height, key); break;
    case 24: ConvertRowsIn<Source24, D>(path, mode, source, target, width, height, key); break;
    case 32: ConvertRowsIn<Source32, D>(path, mode, source, target, width, height, key); break;
  }
}

// The pairs whose texels are the source's bytes unchanged (the 15-bit
// word's unused bit and the 32-bit pixel's fourth byte included).
bool CopiesRowsWhole(int depth, D3DFORMAT format) {
  return (depth == 15 && format == D3DFMT_X1R5G5B5) || (depth == 16 && format == D3DFMT_R5G6B5) ||
         (depth == 24 && format == D3DFMT_R8G8B8) || (depth == 32 && format == D3DFMT_X8R8G8B8);
}

bool IsConvertedDepth(int depth) { return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32; }

#if defined(TESSEL_PIXEL_AVX2)
// Four 32-byte loads, then four stores: rows in the caches move faster this
// way than through the library's copy, whose setup and alignment checks are
// paid per row. The stores go to whole 32-byte blocks of the destination
// (a store across two cache lines costs the 32-bit rows a few percent), so
// the row's first and last 32 bytes are copied apart, overlapping the
// blocks beside them; no byte outside the row is read or written.
TESSEL_AVX2_FUNCTION void Avx2Copy(const BYTE* from, BYTE* to, size_t bytes) {
  if (bytes < 32) {
    memcpy(to, from, bytes);
    return;
  }
  auto in = [from](size_t i) { return reinterpret_cast<const __m256i*>(from + i); };
  auto out = [to](size_t i) { return reinterpret_cast<__m256i*>(to + i); };
  _mm256_storeu_si256(out(0), _mm256_loadu_si256(in(0)));
  size_t i = 32 - (reinterpret_cast<uintptr_t>(to) & 31);
  for (; i + 128 <= bytes; i += 128) {
    PrefetchAhead(from + i);
    const __m256i a = _mm256_loadu_si256(in(i)), b = _mm256_loadu_si256(in(i + 32));
    const __m256i c = _mm256_loadu_si256(in(i + 64)), e = _mm256_loadu_si256(in(i + 96));
    _mm256_store_si256(out(i), a);
    _mm256_store_si256(out(i + 32), b);
    _mm256_store_si256(out(i + 64), c);
    _mm256_store_si256(out(i + 96), e);
  }
  for (; i + 32 <= bytes; i += 32) _mm256_store_si256(out(i), _mm256_loadu_si256(in(i)));
  if (i < bytes) _mm256_storeu_si256(out(bytes - 32), _mm256_loadu_si256(in(bytes - 32)));
}
#endif

PixelPath DetectPixelPath() {
#if defined(TESSEL_PIXEL_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return PixelPath::kAvx2;
#endif
#if defined(__SSE2__)
  return PixelPath::kSse2;
#else
  return PixelPath::kPortable;
#endif
}

// The path a test forced, or -1 for the processor's best.
std::atomic<int> forcedPath{-1};

}  // namespace

PixelPath BestPixelPath() {
  static const PixelPath best = DetectPixelPath();
  return best;
}

PixelPath ActivePixelPath() {
  const int forced = forcedPath.load(std::memory_order_relaxed);
  return forced < 0 ? BestPixelPath() : PixelPath(forced);
}

bool ForcePixelPath(PixelPath path) {
  // The paths rank by the instructions they need: the best one and every
  // path below it run here.
  if (int(path) > int(BestPixelPath())) return false;
#if !defined(__SSE2__)
  if (path == PixelPath::kSse2) return false;
#endif
  forcedPath.store(int(path), std::memory_order_relaxed);
  return true;
}

void CopyRowBytes(PixelPath path, const BYTE* from, BYTE* to, size_t bytes) {
#if defined(TESSEL_PIXEL_AVX2)
  if (path == PixelPath::kAvx2) {
    Avx2Copy(from, to, bytes);
    return;
  }
#endif
  (void)path;
  memcpy(to, from, bytes);
}

bool CanConvert(int depth, D3DFORMAT format) {
  if (!IsConvertedDepth(depth)) return false;
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return true;
    default: return false;
  }
}

bool ConvertPixelRows(const PixelSource& source, AlphaMode mode, const TexelTarget& target, int width,
                      int height) {
  if (!CanConvert(source.depth, target.format)) return false;
  if (source.depth == 8 && source.colorTable == nullptr) return false;
  if (mode == AlphaMode::kAlphaPlane && source.alpha == nullptr) return false;
  if (width <= 0 || height <= 0) return true;

  const PixelPath path = ActivePixelPath();
  if (CopiesRowsWhole(source.depth, target.format)) {
    const size_t bytes = size_t(width) * SourceBytesPerPixel(source.depth);
    const BYTE* s = source.pixels;
    BYTE* d = target.texels;
    // Rows that follow each other without padding on both sides: one block,
    // which the library's copy moves as fast as any loop of ours.
    if (size_t(source.pitch) == bytes && size_t(target.pitch) == bytes) {
      memcpy(d, s, bytes * height);
      return true;
    }
    for (int y = 0; y < height; ++y, s += source.pitch, d += target.pitch) CopyRowBytes(path, s, d, bytes);
    return true;
  }
  switch (target.format) {
    case D3DFMT_R8G8B8: ConvertInto<R8G8B8>(path, mode, source, target, width, height); break;
    case D3DFMT_X8R8G8B8: ConvertInto<X8R8G8B8>(path, mode, source, target, width, height); break;
    case D3DFMT_A8R8G8B8: ConvertInto<A8R8G8B8>(path, mode, source, target, width, height); break;
    case D3DFMT_R5G6B5: ConvertInto<R5G6B5>(path, mode, source, target, width, height); break;
    case D3DFMT_X1R5G5B5: ConvertInto<X1R5G5B5>(path, mode, source, target, width, height); break;
    case D3DFMT_A1R5G5B5: ConvertInto<A1R5G5B5>(path, mode, source, target, width, height); break;
    case D3DFMT_A4R4G4B4: ConvertInto<A4R4G4B4>(path, mode, source, target, width, height); break;
    default: return false;
  }
  return true;
}

}  // namespace texture_convert
