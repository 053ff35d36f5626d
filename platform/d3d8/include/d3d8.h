// Direct3D 8 interfaces for the Linux build: the documented interfaces with
// every method in its documented slot, the result codes and the entry point.
// The software runtime behind them lives in platform/d3d8/src.
#ifndef TESSEL_PLATFORM_D3D8_H
#define TESSEL_PLATFORM_D3D8_H

#ifndef DIRECT3D_VERSION
// Only a default: a value the including source has already defined is kept.
#define DIRECT3D_VERSION 0x0800
#endif

// The number an application passes to Direct3DCreate8 as SDKVersion.
#define D3D_SDK_VERSION 220

#include <windows.h>

#include "d3d8caps.h"
#include "d3d8types.h"

#define D3DAPI WINAPI
// The C linkage keeps the names unmangled, so they can be looked up by their plain spelling. The
// visibility attribute exports them even from a library built with hidden symbols. Without braces,
// extern "C" also makes a variable line a declaration, so the const IID lines below need no
// initializer here.
#define D3DTESSEL_EXPORT extern "C" __attribute__((visibility("default")))

// The interfaces refer to each other in both directions: CreateDevice hands out an
// IDirect3DDevice8, whose GetDirect3D hands back an IDirect3D8. The names must therefore exist
// before the first definition.
struct IDirect3D8;
struct IDirect3DDevice8;
struct IDirect3DResource8;
struct IDirect3DBaseTexture8;
struct IDirect3DTexture8;
struct IDirect3DVolumeTexture8;
struct IDirect3DCubeTexture8;
struct IDirect3DVertexBuffer8;
struct IDirect3DIndexBuffer8;
struct IDirect3DSurface8;
struct IDirect3DVolume8;
struct IDirect3DSwapChain8;

// The LP and P spellings name the same pointer type, so sources using either can be mixed freely.
typedef IDirect3D8 *LPDIRECT3D8, *PDIRECT3D8;
typedef IDirect3DDevice8 *LPDIRECT3DDEVICE8, *PDIRECT3DDEVICE8;
typedef IDirect3DResource8 *LPDIRECT3DRESOURCE8, *PDIRECT3DRESOURCE8;
typedef IDirect3DBaseTexture8 *LPDIRECT3DBASETEXTURE8, *PDIRECT3DBASETEXTURE8;
typedef IDirect3DTexture8 *LPDIRECT3DTEXTURE8, *PDIRECT3DTEXTURE8;
typedef IDirect3DVolumeTexture8 *LPDIRECT3DVOLUMETEXTURE8, *PDIRECT3DVOLUMETEXTURE8;
typedef IDirect3DCubeTexture8 *LPDIRECT3DCUBETEXTURE8, *PDIRECT3DCUBETEXTURE8;
typedef IDirect3DVertexBuffer8 *LPDIRECT3DVERTEXBUFFER8, *PDIRECT3DVERTEXBUFFER8;
typedef IDirect3DIndexBuffer8 *LPDIRECT3DINDEXBUFFER8, *PDIRECT3DINDEXBUFFER8;
typedef IDirect3DSurface8 *LPDIRECT3DSURFACE8, *PDIRECT3DSURFACE8;
typedef IDirect3DVolume8 *LPDIRECT3DVOLUME8, *PDIRECT3DVOLUME8;
typedef IDirect3DSwapChain8 *LPDIRECT3DSWAPCHAIN8, *PDIRECT3DSWAPCHAIN8;

// ---- interface identifiers ----
D3DTESSEL_EXPORT const IID IID_IDirect3D8;
// Device::QueryInterface answers to this identifier and to IID_IUnknown, and returns E_NOINTERFACE
// for the rest.
D3DTESSEL_EXPORT const IID IID_IDirect3DDevice8;
D3DTESSEL_EXPORT const IID IID_IDirect3DResource8;
D3DTESSEL_EXPORT const IID IID_IDirect3DBaseTexture8;
D3DTESSEL_EXPORT const IID IID_IDirect3DTexture8;
D3DTESSEL_EXPORT const IID IID_IDirect3DCubeTexture8;
D3DTESSEL_EXPORT const IID IID_IDirect3DVolumeTexture8;
D3DTESSEL_EXPORT const IID IID_IDirect3DVertexBuffer8;
D3DTESSEL_EXPORT const IID IID_IDirect3DIndexBuffer8;
D3DTESSEL_EXPORT const IID IID_IDirect3DSurface8;
D3DTESSEL_EXPORT const IID IID_IDirect3DVolume8;
D3DTESSEL_EXPORT const IID IID_IDirect3DSwapChain8;

