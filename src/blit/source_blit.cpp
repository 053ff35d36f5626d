/*
 * Turns a blit from a texture-backed surface into a draw by the screen that serves the
 * destination. The surface methods at the end describe themselves as a cBlitSource and pass it to
 * one of three free functions, which borrow the destination's render surface for the length of the
 * draw and forward the arguments to that screen. The unscaled blit alone has a second path, a
 * readback into the destination's own pixels; stretched and rotated blits answer 0 when no screen
 * is found. A missing texture or destination also answers 0, while a semi-transparent blit that
 * the shortcut finds empty answers 1.
 */
#include "blit/source_blit.h"

#include "blit/blit_effect.h"
#include "blit/readback.h"
#include "module/driver_info.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "texture/texture_backed_surface.h"
#include "texture/texture_surface.h"

namespace {

// The screen whose device draws into the destination, for the time of one
// draw; a destination no device draws into yields none.
class cRenderSurface {
 public:
  // The yielded surface is remembered even when no screen comes of it, because the destructor has
  // to give it back either way.
  explicit cRenderSurface(cSurfaceImplementation* destination) : mDestination(destination) {
    if (destination == nullptr) return;
    mYielded = destination->GetRenderSurface();
    mScreen = cD3DScreenSurface::FromSurface(mYielded);
  }
  ~cRenderSurface() {
    // Releases only what GetRenderSurface really yielded. A null destination leaves mYielded null
    // too, so mDestination can be used here without a test of its own.
    if (mYielded != nullptr) mDestination->ReleaseRenderSurface();
  }
  // A copy would release the same render surface a second time.
  cRenderSurface(const cRenderSurface&) = delete;
  cRenderSurface& operator=(const cRenderSurface&) = delete;

  cD3DScreenSurface* Screen() const { return mScreen; }
  // Only host surfaces are read back into: a render texture that could not
  // become the target has nothing to read back into.
  bool ReadBackInstead() const {
    // A destination that yielded a surface without a screen behind it gets neither path: Screen()
    // is null and this is false.
    return mYielded == nullptr && mDestination != nullptr &&
           mDestination->GetDriverType() != kRenderTextureDriverType;
  }

 private:
  // Not owned; the destination must outlive this object, whose destructor still calls it.
  cSurfaceImplementation* mDestination;
  cSurfaceImplementation* mYielded = nullptr;
  cD3DScreenSurface* mScreen = nullptr;
};

}  // namespace

// Rewrites the effect in place, so the caller's draw goes on with the new one. The emptiness test
// comes first because it needs the effect as it was asked for. With coefficient 64 the effect
// stays semi-transparent and the answer is true; other effects pass whatever their parameter is.
bool ApplySemiTransparencyShortcut(DWORD* effect, INT_PTR parameter) {
  if (*effect != kBlitSemiTransparent) return true;
  if (SemiTransparentDrawsNothing(*effect, parameter)) return false;
  if (parameter == 0) *effect = kBlitCopy;
  return true;
}

int BlitFromSource(const cBlitSource& source, cSurfaceImplementation* destination, int x, int y, int sourceX,
                   int sourceY, int width, int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags) {
  // Comes before the null checks, so an invisible blit counts as done even without a texture or
  // destination.
  if (source.semiTransparencyShortcut && !ApplySemiTransparencyShortcut(&effect, parameter)) return 1;
  if (source.texture == nullptr || destination == nullptr) return 0;
  cRenderSurface target(destination);
  // The one width and height serve as both target and source size, so nothing is scaled. The
  // target object lives until the return, which keeps the render surface held while the screen
  // draws.
  if (cD3DScreenSurface* screen = target.Screen())
    return screen->BlitTexture(x, y, width, height, source.texture, sourceX, sourceY, width, height, mode, effect,
                               parameter, BlitFlagsOfBlit(flags));
  if (!target.ReadBackInstead()) return 0;
  // Sprites still queued for a render texture being read must reach it first.
  if (cD3DScreenSurface* current = GetCurrentScreen()) current->EndSpriteBatch();
  // Only positions and sizes reach the readback; mode, effect, parameter and flags take no part in
  // it.
  const int result = ReadBackBlit(destination, x, y, source.texture, source.width, source.height, sourceX, sourceY,
                                  width, height);
  // A texture surface's texture must show what was written into its pixels.
  if (result != 0)
    if (cD3DTextureSurface* surface = cD3DTextureSurface::FromSurface(destination)) surface->PixelsWritten();
  return result;
}

