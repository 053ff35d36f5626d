// Device state: render and texture-stage states with their documented
// defaults, textures, transforms, viewport, state blocks, shader handles and
// streams.
#include <cstring>

#include "device.h"
#include "shade_ps.h"

namespace sw {

namespace {

// Keeps the device's current state and lets an application set, read, record, replay and check it.
// SetDefaultState fills state_; many setters validate their arguments and hand WriteState a lambda
// that stores a value and marks it as held, while the matching getters read state_. State blocks
// pair values with such marks: CaptureInto copies the marked entries from state_ into a block, and
// ApplyBlock copies them back. Lights, clip planes, palettes, streams and indices are written to
// members of their own instead, so ApplyBlock does not restore them. Bound textures and buffers
// are kept by paired Hold and Unhold calls.
void Identity(D3DMATRIX& m) {
  std::memset(&m, 0, sizeof m);
  m._11 = m._22 = m._33 = m._44 = 1.f;
}

// Gives the bit pattern of a float, since float-valued render states are passed and stored as
// DWORDs: 1.0 is kept as 0x3F800000.
DWORD F(float v) {
  DWORD d;
  std::memcpy(&d, &v, 4);
  return d;
}

// Render states that belong to the vertex part of a state block; the rest
// belong to the pixel part.
bool IsVertexRenderState(DWORD s) {
  // CreateStateBlock uses this as a two-way split: a state missing from the list lands in the
  // pixel block, so a new vertex state has to be added here.
  switch (s) {
    case D3DRS_SHADEMODE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_CULLMODE:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_AMBIENT:
    case D3DRS_COLORVERTEX:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_LOCALVIEWER:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_VERTEXBLEND:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_SOFTWAREVERTEXPROCESSING:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_PATCHEDGESTYLE:
    case D3DRS_PATCHSEGMENTS:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
    case D3DRS_TWEENFACTOR: return true;
    default: return false;
  }
}

// The two stage states that steer how coordinates are chosen and transformed; the other stage
// states go with the pixel half.
bool IsVertexStageState(DWORD t) { return t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS; }

}  // namespace

// Resets state_ to the defaults a new device reports. renderTarget_ must already be set, because
// the viewport is taken from its size. Texture slots are simply nulled, so holds from earlier
// bindings must have been given up through ReleaseStateHolds beforehand.
void Device::SetDefaultState() {
  DeviceState& s = state_;
  // States not named below keep the value 0, which for the switches among them, such as alpha
  // blending and alpha testing, means off.
  std::memset(s.rs, 0, sizeof s.rs);
  DWORD* rs = s.rs;
  // The depth test starts enabled only if the device was asked to create its own depth buffer.
  rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float-valued states have to pass through F. Assigning 1.f directly would store the integer 1,
  // whose bits read back as a tiny denormal.
  rs[D3DRS_FOGEND] = F(1.f);
  rs[D3DRS_FOGDENSITY] = F(1.f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xffffffff;
  rs[D3DRS_STENCILWRITEMASK] = 0xffffffff;
  rs[D3DRS_TEXTUREFACTOR] = 0xffffffff;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (flags_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
  rs[D3DRS_POINTSIZE] = F(1.f);
  rs[D3DRS_POINTSIZE_MIN] = F(0.f);
  rs[D3DRS_POINTSCALE_A] = F(1.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xffffffff;
  rs[D3DRS_PATCHSEGMENTS] = F(1.f);
  rs[D3DRS_POINTSIZE_MAX] = F(64.f);
  rs[D3DRS_COLORWRITEENABLE] = 0xf;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = D3DORDER_CUBIC;
  rs[D3DRS_NORMALORDER] = D3DORDER_LINEAR;
  for (int i = 0; i < kStages; ++i) {
    DWORD* t = s.tss[i];
    std::memset(t, 0, sizeof s.tss[i]);
    // Stage 0 modulates its texture with the current colour and the later stages are disabled.
    // ShadeFixed stops at the first disabled colour operation, so by default just one stage runs.
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the coordinate set with its own number.
    t[D3DTSS_TEXCOORDINDEX] = DWORD(i);
    t[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    s.textures[i] = nullptr;
  }
  s.vertexShader = 0;
  s.pixelShader = 0;
  std::memset(s.psConst, 0, sizeof s.psConst);
  s.viewport = {0, 0, renderTarget_->Width(), renderTarget_->Height(), 0.f, 1.f};
  // An absent entry stands for the identity matrix, as GetTransform, MultiplyTransform and
  // CaptureInto treat it, so clearing the map resets every transform.
  s.transforms.clear();
  std::memset(&s.material, 0, sizeof s.material);
}

// Gives up the texture holds of a state and nulls the slots, which makes a second call harmless.
// It serves the values of a state block as well as a device's state.
void Device::ReleaseStateHolds(DeviceState& s) {
  for (Texture*& t : s.textures) {
    if (t) t->Unhold();
    t = nullptr;
  }
}

// The new texture is held before the old one is let go. If both are the same object, the reverse
// order could drop its last hold in between. Either side may be null.
void Device::SetTextureHeld(Texture*& slot, Texture* t) {
  if (t) t->Hold();
  if (slot) slot->Unhold();
  slot = t;
}

// ---- transforms, viewport, material, lights, clip planes ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
  SW_ENTER("IDirect3DDevice8::SetTransform", s, m);
  // s is also the key into the transform map, and the bound restricts which keys can enter it.
  if (m == nullptr || DWORD(s) >= kTransforms) return D3DERR_INVALIDCALL;
  // Value and mark are written together. ApplyBlock and CaptureInto go by marks alone, so a value
  // stored without one would be passed over by both.
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.transforms[s] = *m;
    held.transforms[s] = true;
  });
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) {
  SW_ENTER("IDirect3DDevice8::GetTransform", s, m);
  if (m == nullptr || DWORD(s) >= kTransforms) return D3DERR_INVALIDCALL;
  auto it = state_.transforms.find(s);
  // A transform that was never set reads as the identity instead of failing.
  if (it == state_.transforms.end())
    Identity(*m);
  else
    *m = it->second;
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
  SW_ENTER("IDirect3DDevice8::MultiplyTransform", s, m);
  if (m == nullptr || DWORD(s) >= kTransforms) return D3DERR_INVALIDCALL;
  // Works on a copy, and the product is built in r, so no element is overwritten while it is still
  // needed.
  D3DMATRIX a;
  auto it = state_.transforms.find(s);
  if (it == state_.transforms.end())
    Identity(a);
  else
    a = it->second;
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      // The given matrix is the left factor. With Direct3D's row vectors it therefore acts first:
      // multiplying a translation into a stored rotation moves a point and then rotates it.
      for (int k = 0; k < 4; ++k) v += m->m[i][k] * a.m[k][j];
      r.m[i][j] = v;
    }
  // Stored in state_ itself rather than through WriteState, unlike SetTransform.
  state_.transforms[s] = r;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* vp) {
  SW_ENTER("IDirect3DDevice8::SetViewport", vp);
  // The sums are taken in 64 bits. With X = 0xFFFFFFFF and Width = 2, a 32-bit sum would wrap to 1
  // and pass the test.
  if (vp == nullptr || vp->Width == 0 || vp->Height == 0 || renderTarget_ == nullptr ||
      uint64_t(vp->X) + vp->Width > renderTarget_->Width() ||
      uint64_t(vp->Y) + vp->Height > renderTarget_->Height())
    return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.viewport = *vp;
    held.viewport = true;
  });
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* vp) {
  SW_ENTER("IDirect3DDevice8::GetViewport", vp);
  if (vp == nullptr) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
  SW_ENTER("IDirect3DDevice8::SetMaterial", m);
  if (m == nullptr) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.material = *m;
    held.material = true;
  });
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
  SW_ENTER("IDirect3DDevice8::GetMaterial", m);
  if (m == nullptr) return D3DERR_INVALIDCALL;
  *m = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
  SW_ENTER("IDirect3DDevice8::SetLight", index, light);
  if (light == nullptr) return D3DERR_INVALIDCALL;
  // Lights sit in a map by index, so indices can be sparse and setting one again replaces it.
  // Whether a light is on is kept separately in lightEnabled_ and does not change here.
  lights_[index] = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
  SW_ENTER("IDirect3DDevice8::GetLight", index, light);
  auto it = lights_.find(index);
  if (light == nullptr || it == lights_.end()) return D3DERR_INVALIDCALL;
  *light = it->second;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  SW_ENTER("IDirect3DDevice8::LightEnable", index, enable);
  // Naming a light that was never set creates one first: white, directional, shining along +z.
  // This happens when disabling as well, after which GetLight and GetLightEnable succeed for the
  // index.
  if (lights_.find(index) == lights_.end()) {
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.f, 1.f, 1.f, 0.f};
    l.Direction = {0.f, 0.f, 1.f};
    lights_[index] = l;
  }
  lightEnabled_[index] = enable;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  SW_ENTER("IDirect3DDevice8::GetLightEnable", index, enable);
  auto it = lightEnabled_.find(index);
  // An index without a light is an error, whereas a light that was set but never switched on or
  // off reports FALSE.
  if (enable == nullptr || lights_.find(index) == lights_.end()) return D3DERR_INVALIDCALL;
  *enable = it != lightEnabled_.end() ? it->second : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  SW_ENTER("IDirect3DDevice8::SetClipPlane", index, plane);
  if (plane == nullptr || index >= D3DMAXUSERCLIPPLANES) return D3DERR_INVALIDCALL;
  // Reads four floats, the plane's coefficients, and stores them by value, so the caller's array
  // is free afterwards.
  clipPlanes_[index].assign(plane, plane + 4);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  SW_ENTER("IDirect3DDevice8::GetClipPlane", index, plane);
  if (plane == nullptr || index >= D3DMAXUSERCLIPPLANES) return D3DERR_INVALIDCALL;
  auto it = clipPlanes_.find(index);
  // A plane that was never set reads as four zeros.
  for (int i = 0; i < 4; ++i) plane[i] = it == clipPlanes_.end() ? 0.f : it->second[size_t(i)];
  return D3D_OK;
}

