// The pixel core of bitmap-to-texture conversion: host pixel rows in, texel
// rows of a Direct3D format out. No device is involved, so tests and
// benchmarks call it on plain memory.
#ifndef TESSEL_D3D8_CONVERT_PIXELS_H
#define TESSEL_D3D8_CONVERT_PIXELS_H

#include <windows.h>
#include <d3d8.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// GCC builds single functions for AVX2 beside the baseline ones; they run
// only after the processor was asked. Other compilers have the baseline
// paths alone.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__i386__) || defined(__x86_64__))
#define TESSEL_PIXEL_AVX2 1
#define TESSEL_AVX2_FUNCTION __attribute__((target("avx2")))
#endif
// The portable loops are written once and built into each path's rows: they
// must be inlined there, or an AVX2 row would run them as baseline code (and
// hand them, and the host after them, 256-bit registers not yet cleared,
// which slows every SSE instruction that follows).
#if defined(__GNUC__)
#define TESSEL_PIXEL_INLINE inline __attribute__((always_inline))
#else
#define TESSEL_PIXEL_INLINE inline
#endif

namespace texture_convert {

enum class AlphaMode {
  kOpaque,            // every texel opaque
  kTransparentColor,  // texels of pixels equal to the transparent colour get alpha 0
  kAlphaPlane,        // alpha from the source's 8-bit alpha plane
};

struct PixelSource {
  const BYTE* pixels = nullptr;  // the first pixel of the rectangle
  int pitch = 0;                 // bytes from one row to the next
  int depth = 0;                 // 8 (through the colour table), 15, 16, 24 or 32
  COLORREF transparentColor = 0;
  const BYTE* alpha = nullptr;  // the first alpha byte of the rectangle (alpha-plane mode)
  int alphaPitch = 0;
  const PALETTEENTRY* colorTable = nullptr;  // 256 entries; depth 8 only
};

struct TexelTarget {
  BYTE* texels = nullptr;  // the first texel written
  int pitch = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

// Bytes per source pixel: (depth + 7) / 8.
inline int SourceBytesPerPixel(int depth) { return (depth + 7) / 8; }

// Whether ConvertPixelRows has a conversion from this source to this format.
// An 8-bit source also needs its colour table.
bool CanConvert(int depth, D3DFORMAT format);

// Converts width x height pixels. Answers false, writing nothing, when
// CanConvert says no (or an 8-bit source has no colour table) or the alpha
// plane mode has no plane. The format and alpha-mode decisions are taken
// once here; the loops below it carry none.
bool ConvertPixelRows(const PixelSource& source, AlphaMode mode, const TexelTarget& target, int width, int height);

// The instruction sets the pixel loops of the conversion and of the readback
// are built for. Every path writes the same pixels; the fastest one the
// processor runs is taken unless a test forces another.
enum class PixelPath {
  kPortable,  // plain C++ loops, vectorised by the compiler for the build's baseline
  kSse2,      // hand-written SSE2 steps
  kAvx2,      // AVX2 steps, chosen at run time when the processor has them
};

#if defined(__SSE2__)
// The AVX2 steps ask for the two cache lines of source 1 KiB ahead of the
// 128 bytes they read: the hardware's own prefetch leaves these rows, fast
// enough to wait on the caches, about a seventh slower. Asking beyond a
// row's end reads nothing and cannot fault.
inline void PrefetchAhead(const BYTE* at) {
  _mm_prefetch(reinterpret_cast<const char*>(at) + 1024, _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(at) + 1024 + 64, _MM_HINT_T0);
}
#endif

// The path's name, for test names and messages.
inline const char* PixelPathName(PixelPath path) {
  switch (path) {
    case PixelPath::kPortable: return "portable";
    case PixelPath::kSse2: return "sse2";
    case PixelPath::kAvx2: return "avx2";
  }
  return "unknown";
}

// The path the pixel loops take now.
PixelPath ActivePixelPath();

// For tests, which run every path: makes `path` the one taken from now on
// and answers true, or answers false and changes nothing when this build or
// processor lacks it.
bool ForcePixelPath(PixelPath path);

// The path the processor's features choose; ForcePixelPath(BestPixelPath())
// undoes a test's choice.
PixelPath BestPixelPath();

// Copies `bytes` bytes of one row, on the path given.
void CopyRowBytes(PixelPath path, const BYTE* from, BYTE* to, size_t bytes);

}  // namespace texture_convert

#endif
