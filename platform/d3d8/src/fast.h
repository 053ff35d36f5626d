// The sprite fast paths' set-up, kept between a draw's set-up and its rows:
// what one primitive's pixels need, so that every band of rows draws from it
// without setting it up again.
#ifndef TESSEL_D3D8_FAST_H
#define TESSEL_D3D8_FAST_H

#include <cstring>

#include "pipeline.h"

namespace sw {

struct Tex {
  const uint8_t* bits;
  size_t pitch;
  int w, h;
  uint32_t alphaOr;  // 0xff000000 for X8R8G8B8
  DWORD au, av;
  uint32_t border;
  uint32_t Read(int64_t x, int64_t y) const {
    uint32_t v;
    std::memcpy(&v, bits + size_t(y) * pitch + size_t(x) * 4, 4);
    return v | alphaOr;
  }
  uint32_t At(int64_t i, int64_t j) const {
    if (uint64_t(i) < uint64_t(w) && uint64_t(j) < uint64_t(h)) return Read(i, j);
    const int x = AddressTexel(i, w, au), y = AddressTexel(j, h, av);
    return x < 0 || y < 0 ? border : Read(x, y);
  }
};

struct PixelRule {
  uint32_t diffuse;
  bool colorModulate, alphaModulate;
  DWORD alphaFunc, alphaRef;
  uint32_t dstAlphaOr;
  // The alpha test turns away exactly the texels of alpha 0 (alpha >= 1,
  // the module's usual test, is one).
  bool testRejectsOnlyZero;
};

struct Kernels;
// Texels (with srcOr) to n target pixels under the rule.
using StoreRunFn = void (*)(const Kernels&, const PixelRule&, const uint32_t*, uint32_t, uint32_t*, int);

// ---- one draw's set-up, shared by triangles and rectangles ----

struct Job {
  bool solid;
  bool nothing;  // every pixel fails the alpha test
  // solid
  uint32_t color;
  bool blendSolid;
  // textured
  Tex tex;
  PixelRule rule;
  FixedCoords fc;
  bool point, aligned;
  StoreRunFn store;
  bool plainBlend;  // white texels blended without an alpha test: the blend kernel alone
  uint32_t dstOr;
  const Kernels* kernels;
};

// A rectangle of pixels [x0, x1) x [y0, y1) from two triangles.
struct FastRect {
  Job job;
  int x0, x1, y0, y1;
};
struct FastTriangle {
  Job job;
  Triangle t;
};
// Two triangles of a convex quadrilateral, each row's spans drawn as one.
struct FastPair {
  Job job;
  Triangle t1, t2;
  int y0, y1;
};

enum class FastSetUp {
  None,     // no fast path applies: the generic path draws it
  Nothing,  // a fast path applies and draws no pixel
  Drawn,    // the rectangle, triangle or pair below is set up
};
// Two triangles (their vertices in drawing order; the second an odd one of a
// strip when secondOdd) that make an axis-aligned rectangle, set up without
// the general triangle set-up. None when they do not, or when the general
// set-up would see anything else (culling, no fast path): the caller then
// takes the general path, which draws what it always did.
FastSetUp SetUpFastRectangle(const DrawContext& ctx, const Vertex* const first[3], const Vertex* const second[3],
                             bool secondOdd, FastRect* rect);
FastSetUp SetUpFastTriangle(const DrawContext& ctx, const Triangle& t, FastTriangle* out);
// *isRectangle tells which of the two outputs was set up.
FastSetUp SetUpFastQuad(const DrawContext& ctx, const Triangle& t1, const Triangle& t2, FastRect* rect,
                        FastPair* pair, bool* isRectangle);
// The rows [y0, y1) of a set-up primitive (any range: rows outside it draw nothing).
void DrawFastRect(const DrawContext& ctx, const FastRect& r, int y0, int y1);
void DrawFastTriangle(const DrawContext& ctx, const FastTriangle& t, int y0, int y1);
void DrawFastPair(const DrawContext& ctx, const FastPair& p, int y0, int y1);

}  // namespace sw

#endif
