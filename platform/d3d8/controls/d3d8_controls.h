// Test controls of the software Direct3D 8 runtime (Linux build only). Only
// tests, tools and benchmarks include this header; the module never does.
//
// Everything here is process-wide and stays set until changed or until
// d3d8ctl::ResetAll(), which a test fixture calls in SetUp and TearDown.
#ifndef TESSEL_D3D8_CONTROLS_H
#define TESSEL_D3D8_CONTROLS_H

#include <d3d8.h>

#include <string>
#include <vector>

#define D3D8CTL_API __attribute__((visibility("default")))

namespace d3d8ctl {

// Back to the defaults below: desktop, modes, capabilities, faults, log,
// device-loss requests. Live objects are not touched.
D3D8CTL_API void ResetAll();

// ---- adapter ----
// Default desktop: 1024 x 768, D3DFMT_X8R8G8B8, refresh 0 (as Wine shows).
// Default mode list: 640x480, 800x600 and 1024x768, each in X8R8G8B8 and
// R5G6B5, refresh 0: richer than Wine's two 1024x768 modes so that full-screen
// tests can use small back buffers.
D3D8CTL_API void SetDesktopMode(UINT width, UINT height, D3DFORMAT format, UINT refreshRate = 0);
D3D8CTL_API void SetDesktopFormat(D3DFORMAT format);
D3D8CTL_API void SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes);
D3D8CTL_API std::vector<D3DDISPLAYMODE> DefaultAdapterModes();
// While set, Direct3DCreate8 answers null for every version.
D3D8CTL_API void SetCreateFails(bool fails);

// ---- capabilities (apply to GetDeviceCaps and to the rules the device checks) ----
D3D8CTL_API D3DCAPS8 DefaultCaps();
D3D8CTL_API void SetCaps(const D3DCAPS8& caps);  // the whole record
D3D8CTL_API void SetMaxTextureSize(DWORD width, DWORD height);
// required: D3DPTEXTURECAPS_POW2; conditional adds D3DPTEXTURECAPS_NONPOW2CONDITIONAL.
D3D8CTL_API void SetPow2Textures(bool required, bool conditional = false);
D3D8CTL_API void SetAlphaCmpCaps(DWORD d3dpcmpcaps);
D3D8CTL_API void SetTextureFilterCaps(DWORD d3dptfiltercaps);
// D3DPS_VERSION(major, minor), or 0 for no pixel shaders.
D3D8CTL_API void SetPixelShaderVersion(DWORD version);
// The formats offered for textures and for render targets (render-target
// textures, back buffers, CreateRenderTarget), answered by CheckDeviceFormat
// and obeyed by creation. Formats the runtime cannot store are never
// offered, whatever the list says. Default: every stored format.
D3D8CTL_API void SetTextureFormats(const std::vector<D3DFORMAT>& formats);
D3D8CTL_API void SetRenderTargetFormats(const std::vector<D3DFORMAT>& formats);

// ---- device profiles ----
// A profile is a whole adapter: desktop mode, mode list, capabilities and
// the formats offered. UseProfile replaces all of those (faults, the log,
// the beam and live objects stay) and answers false, changing nothing, for
// a name it does not know. ResetAll goes back to "modern". The README lists
// each profile's values.
struct Profile {
  std::string name;     // "modern", "ps11", "no-shaders", "pow2", "small", "desktop16", "wine"
  std::string summary;  // one line: what differs from "modern"
};
D3D8CTL_API std::vector<Profile> Profiles();
D3D8CTL_API bool UseProfile(const std::string& name);

// ---- device loss (null: every live device) ----
// Lost: Present answers D3DERR_DEVICELOST, TestCooperativeLevel too.
D3D8CTL_API void LoseDevice(IDirect3DDevice8* device = nullptr);
// Ready for reset: TestCooperativeLevel answers D3DERR_DEVICENOTRESET.
D3D8CTL_API void MakeDeviceResettable(IDirect3DDevice8* device = nullptr);

// ---- the beam ----
// While frozen, GetRasterStatus keeps answering the same status, as a
// runtime whose beam never moves would (always in the blank, or never).
D3D8CTL_API void FreezeRasterStatus(bool frozen, BOOL inVBlank = FALSE, UINT scanLine = 0);

// ---- fault injection ----
// The nth call (1 = the next one) of `method` answers `result` and does
// nothing else. Methods are named as in the call log, e.g.
// "IDirect3DDevice8::CreateTexture" or "Direct3DCreate8" (which answers null).
D3D8CTL_API void FailCall(const char* method, UINT nth, HRESULT result);
D3D8CTL_API void ClearFaults();

// ---- call log ----
struct Call {
  std::string method;  // "IDirect3DDevice8::SetRenderState"
  std::string args;    // "D3DRS_ALPHABLENDENABLE, 1" (states by name, numbers in decimal)
  std::string Text() const { return method + "(" + args + ")"; }
};
D3D8CTL_API void EnableCallLog(bool on);
D3D8CTL_API std::vector<Call> CallLog();
D3D8CTL_API void ClearCallLog();
D3D8CTL_API size_t CountCalls(const char* method);

// ---- live objects ----
// Every object counts from construction to destruction, including the ones a
// device makes itself (back buffers, the automatic depth buffer, texture
// levels), so zero in total means nothing is left.
enum class ObjectKind { Direct3D, Device, Texture, Surface, VertexBuffer, IndexBuffer, SwapChain };
D3D8CTL_API int LiveObjects(ObjectKind kind);
D3D8CTL_API int LiveObjects();

// ---- drawing paths ----
// Fast paths are on by default; off, every pixel takes the generic path (the
// reference the fast paths are tested against). ResetAll turns them on.
D3D8CTL_API void EnableFastPaths(bool on);
// Off, draws are validated and answered but no pixel is touched, so that
// benchmarks can time the work in front of the rasteriser. ResetAll turns
// it on.
D3D8CTL_API void EnableRasterization(bool on);
// The instruction sets the fast paths' row loops come in. The best one the
// processor offers is used unless another is chosen; every one gives the
// same pixels, which the tests check against the generic path.
enum class FastPathIsa { Portable, Sse2, Avx2, Avx512 };
// What this processor runs, Portable first and the best last.
D3D8CTL_API std::vector<FastPathIsa> AvailableFastPathIsas();
// False, changing nothing, when the processor lacks it. ResetAll goes back
// to the best.
D3D8CTL_API bool UseFastPathIsa(FastPathIsa isa);

// Threads a draw and a Clear share their work among, the calling thread
// included: the machine's cores unless set (0 picks them again, or the
// count in the environment variable TESSEL_D3D8_DRAW_THREADS, which also
// splits every draw). Every count draws the same pixels; 1 draws on the
// calling thread alone. Draws too small to gain stay on the calling thread
// unless everyDraw is set, which tests use to split even a few pixels.
// ResetAll goes back to the default.
D3D8CTL_API void SetDrawThreads(UINT threads, bool everyDraw = false);
D3D8CTL_API UINT DrawThreads();

// ---- presented pixels ----
struct WindowPixels {
  UINT width = 0;
  UINT height = 0;
  UINT presents = 0;          // successful Present calls that reached this window
  std::vector<DWORD> pixels;  // X8R8G8B8, row by row, width * height
  DWORD At(UINT x, UINT y) const { return pixels[y * width + x]; }
};
// False when nothing was ever presented to the window.
D3D8CTL_API bool PresentedPixels(HWND window, WindowPixels* out);
D3D8CTL_API void ForgetPresentedPixels();

}  // namespace d3d8ctl

#endif
