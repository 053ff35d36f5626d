// ID3DXEffect: a parsed effect bound to one device. Pass applies the states
// of one pass, taking parameter values at that moment; End puts back every
// state the passes changed since Begin, in the reverse order of change.
#include <d3dx8.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "com_object.h"
#include "effect_text.h"

namespace {

using d3dx8::EffectDescription;
using d3dx8::EffectParameter;
using d3dx8::StateAssignment;
using d3dx8::StateKind;

// D3DXFX_DONOTSAVESTATE: Begin keeps no record, End restores nothing.
const DWORD kDoNotSaveState = 1;

// Runs effects on a Direct3D 8 device from text to restored state. D3DXCreateEffect parses the
// text into a description, wraps it in an Effect and creates its pixel shaders; only then does the
// caller get the object. Setters store values in the description's parameters, or in a parallel
// texture array, and nothing reaches the device until Pass. For each assignment, Pass has Save
// record the device's current value and Apply write the new one, and End replays the records. The
// order is therefore Begin, any number of Pass calls, End.
struct SavedState {
  StateKind kind;
  DWORD state;
  DWORD index;
  DWORD value = 0;
  float constant[4] = {};
  IDirect3DBaseTexture8* texture = nullptr;  // counted
};

class Effect final : public ComObject<ID3DXEffect, IID_ID3DXEffect> {
 public:
  // The parameter count is read from description_, not from the moved-from argument; this works
  // because members are initialised in declaration order, with description_ ahead of textures_.
  Effect(IDirect3DDevice8* device, EffectDescription description, std::string text)
      : device_(device),
        description_(std::move(description)),
        text_(std::move(text)),
        textures_(description_.parameters.size(), nullptr) {
    device_->AddRef();
  }

  // Makes the pass's shaders on the device; false with a message when the
  // device refuses one.
  bool CreateShaders(std::string* messages) {
    for (auto& technique : description_.techniques)
      for (auto& pass : technique.passes)
        for (StateAssignment& a : pass.states) {
          // Only pixel shader assignments that carry code need a device object; the others are
          // skipped.
          if (a.kind != StateKind::PixelShader || a.shader.empty()) continue;
          if (FAILED(device_->CreatePixelShader(a.shader.data(), &a.shaderHandle))) {
            // Zero marks the assignment as owning no shader, so the destructor does not try to
            // delete it. Shaders made before the failure keep their handles and are deleted with
            // the effect.
            a.shaderHandle = 0;
            *messages = "line " + std::to_string(a.line) + ": the device cannot run this pixel shader";
            return false;
          }
        }
    return true;
  }

