// Process-wide state, the default adapter and capabilities, the call hook and
// the test controls that only touch that state.
#include "runtime.h"

#include <algorithm>
#include <map>
#include <set>

#include "format.h"

namespace sw {

// Holds the state that entry points and test controls share, guarded by one recursive lock:
// settings, live-object counts, armed faults, the call log, presented pixels and registered
// devices. The SW_ENTER macros take the lock and call Hook when gHooksActive is set, so a change
// to the log switch or the fault list has to be followed by UpdateHooks. The d3d8ctl functions
// read and change the same variables under the same lock. ResetAll restores the settings, hooks
// and stored pixels but leaves the live counts and the device set alone, because those describe
// objects that outlive a reset.
std::recursive_mutex& ApiLock() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  // It must be recursive: an entry point already holds it when it calls helpers such as Track or
  // StorePresentedPixels, which lock again.
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// Each size appears twice, once at 32 and once at 16 bits per pixel, which gives six modes. The
// third field is the refresh rate, left at 0.
std::vector<D3DDISPLAYMODE> DefaultModes() {
  std::vector<D3DDISPLAYMODE> modes;
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  for (const auto& s : sizes) {
    modes.push_back({s[0], s[1], 0, D3DFMT_X8R8G8B8});
    modes.push_back({s[0], s[1], 0, D3DFMT_R5G6B5});
  }
  return modes;
}

// What a conforming HAL device offers, close to what Wine's runtime reports
// here: no power-of-two rule, 16384 texels, ps.1.4, every comparison and blend
// factor, anisotropic treated as bilinear.
D3DCAPS8 MakeDefaultCaps() {
  // Value-initialised, so a field not assigned below reads as zero, meaning not offered.
  D3DCAPS8 c{};
  c.DeviceType = D3DDEVTYPE_HAL;
  c.AdapterOrdinal = 0;
  c.Caps = 0;  // no D3DCAPS_READ_SCANLINE, as Wine; the beam is simulated anyway
  c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
  c.Caps3 = 0;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.CursorCaps = D3DCURSORCAPS_COLOR;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
              D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
              D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP;
  c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_MIPMAPLODBIAS;
  // All eight comparison bits, from D3DCMP_NEVER to D3DCMP_ALWAYS.
  c.ZCmpCaps = 0xff;
  // Thirteen bits, one per D3DBLEND factor. They include the two combined factors, which
  // DrawContext splits into plain ones before drawing.
  c.SrcBlendCaps = 0x1fff;
  c.DestBlendCaps = 0x1fff;
  c.AlphaCmpCaps = 0xff;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  // Neither power-of-two bit is set here; SetPow2Textures adds them when a test wants the
  // restriction.
  c.TextureCaps =
      D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_PROJECTED;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.CubeTextureFilterCaps = 0;
  c.VolumeTextureFilterCaps = 0;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
  c.VolumeTextureAddressCaps = 0;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c.MaxTextureWidth = 16384;
  c.MaxTextureHeight = 16384;
  c.MaxVolumeExtent = 0;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 16384;
  c.MaxAnisotropy = 16;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = -32768.f;
  c.GuardBandTop = -32768.f;
  c.GuardBandRight = 32768.f;
  c.GuardBandBottom = 32768.f;
  c.ExtentsAdjust = 0.f;
  c.StencilCaps = 0;
  c.FVFCaps = 8;  // texture coordinate sets
  c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                    D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                    D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT |
                    D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                    D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDCURRENTALPHA |
                    D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
                    D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA |
                    D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = 0;
  // Zero lights agrees with VertexFetcher::Fetch, which works out the ambient and emissive part
  // alone.
  c.MaxActiveLights = 0;
  c.MaxUserClipPlanes = 0;
  c.MaxVertexBlendMatrices = 0;
  c.MaxVertexBlendMatrixIndex = 0;
  c.MaxPointSize = 1.f;
  c.MaxPrimitiveCount = 0xfffff;
  // A value above 0xffff tells an application that 32-bit indices are accepted.
  c.MaxVertexIndex = 0xfffff;
  c.MaxStreams = 1;
  c.MaxStreamStride = 256;
  c.VertexShaderVersion = 0;  // vertex shaders are not part of this device
  c.MaxVertexShaderConst = 0;
  c.PixelShaderVersion = D3DPS_VERSION(1, 4);
  c.MaxPixelShaderValue = 8.f;
  return c;
}

}  // namespace

// Raster freezing is not mentioned here and keeps its member default of off, so assigning this
// result to Current() also unfreezes the raster status.
Settings DefaultSettings() {
  Settings s;
  s.desktop = {1024, 768, 0, D3DFMT_X8R8G8B8};
  s.modes = DefaultModes();
  s.createFails = false;
  s.caps = MakeDefaultCaps();
  s.textureFormats = StoredFormats(false);
  s.renderTargetFormats = StoredFormats(true);
  return s;
}

