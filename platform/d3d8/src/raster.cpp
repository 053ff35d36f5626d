// Raster: which pixels a primitive covers, and the attributes at each pixel
// centre (integer coordinates). Triangles use edge functions on positions
// snapped to 1/256 pixel with the top-left rule; lines use the diamond-exit
// rule (the last pixel is not drawn); points cover the one pixel whose centre
// lies in their unit square.
#include <algorithm>
#include <cmath>

#include "pipeline.h"

namespace sw {

namespace {

int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

int64_t Snap(double v) { return SnapToGrid(v); }

using Planes = GenericPlanes;

void Interpolate(const DrawContext& ctx, const Triangle& t, const Planes& p, double x, double y, PixelIn& in) {
  const double q = t.affine ? 1.0 : p.q.At(x, y);
  const double iq = 1.0 / q;
  if (ctx.flat) {
    for (int c = 0; c < 4; ++c) {
      in.diffuse[c] = t.v[0]->diffuse[c];
      in.specular[c] = t.v[0]->specular[c];
    }
  } else {
    for (int c = 0; c < 4; ++c) {
      in.diffuse[c] = float(p.diffuse[c].At(x, y) * iq);
      in.specular[c] = float(p.specular[c].At(x, y) * iq);
    }
  }
  for (int s = 0; s < ctx.texSets; ++s) {
    for (int k = 0; k < 2; ++k) {
      const Plane& pl = p.tex[s][k];
      const double f = pl.At(x, y) * iq;
      in.tex[s][k] = f;
      // d(f q)/dx = a  =>  df/dx = (a - f dq/dx) / q
      in.grad[s][2 * k] = float(t.affine ? pl.a : (pl.a - f * p.q.a) * iq);
      in.grad[s][2 * k + 1] = float(t.affine ? pl.b : (pl.b - f * p.q.b) * iq);
    }
  }
  in.z = float(p.z.At(x, y));
  const int64_t X = int64_t(x), Y = int64_t(y);
  for (int s = 0; s < kStages; ++s) {
    in.fixedOk[s] = p.fixedOk[s];
    if (!p.fixedOk[s]) continue;
    const FixedCoords& f = p.fixed[s];
    in.fixU[s] = Texel16(f.cu + f.au * X + f.bu * Y);
    in.fixV[s] = Texel16(f.cv + f.av * X + f.bv * Y);
    in.fixLevel[s] = f.level;
    in.fixFilter[s] = f.filter;
  }
}

}  // namespace

bool SetupTriangle(const DrawContext& ctx, const Vertex* a, const Vertex* b, const Vertex* c, Triangle* t) {
  if (a->culled || b->culled || c->culled) return false;
  t->v[0] = a;
  t->v[1] = b;
  t->v[2] = c;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(t->v[i]->x);
    Y[i] = Snap(t->v[i]->y);
    t->sx[i] = double(X[i]) / 256.0;
    t->sy[i] = double(Y[i]) / 256.0;
  }
  // Twice the signed area; positive for clockwise on screen (y down).
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  const DWORD cull = ctx.st->rs[D3DRS_CULLMODE];
  if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return false;
  for (int e = 0; e < 3; ++e) {
    const int i = e, j = (e + 1) % 3, k = (e + 2) % 3;
    int64_t A = Y[i] - Y[j], B = X[j] - X[i], C = X[i] * Y[j] - Y[i] * X[j];
    if (A * X[k] + B * Y[k] + C < 0) {
      A = -A;
      B = -B;
      C = -C;
    }
    t->A[e] = A;
    t->B[e] = B;
    t->C[e] = C;
    // Inward normal (A, B): right-pointing on a left edge, down on a top edge.
    t->bias[e] = (A > 0 || (A == 0 && B > 0)) ? 0 : 1;
  }
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // An arithmetic shift floors as FloorDiv(v, 256) does, without a division.
  t->y0 = int(std::max<int64_t>(ctx.clipY0, minY >> 8));
  t->y1 = int(std::min<int64_t>(ctx.clipY1, (maxY >> 8) + 1));
  t->affine = a->rhw == b->rhw && a->rhw == c->rhw;
  return t->y0 < t->y1;
}

