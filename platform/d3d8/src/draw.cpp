// Drawing entry points and primitive assembly: lists, strips and fans of
// points, lines and triangles, from user memory or the bound buffers.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "fast.h"
#include "pipeline.h"
#include "workers.h"

namespace sw {

bool gFastPathsEnabled = true;
bool gRasterizationEnabled = true;

namespace {

UINT VerticesFor(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
  }
}

// A draw is set up and drawn a chunk of primitives at a time, so that its
// memory does not grow with its size. A chunk's set-up is shared among
// lanes, each a run of whole pairs of primitives (the sprite fast path takes
// triangles two by two); its pixels among bands of rows. Every band draws
// its lanes' primitives in their order, so every pixel sees the same writes
// in the same order as when one thread draws the whole chunk.
constexpr UINT kChunk = 4096;          // primitives: at most a few megabytes of set-up
constexpr UINT kCompactChunk = 16384;  // when the last chunk took the fast paths alone
constexpr UINT kWindow = 32;           // primitives whose vertices are fetched at once
constexpr UINT kMinLane = 512;         // fewer primitives are set up on one thread
// Below this many pixels (estimated, the generic path's counting 16 each),
// a chunk is drawn on the calling thread.
constexpr int64_t kMinParallelWork = 16384;

enum class Kind : uint8_t { Rect, Triangle, Pair, Generic, Line, Point };

struct Command {
  Kind kind;
  uint32_t index;  // into the lane's list of that kind
  int y0, y1;      // rows it may touch
};

struct GenericTriangle {
  Triangle t;
  GenericPlanes planes;
  Vertex first;  // the vertex flat shading takes its colours from
};

struct LinePrimitive {
  Vertex a, b;  // a point has a == b
};

struct Lane {
  UINT first, last;  // primitives
  Vertex window[3 * kWindow];
  Vertex fanFirst;
  std::vector<Command> commands;
  std::vector<FastRect> rects;
  std::vector<FastTriangle> triangles;
  std::vector<FastPair> pairs;
  std::vector<GenericTriangle> generics;
  std::vector<LinePrimitive> lines;
  std::vector<std::vector<uint32_t>> bins;  // per band: commands touching it, in order
  int64_t work;
  bool failed;
};

// One draw's view of its primitives and the bands it draws in.
struct Chunking {
  const DrawContext* ctx;
  D3DPRIMITIVETYPE type;
  DWORD fvf;
  const uint8_t* vertices;
  UINT stride;
  const void* indices;
  UINT indexSize;
  int bandRows, bands;  // bands == 1: no bins
  bool pairs;           // triangles two by two, for the fast path
};

UINT IndexAt(const Chunking& c, UINT position) {
  if (c.indices == nullptr) return position;
  if (c.indexSize == 2) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(c.indices) + 2 * size_t(position), 2);
    return v;
  }
  UINT v;
  std::memcpy(&v, static_cast<const uint8_t*>(c.indices) + 4 * size_t(position), 4);
  return v;
}

// The vertex positions primitives [i0, i1) use, besides a fan's first.
void PositionRange(D3DPRIMITIVETYPE type, UINT i0, UINT i1, UINT* p0, UINT* p1) {
  switch (type) {
    case D3DPT_POINTLIST: *p0 = i0, *p1 = i1; break;
    case D3DPT_LINELIST: *p0 = 2 * i0, *p1 = 2 * i1; break;
    case D3DPT_LINESTRIP: *p0 = i0, *p1 = i1 + 1; break;
    case D3DPT_TRIANGLELIST: *p0 = 3 * i0, *p1 = 3 * i1; break;
    case D3DPT_TRIANGLESTRIP: *p0 = i0, *p1 = i1 + 2; break;
    case D3DPT_TRIANGLEFAN: *p0 = i0 + 1, *p1 = i1 + 2; break;
    default: *p0 = *p1 = 0; break;
  }
}

// Rows a line or point between these heights may touch: a pixel beyond
// either end, and every row when the heights are not numbers.
void RowsBetween(const DrawContext& ctx, double ya, double yb, int* y0, int* y1) {
  const double lo = std::min(ya, yb) - 2.0, hi = std::max(ya, yb) + 2.0;
  *y0 = ctx.clipY0;
  *y1 = ctx.clipY1;
  if (lo > *y0 && lo < *y1) *y0 = int(lo);
  if (hi > *y0 && hi < *y1) *y1 = int(hi);
}

