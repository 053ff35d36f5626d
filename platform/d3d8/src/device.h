// The device: its fields and state, then the IDirect3DDevice8 methods in
// interface order (device.cpp: creation, reset, present; state.cpp: state;
// draw.cpp: drawing).
#ifndef TESSEL_D3D8_DEVICE_H
#define TESSEL_D3D8_DEVICE_H

#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "resources.h"
#include "runtime.h"

namespace sw {

// Implements the Direct3D 8 device interface on top of one DeviceState that the drawing side reads
// back through const accessors. State changes go through WriteState, which sends them either to
// the live state or to a StateBlock being recorded, and marks the entries touched. Resources
// register themselves with Adopt and Forget, so that a reset can tell what is still alive. Loss
// moves through Cooperative, from Ok to Lost to NotReset. Much of the bookkeeping uses raw
// pointers, so holds on textures, surfaces and buffers have to be released by explicit calls.
class Direct3D;
struct PixelShader;

// These sizes bound the arrays in both DeviceState and StateMarks, so an index from the caller
// must be checked against them before use; stages run 0 to 7.
constexpr int kStages = 8;
// State types index the array directly, so 29 entries cover values 0 to 28, and 28 is
// D3DTSS_RESULTARG, the highest type in Direct3D 8.
constexpr int kStageStates = 29;
constexpr int kRenderStates = 256;
constexpr int kPsConstants = 8;
// D3DTS_WORLDMATRIX(n) is 256 + n, so the last world matrix, n = 255, has the value 511 and still
// fits below this limit.
constexpr int kTransforms = 512;  // D3DTRANSFORMSTATETYPE values we store

// Everything a state block can capture.
struct DeviceState {
  DWORD rs[kRenderStates];
  DWORD tss[kStages][kStageStates];
  // Copying a DeviceState copies these pointers without taking a hold, and the struct has no
  // destructor to drop one. Code that copies or discards a state must balance the holds itself.
  Texture* textures[kStages];  // held
  DWORD vertexShader;
  DWORD pixelShader;
  float psConst[kPsConstants][4];
  D3DVIEWPORT8 viewport;
  // Look entries up with find. Operator[] on an absent key would insert an all-zero matrix, which
  // then no longer reads as identity.
  std::map<DWORD, D3DMATRIX> transforms;  // absent: identity
  D3DMATERIAL8 material;
};

// Which states a state block holds.
struct StateMarks {
  // The marks mirror DeviceState field by field. A state added there needs a mark here too, or a
  // block has no way to tell that it holds it.
  bool rs[kRenderStates] = {};
  bool tss[kStages][kStageStates] = {};
  bool textures[kStages] = {};
  bool vertexShader = false;
  bool pixelShader = false;
  bool psConst[kPsConstants] = {};
  bool viewport = false;
  bool material = false;
  // An absent key and a false value both mean that the transform is not held.
  std::map<DWORD, bool> transforms;
};

// Inheriting the marks lets WriteState pass one block as both its values and its marks. Values
// start zeroed, not at the device defaults, so an unmarked entry carries no meaning and must not
// be applied. Destroying a block does not release its texture pointers; that has to happen first.
struct StateBlock : StateMarks {
  DeviceState values{};
};

// NotReset is reached only from Lost by way of MakeResettable, while Lose goes to Lost from any of
// the three.
enum class Cooperative { Ok, Lost, NotReset };

// The constructor and destructor are private, so outside code gets a device through Create and
// gives it up through Release; it can be neither placed on the stack nor deleted directly.
class Device final : public IDirect3DDevice8 {
 public:
  // A factory is used because a constructor cannot return an HRESULT, and setting up the device
  // can fail.
  static HRESULT Create(Direct3D* d3d, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                        IDirect3DDevice8** out);

  // ---- controls ----
  void Lose() { coop_ = Cooperative::Lost; }
  // The test keeps a working device from being pushed into NotReset. Calling this when the state
  // is Ok or already NotReset changes nothing.
  void MakeResettable() {
    if (coop_ == Cooperative::Lost) coop_ = Cooperative::NotReset;
  }

  // Every resource of this device, for the reset rule.
  void Adopt(Lifetime* r) { resources_.insert(r); }
  // The set stores bare pointers and owns nothing, so a resource must be forgotten before its
  // memory goes away or the set keeps a dangling entry. Forgetting one that is not in the set does
  // nothing.
  void Forget(Lifetime* r) { resources_.erase(r); }

