// The screen's textured quad blit: a rectangle of a texture drawn onto the
// device's current render target through the sprite, same size, stretched
// or tiled, with a direct surface copy for plain copies; the bitmap forms
// that convert a host surface's rectangle first; and the copy of what the
// screen shows into a texture surface.
#include <limits.h>

#include <algorithm>

#include "blit/blit_effect.h"
#include "blit/source_blit.h"
#include "module/com.h"
#include "module/rect_math.h"
#include "screen/screen_surface.h"
#include "tessel/shader.h"
#include "texture/convert.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

namespace {

// Clips the rectangle (x, y, width, height) of a surface `limitWidth` x
// `limitHeight` and reports how far its top-left corner moved; false when
// nothing is left.
bool ClipRectangle(int* x, int* y, int* width, int* height, int limitWidth, int limitHeight, int* movedX,
                   int* movedY) {
  int left = *x, top = *y, w = *width, h = *height;
  if (!ClipSpan(&left, &w, 0, limitWidth) || !ClipSpan(&top, &h, 0, limitHeight)) return false;
  *movedX = left - *x;
  *movedY = top - *y;
  *x = left;
  *y = top;
  *width = w;
  *height = h;
  return true;
}

// `value` moved by `by`, false when that leaves what an int holds: such a
// position lies beyond every render target.
bool Moved(int value, long long by, int* out) {
  const long long moved = value + by;
  if (moved < INT_MIN || moved > INT_MAX) return false;
  *out = static_cast<int>(moved);
  return true;
}

}  // namespace

bool cD3DScreenSurface::CanDrawTexture() const {
  return mDevice != nullptr && mSprite != nullptr && (mRenderingDepth > 0 || TopRenderTarget() != nullptr);
}

// A target whose description cannot be read still has its viewport, which
// covers the whole target since nothing here ever narrows it.
bool cD3DScreenSurface::RenderTargetSize(UINT* width, UINT* height) const {
  IDirect3DSurface8* target = nullptr;
  D3DSURFACE_DESC desc;
  bool known =
      SUCCEEDED(mDevice->GetRenderTarget(&target)) && target != nullptr && SUCCEEDED(target->GetDesc(&desc));
  if (target != nullptr) target->Release();
  if (known) {
    *width = desc.Width;
    *height = desc.Height;
    return true;
  }
  D3DVIEWPORT8 viewport;
  if (FAILED(mDevice->GetViewport(&viewport))) return false;
  *width = viewport.X + viewport.Width;
  *height = viewport.Y + viewport.Height;
  return true;
}

// Copies a rectangle of the texture to (x, y) of the render target without
// the sprite. Only rectangles wholly inside both surfaces of one format are
// tried: runtimes differ in what they make of any other.
bool cD3DScreenSurface::CopyTextureRect(IDirect3DTexture8* texture, const RECT& source, int x, int y) {
  IDirect3DSurface8* target = nullptr;
  IDirect3DSurface8* level = nullptr;
  bool copied = false;
  D3DSURFACE_DESC targetDesc, levelDesc;
  if (SUCCEEDED(mDevice->GetRenderTarget(&target)) && target != nullptr &&
      SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level != nullptr &&
      SUCCEEDED(target->GetDesc(&targetDesc)) && SUCCEEDED(level->GetDesc(&levelDesc)) &&
      targetDesc.Format == levelDesc.Format && source.left >= 0 && source.top >= 0 &&
      source.right <= static_cast<LONG>(levelDesc.Width) && source.bottom <= static_cast<LONG>(levelDesc.Height) &&
      x >= 0 && y >= 0 && static_cast<long long>(x) + (source.right - source.left) <= targetDesc.Width &&
      static_cast<long long>(y) + (source.bottom - source.top) <= targetDesc.Height) {
    POINT point{x, y};
    copied = SUCCEEDED(mDevice->CopyRects(level, &source, 1, target, &point));
  }
  if (level != nullptr) level->Release();
  if (target != nullptr) target->Release();
  return copied;
}

