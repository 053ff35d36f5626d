// The driver information record that GetDriverInfo fills, for every class,
// and the driver types the classes answer.
#ifndef TESSEL_D3D8_DRIVER_INFO_H
#define TESSEL_D3D8_DRIVER_INFO_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

// What GetDriverType answers for each of the module's classes.
enum cDriverType : int {
  kScreenDriverType = 13,
  kRenderTextureDriverType = 14,
  kUnmanagedTextureDriverType = 15,
  kManagedTextureDriverType = 16,
};

// The record's size in this build: nine 32-bit fields in the product; on
// 64-bit Linux its three pointer fields are wider and the record is larger.
const DWORD kDriverInfoSize = sizeof(TesselDriverInfo);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TesselDriverInfo) == 36, "the product's record is nine 32-bit fields");
#endif
const DWORD kDriverInfoVersion = 8;

// Writes the record only when the capacity the host gave holds all of it;
// answers the record's size either way.
inline int WriteDriverInfo(TesselDriverInfo* info, const TesselDriverInfo& values) {
  if (info == nullptr || info->size < kDriverInfoSize) return static_cast<int>(kDriverInfoSize);
  *info = values;
  info->size = kDriverInfoSize;
  return static_cast<int>(kDriverInfoSize);
}

#endif