  STDMETHODIMP GetDevice(LPDIRECT3DDEVICE8* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    // The reference added here belongs to the caller, who must release it.
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }
  STDMETHODIMP GetDesc(D3DXEFFECT_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Parameters = static_cast<UINT>(description_.parameters.size());
    desc->Techniques = static_cast<UINT>(description_.techniques.size());
    return D3D_OK;
  }
  STDMETHODIMP GetParameterDesc(LPCSTR name, D3DXPARAMETER_DESC* desc) override {
    const EffectParameter* p = Find(name);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    // Points into the effect's own string, so it stays usable only while the effect lives.
    desc->Name = p->name.c_str();
    desc->Index = nullptr;
    desc->Type = p->type;
    return D3D_OK;
  }
  STDMETHODIMP GetTechniqueDesc(LPCSTR name, D3DXTECHNIQUE_DESC* desc) override {
    const int t = FindTechnique(name);
    if (t < 0 || !desc) return D3DERR_INVALIDCALL;
    const auto& technique = description_.techniques[static_cast<size_t>(t)];
    desc->Name = technique.name.c_str();
    desc->Index = nullptr;
    desc->Passes = static_cast<UINT>(technique.passes.size());
    return D3D_OK;
  }
  STDMETHODIMP GetPassDesc(LPCSTR technique, LPCSTR pass, D3DXPASS_DESC* desc) override {
    const int t = FindTechnique(technique);
    if (t < 0 || !pass || !desc) return D3DERR_INVALIDCALL;
    // Names are compared in pass order and the first match wins.
    for (const auto& p : description_.techniques[static_cast<size_t>(t)].passes)
      if (p.name == pass) {
        desc->Name = p.name.c_str();
        desc->Index = nullptr;
        return D3D_OK;
      }
    return D3DERR_INVALIDCALL;
  }
  // Every technique is valid here: its shaders were made on the device.
  // Unnamed techniques share the empty name, so the name this method
  // handed out is recognised by its address first; a walk that passes each
  // answer back in therefore ends.
  STDMETHODIMP FindNextValidTechnique(LPCSTR technique, D3DXTECHNIQUE_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    // A null name starts the walk at the first technique. With two techniques, null gives 0, the
    // name of 0 gives 1, and the name of 1 ends the walk with D3DERR_INVALIDCALL.
    size_t next = 0;
    if (technique) {
      int t = -1;
      for (size_t i = 0; i < description_.techniques.size() && t < 0; ++i)
        if (description_.techniques[i].name.c_str() == technique) t = static_cast<int>(i);
      if (t < 0) t = FindTechnique(technique);
      if (t < 0) return D3DERR_INVALIDCALL;
      next = static_cast<size_t>(t) + 1;
    }
    if (next >= description_.techniques.size()) return D3DERR_INVALIDCALL;
    const auto& found = description_.techniques[next];
    desc->Name = found.name.c_str();
    desc->Index = nullptr;
    desc->Passes = static_cast<UINT>(found.passes.size());
    return D3D_OK;
  }
  STDMETHODIMP CloneEffect(LPDIRECT3DDEVICE8 device, LPD3DXEFFECT* effect) override {
    // Parses the kept source again, so the clone starts from the values in the text, not from
    // those set on this effect. It makes its own shaders, which lets it belong to another device.
    return D3DXCreateEffect(device, text_.data(), static_cast<UINT>(text_.size()), effect, nullptr);
  }
  STDMETHODIMP GetCompiledEffect(LPD3DXBUFFER* compiled) override {
    // Cleared although the call is not implemented, so the caller is not left holding an unset
    // pointer.
    if (compiled) *compiled = nullptr;
    return E_NOTIMPL;
  }

  STDMETHODIMP SetTechnique(LPCSTR name) override {
    const int t = FindTechnique(name);
    // An unknown or null name leaves the current technique as it was.
    if (t < 0) return D3DERR_INVALIDCALL;
    technique_ = static_cast<size_t>(t);
    return D3D_OK;
  }
  STDMETHODIMP GetTechnique(LPCSTR* name) override {
    if (!name) return D3DERR_INVALIDCALL;
    *name = description_.techniques[technique_].name.c_str();
    return D3D_OK;
  }

