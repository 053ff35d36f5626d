// Untextured primitives: the pre-transformed vertex every fill, gradient and
// line is built from, and the clipping rule fills share.
#ifndef TESSEL_D3D8_PRIMITIVE_H
#define TESSEL_D3D8_PRIMITIVE_H

#include <windows.h>
#include <d3d8.h>

#include "module/display.h"
#include "module/rect_math.h"

// Screen coordinates, one colour per vertex; the texture coordinate is
// there only because the format carries one, and is always 0.
struct cPrimitiveVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(cPrimitiveVertex) == 28, "the device reads 28-byte vertices");

const DWORD kPrimitiveVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Fills, lines and text are always opaque: the top byte of a Windows colour
// value is not alpha there.
inline D3DCOLOR OpaqueD3DColor(COLORREF color) { return 0xFF000000u | D3DColorFromWindows(color); }

// Clips (x, y, width, height) against a clipping rectangle whose right and
// bottom are exclusive. False, changing nothing, when nothing is left.
inline bool ClipFillRect(const RECT& clip, int* x, int* y, int* width, int* height) {
  int left = *x, top = *y, w = *width, h = *height;
  if (!ClipSpan(&left, &w, clip.left, clip.right) || !ClipSpan(&top, &h, clip.top, clip.bottom)) return false;
  *x = left;
  *y = top;
  *width = w;
  *height = h;
  return true;
}

// The quad of a fill: top-left, top-right, bottom-right, bottom-left, each
// with its own colour, for a triangle fan of two triangles.
inline void BuildQuad(cPrimitiveVertex quad[4], int x, int y, int width, int height, const D3DCOLOR colors[4],
                      float depth) {
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(static_cast<long long>(x) + width);
  const float bottom = static_cast<float>(static_cast<long long>(y) + height);
  const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) quad[i] = {xs[i], ys[i], depth, 1.0f, colors[i], 0.0f, 0.0f};
}

#endif