int cD3DScreenSurface::BlitTexture(int x, int y, int dw, int dh, IDirect3DTexture8* texture, int sx, int sy,
                                   int sw, int sh, int mode, DWORD effect, INT_PTR parameter, DWORD flags) {
  if (!CanDrawTexture() || texture == nullptr) return 0;
  // Empty or inverted rectangles have nothing to draw (and would divide by
  // zero in the tile counts).
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 1;
  // A source rectangle ending past what an int holds lies beyond every
  // texture, and its edges would wrap.
  if (!EndsWithinInt(sx, sw) || !EndsWithinInt(sy, sh)) return 1;

  long long columns = 1, rows = 1;
  if (flags & kBlitTile) {
    columns = (static_cast<long long>(dw) + sw - 1) / sw;
    rows = (static_cast<long long>(dh) + sh - 1) / sh;
    dw = sw;
    dh = sh;
  }
  const bool scales = dw != sw || dh != sh;
  cBlitPlan plan = PlanBlit(effect, parameter, mode, flags, scales, mSpriteBatch.PreferredFilter());
  if (!plan.draws) {
    // The quad blit compiles a shader object before it looks at the
    // colour; the rotated blit looks first.
    if (plan.shader == cBlitShader::ShaderObject) AddEffect(plan.shaderObject);
    return 1;
  }
  ID3DXEffect* shaderEffect = ObtainEffect(&plan);

  const RECT source{sx, sy, sx + sw, sy + sh};
  const bool plainCopy =
      mode == 0 && plan.color == 0xFFFFFFFF && plan.number == kBlitCopy && !scales && columns == 1 && rows == 1;
  bool drawn = false;
  if (plainCopy) {
    EndSpriteBatch();
    drawn = CopyTextureRect(texture, source, x, y);
  }
  if (!drawn) {
    // One tile set: the plain draw, or the body of each effect pass.
    auto draw = [&](IDirect3DTexture8* from, const RECT& rect, D3DCOLOR color) {
      if (columns == 1 && rows == 1) {
        D3DXVECTOR2 scaling(static_cast<float>(dw) / static_cast<float>(sw),
                            static_cast<float>(dh) / static_cast<float>(sh));
        D3DXVECTOR2 centre(0.0f, 0.0f), position(static_cast<float>(x), static_cast<float>(y));
        mSprite->Draw(from, &rect, scales ? &scaling : nullptr, &centre, 0.0f, &position, color);
      } else {
        DrawTiles(from, rect, x, y, columns, rows, color);
      }
    };
    if (shaderEffect != nullptr) {
      const RECT background{x, y, static_cast<LONG>(static_cast<long long>(x) + dw),
                            static_cast<LONG>(static_cast<long long>(y) + dh)};
      RunEffectPasses(shaderEffect, plan, background, texture, source,
                      [&](IDirect3DTexture8* from, const RECT& rect) { draw(from, rect, 0xFFFFFFFF); });
    } else {
      SetBlendState(plan.blend);
      draw(texture, source, plan.color);
    }
  }
  if (!(flags & kBlitDoNotKeep)) KeepUntilFrameEnds(texture);
  return 1;
}

// Whole tiles from the top-left; those wholly outside the render target are
// not drawn, so a huge destination costs only the visible tiles.
void cD3DScreenSurface::DrawTiles(IDirect3DTexture8* texture, const RECT& source, int x, int y, long long columns,
                                  long long rows, D3DCOLOR color) {
  const long long sw = source.right - source.left, sh = source.bottom - source.top;
  UINT targetWidth = 0, targetHeight = 0;
  if (!RenderTargetSize(&targetWidth, &targetHeight)) return;
  auto visible = [](long long origin, long long size, long long count, long long limit, long long* first,
                    long long* last) {
    *first = origin >= 0 ? 0 : (-origin) / size;  // the first tile reaching past 0
    *last = std::min(count - 1, origin >= limit ? -1 : (limit - 1 - origin) / size);
  };
  long long firstColumn, lastColumn, firstRow, lastRow;
  visible(x, sw, columns, targetWidth, &firstColumn, &lastColumn);
  visible(y, sh, rows, targetHeight, &firstRow, &lastRow);
  D3DXVECTOR2 centre(0.0f, 0.0f);
  for (long long row = firstRow; row <= lastRow; ++row) {
    for (long long column = firstColumn; column <= lastColumn; ++column) {
      D3DXVECTOR2 position(static_cast<float>(x + column * sw), static_cast<float>(y + row * sh));
      mSprite->Draw(texture, &source, nullptr, &centre, 0.0f, &position, color);
    }
  }
}