namespace {
// The first x with A*x + R >= bias (A > 0): a floating estimate, then
// exact integer steps, which costs less than an integer division per row.
inline int64_t FirstInside(int64_t A, int64_t R, int64_t bias) {
  int64_t x = int64_t(std::ceil(double(bias - R) / double(A)));
  while (A * x + R < bias) ++x;
  while (A * (x - 1) + R >= bias) --x;
  return x;
}
// The last x with A*x + R >= bias (A < 0).
inline int64_t LastInside(int64_t A, int64_t R, int64_t bias) {
  int64_t x = int64_t(std::floor(double(R - bias) / double(-A)));
  while (A * x + R < bias) --x;
  while (A * (x + 1) + R >= bias) ++x;
  return x;
}
}  // namespace

bool TriangleSpan(const Triangle& t, const DrawContext& ctx, int y, int* x0, int* x1) {
  int64_t lo = ctx.clipX0, hi = int64_t(ctx.clipX1) - 1;
  const int64_t Yc = int64_t(y) * 256;
  for (int e = 0; e < 3; ++e) {
    const int64_t R = t.B[e] * Yc + t.C[e];
    const int64_t A = t.A[e] * 256;
    if (A > 0)
      lo = std::max(lo, FirstInside(A, R, t.bias[e]));
    else if (A < 0)
      hi = std::min(hi, LastInside(A, R, t.bias[e]));
    else if (R < t.bias[e])
      return false;
  }
  if (lo > hi) return false;
  *x0 = int(lo);
  *x1 = int(hi + 1);
  return true;
}

Plane MakePlane(const Triangle& t, double f0, double f1, double f2) {
  const double x0 = t.sx[0], y0 = t.sy[0];
  const double dx1 = t.sx[1] - x0, dy1 = t.sy[1] - y0, dx2 = t.sx[2] - x0, dy2 = t.sy[2] - y0;
  const double det = dx1 * dy2 - dx2 * dy1;
  const double df1 = f1 - f0, df2 = f2 - f0;
  Plane p;
  p.a = (df1 * dy2 - df2 * dy1) / det;
  p.b = (df2 * dx1 - df1 * dx2) / det;
  p.c = f0 - p.a * x0 - p.b * y0;
  return p;
}

void MakeGenericPlanes(const DrawContext& ctx, const Triangle& t, GenericPlanes* out) {
  Planes& p = *out;
  const Vertex& a = *t.v[0];
  const Vertex& b = *t.v[1];
  const Vertex& c = *t.v[2];
  // Perspective-correct attributes interpolate f*q and q, q = 1/w.
  const double qa = t.affine ? 1.0 : a.rhw, qb = t.affine ? 1.0 : b.rhw, qc = t.affine ? 1.0 : c.rhw;
  for (int k = 0; k < 4; ++k) {
    p.diffuse[k] = MakePlane(t, a.diffuse[k] * qa, b.diffuse[k] * qb, c.diffuse[k] * qc);
    p.specular[k] = MakePlane(t, a.specular[k] * qa, b.specular[k] * qb, c.specular[k] * qc);
  }
  for (int s = 0; s < ctx.texSets; ++s)
    for (int k = 0; k < 2; ++k) p.tex[s][k] = MakePlane(t, a.tex[s][k] * qa, b.tex[s][k] * qb, c.tex[s][k] * qc);
  p.z = MakePlane(t, a.z, b.z, c.z);
  p.q = MakePlane(t, qa, qb, qc);
  for (int s = 0; s < kStages; ++s) {
    const int set = int(ctx.st->tss[s][D3DTSS_TEXCOORDINDEX] & 7);
    p.fixedOk[s] = t.affine && set < ctx.texSets &&
                   MakeFixedCoords(ctx.samplers[s], p.tex[set][0], p.tex[set][1], &p.fixed[s]);
  }
}

void DrawTriangleRows(const DrawContext& ctx, const Triangle& t, const GenericPlanes& p, int y0, int y1) {
  PixelIn in{};
  float color[4];
  for (int y = std::max(y0, t.y0); y < std::min(y1, t.y1); ++y) {
    int x0, x1;
    if (!TriangleSpan(t, ctx, y, &x0, &x1)) continue;
    for (int x = x0; x < x1; ++x) {
      Interpolate(ctx, t, p, x, y, in);
      const bool keep = ctx.ps ? ShadeProgram(ctx, in, color) : ShadeFixed(ctx, in, color);
      if (keep) OutputPixel(ctx, x, y, color, in.z);
    }
  }
}

