// Texture requirements and creation: sizes the device accepts, and the
// format nearest to the one asked for among those the device can sample.
#include <d3dx8.h>

#include "formats.h"

using tessel_d3dx8::FindLayout;
using tessel_d3dx8::kLayouts;
using tessel_d3dx8::PixelLayout;

namespace {

// Requested sizes that say "no preference" get this edge length.
const UINT kDefaultSize = 256;

// Gives the smallest power of two not below n: 300 becomes 512, while 0 and 1 both become 1. The
// bound at 0x80000000 keeps p from shifting out to 0, which would loop forever for a larger n.
UINT RoundUpToPowerOfTwo(UINT n) {
  UINT p = 1;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

// Gives the largest power of two not above n: 640 becomes 512, and 0 becomes 1. The test against 0
// ends the loop when the top bit shifts out; 0 <= n would otherwise hold forever.
UINT RoundDownToPowerOfTwo(UINT n) {
  UINT p = 1;
  while ((p << 1) != 0 && (p << 1) <= n) p <<= 1;
  return p;
}

// Counts the top level and each halving down to 1x1. A side that reaches 1 stays there while the
// other shrinks, so 256x64 has 9 levels.
UINT FullChainLevels(UINT width, UINT height) {
  UINT levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

bool HasAlpha(const PixelLayout& l) { return l.a.bits != 0; }
// Red stands for all colour. When either format is luminance, Distance compares the red widths
// alone.
bool HasColour(const PixelLayout& l) { return l.r.bits != 0; }

// Width difference of a channel both formats have: losing precision counts
// twice as much as gaining it.
int WidthCost(int want, int have) { return want > have ? 2 * (want - have) : have - want; }

// Lower is closer. Losing a channel is worst, then falling back to a 24-bit
// format nobody asked for, then changing kind (colour and luminance), then
// adding a channel, then differing channel widths.
int Distance(const PixelLayout& want, const PixelLayout& have) {
  int d = 0;
  if (HasAlpha(want) && !HasAlpha(have)) d += 1000;
  if (HasColour(want) && !HasColour(have)) d += 1000;
  // Adds to the 50 below, so replacing colour with luminance costs 1050, while replacing luminance
  // with colour costs 50.
  if (HasColour(want) && !want.luminance && have.luminance) d += 1000;
  if (have.bytes == 3 && want.bytes != 3) d += 100;
  if (HasColour(want) && HasColour(have) && want.luminance != have.luminance) d += 50;
  if (!HasAlpha(want) && HasAlpha(have)) d += 10;
  if (!HasColour(want) && HasColour(have)) d += 10;
  // From A8R8G8B8, A4R4G4B4 costs 4 * 8 = 32 and A1R5G5B5 costs 14 + 3 * 6 = 32. Such ties are
  // settled by table order in the caller.
  if (HasAlpha(want) && HasAlpha(have)) d += WidthCost(want.a.bits, have.a.bits);
  if (HasColour(want) && HasColour(have)) {
    d += WidthCost(want.r.bits, have.r.bits);
    if (!want.luminance && !have.luminance)
      d += WidthCost(want.g.bits, have.g.bits) + WidthCost(want.b.bits, have.b.bits);
  }
  return d;
}

}  // namespace

// Each pointer but the device may be null, which means no preference and no result. The caller's
// values are written only after the last failure return, so a failed call leaves them as they
// were.
HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height,
                                            UINT* numMipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
  (void)pool;
  if (!device) return D3DERR_INVALIDCALL;

  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  D3DDEVICE_CREATION_PARAMETERS creation;
  hr = device->GetCreationParameters(&creation);
  if (FAILED(hr)) return hr;
  D3DDISPLAYMODE mode;
  hr = device->GetDisplayMode(&mode);
  if (FAILED(hr)) return hr;
  // GetDirect3D hands over a reference that must be released, so no return may come between its
  // success and the Release below.
  IDirect3D8* d3d = nullptr;
  hr = device->GetDirect3D(&d3d);
  if (FAILED(hr)) return hr;

  auto supported = [&](D3DFORMAT f) {
    return SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, usage,
                                            D3DRTYPE_TEXTURE, f));
  };

  D3DFORMAT want = format ? *format : D3DFMT_UNKNOWN;
  if (want == D3DFMT_UNKNOWN) want = D3DFMT_A8R8G8B8;
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  // A supported format is taken without scoring. An unsupported one that has no layout cannot be
  // scored, so chosen stays unknown and the call fails.
  if (supported(want)) {
    chosen = want;
  } else if (const PixelLayout* wantLayout = FindLayout(want)) {
    int best = 0;
    for (const PixelLayout& candidate : kLayouts) {
      if (candidate.format == want || !supported(candidate.format)) continue;
      int d = Distance(*wantLayout, candidate);
      // An unknown chosen marks the first candidate, since best means nothing until then. The
      // strict comparison keeps the earlier table entry on a tie.
      if (chosen == D3DFMT_UNKNOWN || d < best) {
        chosen = candidate.format;
        best = d;
      }
    }
  }
  // The last use of d3d, and therefore of the supported lambda, must come before this.
  d3d->Release();
  if (chosen == D3DFMT_UNKNOWN) return D3DERR_NOTAVAILABLE;

  UINT w = width ? *width : D3DX_DEFAULT;
  UINT h = height ? *height : D3DX_DEFAULT;
  if (w == D3DX_DEFAULT) w = kDefaultSize;
  if (h == D3DX_DEFAULT) h = kDefaultSize;
  // A zero side becomes 1, which also keeps the aspect divisions below from dividing by zero.
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  if (pow2) {
    w = RoundUpToPowerOfTwo(w);
    h = RoundUpToPowerOfTwo(h);
  }
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = (w > h ? w : h);
  if (caps.MaxTextureAspectRatio) {
    // Raises the short side, rounding up: with a limit of 4, 1024x100 becomes 1024x256. A limit of
    // 0 means there is none.
    if (w / h > caps.MaxTextureAspectRatio) h = (w + caps.MaxTextureAspectRatio - 1) / caps.MaxTextureAspectRatio;
    if (h / w > caps.MaxTextureAspectRatio) w = (h + caps.MaxTextureAspectRatio - 1) / caps.MaxTextureAspectRatio;
    // The raised side need not be a power of two: a limit of 3 turns 1024x1 into 1024x342, which
    // becomes 1024x512 here.
    if (pow2) {
      w = RoundUpToPowerOfTwo(w);
      h = RoundUpToPowerOfTwo(h);
    }
  }
  // Rounds down here, because rounding up could pass the maximum again.
  if (caps.MaxTextureWidth && w > caps.MaxTextureWidth)
    w = pow2 ? RoundDownToPowerOfTwo(caps.MaxTextureWidth) : caps.MaxTextureWidth;
  if (caps.MaxTextureHeight && h > caps.MaxTextureHeight)
    h = pow2 ? RoundDownToPowerOfTwo(caps.MaxTextureHeight) : caps.MaxTextureHeight;

  if (numMipLevels) {
    // Must follow all size changes, since the chain length depends on the final size.
    UINT full = FullChainLevels(w, h);
    UINT levels = *numMipLevels;
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) levels = 1;
    *numMipLevels = levels;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = chosen;
  return D3D_OK;
}

// The parameters are local copies that the check adjusts in place, so the texture may differ in
// size, levels or format from the request without the caller being told.
HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE8* texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
  if (FAILED(hr)) return hr;
  hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, texture);
  // Keeps the output null on failure, whatever the device call left in it.
  if (FAILED(hr)) *texture = nullptr;
  return hr;
}
