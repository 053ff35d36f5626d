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

HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height,
                                            UINT* numMipLevels, DWORD usage, D3DFORMAT* format,
                                            D3DPOOL pool);

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height,
                                 UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 LPDIRECT3DTEXTURE8* texture);

HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE8 destSurface,
                                          CONST PALETTEENTRY* destPalette, CONST RECT* destRect,
                                          LPDIRECT3DSURFACE8 srcSurface,
                                          CONST PALETTEENTRY* srcPalette, CONST RECT* srcRect,
                                          DWORD filter, D3DCOLOR colorKey);

#endif
