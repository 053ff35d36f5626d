/*
 * Turns a Direct3D 8 surface into 32-bit ARGB texels, row by row from the top, that a test can
 * compare. ReadBackBuffer fetches the surface, ReadSurface copies it into an image surface it can
 * lock, and ExpandTexel converts each texel using the size from TexelBytes. When a step fails, the
 * readers return a default-constructed Pixels.
 */
#include "testkit/frame_readback.h"

namespace testing_support {

namespace {

// The software runtime's expansion of a channel of `bits` bits to eight:
// its high bits repeated below it (a few values differ by one from
// v * 255 / max, which is what the runtime reads and draws with).
DWORD Widen(DWORD v, int bits) {
  // For v = 16 in 5 bits, wide starts as 128, gains 128 >> 5 = 4 and ends as 132; v = 31 gives 248
  // | 7 = 255.
  DWORD wide = v << (8 - bits);
  for (int filled = bits; filled < 8; filled += bits) wide |= wide >> filled;
  return wide & 0xFF;
}

}  // namespace

int TexelBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
  }
}

DWORD ExpandTexel(D3DFORMAT format, const BYTE* p) {
  DWORD v = 0;
  const int bytes = TexelBytes(format);
  for (int k = 0; k < bytes; ++k) v |= DWORD(p[k]) << (8 * k);
  switch (format) {
    case D3DFMT_A8R8G8B8:
    // The top byte of X8R8G8B8 comes back as stored, whereas the other formats without alpha get
    // 0xFF.
    case D3DFMT_X8R8G8B8: return v;
    case D3DFMT_R8G8B8: return 0xFF000000u | v;
    case D3DFMT_R5G6B5:
      return 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen((v >> 5) & 63, 6) << 8 | Widen(v & 31, 5);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      const DWORD a = format == D3DFMT_A1R5G5B5 ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
      return a << 24 | Widen((v >> 10) & 31, 5) << 16 | Widen((v >> 5) & 31, 5) << 8 | Widen(v & 31, 5);
    }
    case D3DFMT_A4R4G4B4:
      return Widen(v >> 12, 4) << 24 | Widen((v >> 8) & 15, 4) << 16 | Widen((v >> 4) & 15, 4) << 8 |
             Widen(v & 15, 4);
    default: return 0;
  }
}

HWND CreateTestWindow(int width, int height, DWORD style, HWND parent) {
  // STATIC is a predefined window class, so nothing has to be registered first.
  return CreateWindowExA(0, "STATIC", "tessel test", style, 0, 0, width, height, parent, nullptr, nullptr,
                         nullptr);
}

Pixels ReadSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface) {
  Pixels result;
  D3DSURFACE_DESC desc;
  if (device == nullptr || surface == nullptr || FAILED(surface->GetDesc(&desc)) || TexelBytes(desc.Format) == 0)
    return result;
  IDirect3DSurface8* copy = nullptr;
  // CopyRects does not convert between formats, so the copy takes the source's own format.
  if (FAILED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy))) return result;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->CopyRects(surface, nullptr, 0, copy, nullptr)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    result.width = desc.Width;
    result.height = desc.Height;
    result.format = desc.Format;
    result.data.resize(static_cast<size_t>(desc.Width) * desc.Height);
    const int bpp = TexelBytes(desc.Format);
    for (UINT y = 0; y < desc.Height; ++y) {
      // Rows are Pitch bytes apart, which may exceed Width * bpp.
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x)
        result.data[y * desc.Width + x] = ExpandTexel(desc.Format, row + x * bpp);
    }
    copy->UnlockRect();
  }
  copy->Release();
  return result;
}

Pixels ReadBackBuffer(IDirect3DDevice8* device) {
  Pixels result;
  IDirect3DSurface8* back = nullptr;
  if (device == nullptr || FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return result;
  result = ReadSurface(device, back);
  // GetBackBuffer added a reference, which must be given back here.
  back->Release();
  return result;
}

}  // namespace testing_support
