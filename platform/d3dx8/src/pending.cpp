// Entry points whose objects are not written yet. They answer E_NOTIMPL with
// null results, so that callers link and take their failure paths instead of
// believing in an object that does not exist.
#include <d3dx8.h>

HRESULT WINAPI D3DXCreateFontIndirect(LPDIRECT3DDEVICE8 device, CONST LOGFONT* logFont,
                                      LPD3DXFONT* result) {
  (void)device;
  (void)logFont;
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  return E_NOTIMPL;
}

HRESULT WINAPI D3DXCreateFont(LPDIRECT3DDEVICE8 device, HFONT font, LPD3DXFONT* result) {
  (void)device;
  (void)font;
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  return E_NOTIMPL;
}