// Returns the interface pointer itself and not an HRESULT, so a failure cannot carry a result
// code.
D3DTESSEL_EXPORT IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion);

// ---- IDirect3D8 ----
struct IDirect3D8 : public IUnknown {
  // IUnknown fills slots 0 to 2, so this is slot 3. Callers compiled against these interfaces call
  // by slot number, so inserting, removing or moving a method sends them to the wrong function
  // without a compile error.
  STDMETHOD(RegisterSoftwareDevice)(void* pInitializeFunction) PURE;
  // STDMETHOD_ names its return type, while plain STDMETHOD returns an HRESULT. A count returned
  // this way leaves no room for an error code.
  STDMETHOD_(UINT, GetAdapterCount)(THIS) PURE;
  STDMETHOD(GetAdapterIdentifier)(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) PURE;
  // Gives the bound for the Mode argument of EnumAdapterModes, which runs from 0 to this count
  // minus one.
  STDMETHOD_(UINT, GetAdapterModeCount)(UINT Adapter) PURE;
  STDMETHOD(EnumAdapterModes)(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) PURE;
  STDMETHOD(GetAdapterDisplayMode)(UINT Adapter, D3DDISPLAYMODE* pMode) PURE;
  // Display and back buffer formats are separate because they may differ in alpha: for full
  // screen, Device::ValidatePresentation pairs an A8R8G8B8 back buffer with an X8R8G8B8 display.
  STDMETHOD(CheckDeviceType)
  (UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat, BOOL Windowed) PURE;
  STDMETHOD(CheckDeviceFormat)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType,
   D3DFORMAT CheckFormat) PURE;
  STDMETHOD(CheckDeviceMultiSampleType)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
   D3DMULTISAMPLE_TYPE MultiSampleType) PURE;
  STDMETHOD(CheckDepthStencilMatch)
  (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
   D3DFORMAT DepthStencilFormat) PURE;
  STDMETHOD(GetDeviceCaps)(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) PURE;
  STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT Adapter) PURE;
  // The parameters are not CONST because they are also output: on success Device::Create writes
  // back the chosen back buffer size and count.
  STDMETHOD(CreateDevice)
  (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
   D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice8** ppReturnedDeviceInterface) PURE;
};