class LaneSetUp {
 public:
  LaneSetUp(const Chunking& c, Lane& lane) : c_(c), ctx_(*c.ctx), lane_(lane), fetch_(*c.ctx, c.fvf) {}

  void Run() {
    if (c_.type == D3DPT_TRIANGLEFAN) Fetch(0, &lane_.fanFirst);
    // Pretransformed triangles in pairs are read for the rectangle test
    // first, which needs only their positions, colours and coordinates.
    const bool sprites = c_.pairs && fetch_.Transformed() && c_.type >= D3DPT_TRIANGLELIST;
    for (UINT w0 = lane_.first; w0 < lane_.last; w0 += kWindow) {
      const UINT w1 = std::min(lane_.last, w0 + kWindow);
      PositionRange(c_.type, w0, w1, &p0_, &p1_);
      for (UINT p = p0_; p < p1_; ++p) {
        const uint8_t* v = c_.vertices + size_t(IndexAt(c_, p)) * c_.stride;
        if (sprites)
          fetch_.FetchSprite(v, lane_.window[p - p0_]);
        else
          fetch_.Fetch(v, lane_.window[p - p0_]);
      }
      complete_ = !sprites;
      SetUpWindow(w0, w1);
    }
  }

 private:
  // The window's vertices in full, for the general set-up.
  void Complete() {
    if (complete_) return;
    for (UINT p = p0_; p < p1_; ++p) Fetch(p, &lane_.window[p - p0_]);
    complete_ = true;
  }
  void Fetch(UINT position, Vertex* out) {
    fetch_.Fetch(c_.vertices + size_t(IndexAt(c_, position)) * c_.stride, *out);
  }
  const Vertex* At(UINT position) const {
    return c_.type == D3DPT_TRIANGLEFAN && position == 0 ? &lane_.fanFirst : &lane_.window[position - p0_];
  }
  // Triangle i's corner k, in the draw's vertex order.
  const Vertex* Corner(UINT i, int k) const {
    switch (c_.type) {
      case D3DPT_TRIANGLELIST: return At(3 * i + UINT(k));
      case D3DPT_TRIANGLESTRIP: return At(i + UINT(k));
      // The fan's triangle i starts at its second vertex, which flat shading uses.
      default: return k == 2 ? At(0) : At(i + 1 + UINT(k));
    }
  }

  void SetUpWindow(UINT w0, UINT w1) {
    switch (c_.type) {
      case D3DPT_POINTLIST:
        for (UINT i = w0; i < w1; ++i) AddLine(*At(i), *At(i), Kind::Point);
        return;
      case D3DPT_LINELIST:
        for (UINT i = w0; i < w1; ++i) AddLine(*At(2 * i), *At(2 * i + 1), Kind::Line);
        return;
      case D3DPT_LINESTRIP:
        for (UINT i = w0; i < w1; ++i) AddLine(*At(i), *At(i + 1), Kind::Line);
        return;
      default: break;
    }
    const bool strip = c_.type == D3DPT_TRIANGLESTRIP;
    UINT i = w0;
    // Two filled triangles in a row that make a rectangle or a convex
    // quadrilateral go to the fast path as whole rows; they share no
    // pixel, so drawing them together changes nothing.
    if (c_.pairs) {
      for (; i + 1 < w1; i += 2) {
        if (AddRectangle(i, strip)) continue;
        Complete();
        Triangle t1, t2;
        const bool ok1 = SetUpFilled(Corner(i, 0), Corner(i, 1), Corner(i, 2), false, &t1);
        const bool ok2 = SetUpFilled(Corner(i + 1, 0), Corner(i + 1, 1), Corner(i + 1, 2), strip, &t2);
        if (ok1 && ok2 && AddQuad(t1, t2)) continue;
        if (ok1) AddFilled(t1);
        if (ok2) AddFilled(t2);
      }
    }
    if (i < w1) Complete();
    for (; i < w1; ++i) AddTriangle(Corner(i, 0), Corner(i, 1), Corner(i, 2), strip && (i & 1) != 0);
  }

