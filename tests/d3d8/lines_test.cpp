// Aliased lines, proven by pixels: which pixels a line covers (the
// diamond-exit rule), the colour and texture coordinates at each drawn pixel
// and the filter a textured line reads with. Every case runs in all eight
// octants. Runs in both builds (under Wine against the real runtime).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "d3d8_device.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

// ---- the documented rule, by brute force ----
//
// A pixel's diamond test area is the open diamond |u| + |v| < 1/2 around its
// centre plus its two lower edges and its bottom corner (y grows downward);
// for a y-major line (|dy| > |dx|) also its right corner. A line covers a
// pixel when, travelling from its start to its end, it leaves that area: it
// meets the area and its end lies outside. Positions are in 1/256 pixel,
// the precision a device snaps vertices to; the arithmetic below is exact
// for lines within a few hundred pixels of the target.

// Whether the point (x, y) / d (1/256 pixel, d > 0) lies in the test area of
// pixel (cx, cy).
bool InTestArea(int64_t x, int64_t y, int64_t d, int cx, int cy, bool yMajor) {
  const int64_t u = x - int64_t(cx) * 256 * d, v = y - int64_t(cy) * 256 * d;
  const int64_t l1 = std::llabs(u) + std::llabs(v), half = 128 * d;
  if (l1 < half) return true;
  if (l1 == half && v > 0) return true;  // the lower edges and the bottom corner
  return yMajor && u == half && v == 0;  // the right corner
}

int64_t Fixed(float v) { return std::llround(double(v) * 256.0); }

// Whether the segment from a to b meets pixel (cx, cy)'s test area. Along
// the segment, membership changes only where it crosses one of the
// diamond's four edge lines, so the end points, those crossings and the
// midpoints between them decide it.
bool MeetsTestArea(int64_t ax, int64_t ay, int64_t bx, int64_t by, int cx, int cy, bool yMajor) {
  const int64_t dx = bx - ax, dy = by - ay;
  struct Param {
    int64_t n, d;  // t = n / d, d > 0
  };
  std::vector<Param> ts = {{0, 1}, {1, 1}};
  for (int su : {-1, 1})
    for (int sv : {-1, 1}) {
      // su*u + sv*v = 128 along a + t (b - a)
      const int64_t u0 = ax - int64_t(cx) * 256, v0 = ay - int64_t(cy) * 256;
      int64_t n = 128 - (su * u0 + sv * v0), d = su * dx + sv * dy;
      if (d == 0) continue;
      if (d < 0) n = -n, d = -d;
      if (n > 0 && n < d) ts.push_back({n, d});
    }
  std::sort(ts.begin(), ts.end(), [](Param p, Param q) { return p.n * q.d < q.n * p.d; });
  auto at = [&](int64_t n, int64_t d) { return InTestArea(ax * d + dx * n, ay * d + dy * n, d, cx, cy, yMajor); };
  for (size_t i = 0; i < ts.size(); ++i) {
    if (at(ts[i].n, ts[i].d)) return true;
    if (i + 1 < ts.size() && at(ts[i].n * ts[i + 1].d + ts[i + 1].n * ts[i].d, 2 * ts[i].d * ts[i + 1].d))
      return true;
  }
  return false;
}

// The pixels of a size x size target the rule draws for the line (x0, y0)
// to (x1, y1).
Pixels RulePixels(float x0, float y0, float x1, float y1, int size) {
  const int64_t ax = Fixed(x0), ay = Fixed(y0), bx = Fixed(x1), by = Fixed(y1);
  const bool yMajor = std::llabs(by - ay) > std::llabs(bx - ax);
  Pixels out;
  if (ax == bx && ay == by) return out;
  const int xlo = std::max(0, int(std::floor(std::min(x0, x1))) - 1);
  const int xhi = std::min(size - 1, int(std::ceil(std::max(x0, x1))) + 1);
  const int ylo = std::max(0, int(std::floor(std::min(y0, y1))) - 1);
  const int yhi = std::min(size - 1, int(std::ceil(std::max(y0, y1))) + 1);
  for (int y = ylo; y <= yhi; ++y)
    for (int x = xlo; x <= xhi; ++x)
      if (MeetsTestArea(ax, ay, bx, by, x, y, yMajor) && !InTestArea(bx, by, 1, x, y, yMajor)) out.insert({x, y});
  return out;
}

