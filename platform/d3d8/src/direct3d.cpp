// IDirect3D8: the one adapter, its modes and capabilities, format checks, and
// device creation.
#include "direct3d.h"

#include <cstring>

#include "device.h"
#include "format.h"

namespace sw {

namespace {

// A format the adapter can show: the desktop's, or one of its modes'.
bool IsDisplayFormat(D3DFORMAT f) {
  // Only these three formats can ever be shown, whatever the mode list holds. An alpha format such
  // as A8R8G8B8 is refused here, so it can be a back buffer but never a display format.
  if (f != D3DFMT_X8R8G8B8 && f != D3DFMT_R5G6B5 && f != D3DFMT_X1R5G5B5) return false;
  if (f == Current().desktop.Format) return true;
  for (const D3DDISPLAYMODE& m : Current().modes)
    if (m.Format == f) return true;
  return false;
}

}  // namespace

// Adds one to the tracked count of live Direct3D objects; the destructor takes it off again, so
// the two calls must stay paired.
Direct3D::Direct3D() { Track(ObjectKind::Direct3D, +1); }
Direct3D::~Direct3D() { Track(ObjectKind::Direct3D, -1); }

HRESULT Direct3D::QueryInterface(REFIID riid, void** object) {
  // AddRef below takes SW_LOCK again on the same thread, so the lock has to nest.
  SW_LOCK;
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3D8) {
    // The reference is counted before the pointer is handed out; the caller owns it and must give
    // it back with Release.
    AddRef();
    *object = static_cast<IDirect3D8*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D::AddRef() {
  SW_LOCK;
  return static_cast<ULONG>(++ref_);
}

ULONG Direct3D::Release() {
  SW_LOCK;
  if (ref_ <= 0) return 0;  // over-release: a defined answer, nothing freed twice
  // The new count is kept in a local because ref_ is gone once the object has deleted itself, yet
  // the count must still be returned.
  LONG r = --ref_;
  if (r == 0) delete this;
  return static_cast<ULONG>(r);
}

HRESULT Direct3D::RegisterSoftwareDevice(void* init) {
  SW_ENTER("IDirect3D8::RegisterSoftwareDevice", init);
  return D3DERR_INVALIDCALL;
}

UINT Direct3D::GetAdapterCount() {
  // Methods that return a count or a handle instead of an HRESULT use the NORESULT form of the
  // entry macro.
  SW_ENTER_NORESULT("IDirect3D8::GetAdapterCount");
  return 1;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) {
  SW_ENTER("IDirect3D8::GetAdapterIdentifier", adapter, flags, id);
  if (adapter != 0 || id == nullptr) return D3DERR_INVALIDCALL;
  // Clearing the whole structure first makes every field not set below read as zero.
  std::memset(id, 0, sizeof *id);
  std::strcpy(id->Driver, "tessel_d3d8");
  std::strcpy(id->Description, "Tessel software Direct3D 8 device");
  id->DriverVersion.QuadPart = 0x0008000100000000LL;
  // The level is 1 unless the caller passes D3DENUM_NO_WHQL_LEVEL, which makes it 0.
  id->WHQLLevel = (flags & D3DENUM_NO_WHQL_LEVEL) ? 0 : 1;
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter) {
  SW_ENTER_NORESULT("IDirect3D8::GetAdapterModeCount", adapter);
  if (adapter != 0) return 0;
  return static_cast<UINT>(Current().modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) {
  SW_ENTER("IDirect3D8::EnumAdapterModes", adapter, mode, out);
  // Modes are numbered from zero across the whole list, all formats together: with three modes, 0
  // to 2 are valid and 3 fails. The bound is the size GetAdapterModeCount reports, and it must be
  // tested before the list is indexed.
  if (adapter != 0 || out == nullptr || mode >= Current().modes.size()) return D3DERR_INVALIDCALL;
  *out = Current().modes[mode];
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  SW_ENTER("IDirect3D8::GetAdapterDisplayMode", adapter, out);
  if (adapter != 0 || out == nullptr) return D3DERR_INVALIDCALL;
  *out = Current().desktop;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                  BOOL windowed) {
  SW_ENTER("IDirect3D8::CheckDeviceType", adapter, type, display, backBuffer, windowed);
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Any non-zero BOOL counts as windowed, so the value is turned into a real bool by comparing
  // with FALSE, not with TRUE.
  return CheckSwapChainFormats(display, backBuffer, windowed != FALSE);
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT check) {
  SW_ENTER("IDirect3D8::CheckDeviceFormat", adapter, type, adapterFormat, usage, rtype, check);
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // A wrong adapter is an invalid call, while a device type or format that is not offered is
  // merely not available; callers can tell the two apart.
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  const FormatInfo* info = FindFormat(check);
  if (info == nullptr) return D3DERR_NOTAVAILABLE;
  // Depth usage is decided first and returns at once, so it also settles a request that names
  // render-target usage too. Only a plain surface can hold depth; a depth format asked for as a
  // texture is refused here.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return (info->depth && rtype == D3DRTYPE_SURFACE) ? D3D_OK : D3DERR_NOTAVAILABLE;
  // Cube textures, volumes and buffers stop here, so the two checks below need to consider only
  // surfaces and 2D textures.
  if (rtype != D3DRTYPE_SURFACE && rtype != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET) return OffersRenderTarget(check) ? D3D_OK : D3DERR_NOTAVAILABLE;
  return OffersTexture(check) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE samples) {
  SW_ENTER("IDirect3D8::CheckDeviceMultiSampleType", adapter, type, format, windowed, samples);
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  return samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                         D3DFORMAT depth) {
  SW_ENTER("IDirect3D8::CheckDepthStencilMatch", adapter, type, adapterFormat, target, depth);
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // FindFormat gives null for a format it does not know, so d is tested before its depth flag is
  // read.
  const FormatInfo* d = FindFormat(depth);
  return (OffersRenderTarget(target) && d && d->depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  SW_ENTER("IDirect3D8::GetDeviceCaps", adapter, type, caps);
  if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
  // HAL is the one device type offered; asking for the caps of another fails and leaves the
  // caller's structure untouched. Device::Draw enforces MaxPrimitiveCount and MaxVertexIndex from
  // this same structure, so changing them changes which draws succeed.
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  *caps = Current().caps;
  return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
  SW_ENTER_NORESULT("IDirect3D8::GetAdapterMonitor", adapter);
  if (adapter != 0) return nullptr;
  // With no window given, the primary-monitor default decides the answer.
  return MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) {
  SW_ENTER("IDirect3D8::CreateDevice", adapter, type, focus, flags, params, device);
  // The output pointer is checked alone and cleared before the other arguments, so each later
  // failure in this method leaves the caller with null.
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter != 0 || params == nullptr) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Masking keeps unrelated creation flags out of the comparison. Software (0x20) with hardware
  // (0x40) gives 0x60, which equals none of the three kinds and is refused, as is 0.
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  // Exactly one vertex-processing kind is required.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  return Device::Create(this, focus, flags, params, device);
}

// Windowed: the back buffer matches the desktop (an alpha variant of a 32-bit
// desktop is fine). Full screen: a display format with a matching buffer.
HRESULT CheckSwapChainFormats(D3DFORMAT display, D3DFORMAT backBuffer, bool windowed) {
  // CheckDeviceType answers through this function. For an X8R8G8B8 display, X8R8G8B8 and A8R8G8B8
  // buffers pass if they are offered as render targets; for R5G6B5 only R5G6B5 can pass.
  if (!IsDisplayFormat(display)) return D3DERR_NOTAVAILABLE;
  // A window shares the desktop's format, so a display format that only a full-screen mode has is
  // refused here.
  if (windowed && display != Current().desktop.Format) return D3DERR_NOTAVAILABLE;
  if (!OffersRenderTarget(backBuffer)) return D3DERR_NOTAVAILABLE;
  if (backBuffer == display) return D3D_OK;
  if (display == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8) return D3D_OK;
  return D3DERR_NOTAVAILABLE;
}

}  // namespace sw

extern "C" __attribute__((visibility("default"))) IDirect3D8* WINAPI Direct3DCreate8(UINT sdk) {
  SW_LOCK;
  // This function returns a pointer, not an HRESULT, so a hook that takes over the call can only
  // make creation fail; the injected code is not passed on.
  if (sw::gHooksActive.load()) {
    HRESULT injected;
    if (sw::Hook("Direct3DCreate8", sw::FormatArgs(sdk), &injected)) return nullptr;
  }
  if (sdk != D3D_SDK_VERSION || sw::Current().createFails) return nullptr;
  // Running out of memory yields null like the other failures, not an exception crossing the C
  // interface. The new object starts with one reference, which belongs to the caller.
  return new (std::nothrow) sw::Direct3D();
}

// Interface identifiers (their documented values).
extern "C" {
// A const at namespace scope stays local to its file unless an extern declaration came before it,
// so these definitions rely on the interface headers' declarations to be visible to other files.
#define SW_IID(name, l, w1, w2, b0, b1, b2, b3, b4, b5, b6, b7) \
  const IID name = {l, w1, w2, {b0, b1, b2, b3, b4, b5, b6, b7}};
SW_IID(IID_IDirect3D8, 0x1dd9e8da, 0x1c77, 0x4d40, 0xb0, 0xcf, 0x98, 0xfe, 0xfd, 0xff, 0x95, 0x12)
SW_IID(IID_IDirect3DDevice8, 0x7385e5df, 0x8fe8, 0x41d5, 0x86, 0xb6, 0xd7, 0xb4, 0x85, 0x47, 0xb6, 0xcf)
SW_IID(IID_IDirect3DResource8, 0x1b36bb7b, 0x09b7, 0x410a, 0xb4, 0x45, 0x7d, 0x14, 0x30, 0xd7, 0xb3, 0x3f)
SW_IID(IID_IDirect3DBaseTexture8, 0xb4211cfa, 0x51b9, 0x4a9f, 0xab, 0x78, 0xdb, 0x99, 0xb2, 0xbb, 0x67, 0x8e)
SW_IID(IID_IDirect3DTexture8, 0xe4cdd575, 0x2866, 0x4f01, 0xb1, 0x2e, 0x7e, 0xec, 0xe1, 0xec, 0x93, 0x58)
SW_IID(IID_IDirect3DCubeTexture8, 0x3ee5b968, 0x2aca, 0x4c34, 0x8b, 0xb5, 0x7e, 0x0c, 0x3d, 0x19, 0xb7, 0x50)
SW_IID(IID_IDirect3DVolumeTexture8, 0x4b8aaafa, 0x140f, 0x42ba, 0x91, 0x31, 0x59, 0x7e, 0xaf, 0xaa, 0x2e, 0xad)
SW_IID(IID_IDirect3DVertexBuffer8, 0x8aeeeac7, 0x05f9, 0x44d4, 0xb5, 0x91, 0x00, 0x0b, 0x0d, 0xf1, 0xcb, 0x95)
SW_IID(IID_IDirect3DIndexBuffer8, 0x0e689c9a, 0x053d, 0x44a0, 0x9d, 0x92, 0xdb, 0x0e, 0x3d, 0x75, 0x0f, 0x86)
SW_IID(IID_IDirect3DSurface8, 0xb96eebca, 0xb326, 0x4ea5, 0x88, 0x2f, 0x2f, 0xf5, 0xba, 0xe0, 0x21, 0xdd)
SW_IID(IID_IDirect3DVolume8, 0xbd7349f5, 0x14f1, 0x42e4, 0x9c, 0x79, 0x97, 0x23, 0x80, 0xdb, 0x40, 0xc0)
SW_IID(IID_IDirect3DSwapChain8, 0x928c088b, 0x76b9, 0x4c6b, 0xa5, 0x36, 0xa5, 0x90, 0x85, 0x38, 0x76, 0xcd)
#undef SW_IID
}