  // Sets up a filled triangle; false when it covers nothing.
  bool SetUpFilled(const Vertex* a, const Vertex* b, const Vertex* c, bool odd, Triangle* t) {
    // Odd triangles of a strip wind the other way; culling sees them turned back.
    const Vertex* p1 = odd ? c : b;
    const Vertex* p2 = odd ? b : c;
    if (!SetupTriangle(ctx_, a, p1, p2, t)) return false;
    if (odd) {
      // Keep the first vertex first (flat shading) but the strip's own order.
      t->v[1] = b;
      t->v[2] = c;
      std::swap(t->sx[1], t->sx[2]);
      std::swap(t->sy[1], t->sy[2]);
    }
    return true;
  }

  void AddTriangle(const Vertex* a, const Vertex* b, const Vertex* c, bool odd) {
    const DWORD fill = ctx_.st->rs[D3DRS_FILLMODE];
    Triangle t;
    if (!SetUpFilled(a, b, c, odd, &t)) return;
    if (fill == D3DFILL_WIREFRAME) {
      AddLine(*a, *b, Kind::Line);
      AddLine(*b, *c, Kind::Line);
      AddLine(*c, *a, Kind::Line);
      return;
    }
    if (fill == D3DFILL_POINT) {
      AddLine(*a, *a, Kind::Point);
      AddLine(*b, *b, Kind::Point);
      AddLine(*c, *c, Kind::Point);
      return;
    }
    AddFilled(t);
  }

  static int64_t Width(const Triangle& t) {
    const double w = std::max({t.sx[0], t.sx[1], t.sx[2]}) - std::min({t.sx[0], t.sx[1], t.sx[2]});
    return w < 1e5 ? int64_t(w) + 1 : 100000;
  }

  // Triangles i and i + 1 as a rectangle, when they make one the fast path draws.
  bool AddRectangle(UINT i, bool strip) {
    const Vertex* first[3] = {Corner(i, 0), Corner(i, 1), Corner(i, 2)};
    const Vertex* second[3] = {Corner(i + 1, 0), Corner(i + 1, 1), Corner(i + 1, 2)};
    lane_.rects.emplace_back();
    const FastSetUp s = SetUpFastRectangle(ctx_, first, second, strip, &lane_.rects.back());
    if (s != FastSetUp::Drawn) lane_.rects.pop_back();
    if (s == FastSetUp::None) return false;
    if (s == FastSetUp::Drawn) {
      const FastRect& r = lane_.rects.back();
      Add(Kind::Rect, lane_.rects.size() - 1, r.y0, r.y1, int64_t(r.x1 - r.x0) * (r.y1 - r.y0));
    }
    return true;
  }

  bool AddQuad(const Triangle& t1, const Triangle& t2) {
    lane_.rects.emplace_back();
    lane_.pairs.emplace_back();
    bool isRectangle = false;
    const FastSetUp s = SetUpFastQuad(ctx_, t1, t2, &lane_.rects.back(), &lane_.pairs.back(), &isRectangle);
    if (s != FastSetUp::Drawn || !isRectangle) lane_.rects.pop_back();
    if (s != FastSetUp::Drawn || isRectangle) lane_.pairs.pop_back();
    if (s == FastSetUp::None) return false;
    if (s == FastSetUp::Nothing) return true;
    if (isRectangle) {
      const FastRect& r = lane_.rects.back();
      Add(Kind::Rect, lane_.rects.size() - 1, r.y0, r.y1, int64_t(r.x1 - r.x0) * (r.y1 - r.y0));
    } else {
      const FastPair& p = lane_.pairs.back();
      Add(Kind::Pair, lane_.pairs.size() - 1, p.y0, p.y1, std::max(Width(t1), Width(t2)) * (p.y1 - p.y0));
    }
    return true;
  }

