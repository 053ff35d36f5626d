// Texture helpers of the utility library: size and format requirements,
// texture creation and surface-to-surface loading.
#ifndef TESSEL_D3DX8TEX_H
#define TESSEL_D3DX8TEX_H

#include <d3d8.h>

// The low byte picks the resampling filter, the high bits modify it.
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)

#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (8 << 16)

// Sizes: null or D3DX_DEFAULT means 256, 0 means 1; rounded up to powers of
// two when the device requires them, made square when it requires that,
// clamped to its maximum. Levels: 0, D3DX_DEFAULT or too many mean the full
// chain; 1 without mipmap support. Format: null or D3DFMT_UNKNOWN means
// A8R8G8B8; one the device cannot use is replaced by the nearest it can
// (never dropping a channel while another choice exists), and
// D3DERR_NOTAVAILABLE when there is none.
HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height,
                                            UINT* numMipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool);

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE8* texture);

// Rectangles (null: the whole surface) must lie inside their surfaces, else
// D3DERR_INVALIDCALL; an empty destination loads nothing. Equal sizes copy;
// otherwise D3DX_FILTER_NONE copies the overlap and leaves the rest of the
// destination rectangle transparent black, and every other filter samples
// the nearest source pixel. A source pixel equal to a non-zero colour key,
// compared as A8R8G8B8, becomes transparent black. Palettes are not
// supported and ignored; formats outside the library's list answer
// D3DXERR_INVALIDDATA. Surfaces that cannot be locked go through image
// surfaces.
HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE8 destSurface, CONST PALETTEENTRY* destPalette,
                                          CONST RECT* destRect, LPDIRECT3DSURFACE8 srcSurface,
                                          CONST PALETTEENTRY* srcPalette, CONST RECT* srcRect, DWORD filter,
                                          D3DCOLOR colorKey);

#endif