void DrawTriangleGeneric(const DrawContext& ctx, const Triangle& t) {
  Planes p;
  MakeGenericPlanes(ctx, t, &p);
  DrawTriangleRows(ctx, t, p, t.y0, t.y1);
}

namespace {

// Shades and stores one pixel of a line or point. The attributes are those
// of the line at the pixel centre's major coordinate, t along the line from
// a to b (outside [0, 1] where the pixel centre lies before the start or
// past the end); dtdx and dtdy are t's rate per pixel, which picks the
// texture's level of detail and filter as a triangle's gradients do.
void LinePixel(const DrawContext& ctx, const Vertex& a, const Vertex& b, int x, int y, double t, double dtdx,
               double dtdy) {
  if (x < ctx.clipX0 || x >= ctx.clipX1 || y < ctx.clipY0 || y >= ctx.clipY1) return;
  PixelIn in{};
  // Perspective-correct weight w of the second vertex and its rate dw/dt.
  const double qa = a.rhw, qb = b.rhw;
  const double q = qa + (qb - qa) * t;
  const bool perspective = qa != qb && q > 0.0;
  const double w = perspective ? t * qb / q : t;
  const double dw = perspective ? qa * qb / (q * q) : 1.0;
  auto clamp01 = [](double v) { return float(std::min(1.0, std::max(0.0, v))); };
  for (int c = 0; c < 4; ++c) {
    in.diffuse[c] = ctx.flat ? a.diffuse[c] : clamp01(a.diffuse[c] + (b.diffuse[c] - a.diffuse[c]) * w);
    in.specular[c] = ctx.flat ? a.specular[c] : clamp01(a.specular[c] + (b.specular[c] - a.specular[c]) * w);
  }
  for (int s = 0; s < ctx.texSets; ++s)
    for (int k = 0; k < 2; ++k) {
      const double delta = double(b.tex[s][k]) - a.tex[s][k];
      in.tex[s][k] = a.tex[s][k] + delta * w;
      in.grad[s][2 * k] = float(delta * dw * dtdx);
      in.grad[s][2 * k + 1] = float(delta * dw * dtdy);
    }
  in.z = float(a.z + (b.z - a.z) * t);
  float color[4];
  const bool keep = ctx.ps ? ShadeProgram(ctx, in, color) : ShadeFixed(ctx, in, color);
  if (keep) OutputPixel(ctx, x, y, color, in.z);
}

// A line snapped to 1/256 pixel. Every product below stays within 2^60 for
// positions inside the guard band and pixels inside a target.
struct Segment {
  int64_t x0, y0, x1, y1;
  bool yMajor;  // |dy| > |dx|; lines at 45 degrees are x-major
};

// Whether the point (px, py) lies in the diamond test area of the pixel
// centred at (cx, cy), all in 1/256 pixel: the open diamond of radius 1/2,
// its two lower edges and its bottom corner (y grows downward), and for a
// y-major line its right corner. Touching areas share no point, so a line
// through their common corner covers one of the two.
bool InTestArea(const Segment& s, int64_t px, int64_t py, int64_t cx, int64_t cy) {
  const int64_t u = px - cx, v = py - cy;
  const int64_t l1 = (u < 0 ? -u : u) + (v < 0 ? -v : v);
  if (l1 != 128) return l1 < 128;
  return v > 0 || (s.yMajor && u == 128);
}

// Whether the segment meets that test area. The area minus the right corner
// is the intersection of four half-planes, two of them open (the upper
// edges), so the segment's points inside form one interval of t in [0, 1],
// kept as exact fractions.
bool MeetsTestArea(const Segment& s, int64_t cx, int64_t cy) {
  const int64_t dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const int64_t u0 = s.x0 - cx, v0 = s.y0 - cy;
  struct Edge {
    int su, sv;  // su*u + sv*v <= 128, or < 128 on an open edge
    bool open;
  };
  static const Edge kEdges[4] = {{-1, -1, true}, {1, -1, true}, {-1, 1, false}, {1, 1, false}};
  int64_t loN = 0, loD = 1, hiN = 1, hiD = 1;
  bool loOpen = false, hiOpen = false;
  for (const Edge& e : kEdges) {
    // g + t*h <= 0 along the segment.
    const int64_t g = e.su * u0 + e.sv * v0 - 128, h = e.su * dx + e.sv * dy;
    if (h == 0) {
      if (g > 0 || (e.open && g == 0)) return false;
      continue;
    }
    // The bound t = n/d with d > 0: an upper bound where h > 0.
    const int64_t n = h > 0 ? -g : g, d = h > 0 ? h : -h;
    if (h > 0) {
      const int64_t c = n * hiD - hiN * d;
      if (c < 0) {
        hiN = n;
        hiD = d;
        hiOpen = e.open;
      } else if (c == 0) {
        hiOpen = hiOpen || e.open;
      }
    } else {
      const int64_t c = n * loD - loN * d;
      if (c > 0) {
        loN = n;
        loD = d;
        loOpen = e.open;
      } else if (c == 0) {
        loOpen = loOpen || e.open;
      }
    }
  }
  const int64_t c = loN * hiD - hiN * loD;
  if (c != 0) return c < 0;
  if (!loOpen && !hiOpen) return true;
  if (!s.yMajor) return false;
  // The right corner, which no half-plane holds.
  const int64_t qx = cx + 128 - s.x0, qy = cy - s.y0;
  const int64_t dot = qx * dx + qy * dy;
  return qx * dy == qy * dx && dot >= 0 && dot <= dx * dx + dy * dy;
}

}  // namespace

