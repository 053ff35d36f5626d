// The device's life: creation and presentation parameters, the swap chain,
// the lost-device state machine and Reset, Present into the window's pixels,
// the simulated beam, resource creation, copies and render targets.
#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "direct3d.h"
#include "format.h"
#include "pipeline.h"
#include "shade_ps.h"
#include "workers.h"

namespace sw {

namespace {

// v & (v - 1) clears the lowest set bit, so only a single-bit number gives zero: 64 & 63 is 0, but
// 96 & 95 is 64. Zero would pass that test too and is ruled out first.
bool IsPow2(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// Other values, D3DPOOL_SCRATCH among them, are refused by the texture and buffer calls.
bool ValidPool(D3DPOOL p) { return p == D3DPOOL_DEFAULT || p == D3DPOOL_MANAGED || p == D3DPOOL_SYSTEMMEM; }

// A zero-filled buffer of desc.Size bytes, handed out with one reference.
template <class BufferType, class Desc, class Iface>
HRESULT NewBuffer(Device* device, ObjectKind kind, const Desc& desc, Iface** out) {
  // The nothrow form turns a failed allocation into a null to test, so no exception crosses the
  // interface call.
  BufferType* b = new (std::nothrow) BufferType(device, kind, desc);
  if (b == nullptr) return E_OUTOFMEMORY;
  try {
    // The vector's own allocation can still throw, hence the try around it. It is reported as
    // video memory running out, unlike a failure to allocate the object itself.
    b->data_.assign(desc.Size, 0);
  } catch (const std::bad_alloc&) {
    delete b;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // The reference is taken only after the storage exists, which is why the failure path above can
  // delete the object directly.
  b->AddRef();
  *out = b;
  return D3D_OK;
}

}  // namespace

// ---- creation ----

Device::Device(Direct3D* d3d, HWND focus, DWORD flags) : d3d_(d3d), focus_(focus), flags_(flags) {
  // The device keeps its Direct3D object alive for as long as it lives. This and the two
  // registrations below are undone in reverse order at the end of the destructor.
  d3d_->AddRef();
  Track(ObjectKind::Device, +1);
  RegisterDevice(this, true);
  // Time zero for the simulated beam in GetRasterStatus.
  beamStart_ = std::chrono::steady_clock::now();
  // An identity ramp: 257 spreads 8 bits over 16, so 0 stays 0, 128 becomes 32896 and 255 reaches
  // exactly 65535.
  for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = WORD(i * 257);
}

Device::~Device() {
  // State, state blocks, streams and swap chain all keep holds on resources, and each hold has to
  // be given back before the device goes. The Direct3D object is released last.
  ReleaseStateHolds(state_);
  // A state block still being recorded is not among the finished ones, so its holds and its memory
  // are dealt with separately.
  if (recording_) {
    ReleaseStateHolds(recording_->values);
    delete recording_;
  }
  for (auto& b : blocks_) ReleaseStateHolds(b.second->values);
  blocks_.clear();
  if (stream_) stream_->Unhold();
  if (indices_) indices_->Unhold();
  DropSwapChain();
  // A device destroyed in full screen gives the desktop its earlier mode back; savedDesktop_ has a
  // meaning only while changedDesktop_ is set.
  if (changedDesktop_) Current().desktop = savedDesktop_;
  RegisterDevice(this, false);
  Track(ObjectKind::Device, -1);
  d3d_->Release();
}

HRESULT Device::Create(Direct3D* d3d, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice8** out) {
  Device* device = new (std::nothrow) Device(d3d, focus, flags);
  if (device == nullptr) return E_OUTOFMEMORY;
  // Validation fills in a copy, so a failed creation leaves the caller's structure as it was.
  D3DPRESENT_PARAMETERS p = *params;
  HRESULT hr = device->ValidatePresentation(&p);
  if (SUCCEEDED(hr)) hr = device->BuildSwapChain(p);
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  // Follows the swap chain here as in Reset, so the defaults are set with a render target already
  // in place.
  device->SetDefaultState();
  *params = p;  // the sizes and counts chosen, as the real runtime writes them back
  *out = device;
  return D3D_OK;
}

// Checks the parameters and fills in what the runtime chooses (sizes of a
// windowed back buffer, one back buffer for zero).
HRESULT Device::ValidatePresentation(D3DPRESENT_PARAMETERS* p) const {
  // Checked before zero is replaced, so 0 to 3 are accepted and 4 fails.
  if (p->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
  // Relies on the swap effects being consecutive values starting at 1. A zeroed structure
  // therefore fails here.
  if (p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  // Comes after the default above, so a copy effect with a count of zero is accepted as one
  // buffer.
  if ((p->SwapEffect == D3DSWAPEFFECT_COPY || p->SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) &&
      p->BackBufferCount != 1)
    return D3DERR_INVALIDCALL;
  if (p->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  // The same fallback as PresentWindow, so the window checked here is the one Present will use by
  // default.
  HWND window = p->hDeviceWindow ? p->hDeviceWindow : focus_;
  if (!IsWindow(window)) return D3DERR_INVALIDCALL;
  // Only 16-bit depth formats are allowed; Clear writes depth as 16-bit values and depends on
  // this.
  if (p->EnableAutoDepthStencil && p->AutoDepthStencilFormat != D3DFMT_D16 &&
      p->AutoDepthStencilFormat != D3DFMT_D16_LOCKABLE)
    return D3DERR_INVALIDCALL;
  if (p->Windowed) {
    if (p->FullScreen_RefreshRateInHz != 0 || p->FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT)
      return D3DERR_INVALIDCALL;
    // In a window the desktop's format is the display format, so the back buffer has to go with
    // whatever the desktop uses now.
    if (FAILED(CheckSwapChainFormats(Current().desktop.Format, p->BackBufferFormat, true)))
      return D3DERR_INVALIDCALL;
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height. An empty
    // client area would give zero, hence the minimum of 1. Each size is filled in on its own, so a
    // caller may give one and leave the other.
    if (p->BackBufferWidth == 0) p->BackBufferWidth = std::max<LONG>(1, client.right);
    if (p->BackBufferHeight == 0) p->BackBufferHeight = std::max<LONG>(1, client.bottom);
    return D3D_OK;
  }
  // Full screen has no client area to take a size from, so both sizes are required.
  if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  // A display mode carries no alpha, so a back buffer with alpha is looked up as its X8R8G8B8
  // counterpart.
  D3DFORMAT display = p->BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : p->BackBufferFormat;
  if (FAILED(CheckSwapChainFormats(display, p->BackBufferFormat, false))) return D3DERR_INVALIDCALL;
  const DWORD interval = p->FullScreen_PresentationInterval;
  if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
      interval != D3DPRESENT_INTERVAL_IMMEDIATE && interval != D3DPRESENT_INTERVAL_TWO &&
      interval != D3DPRESENT_INTERVAL_THREE && interval != D3DPRESENT_INTERVAL_FOUR)
    return D3DERR_INVALIDCALL;
  // Size and format must match exactly, while a refresh rate of zero accepts any listed rate.
  for (const D3DDISPLAYMODE& m : Current().modes)
    if (m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight && m.Format == display &&
        (p->FullScreen_RefreshRateInHz == 0 || p->FullScreen_RefreshRateInHz == m.RefreshRate))
      return D3D_OK;
  // A size the adapter does not list, as Wine answers it.
  return D3DERR_NOTAVAILABLE;
}

// Expects parameters that passed ValidatePresentation, since backBuffers_[0] needs a count of at
// least one, and an empty backBuffers_, since the new surfaces are appended. On failure it drops
// what was built and leaves pp_, mode_ and the desktop untouched.
HRESULT Device::BuildSwapChain(const D3DPRESENT_PARAMETERS& p) {
  const bool lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  for (UINT i = 0; i < p.BackBufferCount; ++i) {
    Surface* s = Surface::Create(this, p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat,
                                 D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable);
    if (s == nullptr) {
      DropSwapChain();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    // The device's ownership is marked apart from application references, so a back buffer exists
    // without anyone outside holding it. DropSwapChain takes the mark away.
    s->SetOwnedByDevice(true);
    backBuffers_.push_back(s);
  }
  if (p.EnableAutoDepthStencil) {
    autoDepth_ =
        Surface::Create(this, p.BackBufferWidth, p.BackBufferHeight, p.AutoDepthStencilFormat,
                        D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, p.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE);
    if (autoDepth_ == nullptr) {
      DropSwapChain();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    autoDepth_->SetOwnedByDevice(true);
  }
  pp_ = p;
  // Stores the window actually used, so later code finds the focus window already filled in.
  if (p.hDeviceWindow == nullptr) pp_.hDeviceWindow = focus_;
  renderTarget_ = backBuffers_[0];
  // Being the current target is a hold of its own, on top of the ownership above, because
  // SetRenderTarget can replace the target while the back buffer stays in the chain.
  renderTarget_->HoldAll();
  // Stays null when no automatic depth surface was asked for, and the device then starts without
  // one.
  depth_ = autoDepth_;
  if (depth_) depth_->HoldAll();
  // Full screen changes the display mode until the device goes or returns
  // to a window.
  if (!p.Windowed) {
    // Saved only on the first change. Going from a 1280x1024 desktop to 800x600 and then by Reset
    // to 640x480 must still restore 1280x1024, not 800x600.
    if (!changedDesktop_) savedDesktop_ = Current().desktop;
    changedDesktop_ = true;
    D3DFORMAT display = p.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : p.BackBufferFormat;
    UINT refresh = p.FullScreen_RefreshRateInHz;
    // With no rate requested, the first matching mode supplies it; once refresh is set, the last
    // condition stops later modes from replacing it.
    for (const D3DDISPLAYMODE& m : Current().modes)
      if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight && m.Format == display && refresh == 0)
        refresh = m.RefreshRate;
    Current().desktop = {p.BackBufferWidth, p.BackBufferHeight, refresh, display};
  } else if (changedDesktop_) {
    Current().desktop = savedDesktop_;
    changedDesktop_ = false;
  }
  // A copy taken now: GetDisplayMode, GetRasterStatus and GetFrontBuffer use it, not the shared
  // desktop record.
  mode_ = Current().desktop;
  return D3D_OK;
}

// Used by the destructor, by Reset and by a BuildSwapChain that failed halfway, so each part may
// be missing. Afterwards both current surfaces are null and the buffer list is empty, which
// Present, Clear and SetRenderTarget test for.
void Device::DropSwapChain() {
  if (renderTarget_) renderTarget_->UnholdAll();
  if (depth_) depth_->UnholdAll();
  renderTarget_ = nullptr;
  depth_ = nullptr;
  // Buffers the application still holds live on until it lets them go.
  std::vector<Surface*> old;
  // The member list is emptied first, so it never contains a surface that is already being let go.
  old.swap(backBuffers_);
  for (Surface* s : old) s->SetOwnedByDevice(false);
  if (autoDepth_) autoDepth_->SetOwnedByDevice(false);
  autoDepth_ = nullptr;
}

// Each tracked resource decides for itself whether it blocks; the first that does ends the search.
// Reset asks this before it tears anything down.
bool Device::DefaultPoolResourcesLive() const {
  for (Lifetime* r : resources_)
    if (r->BlocksReset()) return true;
  return false;
}

// ---- IUnknown ----

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  // AddRef below runs SW_LOCK again, so the lock has to allow nesting on one thread.
  SW_LOCK;
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice8) {
    AddRef();
    *object = static_cast<IDirect3DDevice8*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() {
  SW_LOCK;
  return static_cast<ULONG>(++ref_);
}

ULONG Device::Release() {
  SW_LOCK;
  // A count already at zero is not taken below it, so the delete cannot be reached by a negative
  // count.
  if (ref_ <= 0) return 0;
  // The new count is kept in a local because ref_ no longer exists after the delete.
  LONG r = --ref_;
  if (r == 0) delete this;
  return static_cast<ULONG>(r);
}

// ---- cooperative level, identity, modes ----

HRESULT Device::TestCooperativeLevel() {
  SW_ENTER("IDirect3DDevice8::TestCooperativeLevel");
  // Present refuses both Lost and NotReset, but Reset refuses only Lost, so the two answers tell
  // the application whether to wait or to act.
  switch (coop_) {
    case Cooperative::Ok: return D3D_OK;
    case Cooperative::Lost: return D3DERR_DEVICELOST;
    case Cooperative::NotReset: return D3DERR_DEVICENOTRESET;
  }
  return D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
  SW_ENTER_NORESULT("IDirect3DDevice8::GetAvailableTextureMem");
  // A constant 536870912 bytes; it does not shrink as resources are created.
  return 512u << 20;
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD bytes) {
  SW_ENTER("IDirect3DDevice8::ResourceManagerDiscardBytes", bytes);
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D8** d3d) {
  SW_ENTER("IDirect3DDevice8::GetDirect3D", d3d);
  if (d3d == nullptr) return D3DERR_INVALIDCALL;
  // The reference belongs to the caller and is separate from the one the device took in its
  // constructor.
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
  SW_ENTER("IDirect3DDevice8::GetDeviceCaps", caps);
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = Current().caps;
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
  SW_ENTER("IDirect3DDevice8::GetDisplayMode", mode);
  if (mode == nullptr) return D3DERR_INVALIDCALL;
  *mode = mode_;
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  SW_ENTER("IDirect3DDevice8::GetCreationParameters", p);
  if (p == nullptr) return D3DERR_INVALIDCALL;
  // Adapter and device type are fixed answers, while the window and flags are the ones given at
  // creation.
  p->AdapterOrdinal = 0;
  p->DeviceType = D3DDEVTYPE_HAL;
  p->hFocusWindow = focus_;
  p->BehaviorFlags = flags_;
  return D3D_OK;
}

HRESULT Device::SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* s) {
  SW_ENTER("IDirect3DDevice8::SetCursorProperties", x, y, s);
  // Only the bitmap's format is checked; neither the bitmap nor the hot spot is kept.
  if (s == nullptr || AsSurface(s)->Format() != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

void Device::SetCursorPosition(int x, int y, DWORD flags) {
  SW_ENTER_NORESULT("IDirect3DDevice8::SetCursorPosition", x, y, flags);
}

BOOL Device::ShowCursor(BOOL show) {
  SW_ENTER_NORESULT("IDirect3DDevice8::ShowCursor", show);
  // The caller gets the previous setting, so it can restore it later.
  BOOL old = cursorShown_;
  cursorShown_ = show;
  return old;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* p, IDirect3DSwapChain8** chain) {
  SW_ENTER("IDirect3DDevice8::CreateAdditionalSwapChain", p, chain);
  if (chain) *chain = nullptr;
  return D3DERR_INVALIDCALL;  // not offered by this device
}

// ---- reset and present ----

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  SW_ENTER("IDirect3DDevice8::Reset", params);
  if (params == nullptr) return D3DERR_INVALIDCALL;
  // A lost device has to become resettable first. This return changes nothing, so the application
  // can go on polling TestCooperativeLevel.
  if (coop_ == Cooperative::Lost) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS p = *params;
  // A failed Reset leaves the device waiting for a good one.
  if (FAILED(ValidatePresentation(&p)) || DefaultPoolResourcesLive()) {
    // Whatever validation objected to, the caller sees D3DERR_INVALIDCALL, even for a mode that is
    // not available. The old swap chain is still intact, but Present refuses until a Reset
    // succeeds.
    coop_ = Cooperative::NotReset;
    return D3DERR_INVALIDCALL;
  }
  // Teardown starts only after every check has passed. Bound state, stream and indices are let go
  // before the surfaces; recorded state blocks are left alone.
  ReleaseStateHolds(state_);
  if (stream_) stream_->Unhold();
  if (indices_) indices_->Unhold();
  // Cleared at once because a failure further down leaves the device alive, and its destructor
  // would otherwise give up the same holds again.
  stream_ = nullptr;
  indices_ = nullptr;
  DropSwapChain();
  HRESULT hr = BuildSwapChain(p);
  if (FAILED(hr)) {
    // Here the old chain is already gone, so the device has neither back buffers nor a render
    // target until the next successful Reset.
    coop_ = Cooperative::NotReset;
    return hr;
  }
  SetDefaultState();
  // A scene open at the time of the reset is forgotten, so the application starts again with
  // BeginScene.
  inScene_ = false;
  coop_ = Cooperative::Ok;
  *params = p;
  return D3D_OK;
}

HWND Device::PresentWindow(HWND override) const {
  // The window named in the Present call wins, then the one from the presentation parameters, then
  // the focus window.
  if (override) return override;
  return pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
}

// Scales back buffer 0 into a pixel array the size of the window, picking the nearest source
// pixel, and stores the array as the window's contents. Buffers do not rotate, so buffer 0 is
// shown every time, and the dirty region has no effect.
HRESULT Device::Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty) {
  SW_ENTER("IDirect3DDevice8::Present", src, dst, window, dirty);
  // A device waiting for its Reset gets the same answer as a lost one; TestCooperativeLevel tells
  // them apart.
  if (coop_ != Cooperative::Ok) return D3DERR_DEVICELOST;
  if (backBuffers_.empty()) return D3DERR_INVALIDCALL;  // a reset that failed left none
  const bool copy = pp_.SwapEffect == D3DSWAPEFFECT_COPY || pp_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
  if ((src || dst) && !copy) return D3DERR_INVALIDCALL;
  HWND target = PresentWindow(window);
  if (!IsWindow(target)) return D3DERR_INVALIDCALL;
  Surface* bb = backBuffers_[0];
  const LONG bw = LONG(bb->Width()), bh = LONG(bb->Height());
  // Full screen uses the back buffer's own size. A window uses its client area, unless that is
  // empty, in which case the buffer's size stands in.
  LONG ww = bw, wh = bh;
  if (pp_.Windowed) {
    RECT client{};
    GetClientRect(target, &client);
    if (client.right > 0 && client.bottom > 0) {
      ww = client.right;
      wh = client.bottom;
    }
  }
  RECT s = src ? *src : RECT{0, 0, bw, bh};
  RECT d = dst ? *dst : RECT{0, 0, ww, wh};
  // The source must lie inside the back buffer because its rows are read directly. The destination
  // may reach past the window, since the loops clip it, but must not be empty: its width and
  // height are divisors below.
  if (s.left < 0 || s.top < 0 || s.right > bw || s.bottom > bh || s.left >= s.right || s.top >= s.bottom ||
      d.left >= d.right || d.top >= d.bottom)
    return D3DERR_INVALIDCALL;
  // Pixels outside the destination keep what the window showed before.
  d3d8ctl::WindowPixels previous;
  // Starts opaque black and takes over the earlier picture only when the size is unchanged, so a
  // resized window begins from black.
  std::vector<DWORD> pixels(size_t(ww) * wh, 0xff000000u);
  if (d3d8ctl::PresentedPixels(target, &previous) && LONG(previous.width) == ww && LONG(previous.height) == wh)
    pixels = previous.pixels;
  const LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  for (LONG y = std::max<LONG>(0, d.top); y < std::min(wh, d.bottom); ++y) {
    // With a source height of 480 and a destination height of 240, the row 100 below the top reads
    // source row 200. The offset is measured from d.top and not from the clipped start, so a
    // rectangle partly above the window keeps its picture in place. The product is formed in 64
    // bits to avoid overflow.
    const LONG sy = s.top + LONG((int64_t(y - d.top) * sh) / dh);
    const uint8_t* row = bb->Row(UINT(sy));
    const UINT bytes = FindFormat(bb->Format())->bytes;
    for (LONG x = std::max<LONG>(0, d.left); x < std::min(ww, d.right); ++x) {
      const LONG sx = s.left + LONG((int64_t(x - d.left) * sw) / dw);
      // Alpha in the back buffer is ignored; the window's pixels are always opaque.
      pixels[size_t(y) * ww + x] = 0xff000000u | ReadArgb(bb->Format(), row + size_t(sx) * bytes);
    }
  }
  StorePresentedPixels(target, UINT(ww), UINT(wh), pixels.data());
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::GetBackBuffer", index, type, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Any index past the last buffer fails, and so does everything when a failed reset left the list
  // empty.
  if (index >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  backBuffers_[index]->AddRef();
  *out = backBuffers_[index];
  return D3D_OK;
}

// A beam from a monotonic clock: the mode's visible lines, then a blank of
// about 5% of them, at the mode's refresh rate (60 Hz when it names none).
HRESULT Device::GetRasterStatus(D3DRASTER_STATUS* status) {
  SW_ENTER("IDirect3DDevice8::GetRasterStatus", status);
  if (status == nullptr) return D3DERR_INVALIDCALL;
  // While frozen, the stored status is returned as it is and the clock is not consulted.
  if (sw::Current().rasterFrozen) {
    *status = sw::Current().frozenRaster;
    return D3D_OK;
  }
  const double refresh = mode_.RefreshRate ? mode_.RefreshRate : 60.0;
  const UINT visible = mode_.Height ? mode_.Height : 1;
  // A mode of 480 lines gets a blank of 24, making 504 in all. The minimum of 1 matters for
  // heights below 20, where the division gives zero.
  const UINT blank = std::max<UINT>(1, visible / 20);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - beamStart_).count();
  const double frame = t * refresh;
  const UINT line = UINT((frame - std::floor(frame)) * (visible + blank));
  status->InVBlank = line >= visible;
  status->ScanLine = line >= visible ? 0 : line;
  return D3D_OK;
}

void Device::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) {
  SW_ENTER_NORESULT("IDirect3DDevice8::SetGammaRamp", flags, ramp);
  // The ramp is only stored for GetGammaRamp to return; Present does not read it.
  if (ramp) gamma_ = *ramp;
}

void Device::GetGammaRamp(D3DGAMMARAMP* ramp) {
  SW_ENTER_NORESULT("IDirect3DDevice8::GetGammaRamp", ramp);
  if (ramp) *ramp = gamma_;
}

// ---- resources ----

HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                              IDirect3DTexture8** out) {
  SW_ENTER("IDirect3DDevice8::CreateTexture", w, h, levels, usage, f, pool, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = FindFormat(f);
  if (w == 0 || h == 0 || info == nullptr || !OffersTexture(f) || !ValidPool(pool)) return D3DERR_INVALIDCALL;
  // Any usage bit besides these two is refused, depth usage included.
  if (usage & ~DWORD(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  // A render target texture must live in the default pool and have a format that can be drawn to,
  // not just sampled.
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !OffersRenderTarget(f)))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  const D3DCAPS8& caps = Current().caps;
  if (w > caps.MaxTextureWidth || h > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
  // With both capability bits set, a 100x64 texture passes with levels 1 and fails with 0 or 2.
  if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(IsPow2(w) && IsPow2(h))) {
    // The conditional rule lets single-level textures through.
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || levels != 1) return D3DERR_INVALIDCALL;
  }
  if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && w != h) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  HRESULT hr = Texture::Create(this, w, h, levels, usage, f, pool, &t);
  if (FAILED(hr)) return hr;
  *out = t;
  return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                    IDirect3DVolumeTexture8** out) {
  SW_ENTER("IDirect3DDevice8::CreateVolumeTexture", w, h, d, levels, usage, f, pool, out);
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;  // no volume textures in the capabilities
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                  IDirect3DCubeTexture8** out) {
  SW_ENTER("IDirect3DDevice8::CreateCubeTexture", edge, levels, usage, f, pool, out);
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;  // no cube maps in the capabilities
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** out) {
  SW_ENTER("IDirect3DDevice8::CreateVertexBuffer", length, usage, fvf, pool, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0 || !ValidPool(pool)) return D3DERR_INVALIDCALL;
  // The description doubles as the allocation request: NewBuffer takes the byte count from its
  // Size field. The usage bits are recorded without being checked.
  D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  return NewBuffer<VertexBuffer>(this, ObjectKind::VertexBuffer, desc, out);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** out) {
  SW_ENTER("IDirect3DDevice8::CreateIndexBuffer", length, usage, f, pool, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Indices are 16 or 32 bits wide; no other format is accepted.
  if (length == 0 || !ValidPool(pool) || (f != D3DFMT_INDEX16 && f != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  D3DINDEXBUFFER_DESC desc{f, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  return NewBuffer<IndexBuffer>(this, ObjectKind::IndexBuffer, desc, out);
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, BOOL lockable,
                                   IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::CreateRenderTarget", w, h, f, ms, lockable, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = FindFormat(f);
  if (w == 0 || h == 0 || info == nullptr || !OffersRenderTarget(f) || ms != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  Surface* s = Surface::Create(this, w, h, f, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != FALSE);
  if (s == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
  // This reference is the application's. BuildSwapChain marks the same kind of surface as owned by
  // the device instead.
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms,
                                          IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::CreateDepthStencilSurface", w, h, f, ms, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = FindFormat(f);
  if (w == 0 || h == 0 || info == nullptr || !info->depth || ms != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  // Of the depth formats, only D16_LOCKABLE gives a surface the application may lock.
  Surface* s = Surface::Create(this, w, h, f, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, f == D3DFMT_D16_LOCKABLE);
  if (s == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT w, UINT h, D3DFORMAT f, IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::CreateImageSurface", w, h, f, out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = FindFormat(f);
  if (w == 0 || h == 0 || info == nullptr || !info->texture) return D3DERR_INVALIDCALL;
  Surface* s = Surface::Create(this, w, h, f, 0, D3DPOOL_SYSTEMMEM, true);
  // This surface is in system memory, so a failure is E_OUTOFMEMORY and not the video memory code
  // used for the other surfaces.
  if (s == nullptr) return E_OUTOFMEMORY;
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Device::CopyRects(IDirect3DSurface8* srcIface, const RECT* rects, UINT count, IDirect3DSurface8* dstIface,
                          const POINT* points) {
  SW_ENTER("IDirect3DDevice8::CopyRects", srcIface, rects, count, dstIface, points);
  if (srcIface == nullptr || dstIface == nullptr) return D3DERR_INVALIDCALL;
  Surface* src = AsSurface(srcIface);
  Surface* dst = AsSurface(dstIface);
  if (src->OwnerDevice() != this || dst->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  // There is no conversion and no depth copy: bytes are moved as they are, so both formats must be
  // equal.
  if (src->Format() != dst->Format() || FindFormat(src->Format())->depth) return D3DERR_INVALIDCALL;
  if (src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  std::vector<RECT> rs;
  std::vector<POINT> ps;
  // Without rectangles, count is ignored and only the first point is read. With rectangles but no
  // points, each one lands at its own position. A count of zero then copies nothing and succeeds.
  if (rects == nullptr) {
    rs.push_back({0, 0, LONG(src->Width()), LONG(src->Height())});
    ps.push_back(points ? points[0] : POINT{0, 0});
  } else {
    for (UINT i = 0; i < count; ++i) {
      rs.push_back(rects[i]);
      ps.push_back(points ? points[i] : POINT{rects[i].left, rects[i].top});
    }
  }
  // Every rectangle is checked before anything is copied.
  for (size_t i = 0; i < rs.size(); ++i) {
    const RECT& r = rs[i];
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(src->Width()) ||
        r.bottom > LONG(src->Height()))
      return D3DERR_INVALIDCALL;
    const POINT& p = ps[i];
    // Nothing is stretched, so the destination area has the source rectangle's size and must fit
    // from the given point.
    if (p.x < 0 || p.y < 0 || p.x + (r.right - r.left) > LONG(dst->Width()) ||
        p.y + (r.bottom - r.top) > LONG(dst->Height()))
      return D3DERR_INVALIDCALL;
  }
  const UINT bytes = FindFormat(src->Format())->bytes;
  for (size_t i = 0; i < rs.size(); ++i) {
    const RECT& r = rs[i];
    const size_t rowBytes = size_t(r.right - r.left) * bytes;
    // Going through a copy keeps overlapping areas of one surface right: moving a block down by
    // one row directly would read rows already overwritten. Later rectangles do see the results of
    // earlier ones.
    std::vector<uint8_t> tmp(rowBytes * size_t(r.bottom - r.top));  // source may be the target
    for (LONG y = r.top; y < r.bottom; ++y)
      std::memcpy(tmp.data() + size_t(y - r.top) * rowBytes, src->Row(UINT(y)) + size_t(r.left) * bytes, rowBytes);
    for (LONG y = r.top; y < r.bottom; ++y)
      std::memcpy(dst->Row(UINT(ps[i].y + y - r.top)) + size_t(ps[i].x) * bytes,
                  tmp.data() + size_t(y - r.top) * rowBytes, rowBytes);
  }
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* srcIface, IDirect3DBaseTexture8* dstIface) {
  SW_ENTER("IDirect3DDevice8::UpdateTexture", srcIface, dstIface);
  Texture* src = AsTexture(srcIface);
  Texture* dst = AsTexture(dstIface);
  if (src == nullptr || dst == nullptr || src->OwnerDevice() != this || dst->OwnerDevice() != this)
    return D3DERR_INVALIDCALL;
  if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT || src->Format() != dst->Format())
    return D3DERR_INVALIDCALL;
  // The destination's top level matches some source level; the levels from
  // there on pair up.
  UINT first = 0;
  // The bound is tested before the level is fetched. A source of 256, 128 and 64 with a
  // destination top of 128 gives first = 1.
  while (first < src->Levels() && (src->Level(first)->Width() != dst->Level(0)->Width() ||
                                   src->Level(first)->Height() != dst->Level(0)->Height()))
    ++first;
  // The first test keeps the unsigned subtraction meaningful and catches a size that was not
  // found. In the example 3 - 1 leaves two levels, so a destination with three would fail.
  if (first == src->Levels() || src->Levels() - first < dst->Levels()) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < dst->Levels(); ++i) {
    Surface* s = src->Level(first + i);
    Surface* d = dst->Level(i);
    // Each row is copied by the source's pitch, so the destination's rows have to be at least that
    // long.
    for (UINT y = 0; y < s->Height(); ++y) std::memcpy(d->Row(y), s->Row(y), s->Pitch());
  }
  return D3D_OK;
}

HRESULT Device::GetFrontBuffer(IDirect3DSurface8* dstIface) {
  SW_ENTER("IDirect3DDevice8::GetFrontBuffer", dstIface);
  if (dstIface == nullptr) return D3DERR_INVALIDCALL;
  Surface* dst = AsSurface(dstIface);
  if (dst->OwnerDevice() != this || dst->Format() != D3DFMT_A8R8G8B8 || dst->Width() != mode_.Width ||
      dst->Height() != mode_.Height)
    return D3DERR_INVALIDCALL;
  // The desktop outside the window reads opaque black.
  for (UINT y = 0; y < dst->Height(); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(dst->Row(y));
    std::fill(row, row + dst->Width(), 0xff000000u);
  }
  HWND window = PresentWindow(nullptr);
  d3d8ctl::WindowPixels shown;
  // A window that was never presented to leaves the picture black, which counts as success.
  if (!d3d8ctl::PresentedPixels(window, &shown)) return D3D_OK;
  LONG ox = 0, oy = 0;
  if (pp_.Windowed) {
    // The client area's place on the desktop: the frame is even on the
    // sides and the bottom, the caption takes the rest at the top.
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    // For a window at 100,50 of 816x638 with a client area of 800x600, the border is 8. The client
    // area then starts at x = 108 and y = 50 + 638 - 600 - 8 = 80.
    const LONG border = ((wr.right - wr.left) - cr.right) / 2;
    ox = wr.left + border;
    oy = wr.top + (wr.bottom - wr.top) - cr.bottom - border;
  }
  for (UINT y = 0; y < shown.height; ++y) {
    const LONG dy = oy + LONG(y);
    // Parts of the window beyond the desktop's edges are skipped, since the destination has no
    // pixels for them.
    if (dy < 0 || dy >= LONG(dst->Height())) continue;
    for (UINT x = 0; x < shown.width; ++x) {
      const LONG dx = ox + LONG(x);
      if (dx < 0 || dx >= LONG(dst->Width())) continue;
      const DWORD c = 0xff000000u | shown.At(x, y);
      std::memcpy(dst->Row(UINT(dy)) + size_t(dx) * 4, &c, 4);
    }
  }
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* targetIface, IDirect3DSurface8* depthIface) {
  SW_ENTER("IDirect3DDevice8::SetRenderTarget", targetIface, depthIface);
  Surface* target = targetIface ? AsSurface(targetIface) : renderTarget_;
  Surface* depth = depthIface ? AsSurface(depthIface) : nullptr;
  if (target == nullptr) return D3DERR_INVALIDCALL;  // no target given, and none left by a failed reset
  if (target->OwnerDevice() != this || !(target->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // The depth surface may be larger than the target but not smaller, so every target pixel has a
  // depth value.
  if (depth && (depth->OwnerDevice() != this || !(depth->Usage() & D3DUSAGE_DEPTHSTENCIL) ||
                depth->Width() < target->Width() || depth->Height() < target->Height()))
    return D3DERR_INVALIDCALL;
  // New holds are taken before the old ones are dropped. If the same surface is set again, its
  // hold count never touches zero in between.
  target->HoldAll();
  if (depth) depth->HoldAll();
  if (renderTarget_) renderTarget_->UnholdAll();
  if (depth_) depth_->UnholdAll();
  renderTarget_ = target;
  depth_ = depth;
  // The viewport goes back to the whole target on every successful call, even if the target did
  // not change, so an application has to set its own viewport afterwards.
  state_.viewport = {0, 0, target->Width(), target->Height(), 0.f, 1.f};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::GetRenderTarget", out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Possible only after a reset that failed to build its back buffers.
  if (renderTarget_ == nullptr) return D3DERR_NOTFOUND;
  renderTarget_->AddRef();
  *out = renderTarget_;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out) {
  SW_ENTER("IDirect3DDevice8::GetDepthStencilSurface", out);
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (depth_ == nullptr) return D3DERR_NOTFOUND;
  depth_->AddRef();
  *out = depth_;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  SW_ENTER("IDirect3DDevice8::BeginScene");
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  SW_ENTER("IDirect3DDevice8::EndScene");
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Clips each rectangle to the viewport and the target, then fills its rows, shared out over worker
// threads when the area is large enough.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  SW_ENTER("IDirect3DDevice8::Clear", count, rects, flags, color, z, stencil);
  // A reset whose back buffers could not be built leaves nothing to clear.
  if (renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
  if (flags == 0 || (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  // Written as a negated range test so that a NaN depth is refused too.
  if ((flags & D3DCLEAR_ZBUFFER) && (depth_ == nullptr || !(z >= 0.f && z <= 1.f))) return D3DERR_INVALIDCALL;
  if (flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL;  // D16 has no stencil
  if (count != 0 && rects == nullptr) return D3DERR_INVALIDCALL;
  const D3DVIEWPORT8& vp = state_.viewport;
  const LONG vx0 = LONG(vp.X), vy0 = LONG(vp.Y);
  // The viewport may reach past the target, so its far edges are cut to the surface before any row
  // is written.
  const LONG vx1 = std::min<LONG>(LONG(vp.X + vp.Width), LONG(renderTarget_->Width()));
  const LONG vy1 = std::min<LONG>(LONG(vp.Y + vp.Height), LONG(renderTarget_->Height()));
  std::vector<D3DRECT> list;
  if (count == 0)
    list.push_back({vx0, vy0, vx1, vy1});
  else
    list.assign(rects, rects + count);
  const UINT bytes = FindFormat(renderTarget_->Format())->bytes;
  uint8_t pixel[4];
  // The color is converted once to the target's format. The same bytes are then read as one word
  // for FillPixels32, which is used only when a pixel takes 4 bytes.
  WriteArgb(renderTarget_->Format(), pixel, color);
  uint32_t value;
  std::memcpy(&value, pixel, 4);
  // Maps 0 to 0 and 1 to 65535, rounding to the nearest step: 0.5 gives 32767.5 and becomes 32768.
  const uint16_t depthValue = uint16_t(std::lround(double(z) * 65535.0));
  Surface* target = renderTarget_;
  Surface* depth = depth_;
  // Rows of one rectangle, [y0, y1); every rectangle writes the same value,
  // so rows may be cleared in any order and on any thread.
  auto rows = [&](LONG x0, LONG x1, LONG y0, LONG y1) {
    for (LONG y = y0; y < y1; ++y) {
      if ((flags & D3DCLEAR_TARGET) && bytes == 4) {
        FillPixels32(reinterpret_cast<uint32_t*>(target->Row(UINT(y))) + x0, value, int(x1 - x0));
      } else if (flags & D3DCLEAR_TARGET) {
        uint8_t* row = target->Row(UINT(y));
        for (LONG x = x0; x < x1; ++x) std::memcpy(row + size_t(x) * bytes, pixel, bytes);
      }
      if ((flags & D3DCLEAR_ZBUFFER) && y < LONG(depth->Height())) {
        uint16_t* row = reinterpret_cast<uint16_t*>(depth->Row(UINT(y)));
        const LONG end = std::min(x1, LONG(depth->Width()));
        if (end > x0) std::fill(row + x0, row + end, depthValue);
      }
    }
  };
  constexpr LONG kRowsPerTask = 16;
  // About a million pixels: an 800x600 clear has 480000 and stays on the calling thread, while
  // 1024x1024 is just large enough to split. The area is judged for each rectangle, not for their
  // sum.
  constexpr int64_t kMinParallelPixels = int64_t(1) << 20;
  for (const D3DRECT& r : list) {
    const LONG x0 = std::max(r.x1, vx0), y0 = std::max(r.y1, vy0);
    const LONG x1 = std::min(r.x2, vx1), y1 = std::min(r.y2, vy1);
    // Rectangles outside the viewport, empty or reversed are skipped without an error.
    if (x0 >= x1 || y0 >= y1) continue;
    // Rounded up so the last rows get a task: 100 rows make 7 tasks, the last with 4 rows.
    const int tasks = int((y1 - y0 + kRowsPerTask - 1) / kRowsPerTask);
    // SplitEveryDraw lifts the size limit, but with a single thread the rows are always cleared
    // directly.
    if (DrawThreads() == 1 || (!SplitEveryDraw() && int64_t(x1 - x0) * (y1 - y0) < kMinParallelPixels)) {
      rows(x0, x1, y0, y1);
      continue;
    }
    auto task = [&](int k) {
      const LONG a = y0 + LONG(k) * kRowsPerTask;
      rows(x0, x1, a, std::min(y1, a + kRowsPerTask));
    };
    // The task refers to locals of this loop, so RunTasks has to finish all of them before it
    // returns.
    RunTasks(tasks, task);
  }
  return D3D_OK;
}

}  // namespace sw

// ---- device-loss controls ----
namespace d3d8ctl {

// The first step of a simulated loss. While a device's coop_ is Lost, both Present and Reset
// answer D3DERR_DEVICELOST.
void LoseDevice(IDirect3DDevice8* device) {
  sw::ForEachDevice(device, [](sw::Device* d) { d->Lose(); });
}

// The second step, between LoseDevice and the application's Reset, which goes ahead only once
// coop_ is no longer Lost.
void MakeDeviceResettable(IDirect3DDevice8* device) {
  sw::ForEachDevice(device, [](sw::Device* d) { d->MakeResettable(); });
}

}  // namespace d3d8ctl
