// The drawing pipeline, stage by stage:
//   setup    (setup.cpp)   vertices from memory, transforms, primitives, planes
//   raster   (raster.cpp)  covered pixels: top-left rule, diamond exit, points
//   sample   (sample.cpp)  texel fetch, addressing, point and bilinear filters
//   shade    (shade_ff.cpp, shade_ps.cpp) texture stages or a ps.1.x program
//   output   (output.cpp)  alpha test, depth, blending, write mask, store
// The generic path runs every stage per pixel; fast.cpp holds the fast paths
// chosen at draw time, which must give the generic path's pixels exactly.
#ifndef TESSEL_D3D8_PIPELINE_H
#define TESSEL_D3D8_PIPELINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "device.h"

namespace sw {

struct PixelShader;

// Rounds to the nearest integer the same way on every path (ties upward),
// without a library call; valid for |v| < 2^40.
inline int64_t RoundFixed(double v) { return int64_t(v + (1099511627776.0 + 0.5)) - int64_t(1099511627776LL); }

// std::llround without a library call, exactly: v - trunc(v) is exact in
// doubles. Valid for |v| < 2^62.
inline int64_t RoundHalfAway(double v) {
  int64_t t = int64_t(v);
  const double d = v - double(t);
  if (d >= 0.5)
    ++t;
  else if (d <= -0.5)
    --t;
  return t;
}

// Screen positions snapped to 1/256 pixel, clamped to the guard band.
constexpr double kGuardBand = 1048576.0;
inline int64_t SnapToGrid(double v) { return RoundFixed(std::max(-kGuardBand, std::min(kGuardBand, v)) * 256.0); }

struct Vertex {
  double x, y, z, rhw;  // screen position
  float diffuse[4];     // r, g, b, a in [0, 1]
  float specular[4];
  float tex[8][4];
  uint32_t diffuse8;  // the packed colour, for flat shading and the fast paths
  uint32_t specular8;
  bool culled;  // behind the eye (untransformed input only)
};

// A value over the screen: f(x, y) = a*x + b*y + c.
struct Plane {
  double a = 0, b = 0, c = 0;
  double At(double x, double y) const { return a * x + b * y + c; }
};

// One axis's texel index after addressing; -1 for the border colour. Both
// paths address through this, each axis with its own mode.
inline int AddressTexel(int64_t i, int n, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: {
      int64_t m = i % (2 * int64_t(n));
      if (m < 0) m += 2 * int64_t(n);
      return int(m < n ? m : 2 * int64_t(n) - 1 - m);
    }
    case D3DTADDRESS_CLAMP: return int(i < 0 ? 0 : (i >= n ? n - 1 : i));
    case D3DTADDRESS_BORDER: return (i < 0 || i >= n) ? -1 : int(i);
    case D3DTADDRESS_MIRRORONCE: {
      const int64_t m = i < 0 ? -i - 1 : i;
      return int(m >= n ? n - 1 : m);
    }
    case D3DTADDRESS_WRAP:
    default: {
      const int64_t m = i % n;
      return int(m < 0 ? m + n : m);
    }
  }
}

// A bilinear sample at 1/65536-texel (U, V), texel centres at half texels:
// the top-left texel (i, j) of the four it reads and the weights of the
// four, from the top 8 bits of the fractions, summing to 65536. Both paths
// (and the vector kernels, lane by lane) weigh texels this way.
struct BilinearTap {
  int64_t i, j;
  uint32_t w00, w10, w01, w11;
};
inline BilinearTap Bilinear(int64_t U, int64_t V) {
  const int64_t X = U - 32768, Y = V - 32768;
  const uint32_t fx = uint32_t(X >> 8) & 255, fy = uint32_t(Y >> 8) & 255;
  return {X >> 16, Y >> 16, (256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
}

// The alpha and depth tests' comparison of a value with the reference.
inline bool Compare(DWORD func, uint32_t value, uint32_t ref) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < ref;
    case D3DCMP_EQUAL: return value == ref;
    case D3DCMP_LESSEQUAL: return value <= ref;
    case D3DCMP_GREATER: return value > ref;
    case D3DCMP_NOTEQUAL: return value != ref;
    case D3DCMP_GREATEREQUAL: return value >= ref;
    case D3DCMP_ALWAYS:
    default: return true;
  }
}

