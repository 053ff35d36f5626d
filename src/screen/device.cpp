// Creating and resetting the screen's device, the module's default render
// state, and giving up the objects made on the device before a reset.
#include "module/com.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "screen/window_tree.h"

// Tells the host, record by record, that the device's objects are going.
// A callback may remove records (its own or others') or add new ones: only
// records that were there before the first call are called, each while it
// is still registered. The marks live in the records themselves, so the
// run allocates nothing and cannot fail halfway.
void cD3DScreenSurface::CallDeviceCallbacks() {
  for (int i = 0; i < mDeviceCallbacks.Count(); ++i) mDeviceCallbacks.At(i)->pending = 1;
  for (;;) {
    cDeviceCallbackRecord* next = nullptr;
    for (int i = 0; i < mDeviceCallbacks.Count() && next == nullptr; ++i)
      if (mDeviceCallbacks.At(i)->pending) next = mDeviceCallbacks.At(i);
    if (next == nullptr) return;
    next->pending = 0;
    const cDeviceCallbackRecord call = *next;
    if (call.callback != nullptr) call.callback(call.owner, call.value);
  }
}

void cD3DScreenSurface::ReleaseSprite() {
  // A batch cannot stay open on a sprite that is gone.
  mSpriteBatch.Forget();
  ReleaseGuarded(mSprite);
}

void cD3DScreenSurface::ReleaseDevice() { ReleaseGuarded(mDevice); }

void cD3DScreenSurface::ReleaseDeviceObjects(bool withSprite) {
  CallDeviceCallbacks();
  ReleaseGuarded(mMonochromeEffect);
  ReleaseGuarded(mInvertEffect);
  for (int i = 0; i < mFontCache.Count(); ++i) ReleaseGuarded(mFontCache.At(i)->font);
  mFontCache.Clear();
  for (int i = mEffects.Count() - 1; i >= 0; --i) {
    cShaderObject* shader = *mEffects.At(i);
    *mEffects.At(i) = nullptr;
    RemoveEffect(shader);
  }
  mEffects.Clear();
  if (withSprite) ReleaseSprite();
}

int cD3DScreenSurface::CreateOrResetDevice(IDirect3D8* direct3d, HWND window) {
  // A device for no window has nowhere to present; some runtimes would pick
  // a window of their own (Wine does once a device has been in full screen).
  if (mDevice == nullptr && window == nullptr) return 0;
  D3DPRESENT_PARAMETERS parameters;
  ZeroMemory(&parameters, sizeof parameters);
  D3DDISPLAYMODE mode;
  ZeroMemory(&mode, sizeof mode);
  if (mFullScreen) {
    mode.Width = static_cast<UINT>(mFullScreenWidth);
    mode.Height = static_cast<UINT>(mFullScreenHeight);
    mode.Format = mFullScreenFormat;
    parameters.BackBufferWidth = mode.Width;
    parameters.BackBufferHeight = mode.Height;
  } else if (direct3d == nullptr || FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
    // A windowed back buffer must have the desktop's format; without it
    // there is nothing sensible to ask for. Nothing has been given up yet,
    // so the screen goes on drawing with what it has, and the rebuild is
    // owed: the next Flip, CheckWindowSize or AttachWindow tries again.
    if (mDevice != nullptr) mResetPending = 1;
    return 0;
  }
  if (mDevice != nullptr) ReleaseDeviceObjects(true);
  HWND frame = TopLevelAncestor(window);
  parameters.hDeviceWindow = window;
  if (mFullScreen && frame != window) {
    parameters.hDeviceWindow = frame;
    ShowWindow(window, SW_HIDE);
  }
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = mFullScreen ? FALSE : TRUE;
  parameters.BackBufferFormat = mode.Format;
  parameters.BackBufferCount = mFullScreen ? 2 : 0;
  if (mDepthBuffer) {
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
  }
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.Flags = 0;
  parameters.FullScreen_RefreshRateInHz = 0;
  parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

  // Window messages the runtime sends meanwhile must not start a frame.
  mResetting = 1;
  HRESULT result;
  if (mDevice != nullptr)
    result = mDevice->Reset(&parameters);
  else if (direct3d != nullptr)
    result = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters,
                                    &mDevice);
  else
    result = D3DERR_INVALIDCALL;
  mResetting = 0;
  // A failed reset leaves the device (lost) in place, and the rebuild owed:
  // the next Flip, CheckWindowSize or AttachWindow tries again, whatever the
  // window's size is by then.
  if (FAILED(result) || mDevice == nullptr) {
    if (mDevice != nullptr) mResetPending = 1;
    return 0;
  }

  D3DCAPS8 caps;
  ZeroMemory(&caps, sizeof caps);
  mDevice->GetDeviceCaps(&caps);
  mPixelShaderVersion = caps.PixelShaderVersion;
  mMaxTextureWidth = caps.MaxTextureWidth < 1024 ? 1024 : static_cast<int>(caps.MaxTextureWidth);
  mMaxTextureHeight = caps.MaxTextureHeight < 1024 ? 1024 : static_cast<int>(caps.MaxTextureHeight);
  ApplyDefaultDeviceState(caps);

  if (window != nullptr) {
    mWindow = window;
    RememberWindowSize();
  }
  D3DXCreateSprite(mDevice, &mSprite);
  mResetPending = 0;
  return 1;
}