// ---- IDirect3DDevice8 ----
struct IDirect3DDevice8 : public IUnknown {
  // The call to poll after a loss. D3DERR_DEVICELOST means keep waiting, D3DERR_DEVICENOTRESET
  // means Reset may now be tried.
  STDMETHOD(TestCooperativeLevel)(THIS) PURE;
  STDMETHOD_(UINT, GetAvailableTextureMem)(THIS) PURE;
  STDMETHOD(ResourceManagerDiscardBytes)(DWORD Bytes) PURE;
  // The returned pointer carries its own reference, which the caller has to release.
  STDMETHOD(GetDirect3D)(IDirect3D8** ppD3D8) PURE;
  STDMETHOD(GetDeviceCaps)(D3DCAPS8* pCaps) PURE;
  STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE* pMode) PURE;
  STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS* pParameters) PURE;
  STDMETHOD(SetCursorProperties)(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface8* pCursorBitmap) PURE;
  STDMETHOD_(void, SetCursorPosition)(int X, int Y, DWORD Flags) PURE;
  STDMETHOD_(BOOL, ShowCursor)(BOOL bShow) PURE;
  STDMETHOD(CreateAdditionalSwapChain)
  (D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain8** pSwapChain) PURE;
  // Takes in and out parameters like CreateDevice. Resources that block a reset have to be
  // released first, or the call fails and the device stays unusable until a later Reset succeeds.
  STDMETHOD(Reset)(D3DPRESENT_PARAMETERS* pPresentationParameters) PURE;
  // The two rectangles are accepted only with the copy swap effects; with the others they must be
  // null.
  STDMETHOD(Present)
  (CONST RECT* pSourceRect, CONST RECT* pDestRect, HWND hDestWindowOverride, CONST RGNDATA* pDirtyRegion) PURE;
  // BackBuffer counts from zero, and the surface comes with a reference for the caller to release.
  STDMETHOD(GetBackBuffer)(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) PURE;
  STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS* pRasterStatus) PURE;
  STDMETHOD_(void, SetGammaRamp)(DWORD Flags, CONST D3DGAMMARAMP* pRamp) PURE;
  STDMETHOD_(void, GetGammaRamp)(D3DGAMMARAMP* pRamp) PURE;
  // If the call fails and ppTexture is not null, the pointer it refers to is set to null, so a
  // stale value is never left behind.
  STDMETHOD(CreateTexture)
  (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
   IDirect3DTexture8** ppTexture) PURE;
  // Kept for its slot: Device answers every call with D3DERR_INVALIDCALL and a null result, and
  // does the same for CreateCubeTexture.
  STDMETHOD(CreateVolumeTexture)
  (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
   IDirect3DVolumeTexture8** ppVolumeTexture) PURE;
  STDMETHOD(CreateCubeTexture)
  (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
   IDirect3DCubeTexture8** ppCubeTexture) PURE;
  // Length is in bytes, not vertices: 100 vertices of 32 bytes need 3200.
  STDMETHOD(CreateVertexBuffer)
  (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer8** ppVertexBuffer) PURE;
  STDMETHOD(CreateIndexBuffer)
  (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer8** ppIndexBuffer) PURE;
  STDMETHOD(CreateRenderTarget)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
   IDirect3DSurface8** ppSurface) PURE;
  STDMETHOD(CreateDepthStencilSurface)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface) PURE;
  // Creates a lockable surface in system memory, with no render target or depth usage, so it
  // cannot be passed to SetRenderTarget.
  STDMETHOD(CreateImageSurface)(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) PURE;
  // With a null rectangle array the whole source is copied and cRects is ignored. Otherwise both
  // arrays are read in step, one destination point for each rectangle.
  STDMETHOD(CopyRects)
  (IDirect3DSurface8* pSourceSurface, CONST RECT* pSourceRectsArray, UINT cRects,
   IDirect3DSurface8* pDestinationSurface, CONST POINT* pDestPointsArray) PURE;
  // Copies in one direction only, from a system memory texture to one in the default pool.
  STDMETHOD(UpdateTexture)(IDirect3DBaseTexture8* pSourceTexture, IDirect3DBaseTexture8* pDestinationTexture) PURE;
  // The destination must be A8R8G8B8 and exactly the size of the display mode, even for a device
  // in a window.
  STDMETHOD(GetFrontBuffer)(IDirect3DSurface8* pDestSurface) PURE;
  // Null means different things for the two arguments: a null target keeps the current one, while
  // a null depth surface removes the current one.
  STDMETHOD(SetRenderTarget)(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) PURE;
  STDMETHOD(GetRenderTarget)(IDirect3DSurface8** ppRenderTarget) PURE;
  // Answers D3DERR_NOTFOUND when no depth surface is set, which is a normal state and not a broken
  // device.
  STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface8** ppZStencilSurface) PURE;
  STDMETHOD(BeginScene)(THIS) PURE;
  STDMETHOD(EndScene)(THIS) PURE;
  // A Count of zero clears the whole viewport. Given rectangles are clipped to the viewport as
  // well.
  STDMETHOD(Clear)(DWORD Count, CONST D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) PURE;
  STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE State, CONST D3DMATRIX* pMatrix) PURE;
  STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) PURE;
  STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE State, CONST D3DMATRIX* pMatrix) PURE;
  STDMETHOD(SetViewport)(CONST D3DVIEWPORT8* pViewport) PURE;
  STDMETHOD(GetViewport)(D3DVIEWPORT8* pViewport) PURE;
  STDMETHOD(SetMaterial)(CONST D3DMATERIAL8* pMaterial) PURE;
  STDMETHOD(GetMaterial)(D3DMATERIAL8* pMaterial) PURE;
  STDMETHOD(SetLight)(DWORD Index, CONST D3DLIGHT8* pLight) PURE;
  STDMETHOD(GetLight)(DWORD Index, D3DLIGHT8* pLight) PURE;
  STDMETHOD(LightEnable)(DWORD Index, BOOL Enable) PURE;
  STDMETHOD(GetLightEnable)(DWORD Index, BOOL* pEnable) PURE;
  STDMETHOD(SetClipPlane)(DWORD Index, CONST float* pPlane) PURE;
  STDMETHOD(GetClipPlane)(DWORD Index, float* pPlane) PURE;
  STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE State, DWORD Value) PURE;
  STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE State, DWORD* pValue) PURE;
  STDMETHOD(BeginStateBlock)(THIS) PURE;
  // The token is how the application names the recorded block in the apply, capture and delete
  // calls.
  STDMETHOD(EndStateBlock)(DWORD* pToken) PURE;
  STDMETHOD(ApplyStateBlock)(DWORD Token) PURE;
  STDMETHOD(CaptureStateBlock)(DWORD Token) PURE;
  STDMETHOD(DeleteStateBlock)(DWORD Token) PURE;
  STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE Type, DWORD* pToken) PURE;
  STDMETHOD(SetClipStatus)(CONST D3DCLIPSTATUS8* pClipStatus) PURE;
  STDMETHOD(GetClipStatus)(D3DCLIPSTATUS8* pClipStatus) PURE;
  STDMETHOD(GetTexture)(DWORD Stage, IDirect3DBaseTexture8** ppTexture) PURE;
  STDMETHOD(SetTexture)(DWORD Stage, IDirect3DBaseTexture8* pTexture) PURE;
  STDMETHOD(GetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) PURE;
  STDMETHOD(SetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) PURE;
  STDMETHOD(ValidateDevice)(DWORD* pNumPasses) PURE;
  STDMETHOD(GetInfo)(DWORD DevInfoID, void* pDevInfoStruct, DWORD DevInfoStructSize) PURE;
  STDMETHOD(SetPaletteEntries)(UINT PaletteNumber, CONST PALETTEENTRY* pEntries) PURE;
  STDMETHOD(GetPaletteEntries)(UINT PaletteNumber, PALETTEENTRY* pEntries) PURE;
  STDMETHOD(SetCurrentTexturePalette)(UINT PaletteNumber) PURE;
  STDMETHOD(GetCurrentTexturePalette)(UINT* PaletteNumber) PURE;
  // Counts primitives, not vertices: 10 triangles take 30 vertices as a list but 12 as a strip.
  STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) PURE;
  // There is no base vertex argument here; the base given to SetIndices is added to every index.
  STDMETHOD(DrawIndexedPrimitive)
  (D3DPRIMITIVETYPE PrimitiveType, UINT minIndex, UINT NumVertices, UINT startIndex, UINT primCount) PURE;
  // Vertices come straight from the caller's memory, so the stride travels with the call instead
  // of through SetStreamSource.
  STDMETHOD(DrawPrimitiveUP)
  (D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, CONST void* pVertexStreamZeroData,
   UINT VertexStreamZeroStride) PURE;
  STDMETHOD(DrawIndexedPrimitiveUP)
  (D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices, UINT PrimitiveCount,
   CONST void* pIndexData, D3DFORMAT IndexDataFormat, CONST void* pVertexStreamZeroData,
   UINT VertexStreamZeroStride) PURE;
  STDMETHOD(ProcessVertices)
  (UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer8* pDestBuffer, DWORD Flags) PURE;
  STDMETHOD(CreateVertexShader)
  (CONST DWORD* pDeclaration, CONST DWORD* pFunction, DWORD* pHandle, DWORD Usage) PURE;
  // Handle is either a value from CreateVertexShader or a vertex format code, so one call selects
  // both programmable and fixed vertex processing.
  STDMETHOD(SetVertexShader)(DWORD Handle) PURE;
  STDMETHOD(GetVertexShader)(DWORD* pHandle) PURE;
  STDMETHOD(DeleteVertexShader)(DWORD Handle) PURE;
  STDMETHOD(SetVertexShaderConstant)(DWORD Register, CONST void* pConstantData, DWORD ConstantCount) PURE;
  STDMETHOD(GetVertexShaderConstant)(DWORD Register, void* pConstantData, DWORD ConstantCount) PURE;
  STDMETHOD(GetVertexShaderDeclaration)(DWORD Handle, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(GetVertexShaderFunction)(DWORD Handle, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(SetStreamSource)(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) PURE;
  STDMETHOD(GetStreamSource)(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) PURE;
  // The base vertex is part of the index binding: with a base of 100, index 5 reads vertex 105.
  STDMETHOD(SetIndices)(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) PURE;
  STDMETHOD(GetIndices)(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) PURE;
  STDMETHOD(CreatePixelShader)(CONST DWORD* pFunction, DWORD* pHandle) PURE;
  STDMETHOD(SetPixelShader)(DWORD Handle) PURE;
  STDMETHOD(GetPixelShader)(DWORD* pHandle) PURE;
  STDMETHOD(DeletePixelShader)(DWORD Handle) PURE;
  STDMETHOD(SetPixelShaderConstant)(DWORD Register, CONST void* pConstantData, DWORD ConstantCount) PURE;
  STDMETHOD(GetPixelShaderConstant)(DWORD Register, void* pConstantData, DWORD ConstantCount) PURE;
  STDMETHOD(GetPixelShaderFunction)(DWORD Handle, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(DrawRectPatch)(UINT Handle, CONST float* pNumSegs, CONST D3DRECTPATCH_INFO* pRectPatchInfo) PURE;
  STDMETHOD(DrawTriPatch)(UINT Handle, CONST float* pNumSegs, CONST D3DTRIPATCH_INFO* pTriPatchInfo) PURE;
  STDMETHOD(DeletePatch)(UINT Handle) PURE;
};

// ---- IDirect3DSwapChain8 ----
struct IDirect3DSwapChain8 : public IUnknown {
  // Has the same arguments as the device's Present. Device::CreateAdditionalSwapChain refuses
  // every request, so an application gets no such object from it.
  STDMETHOD(Present)
  (CONST RECT* pSourceRect, CONST RECT* pDestRect, HWND hDestWindowOverride, CONST RGNDATA* pDirtyRegion) PURE;
  STDMETHOD(GetBackBuffer)(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) PURE;
};

// ---- resources ----
struct IDirect3DResource8 : public IUnknown {
  STDMETHOD(GetDevice)(IDirect3DDevice8** ppDevice) PURE;
  // Data is filed under the GUID the caller picks, so separate users of one resource do not
  // collide. D3DSPD_IUNKNOWN in Flags marks the data as an interface pointer.
  STDMETHOD(SetPrivateData)(REFGUID refguid, CONST void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) PURE;
  STDMETHOD_(DWORD, GetPriority)(THIS) PURE;
  STDMETHOD_(void, PreLoad)(THIS) PURE;
  // Tells a caller holding only the base pointer which derived interface the object really is.
  STDMETHOD_(D3DRESOURCETYPE, GetType)(THIS) PURE;
};

// The type SetTexture, GetTexture and UpdateTexture use, so one signature serves all three kinds
// of texture.
struct IDirect3DBaseTexture8 : public IDirect3DResource8 {
  STDMETHOD_(DWORD, SetLOD)(DWORD LODNew) PURE;
  STDMETHOD_(DWORD, GetLOD)(THIS) PURE;
  STDMETHOD_(DWORD, GetLevelCount)(THIS) PURE;
};

// Its own methods begin at slot 14: three from IUnknown, eight from IDirect3DResource8 and three
// from IDirect3DBaseTexture8 come first. A method added to either base would shift everything
// here.
struct IDirect3DTexture8 : public IDirect3DBaseTexture8 {
  STDMETHOD(GetLevelDesc)(UINT Level, D3DSURFACE_DESC* pDesc) PURE;
  STDMETHOD(GetSurfaceLevel)(UINT Level, IDirect3DSurface8** ppSurfaceLevel) PURE;
  STDMETHOD(LockRect)(UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)(UINT Level) PURE;
  STDMETHOD(AddDirtyRect)(CONST RECT* pDirtyRect) PURE;
};

// Mirrors the plain texture with boxes and volumes in place of rectangles and surfaces.
struct IDirect3DVolumeTexture8 : public IDirect3DBaseTexture8 {
  STDMETHOD(GetLevelDesc)(UINT Level, D3DVOLUME_DESC* pDesc) PURE;
  STDMETHOD(GetVolumeLevel)(UINT Level, IDirect3DVolume8** ppVolumeLevel) PURE;
  STDMETHOD(LockBox)(UINT Level, D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox, DWORD Flags) PURE;
  STDMETHOD(UnlockBox)(UINT Level) PURE;
  STDMETHOD(AddDirtyBox)(CONST D3DBOX* pDirtyBox) PURE;
};

// Differs from the plain texture by a face argument ahead of the level, so calls written for one
// do not fit the other.
struct IDirect3DCubeTexture8 : public IDirect3DBaseTexture8 {
  STDMETHOD(GetLevelDesc)(UINT Level, D3DSURFACE_DESC* pDesc) PURE;
  STDMETHOD(GetCubeMapSurface)(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface8** ppCubeMapSurface) PURE;
  STDMETHOD(LockRect)
  (D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)(D3DCUBEMAP_FACES FaceType, UINT Level) PURE;
  STDMETHOD(AddDirtyRect)(D3DCUBEMAP_FACES FaceType, CONST RECT* pDirtyRect) PURE;
};

// Derives from the resource directly, without the texture level methods, so Lock is slot 11.
struct IDirect3DVertexBuffer8 : public IDirect3DResource8 {
  // Offset and size are in bytes: with 32-byte vertices, vertex 10 starts at offset 320.
  STDMETHOD(Lock)(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) PURE;
  STDMETHOD(Unlock)(THIS) PURE;
  STDMETHOD(GetDesc)(D3DVERTEXBUFFER_DESC* pDesc) PURE;
};

struct IDirect3DIndexBuffer8 : public IDirect3DResource8 {
  // Byte offsets again: index 10 starts at 20 with 16-bit indices and at 40 with 32-bit ones.
  STDMETHOD(Lock)(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) PURE;
  STDMETHOD(Unlock)(THIS) PURE;
  STDMETHOD(GetDesc)(D3DINDEXBUFFER_DESC* pDesc) PURE;
};

// Derives from IUnknown and not from IDirect3DResource8, which is why the private data methods are
// repeated. The two tables agree up to slot 6, but slot 7 is GetContainer here and SetPriority
// there, so a surface must never be cast to a resource.
struct IDirect3DSurface8 : public IUnknown {
  STDMETHOD(GetDevice)(IDirect3DDevice8** ppDevice) PURE;
  STDMETHOD(SetPrivateData)(REFGUID refguid, CONST void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  // The caller names the interface it wants, since the container need not be a texture: a back
  // buffer or a standalone surface has none.
  STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
  STDMETHOD(GetDesc)(D3DSURFACE_DESC* pDesc) PURE;
  STDMETHOD(LockRect)(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)(THIS) PURE;
};

// Like a surface, this is no IDirect3DResource8, and its slots part from that interface after
// FreePrivateData.
struct IDirect3DVolume8 : public IUnknown {
  STDMETHOD(GetDevice)(IDirect3DDevice8** ppDevice) PURE;
  STDMETHOD(SetPrivateData)(REFGUID refguid, CONST void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
  STDMETHOD(GetDesc)(D3DVOLUME_DESC* pDesc) PURE;
  STDMETHOD(LockBox)(D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox, DWORD Flags) PURE;
  STDMETHOD(UnlockBox)(THIS) PURE;
};

// ---- constants of the device interface ----
#define D3DSPD_IUNKNOWN 0x00000001L

#define D3DCURRENT_DISPLAY_MODE 0x00EFFFFFL

// Separate bits combined into BehaviorFlags. Device keeps the word as given and returns it from
// GetCreationParameters.
#define D3DCREATE_FPU_PRESERVE 0x00000002L
#define D3DCREATE_MULTITHREADED 0x00000004L
#define D3DCREATE_PUREDEVICE 0x00000010L
// The three vertex processing flags are alternatives, of which an application passes exactly one.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020L
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040L
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080L

// Also the ordinal Device::GetCreationParameters always reports.
#define D3DADAPTER_DEFAULT 0
#define D3DENUM_NO_WHQL_LEVEL 0x00000002L

// Device::ValidatePresentation refuses a larger count; zero is accepted and becomes one.
#define D3DPRESENT_BACK_BUFFERS_MAX 3L

// Flags for SetGammaRamp. Device stores the ramp the same way whichever is passed.
#define D3DSGR_NO_CALIBRATION 0x00000000L
#define D3DSGR_CALIBRATE 0x00000001L

#define D3DCURSOR_IMMEDIATE_UPDATE 0x00000001L

// ---- results ----
#define _FACD3D 0x876
// Severity 1 sets the top bit, so FAILED sees a negative number, and the facility goes into the
// upper half. D3DERR_INVALIDCALL, code 2156 or 0x86C, becomes 0x8876086C.
#define MAKE_D3DHRESULT(code) MAKE_HRESULT(1, _FACD3D, code)

#define D3D_OK S_OK

#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_D3DHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG MAKE_D3DHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION MAKE_D3DHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG MAKE_D3DHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS MAKE_D3DHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER MAKE_D3DHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE MAKE_D3DHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_D3DHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_CONFLICTINGTEXTUREPALETTE MAKE_D3DHRESULT(2086)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
// Returned when a full-screen size, format and refresh rate match no mode in the adapter's list.
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
// Also used when a buffer's bytes or a back buffer cannot be allocated, although the runtime is
// software.
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)

#endif
