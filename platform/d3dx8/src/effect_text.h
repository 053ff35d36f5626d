// The effect-file language as game effects use it: parameter declarations,
// techniques of passes, and state assignments, parsed into a description
// that the effect object applies to a device. Parsing needs no device.
#ifndef TESSEL_D3DX8_EFFECT_TEXT_H
#define TESSEL_D3DX8_EFFECT_TEXT_H

#include <d3dx8.h>

#include <string>
#include <vector>

namespace d3dx8 {

struct EffectParameter {
  std::string name;
  D3DXPARAMETERTYPE type = D3DXPT_DWORD;
  float values[16] = {};  // float, vector (4) and matrix (16, row by row)
  DWORD dword = 0;
};

enum class StateKind { Render, Stage, Texture, PixelShader, PixelShaderConstant };

struct StateAssignment {
  StateKind kind = StateKind::Render;
  DWORD state = 0;       // D3DRS_* / D3DTSS_*, unused otherwise
  DWORD index = 0;       // stage or constant register
  bool isFloat = false;  // the state takes a float's bits
  int parameter = -1;    // the value comes from this parameter, else from below
  DWORD value = 0;
  float vector[4] = {};       // literal of PixelShaderConstant
  std::vector<DWORD> shader;  // PixelShader's tokens; empty means no shader
  DWORD shaderHandle = 0;     // made on the device by the effect object
  int line = 0;
};

struct EffectPass {
  std::string name;
  std::vector<StateAssignment> states;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectPass> passes;
};

struct EffectDescription {
  std::vector<EffectParameter> parameters;
  std::vector<EffectTechnique> techniques;
};

// False on an error; `messages` then holds it as "line N: ...". Never
// throws for any text.
bool ParseEffect(const char* text, size_t length, EffectDescription* out, std::string* messages);

}  // namespace d3dx8

#endif
