// The source side of the blits: every class that can be blitted from finds
// its texture and hands the draw to the screen that draws into the
// destination, or reads the texture back into a destination no device
// draws into.
#ifndef TESSEL_D3D8_SOURCE_BLIT_H
#define TESSEL_D3D8_SOURCE_BLIT_H

#include <windows.h>
#include <d3d8.h>

#include "blit/blit_effect.h"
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

// The blit flags of the drawing routines, from each operation's host flags:
// Blit and BlitFromBitmap name replacing with a bit of their own and have
// no smoothing; StretchFromBitmap keeps every texture it converts.
inline DWORD BlitFlagsOfBlit(DWORD host) {
  return (host & (kTesselBlitDoNotKeep | kTesselBlitTile)) |
         ((host & kTesselBlitReplace) ? DWORD(kBlitReplace) : DWORD(0));
}
inline DWORD BlitFlagsOfBlitFromBitmap(DWORD host) {
  return (host & kTesselBlitTile) | ((host & kTesselBlitReplace) ? DWORD(kBlitReplace) : DWORD(0));
}
inline DWORD BlitFlagsOfStretchFromBitmap(DWORD host) { return host & ~DWORD(kTesselStretchDoNotKeep); }

// False when the blit is semi-transparent with coefficient 128: nothing to
// draw. Coefficient 0 becomes a plain copy.
bool ApplySemiTransparencyShortcut(DWORD* effect, INT_PTR parameter);

#endif
