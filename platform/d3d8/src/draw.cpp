// Drawing entry points and primitive assembly: lists, strips and fans of
// points, lines and triangles, from user memory or the bound buffers.
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline.h"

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

// Sets up a filled triangle; false when it covers nothing.
bool SetUpFilled(const DrawContext& ctx, const Vertex* a, const Vertex* b, const Vertex* c, bool odd,
                 Triangle* t) {
  // Odd triangles of a strip wind the other way; culling sees them turned back.
  const Vertex* p1 = odd ? c : b;
  const Vertex* p2 = odd ? b : c;
  if (!SetupTriangle(ctx, a, p1, p2, t)) return false;
  if (odd) {
    // Keep the first vertex first (flat shading) but the strip's own order.
    t->v[1] = b;
    t->v[2] = c;
    std::swap(t->sx[1], t->sx[2]);
    std::swap(t->sy[1], t->sy[2]);
  }
  return true;
}

void Fill(const DrawContext& ctx, const Triangle& t) {
  if (gFastPathsEnabled && DrawTriangleFast(ctx, t)) return;
  DrawTriangleGeneric(ctx, t);
}

void DrawTriangle(const DrawContext& ctx, const Vertex* a, const Vertex* b, const Vertex* c,
                  bool odd) {
  const DWORD fill = ctx.st->rs[D3DRS_FILLMODE];
  Triangle t;
  if (!SetUpFilled(ctx, a, b, c, odd, &t)) return;
  if (fill == D3DFILL_WIREFRAME) {
    DrawLine(ctx, *a, *b);
    DrawLine(ctx, *b, *c);
    DrawLine(ctx, *c, *a);
    return;
  }
  if (fill == D3DFILL_POINT) {
    DrawPoint(ctx, *a);
    DrawPoint(ctx, *b);
    DrawPoint(ctx, *c);
    return;
  }
  Fill(ctx, t);
}

// Triangles `count` of them, triangle i from vertices corner(i, 0..2). Two
// filled ones in a row that make a rectangle go to the fast path as whole
// rows; they share no pixel, so drawing them together changes nothing.
template <class Corner>
void DrawTriangles(const DrawContext& ctx, UINT count, bool strip, Corner corner) {
  const bool pairs = gFastPathsEnabled && ctx.st->rs[D3DRS_FILLMODE] == D3DFILL_SOLID;
  UINT i = 0;
  if (pairs) {
    for (; i + 1 < count; i += 2) {
      Triangle t1, t2;
      const bool ok1 = SetUpFilled(ctx, corner(i, 0), corner(i, 1), corner(i, 2), false, &t1);
      const bool ok2 = SetUpFilled(ctx, corner(i + 1, 0), corner(i + 1, 1), corner(i + 1, 2), strip, &t2);
      if (ok1 && ok2 && DrawQuadFast(ctx, t1, t2)) continue;
      if (ok1) Fill(ctx, t1);
      if (ok2) Fill(ctx, t2);
    }
  }
  for (; i < count; ++i) DrawTriangle(ctx, corner(i, 0), corner(i, 1), corner(i, 2), strip && (i & 1) != 0);
}

}  // namespace

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT count, const uint8_t* vertices, UINT stride,
                     const void* indices, UINT indexSize, UINT vertexLimit) {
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
  DrawContext ctx(this);
  // FetchVertices writes every field, so the records start uninitialised
  // rather than zeroed first (a megabyte for a batch of a thousand sprites).
  std::unique_ptr<Vertex[]> fetched;
  std::vector<const Vertex*> order(n);
  try {
    if (indices) {
      fetched.reset(new Vertex[vertexLimit]);
      FetchVertices(ctx, fvf, vertices, stride, vertexLimit, fetched.get());
      for (UINT i = 0; i < n; ++i) {
        UINT idx;
        if (indexSize == 2) {
          uint16_t v;
          std::memcpy(&v, static_cast<const uint8_t*>(indices) + 2 * size_t(i), 2);
          idx = v;
        } else {
          std::memcpy(&idx, static_cast<const uint8_t*>(indices) + 4 * size_t(i), 4);
        }
        if (idx >= vertexLimit) return D3DERR_INVALIDCALL;
        order[i] = &fetched[idx];
      }
    } else {
      fetched.reset(new Vertex[n]);
      FetchVertices(ctx, fvf, vertices, stride, n, fetched.get());
      for (UINT i = 0; i < n; ++i) order[i] = &fetched[i];
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  switch (type) {
    case D3DPT_POINTLIST:
      for (UINT i = 0; i < count; ++i) DrawPoint(ctx, *order[i]);
      break;
    case D3DPT_LINELIST:
      for (UINT i = 0; i < count; ++i) DrawLine(ctx, *order[2 * i], *order[2 * i + 1]);
      break;
    case D3DPT_LINESTRIP:
      for (UINT i = 0; i < count; ++i) DrawLine(ctx, *order[i], *order[i + 1]);
      break;
    case D3DPT_TRIANGLELIST:
      DrawTriangles(ctx, count, false, [&](UINT i, int k) { return order[3 * i + k]; });
      break;
    case D3DPT_TRIANGLESTRIP:
      DrawTriangles(ctx, count, true, [&](UINT i, int k) { return order[i + k]; });
      break;
    case D3DPT_TRIANGLEFAN:
      // The fan's triangle i starts at its second vertex, which flat shading uses.
      DrawTriangles(ctx, count, false, [&](UINT i, int k) { return k == 2 ? order[0] : order[i + 1 + k]; });
      break;
    default:
      break;
  }
  return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  SW_ENTER("IDirect3DDevice8::DrawPrimitive", type, start, count);
  if (stream_ == nullptr || streamStride_ == 0) return D3DERR_INVALIDCALL;
  const uint64_t end = (uint64_t(start) + VerticesFor(type, count)) * streamStride_;
  if (end > stream_->Size()) return D3DERR_INVALIDCALL;
  return Draw(type, count, stream_->Data() + size_t(start) * streamStride_, streamStride_, nullptr,
              0, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                     UINT startIndex, UINT count) {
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

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                       UINT count, const void* indices, D3DFORMAT indexFormat,
                                       const void* data, UINT stride) {
  SW_ENTER("IDirect3DDevice8::DrawIndexedPrimitiveUP", type, minIndex, vertices, count, indices,
           indexFormat, data, stride);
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

HRESULT Device::ProcessVertices(UINT src, UINT dst, UINT count, IDirect3DVertexBuffer8* buffer,
                                DWORD flags) {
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
}  // namespace d3d8ctl
