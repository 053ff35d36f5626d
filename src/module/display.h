// How display formats count in bits, and colour values between the host's
// and Direct3D's layouts.
#ifndef TESSEL_D3D8_DISPLAY_H
#define TESSEL_D3D8_DISPLAY_H

#include <windows.h>
#include <d3d8.h>

// Bits a display format counts for: R8G8B8 24, R5G6B5 16, X1R5G5B5 15,
// everything else 32.
inline int DisplayFormatBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_R5G6B5: return 16;
    case D3DFMT_X1R5G5B5: return 15;
    default: return 32;
  }
}

// Bytes of one texel of the texture formats the module makes or reads;
// 0 for any other.
inline int TexelBytes(D3DFORMAT format) {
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

// The depth a new surface takes from the default adapter's mode: 15, 16 or
// 32 (24-bit displays count as 32); 32 when the mode cannot be read.
inline int NewSurfaceDepth(IDirect3D8* direct3d) {
  D3DDISPLAYMODE mode;
  if (direct3d == nullptr || FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return 32;
  int bits = DisplayFormatBits(mode.Format);
  return bits == 24 ? 32 : bits;
}

// Row pitch of a host buffer: rows padded to 32 bits. A 15-bit pixel takes
// two whole bytes, so rows are counted in whole bytes per pixel (15 bits a
// pixel would leave odd widths short of their last pixels). Zero when the
// width or depth cannot describe a buffer.
inline int HostRowPitch(int width, int depth) {
  long long bits = static_cast<long long>(width) * ((depth + 7) / 8 * 8);
  if (width < 0 || depth <= 0 || bits > 0x7FFFFFFFLL - 31) return 0;
  return static_cast<int>(((bits + 31) & ~31LL) / 8);
}

// A Windows colour value (0x00BBGGRR) as a Direct3D colour: red and blue
// change places, green and the top byte stay.
inline D3DCOLOR D3DColorFromWindows(COLORREF color) {
  return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

#endif
