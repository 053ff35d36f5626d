// Reading a device's pixels back through the public Direct3D 8 API, and
// windows to draw into, for tests that run against either runtime.
#ifndef TESSEL_TESTS_FRAME_READBACK_H
#define TESSEL_TESTS_FRAME_READBACK_H

#include <windows.h>
#include <d3d8.h>

#include <vector>

namespace testing_support {

// A hidden top-level popup window of the given outer size (no frame, so
// the client area is the whole window). Destroy it with DestroyWindow.
HWND CreateTestWindow(int width, int height, DWORD style = WS_POPUP, HWND parent = nullptr);

// Bytes of one texel of the formats read here (R8G8B8, X8R8G8B8, A8R8G8B8,
// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4); 0 for any other.
int TexelBytes(D3DFORMAT format);
// One texel of those formats as A8R8G8B8, each channel widened the way the
// software runtime widens it (high bits repeated); alpha kept where the
// format has it, 0xFF where it has none (X8R8G8B8 keeps its top byte).
DWORD ExpandTexel(D3DFORMAT format, const BYTE* texel);

// Pixels of a surface as X8R8G8B8/A8R8G8B8 words, row by row. Empty when
// the surface cannot be read.
struct Pixels {
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<DWORD> data;  // expanded to 32 bits per pixel
  DWORD At(UINT x, UINT y) const { return data[y * width + x]; }
  bool empty() const { return data.empty(); }
};

// The back buffer's pixels, copied into an image surface with CopyRects.
Pixels ReadBackBuffer(IDirect3DDevice8* device);
// Any surface of the device: the render target, a texture level.
Pixels ReadSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface);

}  // namespace testing_support

#endif
