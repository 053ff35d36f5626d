// Entry points whose objects are not written yet. They answer E_NOTIMPL with
// null results, so that callers link and take their failure paths instead of
// believing in an object that does not exist.
#include <d3dx8.h>

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize,
                                LPD3DXEFFECT* effect, LPD3DXBUFFER* compilationErrors) {
  (void)device;
  (void)srcData;
  (void)srcDataSize;
  if (compilationErrors) *compilationErrors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  return E_NOTIMPL;
}
