// The driver information record of a texture-backed surface.
#include "texture/texture_backed_surface.h"

#include "module/driver_info.h"
#include "module/registry.h"
#include "screen/screen_surface.h"

// The thread's Direct3D object, the surface's own texture, and the device
// and limits of the thread's current screen. The screen's four fields keep
// what the host put there when the thread has no current screen.
int cD3DTextureBackedSurface::GetDriverInfo(TesselDriverInfo* info) {
  if (info == nullptr || info->size < kDriverInfoSize) return static_cast<int>(kDriverInfoSize);
  TesselDriverInfo values = *info;
  cD3DScreenSurface* screen = nullptr;
  values.version = kDriverInfoVersion;
  values.direct3d = GetThreadDirect3D(&screen);
  values.texture = mTexture;
  values.device = screen != nullptr ? screen->Device() : nullptr;
  if (screen != nullptr) {
    values.pixelShaderVersion = screen->PixelShaderVersion();
    values.reserved = 0;
    values.maxTextureWidth = static_cast<DWORD>(screen->MaxTextureWidth());
    values.maxTextureHeight = static_cast<DWORD>(screen->MaxTextureHeight());
  }
  return WriteDriverInfo(info, values);
}
