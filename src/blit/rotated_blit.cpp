// The screen's rotated and scaled blit: one sprite draw turned about a hot
// spot, with a direct surface copy when nothing turns, scales or blends.
#include <limits.h>
#include <math.h>

#include "blit/blit_effect.h"
#include "module/rect_math.h"
#include "screen/screen_surface.h"

namespace {

// Degrees into radians in [0, 2 pi), with the precision of each step fixed
// so that whole turns come out exactly 0 (and 1080 degrees just below 2 pi).
float NormalisedRadians(float degrees) {
  const float kPi = 3.1415927f;
  const float kTwoPi = 6.2831855f;
  float r = degrees * kPi / 180.0f;
  if (r < 0.0f || r >= kTwoPi) {
    r = static_cast<float>(fmod(static_cast<double>(r), 6.2831854820251465));
    if (r < 0.0f) r += kTwoPi;
  }
  return r;
}

}  // namespace

int cD3DScreenSurface::BlitTextureEx(float x, float y, float scaleX, float scaleY, IDirect3DTexture8* texture,
                                     int sx, int sy, int sw, int sh, const POINT* hotSpot, float angle, int mode,
                                     DWORD effect, INT_PTR parameter, DWORD flags) {
  if (!CanDrawTexture() || texture == nullptr) return 0;
  if (sw <= 0 || sh <= 0) return 1;
  if (!EndsWithinInt(sx, sw) || !EndsWithinInt(sy, sh)) return 1;  // beyond every texture
  const POINT pivot = hotSpot != nullptr ? *hotSpot : POINT{0, 0};
  const bool scales = !(scaleX == 1.0f) || !(scaleY == 1.0f);  // NaN scales
  const float r = NormalisedRadians(angle);
  cBlitPlan plan = PlanBlit(effect, parameter, mode, flags, scales || r != 0.0f, mSpriteBatch.PreferredFilter());
  if (!plan.draws) return 1;
  ID3DXEffect* shaderEffect = ObtainEffect(&plan);

  const RECT source{sx, sy, sx + sw, sy + sh};
  const float pivotX = static_cast<float>(pivot.x) * scaleX, pivotY = static_cast<float>(pivot.y) * scaleY;
  bool drawn = false;
  if (mode == 0 && plan.color == 0xFFFFFFFF && plan.number == kBlitCopy && r == 0.0f && !scales) {
    // Sprites queued before the copy must not land over it.
    EndSpriteBatch();
    const float left = x - pivotX, top = y - pivotY;
    if (fabsf(left) < 2147483520.0f && fabsf(top) < 2147483520.0f)
      drawn = CopyTextureRect(texture, source, static_cast<int>(left), static_cast<int>(top));
  }
  if (!drawn) {
    D3DXVECTOR2 scaling(scaleX, scaleY), centre(pivotX, pivotY), translation(x - pivotX, y - pivotY);
    if (shaderEffect != nullptr) {
      // The background is the unturned, scaled box of the image.
      auto truncated = [](float v) { return fabsf(v) < 2147483520.0f ? static_cast<long long>(v) : 0; };
      const long long left = truncated(x) - truncated(pivotX), top = truncated(y) - truncated(pivotY);
      const RECT background{static_cast<LONG>(left), static_cast<LONG>(top),
                            static_cast<LONG>(left + truncated(static_cast<float>(sw) * scaleX)),
                            static_cast<LONG>(top + truncated(static_cast<float>(sh) * scaleY))};
      RunEffectPasses(shaderEffect, plan, background, texture, source,
                      [&](IDirect3DTexture8* from, const RECT& rect) {
                        mSprite->Draw(from, &rect, &scaling, &centre, r, &translation, 0xFFFFFFFF);
                      });
    } else {
      SetBlendState(plan.blend);
      mSprite->Draw(texture, &source, &scaling, &centre, r, &translation, plan.color);
    }
  }
  if (!(flags & kBlitDoNotKeep)) KeepUntilFrameEnds(texture);
  return 1;
}

int cD3DScreenSurface::BlitExFromBitmap(cSurfaceImplementation* source, float x, float y, float scaleX,
                                        float scaleY, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                        POINT* hotSpot, float angle, int mode, DWORD effect, INT_PTR parameter,
                                        DWORD flags) {
  if (mDevice == nullptr) return 0;
  if (!BlitDraws(effect, parameter, mode) || sourceWidth <= 0 || sourceHeight <= 0) return 1;
  int movedX = 0, movedY = 0;
  IDirect3DTexture8* texture =
      ConvertBitmapRect(source, &sourceX, &sourceY, &sourceWidth, &sourceHeight, mode, &movedX, &movedY);
  if (texture == nullptr) return 0;
  // The hot spot stays on the same source pixel when the rectangle was cut.
  POINT pivot = hotSpot != nullptr ? *hotSpot : POINT{0, 0};
  auto less = [](LONG value, int by) {
    const long long moved = static_cast<long long>(value) - by;
    return static_cast<LONG>(moved < INT_MIN ? INT_MIN : moved);
  };
  pivot.x = less(pivot.x, movedX);
  pivot.y = less(pivot.y, movedY);
  int result = BlitTextureEx(x, y, scaleX, scaleY, texture, 0, 0, sourceWidth, sourceHeight, &pivot, angle, mode,
                             effect, parameter, flags);
  texture->Release();
  return result;
}