  void AddFilled(const Triangle& t) {
    if (gFastPathsEnabled) {
      lane_.triangles.emplace_back();
      const FastSetUp s = SetUpFastTriangle(ctx_, t, &lane_.triangles.back());
      if (s != FastSetUp::Drawn) lane_.triangles.pop_back();
      if (s == FastSetUp::Nothing) return;
      if (s == FastSetUp::Drawn) {
        Add(Kind::Triangle, lane_.triangles.size() - 1, t.y0, t.y1, Width(t) * (t.y1 - t.y0) / 2);
        return;
      }
    }
    lane_.generics.emplace_back();
    GenericTriangle& g = lane_.generics.back();
    g.t = t;
    g.first = *t.v[0];
    MakeGenericPlanes(ctx_, t, &g.planes);
    Add(Kind::Generic, lane_.generics.size() - 1, t.y0, t.y1, 16 * Width(t) * (t.y1 - t.y0) / 2);
  }

  void AddLine(const Vertex& a, const Vertex& b, Kind kind) {
    if (a.culled || b.culled) return;
    int y0, y1;
    RowsBetween(ctx_, a.y, b.y, &y0, &y1);
    lane_.lines.push_back({a, b});
    Add(kind, lane_.lines.size() - 1, y0, y1, 16 * int64_t(y1 - y0 + 1));
  }

  void Add(Kind kind, size_t index, int y0, int y1, int64_t work) {
    if (y0 >= y1) return;
    const uint32_t at = uint32_t(lane_.commands.size());
    lane_.commands.push_back({kind, uint32_t(index), y0, y1});
    lane_.work += work;
    if (c_.bands == 1) return;
    const int b0 = (y0 - ctx_.clipY0) / c_.bandRows, b1 = (y1 - 1 - ctx_.clipY0) / c_.bandRows;
    for (int b = b0; b <= b1; ++b) lane_.bins[size_t(b)].push_back(at);
  }

  const Chunking& c_;
  const DrawContext& ctx_;
  Lane& lane_;
  const VertexFetcher fetch_;
  UINT p0_ = 0, p1_ = 0;  // positions in the window
  bool complete_ = true;  // the window's vertices fetched in full
};

// Rows [y0, y1) of one command; ctx clips lines and points to them.
void DrawCommand(const DrawContext& ctx, const Lane& lane, const Command& c, int y0, int y1) {
  switch (c.kind) {
    case Kind::Rect: DrawFastRect(ctx, lane.rects[c.index], y0, y1); break;
    case Kind::Triangle: DrawFastTriangle(ctx, lane.triangles[c.index], y0, y1); break;
    case Kind::Pair: DrawFastPair(ctx, lane.pairs[c.index], y0, y1); break;
    case Kind::Generic: {
      const GenericTriangle& g = lane.generics[c.index];
      Triangle t = g.t;
      t.v[0] = t.v[1] = t.v[2] = &g.first;  // only the first is read while drawing
      DrawTriangleRows(ctx, t, g.planes, y0, y1);
      break;
    }
    case Kind::Line: DrawLine(ctx, lane.lines[c.index].a, lane.lines[c.index].b); break;
    case Kind::Point: DrawPoint(ctx, lane.lines[c.index].a); break;
  }
}

struct DrawScratch {
  std::vector<Lane> lanes;
};

// Kept between draws, under the API lock, so that a steady frame allocates
// nothing.
DrawScratch& Scratch() {
  static DrawScratch* s = new DrawScratch;
  return *s;
}

