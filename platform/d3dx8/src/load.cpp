// Surface-to-surface loading: the colour key is applied in A8R8G8B8, pixels
// are resampled by point sampling when the rectangles differ in size.
// Between surfaces of one format the stored values travel unchanged, so
// that X bits survive a copy.
#include <d3dx8.h>

#include <cstdint>
#include <new>
#include <vector>

#include "formats.h"

using tessel_d3dx8::Channel;
using tessel_d3dx8::FindLayout;
using tessel_d3dx8::PixelLayout;

namespace {

// Between formats, pixels travel as 16 bits per channel (A, R, G, B from the
// top of a 64-bit value), wide enough that ten-bit channels survive.
typedef uint64_t Wide;

DWORD Field(DWORD raw, Channel c) { return (raw >> c.shift) & ((1u << c.bits) - 1); }

DWORD Widen(DWORD v, int from, int to) {
  DWORD inMax = (1u << from) - 1, outMax = (1u << to) - 1;
  return DWORD((uint64_t(v) * outMax + inMax / 2) / inMax);
}

DWORD ReadRaw(const BYTE* p, int bytes) {
  DWORD v = 0;
  for (int i = 0; i < bytes; ++i) v |= DWORD(p[i]) << (8 * i);
  return v;
}

void WriteRaw(BYTE* p, int bytes, DWORD v) {
  for (int i = 0; i < bytes; ++i) p[i] = BYTE(v >> (8 * i));
}

// The value of one channel at the given width; a missing alpha is opaque, a
// missing colour channel is 0, luminance stands for all three colours.
DWORD ChannelAt(const PixelLayout& l, DWORD raw, int which, int width) {
  const Channel* c[4] = {&l.a, &l.r, l.luminance ? &l.r : &l.g, l.luminance ? &l.r : &l.b};
  if (c[which]->bits == 0) return which == 0 ? (1u << width) - 1 : 0;
  return Widen(Field(raw, *c[which]), c[which]->bits, width);
}

D3DCOLOR ToArgb(const PixelLayout& l, DWORD raw) {
  return (ChannelAt(l, raw, 0, 8) << 24) | (ChannelAt(l, raw, 1, 8) << 16) | (ChannelAt(l, raw, 2, 8) << 8) |
         ChannelAt(l, raw, 3, 8);
}

Wide ToWide(const PixelLayout& l, DWORD raw) {
  return (Wide(ChannelAt(l, raw, 0, 16)) << 48) | (Wide(ChannelAt(l, raw, 1, 16)) << 32) |
         (Wide(ChannelAt(l, raw, 2, 16)) << 16) | Wide(ChannelAt(l, raw, 3, 16));
}

DWORD Pack(DWORD v16, Channel c) {
  if (c.bits == 0) return 0;
  return Widen(v16, 16, c.bits) << c.shift;
}

DWORD FromWide(const PixelLayout& l, Wide w) {
  DWORD a = DWORD(w >> 48) & 0xFFFF, r = DWORD(w >> 32) & 0xFFFF;
  DWORD g = DWORD(w >> 16) & 0xFFFF, b = DWORD(w) & 0xFFFF;
  if (l.luminance) {
    // Rec. 709 weights, the usual choice for colour to luminance.
    DWORD lum = DWORD((uint64_t(r) * 2126 + uint64_t(g) * 7152 + uint64_t(b) * 722 + 5000) / 10000);
    return Pack(a, l.a) | Pack(lum, l.r);
  }
  return Pack(a, l.a) | Pack(r, l.r) | Pack(g, l.g) | Pack(b, l.b);
}

bool RectInside(const RECT& r, const D3DSURFACE_DESC& d) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= LONG(d.Width) &&
         r.bottom <= LONG(d.Height);
}

// Lock the rectangle for reading. A surface that cannot be locked (a render
// target, a back buffer, a default-pool level) is copied into an image
// surface of its format first; *copy then holds that surface.
HRESULT LockForRead(IDirect3DSurface8* surface, const D3DSURFACE_DESC& desc, const RECT& rect,
                    D3DLOCKED_RECT* locked, IDirect3DSurface8** copy) {
  *copy = nullptr;
  if (SUCCEEDED(surface->LockRect(locked, &rect, D3DLOCK_READONLY))) return D3D_OK;
  IDirect3DDevice8* device = nullptr;
  HRESULT hr = surface->GetDevice(&device);
  if (FAILED(hr)) return hr;
  const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
  hr = device->CreateImageSurface(w, h, desc.Format, copy);
  if (SUCCEEDED(hr)) {
    POINT origin = {0, 0};
    hr = device->CopyRects(surface, &rect, 1, *copy, &origin);
    if (SUCCEEDED(hr)) hr = (*copy)->LockRect(locked, nullptr, D3DLOCK_READONLY);
  }
  device->Release();
  if (FAILED(hr) && *copy) {
    (*copy)->Release();
    *copy = nullptr;
  }
  return hr;
}

// Each pixel widened, or as its stored value when raw is set; a pixel equal
// to the key (compared in A8R8G8B8) is 0 either way, which is transparent
// black in every layout.
HRESULT ReadPixels(IDirect3DSurface8* surface, const D3DSURFACE_DESC& desc, const PixelLayout& layout,
                   const RECT& rect, D3DCOLOR key, bool raw, std::vector<Wide>* out) {
  D3DLOCKED_RECT locked;
  IDirect3DSurface8* copy = nullptr;
  HRESULT hr = LockForRead(surface, desc, rect, &locked, &copy);
  if (FAILED(hr)) return hr;
  const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
  for (UINT y = 0; y < h; ++y) {
    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + size_t(y) * locked.Pitch;
    for (UINT x = 0; x < w; ++x) {
      DWORD stored = ReadRaw(row + size_t(x) * layout.bytes, layout.bytes);
      Wide& pixel = (*out)[size_t(y) * w + x];
      // A key of 0 means no key, so transparent black is never "keyed".
      if (key != 0 && ToArgb(layout, stored) == key)
        pixel = 0;
      else
        pixel = raw ? stored : ToWide(layout, stored);
    }
  }
  if (copy) {
    copy->UnlockRect();
    copy->Release();
  } else {
    surface->UnlockRect();
  }
  return D3D_OK;
}