  STDMETHODIMP SetDword(LPCSTR name, DWORD value) override {
    // The type must match exactly: a float parameter, for instance, is refused here and not
    // converted.
    EffectParameter* p = Find(name, D3DXPT_DWORD);
    if (!p) return D3DERR_INVALIDCALL;
    p->dword = value;
    return D3D_OK;
  }
  STDMETHODIMP GetDword(LPCSTR name, DWORD* value) override {
    EffectParameter* p = Find(name, D3DXPT_DWORD);
    if (!p || !value) return D3DERR_INVALIDCALL;
    *value = p->dword;
    return D3D_OK;
  }
  STDMETHODIMP SetFloat(LPCSTR name, FLOAT value) override {
    EffectParameter* p = Find(name, D3DXPT_FLOAT);
    if (!p) return D3DERR_INVALIDCALL;
    p->values[0] = value;
    return D3D_OK;
  }
  STDMETHODIMP GetFloat(LPCSTR name, FLOAT* value) override {
    EffectParameter* p = Find(name, D3DXPT_FLOAT);
    if (!p || !value) return D3DERR_INVALIDCALL;
    *value = p->values[0];
    return D3D_OK;
  }
  STDMETHODIMP SetVector(LPCSTR name, CONST D3DXVECTOR4* vector) override {
    EffectParameter* p = Find(name, D3DXPT_VECTOR);
    if (!p || !vector) return D3DERR_INVALIDCALL;
    // Sixteen bytes are the four floats x, y, z, w, which share the values array with float and
    // matrix parameters.
    std::memcpy(p->values, vector, 16);
    return D3D_OK;
  }
  STDMETHODIMP GetVector(LPCSTR name, D3DXVECTOR4* vector) override {
    EffectParameter* p = Find(name, D3DXPT_VECTOR);
    if (!p || !vector) return D3DERR_INVALIDCALL;
    std::memcpy(vector, p->values, 16);
    return D3D_OK;
  }
  STDMETHODIMP SetMatrix(LPCSTR name, CONST D3DXMATRIX* matrix) override {
    EffectParameter* p = Find(name, D3DXPT_MATRIX);
    if (!p || !matrix) return D3DERR_INVALIDCALL;
    // Sixty-four bytes are all sixteen floats, kept in row order; no transposition takes place on
    // the way in or out.
    std::memcpy(p->values, matrix, 64);
    return D3D_OK;
  }
  STDMETHODIMP GetMatrix(LPCSTR name, D3DXMATRIX* matrix) override {
    EffectParameter* p = Find(name, D3DXPT_MATRIX);
    if (!p || !matrix) return D3DERR_INVALIDCALL;
    std::memcpy(matrix, p->values, 64);
    return D3D_OK;
  }
  STDMETHODIMP SetTexture(LPCSTR name, LPDIRECT3DBASETEXTURE8 texture) override {
    EffectParameter* p = Find(name, D3DXPT_TEXTURE);
    if (!p) return D3DERR_INVALIDCALL;
    // Find returns a pointer into the parameter vector, so subtracting its start gives the index
    // of the matching texture slot.
    IDirect3DBaseTexture8*& slot = textures_[static_cast<size_t>(p - description_.parameters.data())];
    // The new reference is taken before the old one is dropped; otherwise setting the same texture
    // again could destroy it in between.
    if (texture) texture->AddRef();
    if (slot) slot->Release();
    slot = texture;
    return D3D_OK;
  }
  STDMETHODIMP GetTexture(LPCSTR name, LPDIRECT3DBASETEXTURE8* texture) override {
    EffectParameter* p = Find(name, D3DXPT_TEXTURE);
    if (!p || !texture) return D3DERR_INVALIDCALL;
    *texture = textures_[static_cast<size_t>(p - description_.parameters.data())];
    // The caller receives its own reference, while the effect keeps the one in its slot. An unset
    // parameter gives null.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
  }
  // The subset declares no shader parameters.
  STDMETHODIMP SetVertexShader(LPCSTR, DWORD) override { return D3DERR_INVALIDCALL; }
  STDMETHODIMP GetVertexShader(LPCSTR, DWORD*) override { return D3DERR_INVALIDCALL; }
  STDMETHODIMP SetPixelShader(LPCSTR, DWORD) override { return D3DERR_INVALIDCALL; }
  STDMETHODIMP GetPixelShader(LPCSTR, DWORD*) override { return D3DERR_INVALIDCALL; }

  // Nothing is left to test here, because creation already fails when the device refuses a shader.
  STDMETHODIMP Validate() override { return D3D_OK; }

  STDMETHODIMP Begin(UINT* passes, DWORD flags) override {
    if (!passes) return D3DERR_INVALIDCALL;
    // A second Begin closes the open batch first, so its states are restored before new records
    // are collected.
    if (begun_) End();
    *passes = static_cast<UINT>(description_.techniques[technique_].passes.size());
    // Decided once per batch. Without saving, saved_ stays empty and End has nothing to replay.
    saving_ = (flags & kDoNotSaveState) == 0;
    begun_ = true;
    return D3D_OK;
  }

  STDMETHODIMP Pass(UINT index) override {
    const auto& passes = description_.techniques[technique_].passes;
    if (!begun_ || index >= passes.size()) return D3DERR_INVALIDCALL;
    HRESULT result = D3D_OK;
    for (const StateAssignment& a : passes[index].states) {
      // Save must come before Apply, or the record would hold the pass's own value instead of the
      // one to restore.
      if (saving_) Save(a);
      HRESULT hr = Apply(a);
      // A refused state does not stop the pass; the remaining ones are still applied, and the last
      // failure is returned.
      if (FAILED(hr)) result = hr;
    }
    return result;
  }