// ---- render and stage states ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
  SW_ENTER("IDirect3DDevice8::SetRenderState", s, v);
  // Only the index is checked here. An unsupported value is stored as given, and ValidateDevice is
  // where several of them are compared with the capabilities.
  if (DWORD(s) >= kRenderStates) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.rs[s] = v;
    held.rs[s] = true;
  });
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) {
  SW_ENTER("IDirect3DDevice8::GetRenderState", s, v);
  if (v == nullptr || DWORD(s) >= kRenderStates) return D3DERR_INVALIDCALL;
  *v = state_.rs[s];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** out) {
  SW_ENTER("IDirect3DDevice8::GetTexture", stage, out);
  if (out == nullptr || stage >= kStages) return D3DERR_INVALIDCALL;
  Texture* t = state_.textures[stage];
  // The caller receives a reference of its own and has to release it. An empty stage succeeds with
  // a null pointer.
  if (t) t->AddRef();
  *out = t;
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  SW_ENTER("IDirect3DDevice8::SetTexture", stage, texture);
  if (stage >= kStages) return D3DERR_INVALIDCALL;
  Texture* t = AsTexture(texture);
  // A texture made by another device is refused. Null passes and unbinds the stage.
  if (t && t->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    // st is whichever state WriteState hands over, and the hold belongs to that state's slot.
    SetTextureHeld(st.textures[stage], t);
    held.textures[stage] = true;
  });
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) {
  SW_ENTER("IDirect3DDevice8::GetTextureStageState", stage, t, v);
  if (v == nullptr || stage >= kStages || DWORD(t) >= kStageStates) return D3DERR_INVALIDCALL;
  *v = state_.tss[stage][t];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
  SW_ENTER("IDirect3DDevice8::SetTextureStageState", stage, t, v);
  if (stage >= kStages || DWORD(t) >= kStageStates) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.tss[stage][t] = v;
    held.tss[stage][t] = true;
  });
  return D3D_OK;
}

