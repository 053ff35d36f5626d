// The device (placeholder until the device lands).
#ifndef TESSEL_D3D8_DEVICE_H
#define TESSEL_D3D8_DEVICE_H
#include "runtime.h"
namespace sw {
class Direct3D;
class Device {
 public:
  static HRESULT Create(Direct3D* d3d, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                        IDirect3DDevice8** out);
};
}  // namespace sw
#endif
