// Host bitmaps to textures: a rectangle of a host surface's pixels becomes a
// new texture in a format chosen for the current screen, the surface's
// transparency turned into texel alpha. Nothing is cached.
#ifndef TESSEL_D3D8_CONVERT_H
#define TESSEL_D3D8_CONVERT_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// The rectangle (x, y, width, height) is clipped to the source: texel (0, 0)
// holds the top-left pixel of what is left, so when the rectangle starts
// inside the source it is the pixel (x, y), and a rectangle starting left of
// or above the source begins at its edge (the caller then finds pixel
// (max(x, 0), max(y, 0)) there). A width or height of 0 or less, or a
// rectangle with nothing inside the source, gives none.
//
// Managed set: the texture is in the managed pool; clear: in the default
// pool. The result has one reference, owned by the caller, or is null.
IDirect3DTexture8* ConvertSurfaceToTexture(cSurfaceImplementation* source, int x, int y, int width, int height,
                                           bool opaque, bool managed);

// The same for a described pixel buffer. `pixels` may be null: the texture
// is then made with none of its texels written. `alpha` (with its pitch) is
// the source's alpha plane or null; `sourceWidth` x `sourceHeight` is the
// extent of the buffer and of its plane; `colorTable` (256 entries) is read
// for 8-bit sources, which have no conversion without it.
IDirect3DTexture8* ConvertPixelsToTexture(const void* pixels, int pitch, int depth, COLORREF transparentColor,
                                          const BYTE* alpha, int alphaPitch, int x, int y, int width, int height,
                                          bool opaque, bool managed, int sourceWidth, int sourceHeight,
                                          const PALETTEENTRY* colorTable);

#endif
