#include "device.h"
namespace sw {
HRESULT Device::Create(Direct3D*, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice8**) {
  return D3DERR_NOTAVAILABLE;
}
}  // namespace sw
