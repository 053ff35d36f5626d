// Reading a texture back into a host memory surface: the path of a blit
// whose destination no device draws into.
#ifndef TESSEL_D3D8_READBACK_H
#define TESSEL_D3D8_READBACK_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// Copies the source rectangle (sourceX, sourceY, width, height) of a source
// surface of sourceWidth x sourceHeight, held in the texture, to (x, y) of
// the destination's pixel buffer, converting each texel to the
// destination's depth and filling its alpha plane, or writing its
// transparent colour for fully transparent texels when it has none. Blit
// mode, effect and flags do not apply: the copy is exact but for the format.
// Answers 1 when it reached the conversion, 0 otherwise (nothing written).
int ReadBackBlit(cSurfaceImplementation* destination, int x, int y, IDirect3DTexture8* texture, int sourceWidth,
                 int sourceHeight, int sourceX, int sourceY, int width, int height);

#endif
