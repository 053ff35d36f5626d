// Validation of ps.1.0 to ps.1.4 token streams against each version's
// documented rules: instruction availability, slot counts per phase, read
// ports, register initialisation, the texture-register sequences of 1.0 to
// 1.3, the phase rules of 1.4, and modifier and selector use.
#ifndef TESSEL_SHADER_RULES_H
#define TESSEL_SHADER_RULES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace shader_rules {

// The instruction opcodes of the D3D8 pixel-shader token format, as
// documented: one list for the assembler and the rules.
namespace opcodes {
enum Opcode : uint32_t {
  kNop = 0,
  kMov = 1,
  kAdd = 2,
  kSub = 3,
  kMad = 4,
  kMul = 5,
  kDp3 = 8,
  kDp4 = 9,
  kLrp = 18,
  kTexcoord = 64,
  kTexkill = 65,
  kTex = 66,
  kTexbem = 67,
  kTexbeml = 68,
  kTexreg2ar = 69,
  kTexreg2gb = 70,
  kTexm3x2pad = 71,
  kTexm3x2tex = 72,
  kTexm3x3pad = 73,
  kTexm3x3tex = 74,
  kTexm3x3spec = 76,
  kTexm3x3vspec = 77,
  kCnd = 80,
  kDef = 81,
  kTexreg2rgb = 82,
  kTexdp3tex = 83,
  kTexm3x2depth = 84,
  kTexdp3 = 85,
  kTexm3x3 = 86,
  kTexdepth = 87,
  kCmp = 88,
  kBem = 89,
  kPhase = 0xFFFD,
  kComment = 0xFFFE,
};
}  // namespace opcodes

struct Problem {
  // Which instruction breaks the rule: 0 is the first after the version
  // token; def and phase count, comments do not. The end token counts as
  // the instruction after the last.
  size_t instruction = 0;
  std::string message;
};

// `tokens` holds `count` tokens from the version token up to and including
// the end token. Streams that are not ps.1.x, or whose parameters do not
// fit their instructions, are refused too. True when the stream keeps every
// rule; otherwise *problem names the first rule broken.
bool CheckPixelShader(const uint32_t* tokens, size_t count, Problem* problem);

}  // namespace shader_rules

#endif