// ---- state blocks ----

HRESULT Device::BeginStateBlock() {
  SW_ENTER("IDirect3DDevice8::BeginStateBlock");
  // Recordings do not nest: a second begin fails and leaves the running one untouched.
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = new (std::nothrow) StateBlock();
  // If the allocation fails, recording_ stays null and the device is simply not recording.
  return recording_ ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT Device::EndStateBlock(DWORD* token) {
  SW_ENTER("IDirect3DDevice8::EndStateBlock", token);
  // A null token is refused before anything changes, so the recording stays open and can still be
  // ended.
  if (token == nullptr || recording_ == nullptr) return D3DERR_INVALIDCALL;
  *token = nextBlock_++;
  // Ownership moves from the raw pointer to the map. recording_ must be cleared next: while it is
  // set, the functions that begin, create, apply, capture or delete blocks refuse to run.
  blocks_[*token].reset(recording_);
  recording_ = nullptr;
  return D3D_OK;
}

// Copies the marked entries of a block into the device state and leaves the rest alone. Values are
// not validated again, apart from the pixel shader handle.
void Device::ApplyBlock(const StateBlock& b) {
  for (int i = 0; i < kRenderStates; ++i)
    if (b.rs[i]) state_.rs[i] = b.values.rs[i];
  for (int s = 0; s < kStages; ++s) {
    for (int t = 0; t < kStageStates; ++t)
      if (b.tss[s][t]) state_.tss[s][t] = b.values.tss[s][t];
    // Goes through SetTextureHeld, so the device takes a hold of its own and the block keeps its
    // one. The block can then be applied repeatedly or deleted while its texture stays bound.
    if (b.textures[s]) SetTextureHeld(state_.textures[s], b.values.textures[s]);
  }
  if (b.vertexShader) state_.vertexShader = b.values.vertexShader;
  // The shader may have been deleted since the block was captured. Then the device keeps its
  // present shader rather than taking a dead handle. 0 needs no lookup, as it means no pixel
  // shader.
  if (b.pixelShader && (b.values.pixelShader == 0 || pixelShaders_.count(b.values.pixelShader)))
    state_.pixelShader = b.values.pixelShader;
  for (int i = 0; i < kPsConstants; ++i)
    if (b.psConst[i]) std::memcpy(state_.psConst[i], b.values.psConst[i], sizeof state_.psConst[i]);
  if (b.viewport) state_.viewport = b.values.viewport;
  if (b.material) state_.material = b.values.material;
  for (const auto& t : b.transforms) {
    auto it = b.values.transforms.find(t.first);
    if (it != b.values.transforms.end()) state_.transforms[t.first] = it->second;
  }
}

// The counterpart of ApplyBlock: refreshes the values of marked entries from the device and never
// changes the marks. A block therefore covers the same states however often it is captured.
void Device::CaptureInto(StateBlock& b) {
  for (int i = 0; i < kRenderStates; ++i)
    if (b.rs[i]) b.values.rs[i] = state_.rs[i];
  for (int s = 0; s < kStages; ++s) {
    for (int t = 0; t < kStageStates; ++t)
      if (b.tss[s][t]) b.values.tss[s][t] = state_.tss[s][t];
    // Replaces the block's former texture and its hold, so recapturing does not pile up holds.
    if (b.textures[s]) SetTextureHeld(b.values.textures[s], state_.textures[s]);
  }
  if (b.vertexShader) b.values.vertexShader = state_.vertexShader;
  if (b.pixelShader) b.values.pixelShader = state_.pixelShader;
  for (int i = 0; i < kPsConstants; ++i)
    if (b.psConst[i]) std::memcpy(b.values.psConst[i], state_.psConst[i], sizeof state_.psConst[i]);
  if (b.viewport) b.values.viewport = state_.viewport;
  if (b.material) b.values.material = state_.material;
  for (const auto& t : b.transforms) {
    auto it = state_.transforms.find(t.first);
    if (it != state_.transforms.end())
      b.values.transforms[t.first] = it->second;
    else
      Identity(b.values.transforms[t.first]);
  }
}

HRESULT Device::ApplyStateBlock(DWORD token) {
  SW_ENTER("IDirect3DDevice8::ApplyStateBlock", token);
  auto it = blocks_.find(token);
  // Blocks cannot be applied while another is being recorded.
  if (it == blocks_.end() || recording_) return D3DERR_INVALIDCALL;
  ApplyBlock(*it->second);
  return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD token) {
  SW_ENTER("IDirect3DDevice8::CaptureStateBlock", token);
  auto it = blocks_.find(token);
  if (it == blocks_.end() || recording_) return D3DERR_INVALIDCALL;
  CaptureInto(*it->second);
  return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD token) {
  SW_ENTER("IDirect3DDevice8::DeleteStateBlock", token);
  auto it = blocks_.find(token);
  if (it == blocks_.end() || recording_) return D3DERR_INVALIDCALL;
  // The holds are given up while the block still exists; erasing it destroys the record of which
  // textures it held.
  ReleaseStateHolds(it->second->values);
  blocks_.erase(it);
  return D3D_OK;
}

// Builds a block from a predefined set of marks, captures the current state at once and returns a
// token for it. Recorded blocks draw their tokens from the same counter, so the two kinds share
// one numbering.
HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
  SW_ENTER("IDirect3DDevice8::CreateStateBlock", type, token);
  if (token == nullptr || recording_ ||
      (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE))
    return D3DERR_INVALIDCALL;
  std::unique_ptr<StateBlock> b(new (std::nothrow) StateBlock());
  if (!b) return E_OUTOFMEMORY;
  const bool all = type == D3DSBT_ALL, pixel = type == D3DSBT_PIXELSTATE;
  // The comparison selects a half: for a pixel block pixel is true, so vertex states give false
  // and the rest true; for a vertex block it is the other way round.
  for (int i = 0; i < kRenderStates; ++i) b->rs[i] = all || (IsVertexRenderState(DWORD(i)) != pixel);
  for (int s = 0; s < kStages; ++s) {
    for (int t = 0; t < kStageStates; ++t) b->tss[s][t] = all || (IsVertexStageState(DWORD(t)) != pixel);
    // Textures, viewport and material are saved by the full block alone.
    b->textures[s] = all;
  }
  b->vertexShader = !pixel;
  b->pixelShader = all || pixel;
  for (bool& c : b->psConst) c = all || pixel;
  b->viewport = all;
  b->material = all;
  // Full and vertex blocks cover the world, view and projection matrices and the eight texture
  // matrices.
  if (!pixel) {
    for (DWORD t : {DWORD(D3DTS_WORLD), DWORD(D3DTS_VIEW), DWORD(D3DTS_PROJECTION)}) b->transforms[t] = true;
    for (DWORD t = D3DTS_TEXTURE0; t <= D3DTS_TEXTURE7; ++t) b->transforms[t] = true;
  }
  // Capturing comes after the marks, since CaptureInto copies nothing that is unmarked.
  CaptureInto(*b);
  *token = nextBlock_++;
  blocks_[*token] = std::move(b);
  return D3D_OK;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS8* status) {
  SW_ENTER("IDirect3DDevice8::SetClipStatus", status);
  if (status == nullptr) return D3DERR_INVALIDCALL;
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS8* status) {
  SW_ENTER("IDirect3DDevice8::GetClipStatus", status);
  if (status == nullptr) return D3DERR_INVALIDCALL;
  *status = clipStatus_;
  return D3D_OK;
}

