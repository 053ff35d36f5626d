// Placeholder until the readback lands.
#ifndef TESSEL_D3D8_READBACK_H
#define TESSEL_D3D8_READBACK_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

int ReadBackBlit(cSurfaceImplementation* destination, int x, int y, IDirect3DTexture8* texture, int sourceWidth,
                 int sourceHeight, int sourceX, int sourceY, int width, int height);

#endif
