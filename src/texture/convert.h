// Placeholder until the bitmap conversion lands.
#ifndef TESSEL_D3D8_CONVERT_H
#define TESSEL_D3D8_CONVERT_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

IDirect3DTexture8* ConvertSurfaceToTexture(cSurfaceImplementation* source, int x, int y, int width,
                                           int height, bool opaque, bool managed);

#endif