// ---- the screen as a blit source ----

int cD3DScreenSurface::BlitVariant(int, int, int, int, int, int, int, int, int, int) { return 0; }
int cD3DScreenSurface::StretchVariant(int, int, int, int, int, int, int, int, int, int, int, int) { return 0; }

// The screen's own pixels are those of the render texture being drawn into;
// with none, a blit copies from the back buffer into a texture surface.
int cD3DScreenSurface::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                            int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags) {
  IDirect3DTexture8* top = TopRenderTarget();
  if (top == nullptr) {
    if (!ApplySemiTransparencyShortcut(&effect, parameter)) return 1;
    return CopyFrameInto(destination, x, y, sourceX, sourceY, width, height);
  }
  return BlitFromSource({top, mWidth, mHeight, true}, destination, x, y, sourceX, sourceY, width, height, mode,
                        effect, parameter, flags);
}

int cD3DScreenSurface::Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height,
                               int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect,
                               INT_PTR parameter, DWORD flags) {
  return StretchFromSource({TopRenderTarget(), mWidth, mHeight, true}, destination, x, y, width, height, sourceX,
                           sourceY, sourceWidth, sourceHeight, mode, effect, parameter, flags);
}

// Copies what the device is rendering into a texture surface's texture.
// Opaque black arrives as transparent black (the load's colour key).
int cD3DScreenSurface::CopyFrameInto(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                     int width, int height) {
  cD3DTextureSurface* surface = cD3DTextureSurface::FromSurface(destination);
  if (surface == nullptr || mDevice == nullptr) return 0;
  IDirect3DTexture8* texture = surface->EnsureTexture();
  if (texture == nullptr) return 0;
  if (width <= 0 || height <= 0) return 1;

  IDirect3DSurface8* target = nullptr;
  IDirect3DSurface8* level = nullptr;
  D3DSURFACE_DESC targetDesc, levelDesc;
  int result = 0;
  if (SUCCEEDED(mDevice->GetRenderTarget(&target)) && target != nullptr &&
      SUCCEEDED(target->GetDesc(&targetDesc)) && SUCCEEDED(texture->GetSurfaceLevel(0, &level)) &&
      level != nullptr && SUCCEEDED(level->GetDesc(&levelDesc))) {
    // The load needs rectangles inside both surfaces; one clip moves both.
    // A source corner moved past what an int holds lies outside any target.
    int moved[2][2] = {{0, 0}, {0, 0}};
    int dx = x, dy = y, w = width, h = height;
    bool inside = ClipRectangle(&dx, &dy, &w, &h, static_cast<int>(levelDesc.Width),
                                static_cast<int>(levelDesc.Height), &moved[0][0], &moved[0][1]);
    const long long movedX = static_cast<long long>(sourceX) + moved[0][0];
    const long long movedY = static_cast<long long>(sourceY) + moved[0][1];
    inside = inside && movedX <= INT_MAX && movedY <= INT_MAX;
    int sx = inside ? static_cast<int>(movedX) : 0, sy = inside ? static_cast<int>(movedY) : 0;
    inside = inside && ClipRectangle(&sx, &sy, &w, &h, static_cast<int>(targetDesc.Width),
                                     static_cast<int>(targetDesc.Height), &moved[1][0], &moved[1][1]);
    dx += moved[1][0];
    dy += moved[1][1];
    if (!inside) {
      result = 1;  // nothing of the rectangle is in both
    } else {
      const bool inScene = mRenderingDepth > 0;
      if (inScene) {
        EndSpriteBatch();
        mDevice->EndScene();
      }
      RECT to{dx, dy, dx + w, dy + h}, from{sx, sy, sx + w, sy + h};
      result = SUCCEEDED(D3DXLoadSurfaceFromSurface(level, nullptr, &to, target, nullptr, &from, D3DX_FILTER_NONE,
                                                    0xFF000000))
                   ? 1
                   : 0;
      if (inScene) {
        mDevice->BeginScene();
        mSpriteBatch.Forget();
      }
    }
  }
  if (level != nullptr) level->Release();
  if (target != nullptr) target->Release();
  return result;
}

// ---- host bitmaps onto the screen ----

// Converts the part of the bitmap's rectangle that lies inside the bitmap;
// `movedX`/`movedY` tell how far its top-left corner moved.
IDirect3DTexture8* cD3DScreenSurface::ConvertBitmapRect(cSurfaceImplementation* source, int* sourceX, int* sourceY,
                                                        int* width, int* height, int mode, int* movedX,
                                                        int* movedY) {
  if (source == nullptr ||
      !ClipRectangle(sourceX, sourceY, width, height, source->mWidth, source->mHeight, movedX, movedY))
    return nullptr;
  const bool opaque = mode == 0;
  return ConvertSurfaceToTexture(source, *sourceX, *sourceY, *width, *height, opaque, opaque);
}

int cD3DScreenSurface::BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY,
                                      int width, int height, int mode, DWORD effect, INT_PTR parameter,
                                      DWORD flags) {
  if (mDevice == nullptr) return 0;
  if (!BlitDraws(effect, parameter, mode) || width <= 0 || height <= 0) return 1;
  int movedX = 0, movedY = 0;
  IDirect3DTexture8* texture =
      ConvertBitmapRect(source, &sourceX, &sourceY, &width, &height, mode, &movedX, &movedY);
  if (texture == nullptr) return 0;
  int result = 1;
  if (Moved(x, movedX, &x) && Moved(y, movedY, &y))
    result = BlitTexture(x, y, width, height, texture, 0, 0, width, height, mode, effect, parameter,
                         BlitFlagsOfBlitFromBitmap(flags));
  texture->Release();
  return result;
}

int cD3DScreenSurface::StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height,
                                         int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode,
                                         DWORD effect, INT_PTR parameter, DWORD flags) {
  if (mDevice == nullptr) return 0;
  if (!BlitDraws(effect, parameter, mode) || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
    return 1;
  const int requestedWidth = sourceWidth, requestedHeight = sourceHeight;
  int movedX = 0, movedY = 0;
  IDirect3DTexture8* texture =
      ConvertBitmapRect(source, &sourceX, &sourceY, &sourceWidth, &sourceHeight, mode, &movedX, &movedY);
  if (texture == nullptr) return 0;
  // The part of the source rectangle left after clipping keeps its place in
  // the destination rectangle.
  auto scaled = [](long long value, int to, int from) { return static_cast<int>(value * to / from); };
  int dx = 0, dy = 0;
  const int dw = scaled(movedX + sourceWidth, width, requestedWidth) - scaled(movedX, width, requestedWidth);
  const int dh = scaled(movedY + sourceHeight, height, requestedHeight) - scaled(movedY, height, requestedHeight);
  int result = 1;
  if (Moved(x, scaled(movedX, width, requestedWidth), &dx) &&
      Moved(y, scaled(movedY, height, requestedHeight), &dy))
    result = BlitTexture(dx, dy, dw, dh, texture, 0, 0, sourceWidth, sourceHeight, mode, effect, parameter,
                         BlitFlagsOfStretchFromBitmap(flags));
  texture->Release();
  return result;
}

// Into a render texture, a host bitmap is drawn by the screen whose device
// the texture has become the target of.
int cD3DRenderTextureSurface::BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX,
                                             int sourceY, int width, int height, int mode, DWORD effect,
                                             INT_PTR parameter, DWORD flags) {
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->BlitFromBitmap(source, x, y, sourceX, sourceY, width, height, mode, effect, parameter, flags);
  });
}

int cD3DRenderTextureSurface::StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width,
                                                int height, int sourceX, int sourceY, int sourceWidth,
                                                int sourceHeight, int mode, DWORD effect, INT_PTR parameter,
                                                DWORD flags) {
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->StretchFromBitmap(source, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                                     mode, effect, parameter, flags);
  });
}