namespace {

// Indexed by the numeric value of ObjectKind, so each kind has to lie in 0 to 6; adding a kind
// means growing the array.
int gLive[7] = {};

// One armed failure. remaining counts the matching calls still to come, including the one that
// fails, so it is at least 1 while the entry is in the list.
struct Fault {
  std::string method;
  UINT remaining;
  HRESULT result;
};
std::vector<Fault> gFaults;
bool gLogOn = false;
std::vector<d3d8ctl::Call> gLog;

std::map<HWND, d3d8ctl::WindowPixels> gWindowPixels;
std::set<Device*> gDevices;

// Recomputes the flag from both sources rather than setting it directly, so that disarming the
// last fault does not silence a log that is still on.
void UpdateHooks() { gHooksActive.store(gLogOn || !gFaults.empty()); }

}  // namespace

std::atomic<bool> gHooksActive{false};

Settings& Current() {
  static Settings settings = DefaultSettings();
  return settings;
}

// Takes the lock itself, so it works whether or not the caller already holds it.
void Track(ObjectKind kind, int delta) {
  SW_LOCK;
  gLive[static_cast<int>(kind)] += delta;
}

// Takes no lock and relies on the SW_ENTER macros having done so. The call is logged before the
// faults are looked at, so a call that is made to fail still shows in the log. A fault armed with
// nth 3 goes 3, 2, 1 over two calls that pass, then reaches 0 and fires on the third.
bool Hook(const char* method, const std::string& args, HRESULT* injected) {
  if (gLogOn) gLog.push_back({method, args});
  for (size_t i = 0; i < gFaults.size(); ++i) {
    if (gFaults[i].method != method) continue;
    // Pre-decrement of an unsigned count: a starting value of 0 would wrap round instead of
    // firing, which is why FailCall refuses it.
    if (--gFaults[i].remaining == 0) {
      *injected = gFaults[i].result;
      // Erasing shifts the later entries down, which is harmless because the function returns
      // without continuing the loop.
      gFaults.erase(gFaults.begin() + static_cast<long>(i));
      UpdateHooks();
      return true;
    }
  }
  return false;
}

// The name tables are laid out by hand: the formatter would stagger them.
// clang-format off
const char* RenderStateName(DWORD state) {
  // The macro makes the case label and the returned text from one spelling, so the two cannot
  // drift apart. Null for an unknown value is part of the contract: ArgText then prints the
  // number.
  switch (state) {
#define N(x) \
  case D3DRS_##x: return "D3DRS_" #x;
    N(ZENABLE) N(FILLMODE) N(SHADEMODE) N(LINEPATTERN) N(ZWRITEENABLE) N(ALPHATESTENABLE)
    N(LASTPIXEL) N(SRCBLEND) N(DESTBLEND) N(CULLMODE) N(ZFUNC) N(ALPHAREF) N(ALPHAFUNC)
    N(DITHERENABLE) N(ALPHABLENDENABLE) N(FOGENABLE) N(SPECULARENABLE) N(ZVISIBLE) N(FOGCOLOR)
    N(FOGTABLEMODE) N(FOGSTART) N(FOGEND) N(FOGDENSITY) N(EDGEANTIALIAS) N(ZBIAS)
    N(RANGEFOGENABLE) N(STENCILENABLE) N(STENCILFAIL) N(STENCILZFAIL) N(STENCILPASS)
    N(STENCILFUNC) N(STENCILREF) N(STENCILMASK) N(STENCILWRITEMASK) N(TEXTUREFACTOR) N(WRAP0)
    N(WRAP1) N(WRAP2) N(WRAP3) N(WRAP4) N(WRAP5) N(WRAP6) N(WRAP7) N(CLIPPING) N(LIGHTING)
    N(AMBIENT) N(FOGVERTEXMODE) N(COLORVERTEX) N(LOCALVIEWER) N(NORMALIZENORMALS)
    N(DIFFUSEMATERIALSOURCE) N(SPECULARMATERIALSOURCE) N(AMBIENTMATERIALSOURCE)
    N(EMISSIVEMATERIALSOURCE) N(VERTEXBLEND) N(CLIPPLANEENABLE) N(SOFTWAREVERTEXPROCESSING)
    N(POINTSIZE) N(POINTSIZE_MIN) N(POINTSPRITEENABLE) N(POINTSCALEENABLE) N(POINTSCALE_A)
    N(POINTSCALE_B) N(POINTSCALE_C) N(MULTISAMPLEANTIALIAS) N(MULTISAMPLEMASK)
    N(PATCHEDGESTYLE) N(PATCHSEGMENTS) N(DEBUGMONITORTOKEN) N(POINTSIZE_MAX)
    N(INDEXEDVERTEXBLENDENABLE) N(COLORWRITEENABLE) N(TWEENFACTOR) N(BLENDOP)
    N(POSITIONORDER) N(NORMALORDER)
#undef N
    default: return nullptr;
  }
}