// ---- pixel sets as text: "27-37@32" is x 27 to 37 on row 32, "32@23-41"
// rows 23 to 41 of column 32 ----

Pixels ParsePixels(const std::string& text) {
  Pixels out;
  std::istringstream in(text);
  std::string token;
  auto range = [](const std::string& s, int* lo, int* hi) {
    const size_t dash = s.find('-', 1);
    *lo = std::atoi(s.substr(0, dash).c_str());
    *hi = dash == std::string::npos ? *lo : std::atoi(s.substr(dash + 1).c_str());
  };
  while (in >> token) {
    const size_t at = token.find('@');
    int x0, x1, y0, y1;
    range(token.substr(0, at), &x0, &x1);
    range(token.substr(at + 1), &y0, &y1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) out.insert({x, y});
  }
  return out;
}

std::string FormatPixels(const Pixels& p) {
  if (p.empty()) return "(none)";
  std::set<int> xs, ys;
  for (auto& q : p) xs.insert(q.first), ys.insert(q.second);
  const bool byRows = xs.size() >= ys.size();
  std::vector<std::pair<int, int>> v(p.begin(), p.end());  // sorted by x, then y
  if (!byRows)
    std::sort(v.begin(), v.end(), [](auto a, auto b) {
      return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first);
    });
  std::string s;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    // A run continues along the row (or column) by one pixel at a time.
    auto extends = [&](size_t k) {
      return byRows ? v[k].second == v[i].second && v[k].first == v[k - 1].first + 1
                    : v[k].first == v[i].first && v[k].second == v[k - 1].second + 1;
    };
    while (j + 1 < v.size() && extends(j + 1)) ++j;
    char buf[48];
    if (byRows)
      std::snprintf(buf, sizeof buf, i == j ? "%d@%d" : "%d-%d@%d", v[i].first, i == j ? v[i].second : v[j].first,
                    v[i].second);
    else
      std::snprintf(buf, sizeof buf, i == j ? "%d@%d" : "%d@%d-%d", v[i].first, v[i].second, v[j].second);
    if (!s.empty()) s += ' ';
    s += buf;
    i = j + 1;
  }
  return s;
}

// ---- the eight octants: the symmetries of the square about pixel (32, 32) ----

struct Point {
  float x, y;
};
Point Octant(int k, Point p) {
  float dx = p.x - 32, dy = p.y - 32;
  if (k & 4) std::swap(dx, dy);
  if (k & 1) dx = -dx;
  if (k & 2) dy = -dy;
  return {32 + dx, 32 + dy};
}

class LineTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }

  // Draws one line on black and answers the frame.
  std::vector<DWORD> Draw(Point a, Point b, D3DCOLOR ca, D3DCOLOR cb, float ua = 0, float ub = 0) {
    Clear(0xff000000);
    TLVertex line[2] = {{a.x, a.y, 0.5f, 1, ca, ua, 0.5f}, {b.x, b.y, 0.5f, 1, cb, ub, 0.5f}};
    device_->SetVertexShader(kTLFvf);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex)), D3D_OK);
    return ReadTarget();
  }

  Pixels Drawn(const std::vector<DWORD>& frame) {
    Pixels out;
    for (UINT y = 0; y < kSize && !frame.empty(); ++y)
      for (UINT x = 0; x < kSize; ++x)
        if (Pixel(frame, x, y) != 0) out.insert({int(x), int(y)});
    return out;
  }

  // The line's parameter at pixel (x, y): the attributes are the line's at
  // the pixel centre's coordinate along the major axis.
  static double ParamAt(Point a, Point b, int x, int y) {
    const bool yMajor = std::fabs(b.y - a.y) > std::fabs(b.x - a.x);
    return yMajor ? (y - a.y) / (b.y - a.y) : (x - a.x) / (b.x - a.x);
  }

  // A w x 1 texture whose texel i is Texel(i).
  IDirect3DTexture8* Strip(UINT w) {
    IDirect3DTexture8* t = MakeTexture(w, 1, D3DFMT_A8R8G8B8, [](UINT x, UINT) { return Texel(x); });
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    return t;
  }
  static DWORD Texel(UINT i) { return 0xff000000 | (i * 4) << 16 | (255 - i * 4); }
};