// Texture and sampler state of one stage, gathered once per draw.
struct Sampler {
  const Texture* texture = nullptr;
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
  DWORD border = 0;
  DWORD maxMipLevel = 0;
  float lodBias = 0;
};

// A texture stage whose operation reads its texture while none is bound
// passes the current value through (colour and alpha each on their own), as
// Wine's runtime does; only the arguments the operation reads count, and the
// texture alpha that the blend-by-texture-alpha operations weigh by reads 1.
// Both paths decide through this.
inline bool ReadsMissingTexture(const Sampler& s, DWORD op, DWORD arg0, DWORD arg1, DWORD arg2) {
  if (s.texture != nullptr || op == D3DTOP_DISABLE) return false;
  auto texture = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  const bool three = op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
  return (three && texture(arg0)) || (op != D3DTOP_SELECTARG2 && texture(arg1)) ||
         (op != D3DTOP_SELECTARG1 && texture(arg2));
}

// Interpolated inputs of one pixel.
struct PixelIn {
  float diffuse[4];
  float specular[4];
  double tex[8][2];  // normalised coordinates of each set
  float grad[8][4];  // du/dx, du/dy, dv/dx, dv/dy of each set, for the level of detail
  float z;
  // Texel coordinates of each stage (1/65536 texel) on affine triangles,
  // from FixedCoords; both paths address texels through these.
  bool fixedOk[8];
  int64_t fixU[8], fixV[8];
  UINT fixLevel[8];
  DWORD fixFilter[8];
};

// On an affine triangle a stage reads one level with one filter, at texel
// coordinates that are planes in 2^-32 texel: U(x, y) = cu + au*x + bu*y,
// evaluated exactly in integers (the 1/65536 coordinate is Texel16(U)).
struct FixedCoords {
  int64_t au, bu, cu, av, bv, cv;
  UINT level;
  DWORD filter;
};
bool MakeFixedCoords(const Sampler& s, const Plane& pu, const Plane& pv, FixedCoords* out);
// 2^-32 texel to 1/65536 texel, rounded: the last bits only carry the
// rounding of the coefficients.
inline int64_t Texel16(int64_t u32) { return (u32 + 32768) >> 16; }

struct DrawContext {
  Device* device;
  const DeviceState* st;
  Surface* target;
  Surface* depth;
  int clipX0, clipY0, clipX1, clipY1;  // viewport within the target, half open
  const PixelShader* ps;
  Sampler samplers[kStages];
  bool depthTest, depthWrite;
  DWORD zfunc;
  bool alphaTest;
  DWORD alphaFunc, alphaRef;
  bool blend;
  DWORD srcBlend, dstBlend, blendOp;
  DWORD writeMask;
  bool flat;
  bool specularAdd;
  uint32_t tfactor;
  int texSets;  // coordinate sets in the vertex format

  explicit DrawContext(Device* d);
};

// ---- setup ----
// Vertices of one format, one at a time: the transform is worked out once.
class VertexFetcher {
 public:
  VertexFetcher(const DrawContext& ctx, DWORD fvf);
  void Fetch(const uint8_t* p, Vertex& out) const;
  // Pretransformed positions only: the fields the sprite fast path's
  // rectangle reads (position, rhw, packed diffuse, the first coordinate
  // set's u and v, not culled) and nothing else; Fetch fills the rest when
  // the general set-up needs them.
  bool Transformed() const { return transformed_; }
  void FetchSprite(const uint8_t* p, Vertex& out) const;