// Unlike BlitFromSource, this hands the flags on unchanged and has no readback to fall back on.
int StretchFromSource(const cBlitSource& source, cSurfaceImplementation* destination, int x, int y, int width,
                      int height, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode,
                      DWORD effect, INT_PTR parameter, DWORD flags) {
  if (source.semiTransparencyShortcut && !ApplySemiTransparencyShortcut(&effect, parameter)) return 1;
  if (source.texture == nullptr || destination == nullptr) return 0;
  cRenderSurface target(destination);
  cD3DScreenSurface* screen = target.Screen();
  if (screen == nullptr) return 0;
  return screen->BlitTexture(x, y, width, height, source.texture, sourceX, sourceY, sourceWidth, sourceHeight,
                             mode, effect, parameter, flags);
}

// Does not consult the semi-transparency shortcut: BlitTextureEx plans the effect itself and
// answers 1 when the plan draws nothing. A null hot spot is allowed and means the source
// rectangle's top left corner.
int BlitExFromSource(const cBlitSource& source, cSurfaceImplementation* destination, float x, float y,
                     float scaleX, float scaleY, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                     const POINT* hotSpot, float angle, int mode, DWORD effect, INT_PTR parameter, DWORD flags) {
  if (source.texture == nullptr || destination == nullptr) return 0;
  cRenderSurface target(destination);
  cD3DScreenSurface* screen = target.Screen();
  if (screen == nullptr) return 0;
  return screen->BlitTextureEx(x, y, scaleX, scaleY, source.texture, sourceX, sourceY, sourceWidth, sourceHeight,
                               hotSpot, angle, mode, effect, parameter, flags);
}

// ---- texture surfaces and render textures as blit sources ----

namespace {

// The screen and the render texture turn a semi-transparent blit of
// coefficient 0 into an exact copy; texture surfaces do not. A texture
// surface's texture first catches up with what the readback wrote into its
// pixels.
cBlitSource SourceOf(cD3DTextureBackedSurface* surface) {
  cD3DTextureSurface* textureSurface = cD3DTextureSurface::FromSurface(surface);
  return {textureSurface != nullptr ? textureSurface->CurrentTexture() : surface->Texture(), surface->mWidth,
          surface->mHeight, surface->GetDriverType() == kRenderTextureDriverType};
}

}  // namespace

// Both variants ignore their arguments, draw nothing and answer 0.
int cD3DTextureBackedSurface::BlitVariant(int, int, int, int, int, int, int, int, int, int) { return 0; }
int cD3DTextureBackedSurface::StretchVariant(int, int, int, int, int, int, int, int, int, int, int, int) {
  return 0;
}

// SourceOf runs anew for each blit, so the texture and size are those of this moment and not kept
// from an earlier draw.
int cD3DTextureBackedSurface::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                   int width, int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags) {
  return BlitFromSource(SourceOf(this), destination, x, y, sourceX, sourceY, width, height, mode, effect,
                        parameter, flags);
}

int cD3DTextureBackedSurface::BlitEx(cSurfaceImplementation* destination, float x, float y, float scaleX,
                                     float scaleY, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                     POINT* hotSpot, float angle, int mode, DWORD effect, INT_PTR parameter,
                                     DWORD flags) {
  return BlitExFromSource(SourceOf(this), destination, x, y, scaleX, scaleY, sourceX, sourceY, sourceWidth,
                          sourceHeight, hotSpot, angle, mode, effect, parameter, flags);
}

int cD3DTextureBackedSurface::Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height,
                                      int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode,
                                      DWORD effect, INT_PTR parameter, DWORD flags) {
  return StretchFromSource(SourceOf(this), destination, x, y, width, height, sourceX, sourceY, sourceWidth,
                           sourceHeight, mode, effect, parameter, flags);
}