  STDMETHODIMP End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    // The test reads i before decrementing it, so the unsigned index never wraps inside the body:
    // three records are visited as 2, 1, 0, and an empty list is skipped.
    for (size_t i = saved_.size(); i-- > 0;) {
      SavedState& s = saved_[i];
      switch (s.kind) {
        case StateKind::Render: device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value); break;
        case StateKind::Stage:
          device_->SetTextureStageState(s.index, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), s.value);
          break;
        case StateKind::Texture: device_->SetTexture(s.index, s.texture); break;
        case StateKind::PixelShader: device_->SetPixelShader(s.value); break;
        case StateKind::PixelShaderConstant: device_->SetPixelShaderConstant(s.index, s.constant, 1); break;
      }
      // Drops the reference that GetTexture took in Save. This follows SetTexture, so the texture
      // is still alive when it is bound again.
      if (s.texture) s.texture->Release();
    }
    saved_.clear();
    begun_ = false;
    return D3D_OK;
  }

  STDMETHODIMP OnLostDevice() override { return D3D_OK; }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  // The order matters: an open batch is ended while the device and records are usable, shaders are
  // deleted through the device, and the device reference goes last.
  ~Effect() override {
    if (begun_) End();
    for (IDirect3DBaseTexture8* t : textures_)
      if (t) t->Release();
    for (auto& technique : description_.techniques)
      for (auto& pass : technique.passes)
        for (StateAssignment& a : pass.states)
          if (a.shaderHandle) device_->DeletePixelShader(a.shaderHandle);
    device_->Release();
  }

  EffectParameter* Find(LPCSTR name, D3DXPARAMETERTYPE type) {
    EffectParameter* p = Find(name);
    return p && p->type == type ? p : nullptr;
  }
  // A linear, case-sensitive search; a null name finds nothing. The pointer stays valid because
  // the parameter list does not change size after construction.
  EffectParameter* Find(LPCSTR name) {
    if (!name) return nullptr;
    for (EffectParameter& p : description_.parameters)
      if (p.name == name) return &p;
    return nullptr;
  }
  int FindTechnique(LPCSTR name) const {
    if (!name) return -1;
    for (size_t i = 0; i < description_.techniques.size(); ++i)
      if (description_.techniques[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // Remembers a state's value before the first change after Begin; later
  // changes of the same state keep the first record.
  void Save(const StateAssignment& a) {
    const size_t registers = Registers(a);
    for (size_t r = 0; r < registers; ++r) {
      const DWORD index = a.index + static_cast<DWORD>(r);
      bool known = false;
      // The kind is compared too, since render and stage states are numbered separately and may
      // share a number. If constant 3 is already recorded, a matrix at 2 adds records for 2, 4 and
      // 5 only.
      for (const SavedState& s : saved_)
        known = known || (s.kind == a.kind && s.state == a.state && s.index == index);
      if (known) continue;
      SavedState s{a.kind, a.state, index};
      HRESULT hr = D3D_OK;
      switch (a.kind) {
        case StateKind::Render:
          hr = device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(a.state), &s.value);
          break;
        case StateKind::Stage:
          hr = device_->GetTextureStageState(index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.state), &s.value);
          break;
        // GetTexture adds a reference, which the record then owns until End releases it. An empty
        // stage yields null, and End restores that as well.
        case StateKind::Texture: hr = device_->GetTexture(index, &s.texture); break;
        case StateKind::PixelShader: hr = device_->GetPixelShader(&s.value); break;
        case StateKind::PixelShaderConstant: hr = device_->GetPixelShaderConstant(index, s.constant, 1); break;
      }
      // A value the device cannot report gets no record, so End leaves that state alone.
      if (SUCCEEDED(hr)) saved_.push_back(s);
    }
  }

  // Constant registers a state covers: four for a matrix, one otherwise.
  size_t Registers(const StateAssignment& a) const {
    if (a.kind == StateKind::PixelShaderConstant && a.parameter >= 0 &&
        description_.parameters[static_cast<size_t>(a.parameter)].type == D3DXPT_MATRIX)
      return 4;
    return 1;
  }

  HRESULT Apply(const StateAssignment& a) {
    // A negative parameter index means that the assignment carries its own literal value.
    // Otherwise the value is looked up now, so a setter called between two passes affects the
    // later one.
    const EffectParameter* p =
        a.parameter >= 0 ? &description_.parameters[static_cast<size_t>(a.parameter)] : nullptr;
    DWORD value = a.value;
    if (p) {
      // The float's bits are copied unchanged, as Direct3D expects for float states passed in a
      // DWORD: 1.0 becomes 0x3F800000. A cast would pass 1.
      if (p->type == D3DXPT_FLOAT)
        std::memcpy(&value, p->values, 4);
      else
        value = p->dword;
    }
    switch (a.kind) {
      case StateKind::Render: return device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(a.state), value);
      case StateKind::Stage:
        return device_->SetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.state), value);
      case StateKind::Texture:
        // Without a parameter, null is set, which unbinds the stage's texture.
        return device_->SetTexture(a.index, p ? textures_[static_cast<size_t>(a.parameter)] : nullptr);
      case StateKind::PixelShader: return device_->SetPixelShader(a.shaderHandle);
      case StateKind::PixelShaderConstant: {
        if (!p) return device_->SetPixelShaderConstant(a.index, a.vector, 1);
        // The four rows go to consecutive registers, from a.index to a.index + 3, matching the
        // count that Registers gives Save.
        if (p->type == D3DXPT_MATRIX) return device_->SetPixelShaderConstant(a.index, p->values, 4);
        // A float parameter fills only the first component, so 0.5 arrives as (0.5, 0, 0, 0); a
        // vector passes all four.
        const float v[4] = {p->values[0], p->type == D3DXPT_FLOAT ? 0.f : p->values[1],
                            p->type == D3DXPT_FLOAT ? 0.f : p->values[2],
                            p->type == D3DXPT_FLOAT ? 0.f : p->values[3]};
        return device_->SetPixelShaderConstant(a.index, v, 1);
      }
    }
    return D3D_OK;
  }

  IDirect3DDevice8* device_;  // counted
  EffectDescription description_;
  // The source text, kept for CloneEffect.
  std::string text_;
  std::vector<IDirect3DBaseTexture8*> textures_;  // counted, by parameter
  // Index of the current technique, the first one until SetTechnique succeeds. GetTechnique, Begin
  // and Pass use it without a range check.
  size_t technique_ = 0;
  bool begun_ = false;
  bool saving_ = true;
  // One record per kind, state and index, in the order of first change. It is filled between Begin
  // and End and empty otherwise.
  std::vector<SavedState> saved_;
};