 private:
  const DeviceState* st_;
  DWORD fvf_;
  bool transformed_, lighting_;
  int sets_;
  UINT diffuseAt_, tex0At_, tex0Size_;  // byte offsets; tex0Size_ 0 without coordinates
  D3DMATRIX wvp_{};
};
// Fetches `count` vertices of format `fvf` (stride bytes apart).
void FetchVertices(const DrawContext& ctx, DWORD fvf, const uint8_t* data, UINT stride, UINT count, Vertex* out);
UINT FvfSize(DWORD fvf);

// ---- raster ----
struct Triangle {
  const Vertex* v[3];
  int64_t A[3], B[3], C[3];  // edge functions in 1/256 pixel, interior positive
  int bias[3];               // 0 on top and left edges, 1 elsewhere
  int y0, y1;                // rows to visit, half open
  bool affine;               // one rhw: attributes are planes
  double sx[3], sy[3];       // snapped positions
};
// False when nothing can be drawn (degenerate or culled).
bool SetupTriangle(const DrawContext& ctx, const Vertex* a, const Vertex* b, const Vertex* c, Triangle* t);
// The covered pixels [x0, x1) of row y.
bool TriangleSpan(const Triangle& t, const DrawContext& ctx, int y, int* x0, int* x1);
Plane MakePlane(const Triangle& t, double f0, double f1, double f2);

// The generic path's attribute planes of one triangle.
struct GenericPlanes {
  Plane diffuse[4], specular[4], tex[8][2], z, q;
  bool fixedOk[8];
  FixedCoords fixed[8];
};
void MakeGenericPlanes(const DrawContext& ctx, const Triangle& t, GenericPlanes* p);
// Rows [y0, y1) of the triangle, pixel by pixel.
void DrawTriangleRows(const DrawContext& ctx, const Triangle& t, const GenericPlanes& p, int y0, int y1);
void DrawTriangleGeneric(const DrawContext& ctx, const Triangle& t);
void DrawLine(const DrawContext& ctx, const Vertex& a, const Vertex& b);
void DrawPoint(const DrawContext& ctx, const Vertex& v);

// ---- sample ----
// 8-bit ARGB at normalised (u, v); grad holds the coordinate derivatives.
// Without a texture the stage reads opaque black, (0, 0, 0, 1): what a
// pixel shader sampling an empty stage gets on Direct3D hardware.
uint32_t Sample(const Sampler& s, double u, double v, const float grad[4]);
// The one level and filter a sample at these derivatives reads; false when
// it blends two levels.
bool SelectLevel(const Sampler& s, const float grad[4], UINT* level, DWORD* filter);
// One level's texel at 1/65536-texel coordinates with the given filter.
uint32_t SampleFixed(const Sampler& s, UINT level, DWORD filter, int64_t U, int64_t V);

// ---- shade ----
// The colour of one pixel in [0, 1]; false when the pixel is killed.
bool ShadeFixed(const DrawContext& ctx, const PixelIn& in, float out[4]);
// A program that writes depth (texdepth, texm3x2depth) replaces in.z.
bool ShadeProgram(const DrawContext& ctx, PixelIn& in, float out[4]);

// ---- output ----
// Alpha test, depth test and write, blending and the write mask.
void OutputPixel(const DrawContext& ctx, int x, int y, const float color[4], float z);
uint32_t Quantize(const float c[4]);

// ---- fast paths ----
// True when a fast path drew the triangle.
bool DrawTriangleFast(const DrawContext& ctx, const Triangle& t);
// True when a fast path drew both triangles, which make an axis-aligned
// rectangle between them, as whole rows.
bool DrawQuadFast(const DrawContext& ctx, const Triangle& t1, const Triangle& t2);
// n pixels of a 32-bit target set to one value, with the widest stores the
// fast paths use.
void FillPixels32(uint32_t* dst, uint32_t value, int n);
// Tests and the benchmark switch the fast paths off to compare with the
// generic one.
extern bool gFastPathsEnabled;
extern bool gRasterizationEnabled;

}  // namespace sw

#endif