// ---- which pixels a line covers ----

struct CoverageCase {
  const char* what;
  Point a, b;          // in the first octant's orientation
  const char* pixels;  // what the rule draws there, where written out
};

const CoverageCase kCoverage[] = {
    // A quarter pixel off the end pixel's centre the line leaves that
    // pixel's diamond before its end: drawn.
    {"end pixel off centre", {27, 32.25f}, {37.375f, 32.25f}, "27-37@32"},
    // The start lies past its pixel's diamond: not drawn.
    {"start pixel off centre", {32.4375f, 22.25f}, {32.4375f, 42}, "32@23-41"},
    // At x = 28 and every second column after it the line runs through the
    // corner two diamonds share; an x-major line's area holds the bottom
    // corner, so the upper pixel is drawn.
    {"tie through a shared corner", {27, 34}, {37, 29}, "27@34 28-29@33 30-31@32 32-33@31 34-35@30 36@29"},
    // Integral end points draw from the start pixel up to the end pixel.
    {"integral end points",
     {24, 28},
     {39, 35},
     "24-25@28 26-27@29 28-29@30 30-31@31 32-33@32 34-35@33 36-37@34 38@35"},
    {"integral end points through a corner", {24, 28}, {40, 35}, nullptr},
    {"integral diagonal", {24, 24}, {36, 36}, nullptr},
    {"half-pixel end points",
     {24.5f, 28.5f},
     {40.5f, 35.5f},
     "25-26@29 27-29@30 30-31@31 32-33@32 34-35@33 36-38@34 39-40@35"},
    {"half-pixel ends on left and right corners", {24.5f, 30}, {38.5f, 30}, "25-38@30"},
    {"along bottom corners", {27, 32.5f}, {37, 32.5f}, "27-36@32"},
    {"y-major from a bottom corner", {30, 24.5f}, {33, 38.5f}, "30@24-26 31@27-31 32@32-36 33@37"},
    {"diagonal along diamond edges", {24, 24.5f}, {36, 36.5f}, nullptr},
    // y-major, through right corners at every second row.
    {"y-major through right corners", {30, 22}, {35.5f, 33}, "30@22-23 31@24-25 32@26-27 33@28-29 34@30-31 35@32"},
    {"clipped at the target's edges", {-40.25f, 10.625f}, {100.125f, 50.0625f}, nullptr},
};

// Where Wine's runtime departs from the rule: the pixels it draws instead.
// Every departure is on an exact boundary (an end point on a diamond's edge,
// corner or centre row, or a line through or along diamond corners); lines
// off those boundaries agree. The Windows build expects these pixels and
// reports each one it accepts.
struct Departure {
  const char* what;
  int octant;
  const char* pixels;
  const char* why;
};

const char kUpwardStart[] =
    "y-major, travelling up from a start on its pixel's centre row: Wine leaves the start "
    "pixel undrawn";
const char kLeftwardStart[] =
    "x-major, travelling left from a start on a bottom corner: Wine leaves the start pixel undrawn";
const char kDownwardEnds[] =
    "y-major, travelling down, ends on bottom corners or lower edges: Wine counts them outside the "
    "diamond, so both ends move one pixel on";
const char kRightCorner[] =
    "y-major, the end on a right corner: Wine counts it outside the diamond and draws the "
    "end pixel";
const char kUpwardStartRightCorner[] =
    "y-major, travelling up from a pixel's centre row to a right corner: Wine leaves the "
    "start pixel undrawn and draws the end pixel";