void DrawLine(const DrawContext& ctx, const Vertex& a, const Vertex& b) {
  if (a.culled || b.culled) return;
  Segment s{Snap(a.x), Snap(a.y), Snap(b.x), Snap(b.y), false};
  const int64_t dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  if (dx == 0 && dy == 0) return;
  s.yMajor = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
  // A pixel is drawn when the line leaves its test area, that is when the
  // line meets the area and its end lies outside it; the last pixel is
  // therefore never drawn. Along the major axis the line crosses each
  // pixel's column (or row) once, and only the one or two areas of that
  // column within half a pixel of the crossing can be met.
  const int64_t major0 = s.yMajor ? s.y0 : s.x0, major1 = s.yMajor ? s.y1 : s.x1;
  const int64_t minor0 = s.yMajor ? s.x0 : s.y0;
  const int64_t dMajor = s.yMajor ? dy : dx, dMinor = s.yMajor ? dx : dy;
  const int64_t lo = std::min(major0, major1) - 128, hi = std::max(major0, major1) + 128;
  int64_t first = -FloorDiv(-lo, 256), last = FloorDiv(hi, 256);
  first = std::max<int64_t>(first, s.yMajor ? ctx.clipY0 : ctx.clipX0);
  last = std::min<int64_t>(last, (s.yMajor ? ctx.clipY1 : ctx.clipX1) - 1);
  const int64_t minorClip0 = s.yMajor ? ctx.clipX0 : ctx.clipY0;
  const int64_t minorClip1 = (s.yMajor ? ctx.clipX1 : ctx.clipY1) - 1;
  // t grows by this much per pixel along the major axis.
  const double step = 256.0 / double(dMajor);
  for (int64_t m = first; m <= last; ++m) {
    // The minor coordinate where the line crosses the centre line m, in
    // 1/256 pixel, is num / den.
    int64_t num = minor0 * dMajor + (m * 256 - major0) * dMinor, den = dMajor;
    if (den < 0) num = -num, den = -den;
    const int64_t below = FloorDiv(num, den * 256);
    for (int64_t n = std::max<int64_t>(below, minorClip0); n <= std::min<int64_t>(below + 1, minorClip1); ++n) {
      const int64_t cx = (s.yMajor ? n : m) * 256, cy = (s.yMajor ? m : n) * 256;
      if (!MeetsTestArea(s, cx, cy) || InTestArea(s, s.x1, s.y1, cx, cy)) continue;
      const double t = double(m * 256 - major0) / double(dMajor);
      LinePixel(ctx, a, b, int(cx / 256), int(cy / 256), t, s.yMajor ? 0.0 : step, s.yMajor ? step : 0.0);
    }
  }
}

void DrawPoint(const DrawContext& ctx, const Vertex& v) {
  if (v.culled) return;
  // The unit square around the point, left and top edges included.
  const int x = int(std::ceil(double(Snap(v.x)) / 256 - 0.5));
  const int y = int(std::ceil(double(Snap(v.y)) / 256 - 0.5));
  LinePixel(ctx, v, v, x, y, 0.0, 0.0, 0.0);
}

}  // namespace sw