// Null for an unlisted value as well; 12, which has no name in the Direct3D 8 enumeration, is
// logged as "12".
const char* StageStateName(DWORD state) {
  switch (state) {
#define N(x) \
  case D3DTSS_##x: return "D3DTSS_" #x;
    N(COLOROP) N(COLORARG1) N(COLORARG2) N(ALPHAOP) N(ALPHAARG1) N(ALPHAARG2) N(BUMPENVMAT00)
    N(BUMPENVMAT01) N(BUMPENVMAT10) N(BUMPENVMAT11) N(TEXCOORDINDEX) N(ADDRESSU) N(ADDRESSV)
    N(BORDERCOLOR) N(MAGFILTER) N(MINFILTER) N(MIPFILTER) N(MIPMAPLODBIAS) N(MAXMIPLEVEL)
    N(MAXANISOTROPY) N(BUMPENVLSCALE) N(BUMPENVLOFFSET) N(TEXTURETRANSFORMFLAGS) N(ADDRESSW)
    N(COLORARG0) N(ALPHAARG0) N(RESULTARG)
#undef N
    default: return nullptr;
  }
}

// A FourCC code that is not in the table returns null and is logged as its decimal value.
const char* FormatName(D3DFORMAT format) {
  switch (format) {
#define N(x) \
  case D3DFMT_##x: return "D3DFMT_" #x;
    N(UNKNOWN) N(R8G8B8) N(A8R8G8B8) N(X8R8G8B8) N(R5G6B5) N(X1R5G5B5) N(A1R5G5B5) N(A4R4G4B4)
    N(R3G3B2) N(A8) N(A8R3G3B2) N(X4R4G4B4) N(A2B10G10R10) N(G16R16) N(A8P8) N(P8) N(L8)
    N(A8L8) N(A4L4) N(V8U8) N(L6V5U5) N(X8L8V8U8) N(Q8W8V8U8) N(V16U16) N(W11V11U10)
    N(A2W10V10U10) N(UYVY) N(YUY2) N(DXT1) N(DXT2) N(DXT3) N(DXT4) N(DXT5) N(D16_LOCKABLE)
    N(D32) N(D15S1) N(D24S8) N(D16) N(D24X8) N(D24X4S4) N(VERTEXDATA) N(INDEX16) N(INDEX32)
#undef N
    default: return nullptr;
  }
}
// clang-format on

void StorePresentedPixels(HWND window, UINT width, UINT height, const DWORD* pixels) {
  SW_LOCK;
  // Creates the entry at a window's first present and finds the same one afterwards, so the
  // present count carries on while size and pixels are replaced.
  d3d8ctl::WindowPixels& w = gWindowPixels[window];
  w.width = width;
  w.height = height;
  // Expects tightly packed rows, width * height DWORDs in all. They are copied, so the caller may
  // reuse its buffer at once.
  w.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  ++w.presents;
}

// The set holds plain pointers and owns nothing, so a device has to be unregistered before it is
// destroyed or ForEachDevice would hand out a dangling pointer. Repeating either call changes
// nothing.
void RegisterDevice(Device* device, bool live) {
  SW_LOCK;
  if (live)
    gDevices.insert(device);
  else
    gDevices.erase(device);
}

// A null filter selects every registered device. The lock is held while fn runs; fn must not
// unregister the device it receives, since erasing that element would invalidate the loop's
// iterator.
void ForEachDevice(IDirect3DDevice8* only, void (*fn)(Device*)) {
  SW_LOCK;
  // Compares bare addresses, which relies on the interface pointer and the Device pointer being
  // the same address.
  for (Device* d : gDevices)
    if (only == nullptr || reinterpret_cast<void*>(only) == reinterpret_cast<void*>(d)) fn(d);
}

}  // namespace sw

