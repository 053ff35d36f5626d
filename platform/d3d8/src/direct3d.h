// The IDirect3D8 object.
#ifndef TESSEL_D3D8_DIRECT3D_H
#define TESSEL_D3D8_DIRECT3D_H

#include "runtime.h"

namespace sw {

// The object holds nothing but its reference count. Modes, desktop format and capabilities are
// read from Current() on each call, so two Direct3D objects give the same answers for the same
// runtime state.
class Direct3D final : public IDirect3D8 {
 public:
  // The count is already one after construction, so the creator must not call AddRef for its own
  // reference.
  Direct3D();
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // Returns the remaining count; at zero the object is destroyed and the pointer must not be used
  // again.
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* init) override;
  UINT STDMETHODCALLTYPE GetAdapterCount() override;
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override;
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                            BOOL windowed) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE rtype, D3DFORMAT check) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                       BOOL windowed, D3DMULTISAMPLE_TYPE samples) override;
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                   D3DFORMAT target, D3DFORMAT depth) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override;

 private:
  // Private, so that Release is the one way to destroy the object; it cannot live on the stack or
  // be deleted from outside.
  ~Direct3D();
  // Changed only under SW_LOCK, which is why a plain integer is enough.
  LONG ref_ = 1;
};

// Returns D3D_OK or D3DERR_NOTAVAILABLE; it takes formats alone, so callers check the adapter and
// device type themselves.
HRESULT CheckSwapChainFormats(D3DFORMAT display, D3DFORMAT backBuffer, bool windowed);

}  // namespace sw

#endif