// Messages go out as one NUL-terminated text with a line feed after each.
void HandOutMessages(const std::string& messages, LPD3DXBUFFER* out) {
  // With no message there is no buffer, and the caller's pointer stays null as D3DXCreateEffect
  // set it.
  if (!out || messages.empty()) return;
  const std::string text = messages + "\n";
  // The extra byte is the terminating NUL: a message of 10 characters needs 12 bytes with its line
  // feed. If the buffer cannot be made, the text is dropped and the caller's own error code still
  // stands.
  if (SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), out)))
    std::memcpy((*out)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize, LPD3DXEFFECT* effect,
                                LPD3DXBUFFER* compilationErrors) {
  // Both outputs are cleared before the arguments are checked, so even a rejected call leaves no
  // stale pointers.
  if (compilationErrors) *compilationErrors = nullptr;
  if (effect) *effect = nullptr;
  if (!device || !srcData || !effect) return D3DERR_INVALIDCALL;
  // Held here so that memory running out half-way releases the effect, and
  // with it the device reference it took.
  Effect* made = nullptr;
  try {
    // Copied by length, so the source needs no terminating NUL and may be freed once the call
    // returns.
    std::string text(static_cast<const char*>(srcData), srcDataSize);
    EffectDescription description;
    std::string messages;
    if (!d3dx8::ParseEffect(text.data(), text.size(), &description, &messages)) {
      HandOutMessages(messages, compilationErrors);
      return D3DERR_INVALIDCALL;
    }
    made = new Effect(device, std::move(description), std::move(text));
    if (!made->CreateShaders(&messages)) {
      // A new effect starts with one reference, so this destroys it along with the shaders already
      // made.
      made->Release();
      // Building the message text can throw; with made reset, the handler below does not release
      // the effect a second time.
      made = nullptr;
      HandOutMessages(messages, compilationErrors);
      return D3DERR_INVALIDCALL;
    }
    *effect = made;
    return D3D_OK;
  } catch (...) {
    // Exceptions must not cross the COM boundary, so they end here as an error code. The caller's
    // effect pointer is still null at this point.
    if (made) made->Release();
    return E_OUTOFMEMORY;
  }
}