HRESULT DrawChunks(const DrawContext& ctx, D3DPRIMITIVETYPE type, UINT count, DWORD fvf, const uint8_t* vertices,
                   UINT stride, const void* indices, UINT indexSize) {
  const int threads = DrawThreads();
  Chunking c{&ctx,    type,      fvf, vertices, stride,
             indices, indexSize, 1,   1,        gFastPathsEnabled && ctx.st->rs[D3DRS_FILLMODE] == D3DFILL_SOLID};
  const int height = ctx.clipY1 - ctx.clipY0;
  if (threads > 1 && height > 0) {
    // Several bands per thread, so that a thread that finishes early takes
    // another; no fewer than four rows each.
    c.bandRows = std::max(4, std::min(32, height / (4 * threads)));
    c.bands = (height + c.bandRows - 1) / c.bandRows;
  }
  // A draw worth splitting wakes the workers before its set-up.
  if (c.bands > 1 && count >= 64) WakeWorkers();
  DrawScratch& scratch = Scratch();
  const UINT maxLanes = UINT(threads);
  const bool every = SplitEveryDraw();
  const UINT minLane = every ? 2 : kMinLane;
  const int64_t minWork = every ? 0 : kMinParallelWork;
  try {
    if (scratch.lanes.size() < maxLanes) scratch.lanes.resize(maxLanes);
    for (UINT l = 0; l < maxLanes; ++l)
      if (scratch.lanes[l].bins.size() < size_t(c.bands)) scratch.lanes[l].bins.resize(size_t(c.bands));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Chunks grow while they hold only the fast paths' compact set-ups (a
  // few hundred bytes each), which cuts the hand-overs of a long sprite
  // batch; any generic triangle, line or point brings them back.
  UINT size = kChunk, next = kChunk;
  for (UINT chunk = 0, n = 0; chunk < count; chunk += n, size = next) {
    n = std::min(size, count - chunk);
    // Lanes of whole pairs, at least kMinLane primitives each.
    const UINT lanes = std::max<UINT>(1, std::min<UINT>(maxLanes, n / minLane));
    const UINT per = ((n + lanes - 1) / lanes + 1) & ~1u;
    UINT used = 0;
    for (UINT l = 0; l < lanes; ++l) {
      Lane& lane = scratch.lanes[l];
      lane.first = chunk + std::min(n, l * per);
      lane.last = chunk + std::min(n, (l + 1) * per);
      lane.commands.clear();
      lane.rects.clear();
      lane.triangles.clear();
      lane.pairs.clear();
      lane.generics.clear();
      lane.lines.clear();
      for (int b = 0; b < c.bands; ++b) lane.bins[size_t(b)].clear();
      lane.work = 0;
      lane.failed = false;
      if (lane.first < lane.last) used = l + 1;
    }
    auto setUp = [&](int l) {
      Lane& lane = scratch.lanes[size_t(l)];
      try {
        LaneSetUp(c, lane).Run();
      } catch (const std::bad_alloc&) {
        lane.failed = true;
      }
    };
    RunTasks(int(used), setUp);
    int64_t work = 0;
    bool compact = true;
    for (UINT l = 0; l < used; ++l) {
      if (scratch.lanes[l].failed) return E_OUTOFMEMORY;
      work += scratch.lanes[l].work;
      compact = compact && scratch.lanes[l].generics.empty() && scratch.lanes[l].lines.empty();
    }
    next = compact ? kCompactChunk : kChunk;
    if (c.bands == 1 || work < minWork) {
      for (UINT l = 0; l < used; ++l) {
        const Lane& lane = scratch.lanes[l];
        for (const Command& cmd : lane.commands) DrawCommand(ctx, lane, cmd, ctx.clipY0, ctx.clipY1);
      }
      continue;
    }
    auto band = [&](int b) {
      DrawContext bandCtx = ctx;
      bandCtx.clipY0 = ctx.clipY0 + b * c.bandRows;
      bandCtx.clipY1 = std::min(ctx.clipY1, bandCtx.clipY0 + c.bandRows);
      for (UINT l = 0; l < used; ++l) {
        const Lane& lane = scratch.lanes[l];
        for (uint32_t at : lane.bins[size_t(b)])
          DrawCommand(bandCtx, lane, lane.commands[at], bandCtx.clipY0, bandCtx.clipY1);
      }
    };
    RunTasks(c.bands, band);
  }
  return D3D_OK;
}

}  // namespace

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT count, const uint8_t* vertices, UINT stride, const void* indices,
                     UINT indexSize, UINT vertexLimit) {
  // A reset whose back buffers could not be built leaves no target to draw on.
  if (renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
  const DWORD fvf = state_.vertexShader;
  if (FvfSize(fvf) == 0 || stride < FvfSize(fvf)) return D3DERR_INVALIDCALL;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  // The capabilities' limits also keep the vertex arithmetic from wrapping.
  const D3DCAPS8& caps = Current().caps;
  if (count > caps.MaxPrimitiveCount || (indices && vertexLimit > uint64_t(caps.MaxVertexIndex) + 1))
    return D3DERR_INVALIDCALL;
  const UINT n = VerticesFor(type, count);
  if (count == 0 || coop_ != Cooperative::Ok) return D3D_OK;  // a lost device draws nothing
  if (!gRasterizationEnabled) return D3D_OK;
  // Every index is checked before any pixel is drawn.
  if (indices) {
    const Chunking probe{nullptr, type, fvf, vertices, stride, indices, indexSize, 1, 1, false};
    for (UINT i = 0; i < n; ++i)
      if (IndexAt(probe, i) >= vertexLimit) return D3DERR_INVALIDCALL;
  }
  DrawContext ctx(this);
  return DrawChunks(ctx, type, count, fvf, vertices, stride, indices, indexSize);
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  SW_ENTER("IDirect3DDevice8::DrawPrimitive", type, start, count);
  if (stream_ == nullptr || streamStride_ == 0) return D3DERR_INVALIDCALL;
  const uint64_t end = (uint64_t(start) + VerticesFor(type, count)) * streamStride_;
  if (end > stream_->Size()) return D3DERR_INVALIDCALL;
  return Draw(type, count, stream_->Data() + size_t(start) * streamStride_, streamStride_, nullptr, 0, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                     UINT count) {
  SW_ENTER("IDirect3DDevice8::DrawIndexedPrimitive", type, minIndex, vertices, startIndex, count);
  if (stream_ == nullptr || indices_ == nullptr || streamStride_ == 0) return D3DERR_INVALIDCALL;
  const UINT isz = indices_->Description().Format == D3DFMT_INDEX32 ? 4 : 2;
  const uint64_t iend = (uint64_t(startIndex) + VerticesFor(type, count)) * isz;
  const uint64_t vend = (uint64_t(baseVertex_) + minIndex + vertices) * streamStride_;
  if (iend > indices_->Size() || vend > stream_->Size()) return D3DERR_INVALIDCALL;
  // Indices count from the base vertex; all of them must fall below the
  // range the caller named.
  if (uint64_t(minIndex) + vertices > 0xffffffffu) return D3DERR_INVALIDCALL;
  return Draw(type, count, stream_->Data() + size_t(baseVertex_) * streamStride_, streamStride_,
              indices_->Data() + size_t(startIndex) * isz, isz, minIndex + vertices);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  SW_ENTER("IDirect3DDevice8::DrawPrimitiveUP", type, count, data, stride);
  if (data == nullptr || stride == 0) return D3DERR_INVALIDCALL;
  HRESULT hr = Draw(type, count, static_cast<const uint8_t*>(data), stride, nullptr, 0, 0);
  // User-memory draws leave stream zero unset, as documented.
  if (stream_) stream_->Unhold();
  stream_ = nullptr;
  streamStride_ = 0;
  return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  SW_ENTER("IDirect3DDevice8::DrawIndexedPrimitiveUP", type, minIndex, vertices, count, indices, indexFormat, data,
           stride);
  if (data == nullptr || indices == nullptr || stride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (uint64_t(minIndex) + vertices > 0xffffffffu) return D3DERR_INVALIDCALL;
  HRESULT hr = Draw(type, count, static_cast<const uint8_t*>(data), stride, indices,
                    indexFormat == D3DFMT_INDEX32 ? 4 : 2, minIndex + vertices);
  if (stream_) stream_->Unhold();
  stream_ = nullptr;
  streamStride_ = 0;
  if (indices_) indices_->Unhold();
  indices_ = nullptr;
  return hr;
}

HRESULT Device::ProcessVertices(UINT src, UINT dst, UINT count, IDirect3DVertexBuffer8* buffer, DWORD flags) {
  SW_ENTER("IDirect3DDevice8::ProcessVertices", src, dst, count, buffer, flags);
  return D3DERR_INVALIDCALL;  // vertex processing into buffers is not offered
}

}  // namespace sw

namespace d3d8ctl {
void EnableFastPaths(bool on) {
  SW_LOCK;
  sw::gFastPathsEnabled = on;
}

void EnableRasterization(bool on) {
  SW_LOCK;
  sw::gRasterizationEnabled = on;
}

void SetDrawThreads(UINT threads, bool everyDraw) {
  SW_LOCK;
  sw::SetDrawThreads(int(std::min<UINT>(threads, 1024)), everyDraw);
}

UINT DrawThreads() {
  SW_LOCK;
  return UINT(sw::DrawThreads());
}
}  // namespace d3d8ctl
