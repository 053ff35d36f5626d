#include "blit/readback.h"

int ReadBackBlit(cSurfaceImplementation*, int, int, IDirect3DTexture8*, int, int, int, int, int, int) { return 0; }