  // ---- what the pipeline reads ----
  const DeviceState& State() const { return state_; }
  // The pointer is borrowed: no reference is added, so it must not be kept past a change of render
  // target.
  Surface* RenderTarget() const { return renderTarget_; }
  // Borrowed like the render target, and null when no depth surface is bound.
  Surface* DepthStencil() const { return depth_; }
  const PixelShader* CurrentPixelShader() const;

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ---- IDirect3DDevice8 ----
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD bytes) override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** d3d) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* s) override;
  void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* p,
                                                      IDirect3DSwapChain8** chain) override;
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
  void STDMETHODCALLTYPE SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
  void STDMETHODCALLTYPE GetGammaRamp(D3DGAMMARAMP* ramp) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                          IDirect3DTexture8** out) override;
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT f,
                                                D3DPOOL pool, IDirect3DVolumeTexture8** out) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                              IDirect3DCubeTexture8** out) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer8** out) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                              IDirect3DIndexBuffer8** out) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, BOOL lockable,
                                               IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms,
                                                      IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT w, UINT h, D3DFORMAT f, IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE CopyRects(IDirect3DSurface8* src, const RECT* rects, UINT count,
                                      IDirect3DSurface8* dst, const POINT* points) override;
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst) override;
  HRESULT STDMETHODCALLTYPE GetFrontBuffer(IDirect3DSurface8* dst) override;
  HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface8** out) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override;
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT8* vp) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* vp) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL8* m) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* m) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
  // The state type is the index into rs, so a value of 256 or more has to be stopped before it
  // reaches the array.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override;
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
  HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* token) override;
  HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) override;
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS8* status) override;
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS8* status) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture8** out) override;
  // The argument is the base interface, but DeviceState stores Texture pointers, so the setter has
  // to convert before it can fill a slot.
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override;
  // Both arguments become array indices: stage must be below 8 and the type below 29.
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override;
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD id, void* info, DWORD size) override;
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT n, const PALETTEENTRY* e) override;
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT n, PALETTEENTRY* e) override;
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT n) override;
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* n) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                                 UINT startIndex, UINT count) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                            UINT stride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                                   UINT stride) override;
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT src, UINT dst, UINT count, IDirect3DVertexBuffer8* buffer,
                                            DWORD flags) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* decl, const DWORD* function, DWORD* handle,
                                               DWORD usage) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD handle) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* handle) override;
  HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD handle) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8** buffer, UINT* base) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, DWORD* handle) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(DWORD handle) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(DWORD* handle) override;
  HRESULT STDMETHODCALLTYPE DeletePixelShader(DWORD handle) override;
  // Each constant is four floats, and reg + count must not pass 8: reg 6 with count 2 fills
  // entries 6 and 7, while count 3 would run off the end. The sum is unsigned and can wrap for a
  // huge count, so comparing count with 8 - reg, once reg is known to be in range, is the sound
  // form of the test.
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segs, const D3DRECTPATCH_INFO* info) override;
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segs, const D3DTRIPATCH_INFO* info) override;
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override;

 private:
  Device(Direct3D* d3d, HWND focus, DWORD flags);
  ~Device();
  // Being const, it can turn down a request before anything on the device has changed. The
  // parameters themselves are writable, so the caller's copy may come back adjusted.
  HRESULT ValidatePresentation(D3DPRESENT_PARAMETERS* p) const;
  HRESULT BuildSwapChain(const D3DPRESENT_PARAMETERS& p);
  void DropSwapChain();
  void SetDefaultState();
  // Takes the state by reference so that it can serve the device's own state as well as the values
  // in a block.
  void ReleaseStateHolds(DeviceState& s);
  bool DefaultPoolResourcesLive() const;
  void ApplyBlock(const StateBlock& b);
  void CaptureInto(StateBlock& b);
  // The slot is a reference to the pointer, so the same routine can replace a texture in the live
  // state or in a block being recorded.
  void SetTextureHeld(Texture*& slot, Texture* t);
  // Every state setter writes through here: into the block being recorded,
  // marking what it now holds, or into the device's own state (whose marks
  // go to a scratch set that nothing reads).
  template <class Write>
  void WriteState(Write write) {
    // The callable receives a DeviceState and a StateMarks and should touch nothing else. If it
    // sets rs[7] and its mark while recording, the block's rs[7] changes and state_.rs[7] stays as
    // it was. The cast gives both branches the same argument types, so a generic callable sees
    // only the marks in either case.
    if (recording_ != nullptr)
      write(recording_->values, static_cast<StateMarks&>(*recording_));
    else
      write(state_, unreadMarks_);
  }
  // Here override is an ordinary parameter name; the word is special only after a function's
  // declarator.
  HWND PresentWindow(HWND override) const;
  // Draws with the current state; vertices already fetched from memory.
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, const uint8_t* vertices, UINT stride, const void* indices,
               UINT indexSize, UINT vertexLimit);

  // Starts at 1 for the creator's own reference, so handing out a new device needs no extra
  // AddRef.
  LONG ref_ = 1;
  std::set<Lifetime*> resources_;
  Direct3D* d3d_;
  HWND focus_;
  DWORD flags_;
  D3DPRESENT_PARAMETERS pp_{};
  D3DDISPLAYMODE mode_{};  // the display mode while this device runs
  // All zeros until filled in, which is not a usable display mode, so it must not be restored
  // before a real mode has been saved.
  D3DDISPLAYMODE savedDesktop_{};
  bool changedDesktop_ = false;
  Cooperative coop_ = Cooperative::Ok;

  // Clearing the vector does not free the surfaces, because the elements are plain pointers; they
  // have to be let go one by one first.
  std::vector<Surface*> backBuffers_;  // owned by the device
  Surface* autoDepth_ = nullptr;       // owned by the device
  // This may name a surface that the device also owns as a back buffer. The hold is separate from
  // that ownership, so replacing the target drops only the hold.
  Surface* renderTarget_ = nullptr;    // held
  Surface* depth_ = nullptr;           // held

  // Zeroed here, which is not a valid starting state for drawing: the viewport has no size, and 0
  // is not a D3DCMPFUNC value. SetDefaultState has to supply the real defaults.
  DeviceState state_{};
  // Null means no recording is in progress, and WriteState decides where each write goes on this
  // alone.
  StateBlock* recording_ = nullptr;
  // Gives the callables in WriteState somewhere to write their marks, so they need no separate
  // path for live changes.
  StateMarks unreadMarks_;
  // Erasing an entry frees the block but not its texture holds, so ReleaseStateHolds must run on
  // its values beforehand.
  std::map<DWORD, std::unique_ptr<StateBlock>> blocks_;
  DWORD nextBlock_ = 1;
  // PixelShader is only forward-declared here, so the constructor and destructor must be defined
  // where the type is complete, since unique_ptr needs that to delete it.
  std::map<DWORD, std::unique_ptr<PixelShader>> pixelShaders_;
  // Counting from 1 keeps handle 0 free, which in Direct3D 8 selects the fixed-function pixel
  // pipeline and is also what the zeroed state_ contains.
  DWORD nextShader_ = 1;
  bool inScene_ = false;

  VertexBuffer* stream_ = nullptr;  // held
  // The distance in bytes between vertices: with a stride of 32, vertex 3 begins at byte 96.
  UINT streamStride_ = 0;
  IndexBuffer* indices_ = nullptr;  // held
  // Added to each index value, not to the position in the index buffer: with a base of 100, an
  // index of 5 means vertex 105.
  UINT baseVertex_ = 0;

  D3DGAMMARAMP gamma_{};
  std::map<UINT, std::vector<PALETTEENTRY>> palettes_;
  UINT currentPalette_ = 0xffff;
  std::map<DWORD, D3DLIGHT8> lights_;
  // Kept apart from lights_, so an index can be present in one map and absent from the other; a
  // lookup must allow for both.
  std::map<DWORD, BOOL> lightEnabled_;
  std::map<DWORD, std::vector<float>> clipPlanes_;
  D3DCLIPSTATUS8 clipStatus_{};
  BOOL cursorShown_ = FALSE;
  // A steady clock never runs backwards, so time measured from this point stays valid when the
  // system time is changed.
  std::chrono::steady_clock::time_point beamStart_;
  // DrawContext can reach the private members directly, so renaming one or changing its meaning
  // affects the drawing code as well as this class.
  friend struct DrawContext;
};

}  // namespace sw

#endif
