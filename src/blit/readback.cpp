// A blit into a surface no device draws into: level 0 of the source texture
// is copied into a system-memory image, which the processor converts into
// the destination's pixel buffer. Nothing outlives the call, and every exit
// gives back what the call obtained.
#include "blit/readback.h"

#include <algorithm>

#include "blit/readback_pixels.h"
#include "module/com.h"
#include "module/rect_math.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"

namespace {

// One axis of the blit: where it lands, where it starts in the source and
// how many pixels it spans. Wide enough that no clipping step overflows.
struct cSpan {
  long long at;
  long long from;
  long long length;
};

// Clips to the first `limit` texels of the source, then to [low, high) of
// the destination, each cut moving the other end with it. False when
// nothing is left.
bool ClipPairedSpan(cSpan& span, long long limit, long long low, long long high) {
  long long from = span.from, length = span.length;
  if (!ClipSpan(&from, &length, 0, limit)) return false;
  long long at = span.at + (from - span.from);
  const long long unclipped = at;
  if (!ClipSpan(&at, &length, low, high)) return false;
  span = {at, from + (at - unclipped), length};
  return true;
}

// What a readback holds, given back in reverse order on every exit.
class cReadBackHold {
 public:
  explicit cReadBackHold(cSurfaceImplementation* destination) : mDestination(destination) {}
  ~cReadBackHold() {
    if (mImageLocked) mImage->UnlockRect();
    ReleaseGuarded(mLevel);
    ReleaseGuarded(mImage);
    if (mPixels != nullptr) TesselEndPixelAccess(mDestination, mPixels);
  }

  cSurfaceImplementation* mDestination;
  BYTE* mPixels = nullptr;
  IDirect3DSurface8* mImage = nullptr;
  IDirect3DSurface8* mLevel = nullptr;
  bool mImageLocked = false;

 private:
  cReadBackHold(const cReadBackHold&) = delete;
  cReadBackHold& operator=(const cReadBackHold&) = delete;
};

}  // namespace

int ReadBackBlit(cSurfaceImplementation* destination, int x, int y, IDirect3DTexture8* texture, int sourceWidth,
                 int sourceHeight, int sourceX, int sourceY, int width, int height) {
  if (destination == nullptr || texture == nullptr) return 0;
  cD3DScreenSurface* screen = nullptr;
  if (GetThreadDirect3D(&screen) == nullptr || screen == nullptr) return 0;
  IDirect3DDevice8* device = screen->Device();
  if (device == nullptr) return 0;

  // A texture may be smaller than the surface it stands for (a render
  // texture on the screen's stack, a texture made from a smaller bitmap),
  // so level 0 bounds the source rectangle as well.
  D3DSURFACE_DESC level;
  if (FAILED(texture->GetLevelDesc(0, &level))) return 0;

  // A buffer whose rows cannot hold the surface's width at its depth (the
  // depth changed after the buffer was made) is not written at all.
  const int depth = destination->mDepth;
  const int pixelBytes = depth > 0 ? (depth + 7) / 8 : 0;
  if (static_cast<long long>(destination->mWidth) * pixelBytes > destination->mPitch) return 0;

  // The clipping rectangle, and the buffer itself: a clipping rectangle set
  // other than through the host's SetClipRect may reach beyond it.
  int left = 0, top = 0, clipWidth = 0, clipHeight = 0;
  destination->GetClipRect(&left, &top, &clipWidth, &clipHeight);
  cSpan columns{x, sourceX, width};
  cSpan rows{y, sourceY, height};
  // An alpha plane's rows hold its pitch of pixels, which may be fewer than
  // the surface's width: only what both hold is written.
  long long widest = destination->mWidth;
  if (destination->mAlpha != nullptr) widest = std::min<long long>(widest, destination->mAlphaPitch);
  if (!ClipPairedSpan(columns, std::min<long long>(sourceWidth, level.Width), std::max(left, 0),
                      std::min<long long>(static_cast<long long>(left) + clipWidth, widest)) ||
      !ClipPairedSpan(rows, std::min<long long>(sourceHeight, level.Height), std::max(top, 0),
                      std::min<long long>(static_cast<long long>(top) + clipHeight, destination->mHeight)))
    return 0;

  cReadBackHold hold(destination);
  hold.mPixels = static_cast<BYTE*>(TesselBeginPixelAccess(destination));
  if (hold.mPixels == nullptr) return 0;
  if (FAILED(device->CreateImageSurface(level.Width, level.Height, level.Format, &hold.mImage))) {
    hold.mImage = nullptr;
    return 0;
  }
  if (FAILED(texture->GetSurfaceLevel(0, &hold.mLevel))) {
    hold.mLevel = nullptr;
    return 0;
  }
  if (FAILED(device->CopyRects(hold.mLevel, nullptr, 0, hold.mImage, nullptr))) return 0;
  D3DLOCKED_RECT locked;
  if (FAILED(hold.mImage->LockRect(&locked, nullptr, 0))) return 0;
  hold.mImageLocked = true;

  cReadBackRect rect;
  rect.texels = static_cast<const BYTE*>(locked.pBits) + rows.from * locked.Pitch +
                columns.from * ReadBackTexelBytes(level.Format);
  rect.texelPitch = locked.Pitch;
  rect.pixels = hold.mPixels + rows.at * destination->mPitch + columns.at * pixelBytes;
  rect.pixelPitch = destination->mPitch;
  if (destination->mAlpha != nullptr) {
    rect.alpha = destination->mAlpha + rows.at * destination->mAlphaPitch + columns.at;
    rect.alphaPitch = destination->mAlphaPitch;
  }
  rect.width = static_cast<int>(columns.length);
  rect.height = static_cast<int>(rows.length);
  ReadBackPixels(level.Format, depth, rect, MakeTransparentForms(destination->GetTransparentColor()));
  return 1;
}