const char kFallingTie[] =
    "x-major, falling to the right (dx and dy of one sign), through corners two diamonds "
    "share: Wine takes the lower pixel, as if the diamond held its top corner";
const char kAlongEdges[] =
    "45 degrees, running along diamond edges: Wine draws the pixels on the edges' other side";

const Departure kWineDepartures[] = {
    {"end pixel off centre", 6, "32@27-36", kUpwardStart},
    {"end pixel off centre", 7, "32@27-36", kUpwardStart},
    {"tie through a shared corner", 1, "28-29@30 30-31@31 32-33@32 34-35@33 36-37@34", kFallingTie},
    {"tie through a shared corner", 2, "27@30 28-29@31 30-31@32 32-33@33 34-35@34 36@35", kFallingTie},
    {"tie through a shared corner", 6, "29@28 30@29-30 31@31-32 32@33-34 33@35-36", kUpwardStart},
    {"tie through a shared corner", 7, "34@28-29 33@30-31 32@32-33 31@34-35 30@36", kUpwardStart},
    {"integral end points", 6, "35@26 34@27-28 33@29-30 32@31-32 31@33-34 30@35-36 29@37-38 28@39", kUpwardStart},
    {"integral end points", 7, "29@26 30@27-28 31@29-30 32@31-32 33@33-34 34@35-36 35@37-38 36@39", kUpwardStart},
    {"integral end points through a corner", 0,
     "24-25@28 26-27@29 28-29@30 30-31@31 32-34@32 35-36@33 37-38@34 39@35", kFallingTie},
    {"integral end points through a corner", 3,
     "25@29 26-27@30 28-29@31 30-31@32 32-34@33 35-36@34 37-38@35 39-40@36", kFallingTie},
    {"integral end points through a corner", 6,
     "35@25 34@26-27 33@28-29 32@30-31 31@32-34 30@35-36 29@37-38 28@39", kUpwardStart},
    {"integral end points through a corner", 7,
     "29@25 30@26-27 31@28-29 32@30-32 33@33-34 34@35-36 35@37-38 36@39", kUpwardStart},
    {"half-pixel ends on left and right corners", 4, "30@25-38", kDownwardEnds},
    {"half-pixel ends on left and right corners", 5, "34@25-38", kDownwardEnds},
    {"along bottom corners", 1, "28-36@32", kLeftwardStart},
    {"along bottom corners", 3, "28-36@31", kLeftwardStart},
    {"along bottom corners", 6, "32@27-37", kRightCorner},
    {"along bottom corners", 7, "31@27-37", kRightCorner},
    {"y-major from a bottom corner", 0, "30@25-26 31@27-31 32@32-36 33@37-38", kDownwardEnds},
    {"y-major from a bottom corner", 1, "34@25-26 33@27-31 32@32-36 31@37-38", kDownwardEnds},
    {"diagonal along diamond edges", 0, "24@25 25@26 26@27 27@28 28@29 29@30 30@31 31@32 32@33 33@34 34@35 35@36",
     kAlongEdges},
    {"diagonal along diamond edges", 3, "29@29 30@30 31@31 32@32 33@33 34@34 35@35 36@36 37@37 38@38 39@39",
     kAlongEdges},
    {"diagonal along diamond edges", 4, "25@25 26@26 27@27 28@28 29@29 30@30 31@31 32@32 33@33 34@34 35@35 36@36",
     kAlongEdges},
    {"diagonal along diamond edges", 5, "29@34 30@33 31@32 32@31 33@30 34@29 35@28 36@27 37@26 38@25 39@24",
     kAlongEdges},
    {"diagonal along diamond edges", 7, "28@29 29@30 30@31 31@32 32@33 33@34 34@35 35@36 36@37 37@38 38@39 39@40",
     kAlongEdges},
    {"y-major through right corners", 2, "35@31-32 34@33-34 33@35-36 32@37-38 31@39-40 30@41",
     kUpwardStartRightCorner},
    {"y-major through right corners", 3, "28@31 29@32-33 30@34-35 31@36-37 32@38-39 33@40-41",
     kUpwardStartRightCorner},
    {"y-major through right corners", 4, "22@30 23-24@31 25-26@32 27-28@33 29-30@34 31-32@35", kFallingTie},
    {"y-major through right corners", 7, "32@29 33-34@30 35-36@31 37-38@32 39-40@33 41-42@34", kFallingTie},
};