// The module's default state, set in full after every creation or reset.
// The order is the one the module has always used; results are not tested.
void cD3DScreenSurface::ApplyDefaultDeviceState(const D3DCAPS8& caps) {
  IDirect3DDevice8* d = mDevice;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  // Fully transparent texels are not drawn at all where the device can test
  // for it, so they leave no depth behind either.
  if (caps.AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL) {
    d->SetRenderState(D3DRS_ALPHAREF, 1);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  } else {
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  }
  d->SetRenderState(D3DRS_CLIPPING, TRUE);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  d->SetRenderState(D3DRS_WRAP0, 0);

  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

  const D3DTEXTUREFILTERTYPE preferredFilter =
      (caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  mSpriteBatch.DeviceStateApplied(preferredFilter);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, preferredFilter);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, preferredFilter);
  d->SetTextureStageState(0, D3DTSS_MIPFILTER,
                          (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT);

  d->SetRenderState(D3DRS_ZENABLE, mDepthBuffer ? 1 : 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, mDepthBuffer ? 1 : 0);
}

int cD3DScreenSurface::ResetDevice() {
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (direct3d == nullptr) return 0;
  return CreateOrResetDevice(direct3d, mWindow);
}

void cD3DScreenSurface::ReleaseDeviceResources() { ReleaseDeviceObjects(false); }

void cD3DScreenSurface::EnableDepthBuffer(int) {
  if (mDepthBuffer) return;
  mDepthBuffer = 1;
  if (ResetDevice()) return;
  // The flag must describe the device, or every clear asks for a depth
  // buffer the device refuses. A device still running as before the call
  // has none; one waiting for its reset gets it with the reset, and a
  // screen without a device gets it with its first one.
  if (mDevice != nullptr && mDevice->TestCooperativeLevel() == D3D_OK) mDepthBuffer = 0;
}

INT_PTR cD3DScreenSurface::AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) {
  if (callback == nullptr) {
    // Re-targeting: records owned by `value` now belong to `owner`.
    for (int i = 0; i < mDeviceCallbacks.Count(); ++i)
      if (mDeviceCallbacks.At(i)->owner == value) mDeviceCallbacks.At(i)->owner = owner;
    return mDeviceCallbacks.Count();
  }
  mDeviceCallbacks.Append(cDeviceCallbackRecord{callback, owner, value, 0});
  return static_cast<INT_PTR>(value);
}

void cD3DScreenSurface::RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) {
  for (int i = mDeviceCallbacks.Count() - 1; i >= 0; --i) {
    const cDeviceCallbackRecord& r = *mDeviceCallbacks.At(i);
    bool ownedByOwner = callback == nullptr && r.owner == owner;
    bool exact = r.callback == callback && r.owner == owner && r.value == value;
    if (ownedByOwner || exact) mDeviceCallbacks.RemoveAt(i);
  }
}
