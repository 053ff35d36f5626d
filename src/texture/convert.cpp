#include "texture/convert.h"

IDirect3DTexture8* ConvertSurfaceToTexture(cSurfaceImplementation*, int, int, int, int, bool, bool) {
  return nullptr;
}
