// The source side of the blits: every class that can be blitted from finds
// its texture and hands the draw to the screen that draws into the
// destination, or reads the texture back into a destination no device
// draws into.
#ifndef TESSEL_D3D8_SOURCE_BLIT_H
#define TESSEL_D3D8_SOURCE_BLIT_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// A texture to blit from and the size of the surface it stands for.
struct cBlitSource {
  IDirect3DTexture8* texture;
  int width;
  int height;
  // The screen and the render texture turn a semi-transparent blit of
  // coefficient 0 into an exact copy; texture surfaces do not.
  bool semiTransparencyShortcut;
};

int BlitFromSource(const cBlitSource& source, cSurfaceImplementation* destination, int x, int y, int sourceX,
                   int sourceY, int width, int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags);
int StretchFromSource(const cBlitSource& source, cSurfaceImplementation* destination, int x, int y, int width,
                      int height, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode,
                      DWORD effect, INT_PTR parameter, DWORD flags);
int BlitExFromSource(const cBlitSource& source, cSurfaceImplementation* destination, float x, float y,
                     float scaleX, float scaleY, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                     const POINT* hotSpot, float angle, int mode, DWORD effect, INT_PTR parameter, DWORD flags);

// The blit flags of the drawing routines, from each operation's host flags.
inline DWORD BlitFlagsOfBlit(DWORD host) { return (host & 0x30) | ((host & 0x2) ? 0x4 : 0); }
inline DWORD BlitFlagsOfBlitFromBitmap(DWORD host) { return (host & 0x20) | ((host & 0x2) ? 0x4 : 0); }
inline DWORD BlitFlagsOfStretchFromBitmap(DWORD host) { return host & ~DWORD(0x10); }

// False when the blit is semi-transparent with coefficient 128: nothing to
// draw. Coefficient 0 becomes a plain copy.
bool ApplySemiTransparencyShortcut(DWORD* effect, INT_PTR parameter);

#endif
