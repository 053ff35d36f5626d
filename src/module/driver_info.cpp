#include "module/driver_info.h"

#include "module/registry.h"
#include "screen/screen_surface.h"

void FillTextureDriverInfo(TesselDriverInfo* info, IDirect3DTexture8* texture) {
  cD3DScreenSurface* screen = nullptr;
  info->size = kDriverInfoAnswer;
  info->version = kDriverInfoVersion;
  info->direct3d = GetThreadDirect3D(&screen);
  info->texture = texture;
  if (screen == nullptr) {
    info->device = nullptr;
    return;
  }
  info->device = screen->Device();
  info->pixelShaderVersion = screen->PixelShaderVersion();
  info->reserved = 0;
  info->maxTextureWidth = static_cast<DWORD>(screen->MaxTextureWidth());
  info->maxTextureHeight = static_cast<DWORD>(screen->MaxTextureHeight());
}