namespace {

// Capability bits count from 1 in the order of the values they stand for:
// D3DBLEND_ZERO (1) is D3DPBLENDCAPS_ZERO (bit 0), D3DCMP_NEVER (1) is
// D3DPCMPCAPS_NEVER, D3DTOP_DISABLE (1) is D3DTEXOPCAPS_DISABLE.
bool Offered(DWORD caps, DWORD value) { return value >= 1 && value <= 32 && (caps >> (value - 1) & 1) != 0; }

// Maps a filter value to the capability bit the caller passes for it. D3DTEXF_NONE falls to the
// default and counts as not offered, so a caller for which no filtering is valid must test that
// first, as ValidateDevice does for mipmaps.
bool FilterOffered(DWORD caps, DWORD filter, DWORD point, DWORD linear, DWORD anisotropic) {
  switch (filter) {
    case D3DTEXF_POINT: return (caps & point) != 0;
    case D3DTEXF_LINEAR: return (caps & linear) != 0;
    case D3DTEXF_ANISOTROPIC: return (caps & anisotropic) != 0;
    default: return false;
  }
}

}  // namespace

// The current states against the capabilities of the device's profile:
// what a draw would ask of hardware that lacks it.
HRESULT Device::ValidateDevice(DWORD* passes) {
  // Returns the first conflict found: blending, alpha test, depth test, then the stages in order.
  // Blend factors and comparison functions are examined only while their feature is switched on.
  // passes stays 0 on a conflict and becomes 1 if none is found.
  SW_ENTER("IDirect3DDevice8::ValidateDevice", passes);
  if (passes == nullptr) return D3DERR_INVALIDCALL;
  *passes = 0;
  const D3DCAPS8& caps = Current().caps;
  const DWORD* rs = state_.rs;
  if (rs[D3DRS_ALPHABLENDENABLE] &&
      (!Offered(caps.SrcBlendCaps, rs[D3DRS_SRCBLEND]) || !Offered(caps.DestBlendCaps, rs[D3DRS_DESTBLEND])))
    return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_ALPHATESTENABLE] && !Offered(caps.AlphaCmpCaps, rs[D3DRS_ALPHAFUNC]))
    return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_ZENABLE] && !Offered(caps.ZCmpCaps, rs[D3DRS_ZFUNC])) return D3DERR_CONFLICTINGRENDERSTATE;
  for (DWORD stage = 0; stage < kStages && stage < caps.MaxTextureBlendStages; ++stage) {
    const DWORD* tss = state_.tss[stage];
    // Stages after the first disabled one take no part in fixed-function shading, so their
    // settings are not examined.
    if (tss[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    // A pixel shader replaces the stages' operations, not their sampling.
    if (state_.pixelShader == 0) {
      // Operation n needs bit n - 1: D3DTOP_MODULATE is 4 and is looked up in bit 3.
      if (!Offered(caps.TextureOpCaps, tss[D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
      if (!Offered(caps.TextureOpCaps, tss[D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    }
    const DWORD f = caps.TextureFilterCaps;
    if (!FilterOffered(f, tss[D3DTSS_MAGFILTER], D3DPTFILTERCAPS_MAGFPOINT, D3DPTFILTERCAPS_MAGFLINEAR,
                       D3DPTFILTERCAPS_MAGFANISOTROPIC) ||
        !FilterOffered(f, tss[D3DTSS_MINFILTER], D3DPTFILTERCAPS_MINFPOINT, D3DPTFILTERCAPS_MINFLINEAR,
                       D3DPTFILTERCAPS_MINFANISOTROPIC) ||
        (tss[D3DTSS_MIPFILTER] != D3DTEXF_NONE &&
         !FilterOffered(f, tss[D3DTSS_MIPFILTER], D3DPTFILTERCAPS_MIPFPOINT, D3DPTFILTERCAPS_MIPFLINEAR, 0)))
      return D3DERR_UNSUPPORTEDTEXTUREFILTER;
  }
  *passes = 1;
  return D3D_OK;
}

HRESULT Device::GetInfo(DWORD id, void* info, DWORD size) {
  SW_ENTER("IDirect3DDevice8::GetInfo", id, info, size);
  return S_FALSE;  // no driver statistics
}

// ---- palettes ----

HRESULT Device::SetPaletteEntries(UINT n, const PALETTEENTRY* e) {
  SW_ENTER("IDirect3DDevice8::SetPaletteEntries", n, e);
  if (e == nullptr || n > 0xffff) return D3DERR_INVALIDCALL;
  // A palette is 256 entries, and the caller must supply that many; they are copied.
  palettes_[n].assign(e, e + 256);
  return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT n, PALETTEENTRY* e) {
  SW_ENTER("IDirect3DDevice8::GetPaletteEntries", n, e);
  auto it = palettes_.find(n);
  if (e == nullptr || it == palettes_.end()) return D3DERR_INVALIDCALL;
  // The destination needs room for the full 256 entries, since no size is passed in.
  std::memcpy(e, it->second.data(), 256 * sizeof(PALETTEENTRY));
  return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT n) {
  SW_ENTER("IDirect3DDevice8::SetCurrentTexturePalette", n);
  // A palette has to be set before it can be selected.
  if (palettes_.find(n) == palettes_.end()) return D3DERR_INVALIDCALL;
  currentPalette_ = n;
  return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* n) {
  SW_ENTER("IDirect3DDevice8::GetCurrentTexturePalette", n);
  if (n == nullptr) return D3DERR_INVALIDCALL;
  *n = currentPalette_;
  return D3D_OK;
}

// ---- vertex shaders: only FVF codes ----

HRESULT Device::CreateVertexShader(const DWORD* decl, const DWORD* function, DWORD* handle, DWORD usage) {
  SW_ENTER("IDirect3DDevice8::CreateVertexShader", decl, function, handle, usage);
  // The handle is cleared before failing, so a caller that ignores the result is left with 0
  // rather than a stale value.
  if (handle) *handle = 0;
  return D3DERR_INVALIDCALL;  // vertex shaders are not in the capabilities
}

HRESULT Device::SetVertexShader(DWORD handle) {
  SW_ENTER("IDirect3DDevice8::SetVertexShader", handle);
  // Handles with the low bit set name programmable shaders; an FVF code
  // needs a position.
  if (handle & 1) return D3DERR_INVALIDCALL;
  // 0 is let through and clears the current vertex format.
  if (handle != 0 && (handle & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.vertexShader = handle;
    held.vertexShader = true;
  });
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
  SW_ENTER("IDirect3DDevice8::GetVertexShader", handle);
  if (handle == nullptr) return D3DERR_INVALIDCALL;
  *handle = state_.vertexShader;
  return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
  SW_ENTER("IDirect3DDevice8::DeleteVertexShader", handle);
  return D3DERR_INVALIDCALL;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  SW_ENTER("IDirect3DDevice8::SetVertexShaderConstant", reg, data, count);
  return D3DERR_INVALIDCALL;
}

HRESULT Device::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
  SW_ENTER("IDirect3DDevice8::GetVertexShaderConstant", reg, data, count);
  return D3DERR_INVALIDCALL;
}

HRESULT Device::GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) {
  SW_ENTER("IDirect3DDevice8::GetVertexShaderDeclaration", handle, data, size);
  return D3DERR_INVALIDCALL;
}

HRESULT Device::GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) {
  SW_ENTER("IDirect3DDevice8::GetVertexShaderFunction", handle, data, size);
  return D3DERR_INVALIDCALL;
}

// ---- streams ----

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  SW_ENTER("IDirect3DDevice8::SetStreamSource", stream, buffer, stride);
  // Any stream but the first is refused, so a single buffer pointer and stride are enough to hold
  // the binding.
  if (stream != 0) return D3DERR_INVALIDCALL;  // one stream in the capabilities
  VertexBuffer* b = static_cast<VertexBuffer*>(buffer);
  if (b && b->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  // Hold before Unhold, for the same reason as in SetTextureHeld: the buffer being set may be the
  // one already bound.
  if (b) b->Hold();
  if (stream_) stream_->Unhold();
  stream_ = b;
  // The stride is stored unchecked, also when the buffer is null.
  streamStride_ = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) {
  SW_ENTER("IDirect3DDevice8::GetStreamSource", stream, buffer, stride);
  if (stream != 0 || buffer == nullptr || stride == nullptr) return D3DERR_INVALIDCALL;
  // The caller gets its own reference to release. With nothing bound the call succeeds and yields
  // a null buffer.
  if (stream_) stream_->AddRef();
  *buffer = stream_;
  *stride = streamStride_;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) {
  SW_ENTER("IDirect3DDevice8::SetIndices", buffer, base);
  IndexBuffer* b = static_cast<IndexBuffer*>(buffer);
  // A null buffer passes and clears the binding; one from another device is refused.
  if (b && b->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  if (b) b->Hold();
  if (indices_) indices_->Unhold();
  indices_ = b;
  // The base belongs to the index binding: it is replaced on every call and returned together with
  // the buffer by GetIndices.
  baseVertex_ = base;
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** buffer, UINT* base) {
  SW_ENTER("IDirect3DDevice8::GetIndices", buffer, base);
  if (buffer == nullptr || base == nullptr) return D3DERR_INVALIDCALL;
  if (indices_) indices_->AddRef();
  *buffer = indices_;
  *base = baseVertex_;
  return D3D_OK;
}

// ---- pixel shaders ----

const PixelShader* Device::CurrentPixelShader() const {
  // Null means that no program applies, either because the handle is 0 or because it is not in the
  // map. The map owns the shader, so the pointer lasts until DeletePixelShader erases it.
  if (state_.pixelShader == 0) return nullptr;
  auto it = pixelShaders_.find(state_.pixelShader);
  return it == pixelShaders_.end() ? nullptr : it->second.get();
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle) {
  SW_ENTER("IDirect3DDevice8::CreatePixelShader", function, handle);
  if (function == nullptr || handle == nullptr) return D3DERR_INVALIDCALL;
  *handle = 0;
  std::unique_ptr<PixelShader> ps(new (std::nothrow) PixelShader());
  if (!ps) return E_OUTOFMEMORY;
  // A shader newer than the device's reported version fails here. The partly filled object is
  // freed by its unique_ptr and *handle stays 0.
  if (!ParsePixelShader(function, Current().caps.PixelShaderVersion, ps.get())) return D3DERR_INVALIDCALL;
  *handle = nextShader_++;
  pixelShaders_[*handle] = std::move(ps);
  return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
  SW_ENTER("IDirect3DDevice8::SetPixelShader", handle);
  // 0 selects no shader. Other handles must exist now, which is why ApplyBlock has to check again
  // later.
  if (handle != 0 && pixelShaders_.find(handle) == pixelShaders_.end()) return D3DERR_INVALIDCALL;
  WriteState([&](DeviceState& st, StateMarks& held) {
    st.pixelShader = handle;
    held.pixelShader = true;
  });
  return D3D_OK;
}

HRESULT Device::GetPixelShader(DWORD* handle) {
  SW_ENTER("IDirect3DDevice8::GetPixelShader", handle);
  if (handle == nullptr) return D3DERR_INVALIDCALL;
  *handle = state_.pixelShader;
  return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle) {
  SW_ENTER("IDirect3DDevice8::DeletePixelShader", handle);
  auto it = pixelShaders_.find(handle);
  if (it == pixelShaders_.end()) return D3DERR_INVALIDCALL;
  // Frees the decoded shader along with its tokens.
  pixelShaders_.erase(it);
  // A deleted shader that is current gives way to 0. Blocks may still store its handle, and
  // ApplyBlock ignores it there.
  if (state_.pixelShader == handle) state_.pixelShader = 0;
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  SW_ENTER("IDirect3DDevice8::SetPixelShaderConstant", reg, data, count);
  // Comparing count with the registers left avoids an overflow: for reg 2 and count 0xFFFFFFFF the
  // sum would wrap to 1 and look valid.
  if (data == nullptr || reg >= kPsConstants || count > kPsConstants - reg) return D3DERR_INVALIDCALL;
  const float* f = static_cast<const float*>(data);
  WriteState([&](DeviceState& st, StateMarks& held) {
    for (DWORD i = 0; i < count; ++i) {
      // One register is four floats, 16 bytes. They are marked one by one, so a block recorded
      // with c1 alone leaves the other constants as they are when applied.
      std::memcpy(st.psConst[reg + i], f + 4 * i, 16);
      held.psConst[reg + i] = true;
    }
  });
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
  SW_ENTER("IDirect3DDevice8::GetPixelShaderConstant", reg, data, count);
  if (data == nullptr || reg >= kPsConstants || count > kPsConstants - reg) return D3DERR_INVALIDCALL;
  // Reads the device's constants. Values a shader sets with def are kept in the shader and do not
  // show up here.
  std::memcpy(data, state_.psConst[reg], 16 * count);
  return D3D_OK;
}

HRESULT Device::GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) {
  SW_ENTER("IDirect3DDevice8::GetPixelShaderFunction", handle, data, size);
  auto it = pixelShaders_.find(handle);
  if (it == pixelShaders_.end() || size == nullptr) return D3DERR_INVALIDCALL;
  // The size in bytes, with the version and end tokens included: a shader of 5 tokens needs 20.
  const DWORD need = DWORD(it->second->tokens.size() * sizeof(DWORD));
  // A null data pointer asks for the size alone, so a caller can query, allocate and call again.
  if (data == nullptr) {
    *size = need;
    return D3D_OK;
  }
  // Too small a buffer receives nothing, and *size keeps the caller's value.
  if (*size < need) return D3DERR_MOREDATA;
  std::memcpy(data, it->second->tokens.data(), need);
  *size = need;
  return D3D_OK;
}

// ---- patches: not in the capabilities ----

HRESULT Device::DrawRectPatch(UINT handle, const float* segs, const D3DRECTPATCH_INFO* info) {
  SW_ENTER("IDirect3DDevice8::DrawRectPatch", handle, segs, info);
  // Patches are turned away without looking at the arguments, and no patch is ever stored, which
  // is why DeletePatch fails for any handle too.
  return D3DERR_INVALIDCALL;
}

HRESULT Device::DrawTriPatch(UINT handle, const float* segs, const D3DTRIPATCH_INFO* info) {
  SW_ENTER("IDirect3DDevice8::DrawTriPatch", handle, segs, info);
  return D3DERR_INVALIDCALL;
}

HRESULT Device::DeletePatch(UINT handle) {
  SW_ENTER("IDirect3DDevice8::DeletePatch", handle);
  return D3DERR_INVALIDCALL;
}

}  // namespace sw