TEST_F(LineTest, LinesCoverThePixelsWhoseDiamondTheyLeave) {
  size_t departures = 0;
  for (const CoverageCase& c : kCoverage) {
    if (c.pixels) {
      EXPECT_EQ(FormatPixels(RulePixels(c.a.x, c.a.y, c.b.x, c.b.y, kSize)), FormatPixels(ParsePixels(c.pixels)))
          << c.what << ": the written-out pixels disagree with the rule";
    }
    for (int k = 0; k < 8; ++k) {
      const Point a = Octant(k, c.a), b = Octant(k, c.b);
      const Pixels rule = RulePixels(a.x, a.y, b.x, b.y, kSize);
      const Departure* departs = nullptr;
      for (const Departure& d : kWineDepartures)
        if (std::string(d.what) == c.what && d.octant == k) departs = &d;
      if (departs) {
        ++departures;
        EXPECT_NE(FormatPixels(ParsePixels(departs->pixels)), FormatPixels(rule))
            << "a departure that matches the rule: " << c.what << " octant " << k;
      }
      const Pixels got = Drawn(Draw(a, b, 0xffffffff, 0xffffffff));
      const Pixels* expected = &rule;
#ifdef _WIN32
      const Pixels wine = departs ? ParsePixels(departs->pixels) : Pixels();
      if (departs) {
        std::printf("[ departs  ] %s, octant %d (%g,%g)->(%g,%g): rule %s, Wine %s: %s\n", c.what, k, a.x, a.y,
                    b.x, b.y, FormatPixels(rule).c_str(), departs->pixels, departs->why);
        expected = &wine;
      }
#endif
      EXPECT_EQ(FormatPixels(got), FormatPixels(*expected))
          << c.what << ", octant " << k << ": (" << a.x << "," << a.y << ") -> (" << b.x << "," << b.y << ")";
    }
  }
  EXPECT_EQ(departures, sizeof kWineDepartures / sizeof kWineDepartures[0])
      << "a departure names no case of the table";
}

