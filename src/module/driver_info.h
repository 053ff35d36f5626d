// The driver information record as the module's classes fill it.
#ifndef TESSEL_D3D8_DRIVER_INFO_H
#define TESSEL_D3D8_DRIVER_INFO_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

class cD3DScreenSurface;

// What GetDriverType answers for each of the module's classes.
enum cDriverType : int {
  kScreenDriverType = 13,
  kRenderTextureDriverType = 14,
  kUnmanagedTextureDriverType = 15,
  kManagedTextureDriverType = 16,
};

// What GetDriverInfo answers: the record's size in the product.
const DWORD kDriverInfoAnswer = 36;
const DWORD kDriverInfoVersion = 8;

// The record's capacity as the host gave it must hold every field this
// build writes (pointer fields are wider outside the product).
inline bool DriverInfoWritable(const TesselDriverInfo* info) {
  return info != nullptr && info->size >= sizeof(TesselDriverInfo);
}

// A texture-backed surface's record: the thread's Direct3D object, its own
// texture, and the device and limits of the thread's current screen. The
// screen's four fields are left as they were when there is no current screen.
void FillTextureDriverInfo(TesselDriverInfo* info, IDirect3DTexture8* texture);

#endif
