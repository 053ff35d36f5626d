/*
 * Answers a driver-information request for a texture by combining the calling thread's registry
 * entry with its current screen's device and limits.
 */
#include "module/driver_info.h"

#include "module/registry.h"
#include "screen/screen_surface.h"

int FillTextureDriverInfo(TesselDriverInfo* info, IDirect3DTexture8* texture) {
  if (info == nullptr || info->size < kDriverInfoSize) return static_cast<int>(kDriverInfoSize);
  // Starting from the host's record means that, without a current screen, fields such as the
  // texture limits go back unchanged.
  TesselDriverInfo values = *info;
  cD3DScreenSurface* screen = nullptr;
  values.version = kDriverInfoVersion;
  values.direct3d = GetThreadDirect3D(&screen);
  values.texture = texture;
  values.device = screen != nullptr ? screen->Device() : nullptr;
  if (screen != nullptr) {
    values.pixelShaderVersion = screen->PixelShaderVersion();
    values.reserved = 0;
    values.maxTextureWidth = static_cast<DWORD>(screen->MaxTextureWidth());
    values.maxTextureHeight = static_cast<DWORD>(screen->MaxTextureHeight());
  }
  return WriteDriverInfo(info, values);
}