TEST_F(LineTest, LinesReachingFarPastTheTargetCoverWhatTheyCross) {
  // Past any guard band too: wherever positions are clamped, the line keeps
  // the row or column it crosses the target on.
  struct Case {
    Point a, b;
    const char* pixels;
  };
  const Case cases[] = {
      {{-5e6f, 30.25f}, {5e6f, 30.25f}, "0-63@30"},
      {{5e6f, 30.25f}, {-5e6f, 30.25f}, "0-63@30"},
      {{33.75f, -5e6f}, {33.75f, 5e6f}, "34@0-63"},
      {{33.75f, 5e6f}, {33.75f, -5e6f}, "34@0-63"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatPixels(Drawn(Draw(c.a, c.b, 0xffffffff, 0xffffffff))), FormatPixels(ParsePixels(c.pixels)))
        << "(" << c.a.x << "," << c.a.y << ") -> (" << c.b.x << "," << c.b.y << ")";
}

// ---- attributes at each drawn pixel ----

TEST_F(LineTest, ColourAndTextureAreTakenAtEachDrawnPixelCentre) {
  // Starting 3/8 pixel past pixel 27's centre: that pixel reads the colour
  // and texture coordinate extrapolated back to its centre.
  const Point a0 = {27.375f, 32}, b0 = {37.375f, 32};
  for (int k = 0; k < 8; ++k) {
    const Point a = Octant(k, a0), b = Octant(k, b0);
    const auto frame = Draw(a, b, 0xff808080, 0xffffffff);
    const Pixels got = Drawn(frame);
    EXPECT_EQ(FormatPixels(got), FormatPixels(RulePixels(a.x, a.y, b.x, b.y, kSize))) << "octant " << k;
    for (auto p : got) {
      const int want = int(std::lround(128 + 127 * ParamAt(a, b, p.first, p.second)));
      EXPECT_NEAR(int(Pixel(frame, p.first, p.second) & 255), want, 1)
          << "octant " << k << " pixel " << p.first << "," << p.second;
    }
    if (k == 0) {
      EXPECT_EQ(Pixel(frame, 27, 32), 0x7b7b7bu);
    }
  }
  // An 8-texel strip, point sampled, 3/4 texel per pixel: clamping the
  // first pixel to the start would read texel 2 there, not 1.
  IDirect3DTexture8* t = Strip(8);
  ASSERT_NE(t, nullptr);
  const float u0 = 0.265625f, u1 = u0 + 0.9375f;
  for (int k = 0; k < 8; ++k) {
    const Point a = Octant(k, a0), b = Octant(k, b0);
    const auto frame = Draw(a, b, 0xffffffff, 0xffffffff, u0, u1);
    for (auto p : RulePixels(a.x, a.y, b.x, b.y, kSize)) {
      const double texel = 8 * (u0 + (u1 - u0) * ParamAt(a, b, p.first, p.second));
      ASSERT_GT(std::fabs(texel - std::round(texel)), 0.05) << "a case too close to a texel edge";
      const UINT i = UINT(std::floor(texel)) % 8;
      EXPECT_EQ(Pixel(frame, p.first, p.second), Texel(i) & 0xffffff)
          << "octant " << k << " pixel " << p.first << "," << p.second << " texel " << texel;
    }
    if (k == 0) {
      EXPECT_EQ(Pixel(frame, 27, 32), Texel(1) & 0xffffff);
    }
  }
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(LineTest, TexturedLinesFilterAsTrianglesDo) {
  // Linear magnification, point minification: which one a pixel shows
  // tells which filter the line chose.
  IDirect3DTexture8* t = Strip(64);
  ASSERT_NE(t, nullptr);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  const Point a0 = {9.25f, 32.125f}, b0 = {54.25f, 32.125f};  // 45 pixels
  struct Case {
    const char* what;
    float u1;  // u runs from 0 to u1
  };
  const Case cases[] = {{"minified: 2.8 texels a pixel", 2.f}, {"magnified: 0.36 texel a pixel", 0.25f}};
  for (const Case& c : cases)
    for (int k = 0; k < 8; ++k) {
      const Point a = Octant(k, a0), b = Octant(k, b0);
      const auto frame = Draw(a, b, 0xffffffff, 0xffffffff, 0, c.u1);
      for (auto p : RulePixels(a.x, a.y, b.x, b.y, kSize)) {
        const double texel = 64 * c.u1 * ParamAt(a, b, p.first, p.second);
        const DWORD got = Pixel(frame, p.first, p.second);
        if (c.u1 > 1) {
          // Point sampling: one texel, either neighbour on a texel edge.
          const double f = texel - std::floor(texel);
          const UINT i = UINT(std::floor(texel)) % 64;
          const bool edge = f < 1.0 / 64 || f > 63.0 / 64;
          const DWORD before = Texel((i + 63) % 64) & 0xffffff;
          EXPECT_TRUE(got == (Texel(i) & 0xffffff) || (edge && got == before))
              << c.what << ", octant " << k << " pixel " << p.first << "," << p.second << " texel " << texel
              << " got " << std::hex << got;
        } else {
          // Bilinear between the two nearest texel centres.
          const double s = texel - 0.5, f = s - std::floor(s);
          const int i = int(std::floor(s));
          const double red = 4 * ((1 - f) * ((i + 64) % 64) + f * ((i + 65) % 64));
          EXPECT_NEAR(int(got >> 16), red, 2)
              << c.what << ", octant " << k << " pixel " << p.first << "," << p.second << " texel " << texel;
        }
      }
    }
  device_->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace
