// Host bitmap to texture: the rectangle, the format for the current screen,
// the texture (through a system-memory staging texture for the default
// pool), then the pixel core. Every texture made on the way is released
// again unless it is the one returned.
#include "texture/convert.h"

#include <d3dx8.h>

#include <algorithm>

#include "module/rect_math.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"
#include "texture/convert_pixels.h"

using texture_convert::AlphaMode;

namespace {

// Blit flags for the plain copy of a surface whose pixels need expansion.
const DWORD kPlainCopyFlags = 2;

// The format by the screen's depth and the alpha mode.
D3DFORMAT ChooseFormat(int screenDepth, AlphaMode mode) {
  //                                      opaque             transparent colour  alpha plane
  static const D3DFORMAT kDepth15[] = {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
  static const D3DFORMAT kDepth16[] = {D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4};
  static const D3DFORMAT kOther[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8};
  const int column = static_cast<int>(mode);
  if (screenDepth == 15) return kDepth15[column];
  if (screenDepth == 16) return kDepth16[column];
  return kOther[column];
}

bool HasConversion(int depth, const PALETTEENTRY* colorTable) {
  if (depth == 8) return colorTable != nullptr;
  return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Writes the clipped rectangle's pixels into level 0 of the texture; false
// also for a level format the core has no conversion into.
bool FillLevel(IDirect3DTexture8* texture, D3DFORMAT levelFormat, const texture_convert::PixelSource& source,
               AlphaMode mode, int width, int height) {
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return false;
  texture_convert::TexelTarget target;
  target.texels = static_cast<BYTE*>(locked.pBits);
  target.pitch = locked.Pitch;
  target.format = levelFormat;
  const bool converted = texture_convert::ConvertPixelRows(source, mode, target, width, height);
  texture->UnlockRect(0);
  return converted;
}

// The staging texture's contents in a new default-pool texture of the same
// level size and format; the staging texture is released in every outcome.
IDirect3DTexture8* MoveToDefaultPool(IDirect3DDevice8* device, IDirect3DTexture8* staging,
                                     const D3DSURFACE_DESC& level) {
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(D3DXCreateTexture(device, level.Width, level.Height, 1, 0, level.Format, D3DPOOL_DEFAULT, &texture)))
    texture = nullptr;
  if (texture != nullptr && device->UpdateTexture(staging, texture) != D3D_OK) {
    texture->Release();
    texture = nullptr;
  }
  staging->Release();
  return texture;
}

}  // namespace

IDirect3DTexture8* ConvertPixelsToTexture(const void* pixels, int pitch, int depth, COLORREF transparentColor,
                                          const BYTE* alpha, int alphaPitch, int x, int y, int width, int height,
                                          bool opaque, bool managed, int sourceWidth, int sourceHeight,
                                          const PALETTEENTRY* colorTable) {
  cD3DScreenSurface* screen = GetCurrentScreen();
  if (screen == nullptr || screen->Device() == nullptr) return nullptr;
  IDirect3DDevice8* device = screen->Device();
  if (width <= 0 || height <= 0 || !HasConversion(depth, colorTable)) return nullptr;

  const AlphaMode mode = opaque             ? AlphaMode::kOpaque
                         : alpha == nullptr ? AlphaMode::kTransparentColor
                                            : AlphaMode::kAlphaPlane;

  // Only pixels inside the buffer (and its alpha plane, when read) are
  // converted; rows shorter than the width are the buffer's real extent.
  const int bytesPerPixel = texture_convert::SourceBytesPerPixel(depth);
  long long columns = sourceWidth;
  if (pixels != nullptr) columns = std::min<long long>(columns, pitch / bytesPerPixel);
  if (mode == AlphaMode::kAlphaPlane) columns = std::min<long long>(columns, alphaPitch);
  int left = x, top = y;
  if (!ClipSpan(&left, &width, 0, columns) || !ClipSpan(&top, &height, 0, sourceHeight)) return nullptr;

  D3DFORMAT format = ChooseFormat(screen->mDepth, mode);
  UINT textureWidth = static_cast<UINT>(width), textureHeight = static_cast<UINT>(height);
  {
    UINT checkedWidth = textureWidth, checkedHeight = textureHeight, levels = 0;
    D3DFORMAT checkedFormat = format;
    if (SUCCEEDED(D3DXCheckTextureRequirements(device, &checkedWidth, &checkedHeight, &levels, 0, &checkedFormat,
                                               D3DPOOL_DEFAULT))) {
      textureWidth = checkedWidth;
      textureHeight = checkedHeight;
      format = checkedFormat;
    }
  }

  IDirect3DTexture8* texture = nullptr;
  if (FAILED(D3DXCreateTexture(device, textureWidth, textureHeight, 1, 0, format,
                               managed ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM, &texture)) ||
      texture == nullptr)
    return nullptr;

  // The level as made decides the conversion; a device that shrank it below
  // the rectangle would have rows written past its texels.
  D3DSURFACE_DESC level;
  bool ok =
      SUCCEEDED(texture->GetLevelDesc(0, &level)) && level.Width >= UINT(width) && level.Height >= UINT(height);
  if (ok && pixels != nullptr) {
    texture_convert::PixelSource source;
    source.pixels = static_cast<const BYTE*>(pixels) + static_cast<ptrdiff_t>(top) * pitch +
                    static_cast<ptrdiff_t>(left) * bytesPerPixel;
    source.pitch = pitch;
    source.depth = depth;
    source.transparentColor = transparentColor;
    if (mode == AlphaMode::kAlphaPlane) {
      source.alpha = alpha + static_cast<ptrdiff_t>(top) * alphaPitch + left;
      source.alphaPitch = alphaPitch;
    }
    source.colorTable = colorTable;
    ok = FillLevel(texture, level.Format, source, mode, width, height);
  }
  if (!ok) {
    texture->Release();
    return nullptr;
  }
  return managed ? texture : MoveToDefaultPool(device, texture, level);
}

IDirect3DTexture8* ConvertSurfaceToTexture(cSurfaceImplementation* source, int x, int y, int width, int height,
                                           bool opaque, bool managed) {
  if (source == nullptr) return nullptr;
  cD3DScreenSurface* screen = GetCurrentScreen();
  if (screen == nullptr) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  if (width > screen->MaxTextureWidth() || height > screen->MaxTextureHeight()) return nullptr;

  const COLORREF transparentColor = source->GetTransparentColor();
  cSurfaceImplementation* copy = nullptr;
  if (source->NeedsExpansion() != 0) {
    copy = source->NewInstance(source->mWidth, source->mHeight);
    if (copy == nullptr) return nullptr;
    source->Blit(copy, 0, 0, 0, 0, source->mWidth, source->mHeight, 0, 0, 0, kPlainCopyFlags);
  }
  cSurfaceImplementation* read = copy != nullptr ? copy : source;

  void* pixels = TesselBeginPixelAccess(read);
  const int pitch = pixels != nullptr ? read->mPitch : 0;
  const BYTE* alpha = pixels != nullptr ? read->mAlpha : nullptr;
  const int alphaPitch = alpha != nullptr ? read->mAlphaPitch : 0;
  const PALETTEENTRY* colorTable =
      read->mDepth == 8 ? static_cast<const PALETTEENTRY*>(read->mColorTable) : nullptr;
  IDirect3DTexture8* texture =
      ConvertPixelsToTexture(pixels, pitch, read->mDepth, transparentColor, alpha, alphaPitch, x, y, width, height,
                             opaque, managed, read->mWidth, read->mHeight, colorTable);
  if (pixels != nullptr) TesselEndPixelAccess(read, pixels);
  if (copy != nullptr) copy->Delete();
  return texture;
}
