// Pixel shaders 1.0 to 1.4: the validated, decoded form of a token stream.
#ifndef TESSEL_D3D8_SHADE_PS_H
#define TESSEL_D3D8_SHADE_PS_H

#include <d3d8.h>

#include <vector>

namespace sw {

enum class Reg : uint8_t { Temp, Input, Const, Texture };

struct PsSource {
  Reg type;
  uint8_t num;
  uint8_t swizzle[4];
  DWORD modifier;  // D3DSPSM_* value >> D3DSP_SRCMOD_SHIFT
};

struct PsInstruction {
  DWORD op;  // D3DSIO_*
  bool coissue;
  Reg dstType;
  uint8_t dstNum;
  uint8_t mask;  // bit 0 red .. bit 3 alpha
  bool saturate;
  float scale;  // from the shift: x2, x4, x8, d2, d4, d8
  int sources;
  PsSource src[3];
  float def[4];
};

struct PixelShader {
  std::vector<DWORD> tokens;  // as given, up to and including the end token
  DWORD version = 0;
  std::vector<PsInstruction> code;
  bool defined[8] = {};
  float defs[8][4] = {};
};

// False for a malformed stream, a version above maxVersion, or an
// instruction this device does not run.
bool ParsePixelShader(const DWORD* tokens, DWORD maxVersion, PixelShader* out);

}  // namespace sw

#endif
