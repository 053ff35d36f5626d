#include "testkit/frame_readback.h"

namespace testing_support {

namespace {

// Expands one pixel of a 16- or 32-bit format to A8R8G8B8.
DWORD Expand(D3DFORMAT format, const BYTE* p) {
  auto scale = [](DWORD v, int bits) { return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); };
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return *reinterpret_cast<const DWORD*>(p);
    case D3DFMT_R5G6B5: {
      DWORD w = *reinterpret_cast<const WORD*>(p);
      return 0xFF000000u | scale(w >> 11, 5) << 16 | scale((w >> 5) & 63, 6) << 8 | scale(w & 31, 5);
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      DWORD w = *reinterpret_cast<const WORD*>(p);
      DWORD a = format == D3DFMT_A1R5G5B5 ? ((w & 0x8000) ? 0xFF : 0) : 0xFF;
      return a << 24 | scale((w >> 10) & 31, 5) << 16 | scale((w >> 5) & 31, 5) << 8 | scale(w & 31, 5);
    }
    default:
      return 0;
  }
}

int BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 2;
    default: return 0;
  }
}

}  // namespace

HWND CreateTestWindow(int width, int height, DWORD style, HWND parent) {
  return CreateWindowExA(0, "STATIC", "tessel test", style, 0, 0, width, height, parent, nullptr, nullptr, nullptr);
}

Pixels ReadSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface) {
  Pixels result;
  D3DSURFACE_DESC desc;
  if (device == nullptr || surface == nullptr || FAILED(surface->GetDesc(&desc)) || BytesPerPixel(desc.Format) == 0)
    return result;
  IDirect3DSurface8* copy = nullptr;
  if (FAILED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy))) return result;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->CopyRects(surface, nullptr, 0, copy, nullptr)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    result.width = desc.Width;
    result.height = desc.Height;
    result.format = desc.Format;
    result.data.resize(static_cast<size_t>(desc.Width) * desc.Height);
    int bpp = BytesPerPixel(desc.Format);
    for (UINT y = 0; y < desc.Height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x) result.data[y * desc.Width + x] = Expand(desc.Format, row + x * bpp);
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
  back->Release();
  return result;
}

}  // namespace testing_support