// ---- controls ----
namespace d3d8ctl {

using sw::Current;

void ResetAll() {
  SW_LOCK;
  EnableFastPaths(true);
  EnableRasterization(true);
  // Picks the last entry of the list, which must therefore not be empty.
  UseFastPathIsa(AvailableFastPathIsas().back());
  SetDrawThreads(0, false);
  // Replaces the whole structure, so modes, caps, formats, create failure and raster freezing go
  // back together.
  Current() = sw::DefaultSettings();
  sw::gFaults.clear();
  sw::gLogOn = false;
  sw::gLog.clear();
  sw::gWindowPixels.clear();
  // Has to come after the faults and the log switch are cleared, because it derives the flag from
  // them.
  sw::UpdateHooks();
}

void FreezeRasterStatus(bool frozen, BOOL inVBlank, UINT scanLine) {
  SW_LOCK;
  Current().rasterFrozen = frozen;
  Current().frozenRaster.InVBlank = inVBlank;
  Current().frozenRaster.ScanLine = scanLine;
}

void SetDesktopMode(UINT width, UINT height, D3DFORMAT format, UINT refreshRate) {
  SW_LOCK;
  // The refresh rate is the last argument but the third field of D3DDISPLAYMODE, so the order
  // changes here.
  Current().desktop = {width, height, refreshRate, format};
}

void SetDesktopFormat(D3DFORMAT format) {
  SW_LOCK;
  Current().desktop.Format = format;
}

void SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes) {
  SW_LOCK;
  Current().modes = modes;
}

std::vector<D3DDISPLAYMODE> DefaultAdapterModes() { return sw::DefaultModes(); }

void SetCreateFails(bool fails) {
  SW_LOCK;
  Current().createFails = fails;
}

// Built afresh and independent of the current settings, so a caller can edit one field of the
// result and pass it to SetCaps.
D3DCAPS8 DefaultCaps() { return sw::MakeDefaultCaps(); }

// Overwrites the whole structure, so it undoes earlier calls to the narrower setters below; call
// it before them.
void SetCaps(const D3DCAPS8& caps) {
  SW_LOCK;
  Current().caps = caps;
}

void SetMaxTextureSize(DWORD width, DWORD height) {
  SW_LOCK;
  Current().caps.MaxTextureWidth = width;
  Current().caps.MaxTextureHeight = height;
}

// Both bits are cleared first, so calls do not add up. The conditional bit qualifies the
// power-of-two rule and is set only together with it: (false, true) leaves both clear.
void SetPow2Textures(bool required, bool conditional) {
  SW_LOCK;
  DWORD& t = Current().caps.TextureCaps;
  t &= ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  if (required) t |= D3DPTEXTURECAPS_POW2;
  if (required && conditional) t |= D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
}

void SetAlphaCmpCaps(DWORD caps) {
  SW_LOCK;
  Current().caps.AlphaCmpCaps = caps;
}

void SetTextureFilterCaps(DWORD caps) {
  SW_LOCK;
  Current().caps.TextureFilterCaps = caps;
}

void SetPixelShaderVersion(DWORD version) {
  SW_LOCK;
  Current().caps.PixelShaderVersion = version;
}

// nth counts from 1 and starts at the moment of arming, not at the first call of the process. A
// null name or an nth of 0 arms nothing.
void FailCall(const char* method, UINT nth, HRESULT result) {
  SW_LOCK;
  if (method == nullptr || nth == 0) return;
  sw::gFaults.push_back({method, nth, result});
  sw::UpdateHooks();
}

// The hook stays active afterwards if the log is still on.
void ClearFaults() {
  SW_LOCK;
  sw::gFaults.clear();
  sw::UpdateHooks();
}

// Switching the log off keeps what was recorded, and switching it on again appends to it;
// ClearCallLog empties it.
void EnableCallLog(bool on) {
  SW_LOCK;
  sw::gLogOn = on;
  sw::UpdateHooks();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<Call> CallLog() {
  SW_LOCK;
  return sw::gLog;
}

void ClearCallLog() {
  SW_LOCK;
  sw::gLog.clear();
}

// Sees the calls logged since the last clear, including those that were made to fail.
size_t CountCalls(const char* method) {
  SW_LOCK;
  return static_cast<size_t>(
      std::count_if(sw::gLog.begin(), sw::gLog.end(), [&](const Call& c) { return c.method == method; }));
}

int LiveObjects(ObjectKind kind) {
  SW_LOCK;
  return sw::gLive[static_cast<int>(kind)];
}

int LiveObjects() {
  SW_LOCK;
  int total = 0;
  for (int n : sw::gLive) total += n;
  return total;
}

// A null out just asks whether the window has an entry. When the answer is false, *out is left
// untouched.
bool PresentedPixels(HWND window, WindowPixels* out) {
  SW_LOCK;
  auto it = sw::gWindowPixels.find(window);
  if (it == sw::gWindowPixels.end()) return false;
  if (out) *out = it->second;
  return true;
}

// Drops the entries themselves, so PresentedPixels answers false for a window until it presents
// again.
void ForgetPresentedPixels() {
  SW_LOCK;
  sw::gWindowPixels.clear();
}

}  // namespace d3d8ctl