void StorePixels(BYTE* bits, INT pitch, const PixelLayout& layout, bool raw, UINT w, UINT h,
                 const std::vector<Wide>& pixels) {
  for (UINT y = 0; y < h; ++y) {
    BYTE* row = bits + size_t(y) * pitch;
    for (UINT x = 0; x < w; ++x) {
      Wide p = pixels[size_t(y) * w + x];
      WriteRaw(row + size_t(x) * layout.bytes, layout.bytes, raw ? DWORD(p) : FromWide(layout, p));
    }
  }
}

HRESULT WritePixels(IDirect3DSurface8* surface, const D3DSURFACE_DESC& desc, const PixelLayout& layout, bool raw,
                    const RECT& rect, const std::vector<Wide>& pixels) {
  const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(surface->LockRect(&locked, &rect, 0))) {
    StorePixels(static_cast<BYTE*>(locked.pBits), locked.Pitch, layout, raw, w, h, pixels);
    surface->UnlockRect();
    return D3D_OK;
  }
  // Not lockable: build the rectangle in an image surface and copy it over.
  IDirect3DDevice8* device = nullptr;
  HRESULT hr = surface->GetDevice(&device);
  if (FAILED(hr)) return hr;
  IDirect3DSurface8* staging = nullptr;
  hr = device->CreateImageSurface(w, h, desc.Format, &staging);
  if (SUCCEEDED(hr)) hr = staging->LockRect(&locked, nullptr, 0);
  if (SUCCEEDED(hr)) {
    StorePixels(static_cast<BYTE*>(locked.pBits), locked.Pitch, layout, raw, w, h, pixels);
    staging->UnlockRect();
    POINT at = {rect.left, rect.top};
    RECT whole = {0, 0, LONG(w), LONG(h)};
    hr = device->CopyRects(staging, &whole, 1, surface, &at);
  }
  if (staging) staging->Release();
  device->Release();
  return hr;
}

}  // namespace

HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE8 destSurface, CONST PALETTEENTRY* destPalette,
                                          CONST RECT* destRect, LPDIRECT3DSURFACE8 srcSurface,
                                          CONST PALETTEENTRY* srcPalette, CONST RECT* srcRect, DWORD filter,
                                          D3DCOLOR colorKey) {
  (void)destPalette;
  (void)srcPalette;
  if (!destSurface || !srcSurface) return D3DERR_INVALIDCALL;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_POINT;
  const DWORD kind = filter & 0xFF;
  if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX) return D3DERR_INVALIDCALL;

  D3DSURFACE_DESC srcDesc, dstDesc;
  HRESULT hr = srcSurface->GetDesc(&srcDesc);
  if (FAILED(hr)) return hr;
  hr = destSurface->GetDesc(&dstDesc);
  if (FAILED(hr)) return hr;
  const PixelLayout* srcLayout = FindLayout(srcDesc.Format);
  const PixelLayout* dstLayout = FindLayout(dstDesc.Format);
  if (!srcLayout || !dstLayout) return D3DXERR_INVALIDDATA;

  RECT s = {0, 0, LONG(srcDesc.Width), LONG(srcDesc.Height)};
  RECT d = {0, 0, LONG(dstDesc.Width), LONG(dstDesc.Height)};
  if (srcRect) s = *srcRect;
  if (destRect) d = *destRect;
  if (!RectInside(s, srcDesc) || !RectInside(d, dstDesc)) return D3DERR_INVALIDCALL;
  const UINT sw = UINT(s.right - s.left), sh = UINT(s.bottom - s.top);
  const UINT dw = UINT(d.right - d.left), dh = UINT(d.bottom - d.top);
  if (dw == 0 || dh == 0) return D3D_OK;

  const bool raw = srcLayout == dstLayout;
  try {
    std::vector<Wide> source(size_t(sw) * sh);
    if (sw && sh) {
      hr = ReadPixels(srcSurface, srcDesc, *srcLayout, s, colorKey, raw, &source);
      if (FAILED(hr)) return hr;
    }
    std::vector<Wide> result(size_t(dw) * dh, 0);
    if (sw == dw && sh == dh) {
      result.swap(source);
    } else if (kind == D3DX_FILTER_NONE) {
      // No resampling: the source keeps its pixel size, and what it does not
      // cover is transparent black.
      for (UINT y = 0; y < dh && y < sh; ++y)
        for (UINT x = 0; x < dw && x < sw; ++x) result[size_t(y) * dw + x] = source[size_t(y) * sw + x];
    } else if (sw && sh) {
      // Every other filter samples the nearest source pixel to each
      // destination pixel's centre.
      for (UINT y = 0; y < dh; ++y) {
        UINT sy = UINT((2 * uint64_t(y) + 1) * sh / (2 * uint64_t(dh)));
        for (UINT x = 0; x < dw; ++x) {
          UINT sx = UINT((2 * uint64_t(x) + 1) * sw / (2 * uint64_t(dw)));
          result[size_t(y) * dw + x] = source[size_t(sy) * sw + sx];
        }
      }
    }
    return WritePixels(destSurface, dstDesc, *dstLayout, raw, d, result);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
