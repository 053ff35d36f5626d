// Shade, programmable: validation of ps.1.0 to ps.1.4 token streams (the
// structure here, the versions' rules in shader_rules, which the D3DX8
// assembler shares) and a per-pixel interpreter for every ps.1.x
// instruction: the arithmetic ones with source and instruction modifiers,
// write masks and co-issue; the texture ones of 1.0 to 1.3 including the
// bump-environment, register-read, dot-product and 3x2/3x3 matrix forms;
// texld, texcrd, texdepth, bem and phase in 1.4. Values are kept within
// +-MaxPixelShaderValue.
#include "shade_ps.h"

#include <algorithm>
#include <cstring>

#include "pipeline.h"
#include "shader_rules.h"

namespace sw {

namespace {

// A stream is read up to its end token; one without an end within this many
// tokens is rejected (the stream carries no length of its own).
constexpr size_t kMaxTokens = 4096;

// Bit 31 tells parameter tokens from instruction tokens. ParsePixelShader finds where an
// instruction's operands stop by it, and the end token has the bit clear, so a run of operands
// cannot swallow the end.
bool IsParam(DWORD t) { return (t & 0x80000000u) != 0; }

// Clears *ok for a register type outside the four known ones and never sets it, so a caller can
// chain several checks on one flag. The Temp returned in that case is a placeholder.
Reg RegOf(DWORD t, bool* ok) {
  switch ((t & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) {
    case 0: return Reg::Temp;
    case 1: return Reg::Input;
    case 2: return Reg::Const;
    case 3: return Reg::Texture;
    default: *ok = false; return Reg::Temp;
  }
}

// These limits keep register numbers inside the arrays of Registers, which are sized for 1.4: six
// temporaries and six texture registers, against two and four before it.
bool RegInRange(Reg r, unsigned n, bool v14) {
  switch (r) {
    case Reg::Temp: return n < (v14 ? 6u : 2u);
    case Reg::Input: return n < 2;
    case Reg::Const: return n < 8;
    case Reg::Texture: return n < (v14 ? 6u : 4u);
  }
  return false;
}

// Counts parameter tokens with the destination included, so mad gives 4: one destination and three
// sources. ParsePixelShader takes one off to get the number of sources, and treats -1 as an
// instruction it rejects.
int Operands(DWORD op) {
  switch (op) {
    case D3DSIO_NOP:
    case D3DSIO_PHASE: return 0;
    case D3DSIO_TEXKILL: return 1;  // destination only
    case D3DSIO_MOV: return 2;
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_DP3:
    case D3DSIO_DP4: return 3;
    case D3DSIO_MAD:
    case D3DSIO_LRP:
    case D3DSIO_CND:
    case D3DSIO_CMP: return 4;
    case D3DSIO_BEM: return 3;
    default: return -1;
  }
}

// Decodes a source operand of an arithmetic or register-reading texture instruction. The fields
// are filled in even when the token is rejected, so they mean something only if the result is
// true.
bool DecodeSource(DWORD t, bool v14, PsSource* s) {
  bool ok = IsParam(t);
  s->type = RegOf(t, &ok);
  s->num = uint8_t(t & 0x7ff);
  const DWORD sw = (t & D3DSP_SWIZZLE_MASK) >> D3DSP_SWIZZLE_SHIFT;
  // The swizzle packs two bits per component, lowest first: 0xE4 is 11 10 01 00 in binary and
  // unpacks to 0, 1, 2, 3, the identity.
  for (int i = 0; i < 4; ++i) s->swizzle[i] = uint8_t((sw >> (2 * i)) & 3);
  s->modifier = (t & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT;
  if (s->modifier > 10) ok = false;
  if (!v14 && (s->modifier == 7 || s->modifier == 8)) ok = false;  // _x2 is 1.4's
  if (s->modifier == 9 || s->modifier == 10) ok = false;           // _dz/_dw: texld only
  return ok && RegInRange(s->type, s->num, v14);
}

// Decodes the destination register, write mask, saturate flag and result scale. As in
// DecodeSource, failures are gathered in ok and the fields are filled in regardless.
bool DecodeDest(DWORD t, bool v14, PsInstruction* in) {
  bool ok = IsParam(t);
  in->dstType = RegOf(t, &ok);
  in->dstNum = uint8_t(t & 0x7ff);
  in->mask = uint8_t((t & D3DSP_WRITEMASK_ALL) >> 16);
  in->saturate = (t & D3DSP_DSTMOD_MASK) == D3DSPDM_SATURATE;
  // Saturate is the one destination modifier accepted; any other modifier bit rejects the shader.
  if ((t & D3DSP_DSTMOD_MASK) & ~DWORD(D3DSPDM_SATURATE)) ok = false;
  // The shift is a four-bit two's complement power of two: 1 is x2, while 15 means -1 and gives
  // 0.5, and 13 means -3 and gives 0.125. The factors 8 and 0.125 need version 1.4.
  const DWORD shift = (t & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
  switch (shift) {
    case 0: in->scale = 1.f; break;
    case 1: in->scale = 2.f; break;
    case 2: in->scale = 4.f; break;
    case 3:
      in->scale = 8.f;
      ok = ok && v14;
      break;
    case 15: in->scale = 0.5f; break;
    case 14: in->scale = 0.25f; break;
    case 13:
      in->scale = 0.125f;
      ok = ok && v14;
      break;
    default: ok = false;
  }
  if (in->mask == 0) ok = false;
  // Arithmetic writes temporaries (and texture registers before 1.4).
  if (in->dstType == Reg::Const || in->dstType == Reg::Input) ok = false;
  // In 1.4 the t registers hold coordinates that ShadeProgram loads once before running, so no
  // instruction may overwrite them.
  if (v14 && in->dstType == Reg::Texture) ok = false;
  return ok && RegInRange(in->dstType, in->dstNum, v14);
}

// The instructions listed here share one operand layout, a destination texture register followed
// by sources, and ShadeProgram runs them in one shared case. Adding one means extending both
// lists.
bool ReadsTextureRegister(DWORD op) {
  switch (op) {
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x2DEPTH:
    case D3DSIO_TEXM3x3PAD:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXM3x3:
    case D3DSIO_TEXDP3:
    case D3DSIO_TEXDP3TEX: return true;
    default: return false;
  }
}

}  // namespace

// Validates and decodes a token stream in one pass, so that ShadeProgram can index registers
// without checking them. On failure out may already hold some constants and instructions, so the
// caller has to discard it, as CreatePixelShader does.
bool ParsePixelShader(const DWORD* tokens, DWORD maxVersion, PixelShader* out) {
  const DWORD version = tokens[0];
  // A pixel shader's version token has 0xFFFF in its high half, with major and minor in the two
  // low bytes.
  if ((version & 0xffff0000u) != 0xffff0000u) return false;
  const DWORD major = D3DSHADER_VERSION_MAJOR(version), minor = D3DSHADER_VERSION_MINOR(version);
  if (major != 1 || minor > 4) return false;
  // Both tokens carry the same high half at this point, so comparing the low 16 bits orders the
  // versions: 0x0104 is above 0x0103. A maxVersion without the pixel shader marker, such as 0,
  // turns every shader away.
  if ((maxVersion & 0xffff0000u) != 0xffff0000u || (version & 0xffff) > (maxVersion & 0xffff)) return false;
  const bool v14 = minor == 4;
  out->version = version;
  size_t i = 1;
  // arithmeticSeen enforces texture instructions before arithmetic ones, and wroteR0 makes sure
  // the output register gets a value. Both start afresh at a phase instruction.
  bool ended = false, arithmeticSeen = false, wroteR0 = false;
  int phases = 0;
  while (i < kMaxTokens) {
    const DWORD t = tokens[i];
    if (t == D3DPS_END()) {
      ended = true;
      ++i;
      break;
    }
    if (IsParam(t)) return false;  // a parameter where an instruction belongs
    const DWORD op = t & D3DSI_OPCODE_MASK;
    if (op == D3DSIO_COMMENT) {
      const DWORD n = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
      // The comment's length counts the tokens after its own, so one of length 3 advances i by 4.
      // Its contents are skipped unread, since they may look like any instruction.
      i += 1 + n;
      continue;
    }
    // The operands run up to the next token without the parameter bit.
    size_t n = 0;
    while (i + 1 + n < kMaxTokens && IsParam(tokens[i + 1 + n])) ++n;
    const DWORD* p = tokens + i + 1;
    // Value-initialised, so instructions that fill in few fields keep a zero mask, no sources and
    // no modifiers.
    PsInstruction in{};
    in.op = op;
    in.coissue = (t & D3DSI_COISSUE) != 0;
    if (op == D3DSIO_DEF) {
      // def c#, four raw floats (which need not carry the parameter bit).
      bool ok = true;
      if (!IsParam(p[0]) || RegOf(p[0], &ok) != Reg::Const || !ok) return false;
      // A stream cut short inside a def is not read past its end token.
      for (int k = 1; k <= 4; ++k)
        if (p[k] == D3DPS_END()) return false;
      const unsigned reg = p[0] & 0x7ff;
      if (reg >= 8) return false;
      // Copied as raw bits. In ShadeProgram a defined register takes precedence over the constant
      // set on the device.
      std::memcpy(out->defs[reg], p + 1, 16);
      out->defined[reg] = true;
      // One instruction token, one destination and four floats. The operand count n is not used
      // here, because a positive float has bit 31 clear and would end the run early.
      i += 6;
      continue;
    }
    if (op == D3DSIO_PHASE) {
      // One phase marker at most, which gives a shader two phases.
      if (!v14 || ++phases > 1 || n != 0) return false;
      // The second phase may open with texture instructions again, and it must write r0 itself: a
      // write in the first phase does not count.
      arithmeticSeen = false;
      wroteR0 = false;
      out->code.push_back(in);
      ++i;
      continue;
    }
    if (op == D3DSIO_TEX || op == D3DSIO_TEXCOORD) {
      if (arithmeticSeen) return false;  // texture operations come first
      if (v14) {
        // texld / texcrd r#, t# (or r# for a dependent read after the phase)
        if (n != 2 || !DecodeDest(p[0], true, &in) || in.dstType != Reg::Temp) return false;
        bool ok = IsParam(p[1]);
        in.src[0].type = RegOf(p[1], &ok);
        in.src[0].num = uint8_t(p[1] & 0x7ff);
        in.src[0].modifier = (p[1] & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT;
        // A temporary may serve as coordinates only for texld and only after the phase marker,
        // when earlier instructions can have filled it. The modifiers let through are none, 9
        // (_dz) and 10 (_dw).
        if (!ok || (in.src[0].type != Reg::Texture && in.src[0].type != Reg::Temp) ||
            !RegInRange(in.src[0].type, in.src[0].num, true) ||
            (in.src[0].type == Reg::Temp && (op != D3DSIO_TEX || phases == 0)) ||
            (in.src[0].modifier != 0 && in.src[0].modifier != 9 && in.src[0].modifier != 10))
          return false;
        in.sources = 1;
      } else {
        if (n != 1) return false;
        bool ok = IsParam(p[0]);
        in.dstType = RegOf(p[0], &ok);
        in.dstNum = uint8_t(p[0] & 0x7ff);
        // Before 1.4 these instructions take no mask, scale or saturate of their own, so the full
        // mask and unit scale are set here and the token is required to say the same.
        in.mask = 0xf;
        in.scale = 1.f;
        if (!ok || in.dstType != Reg::Texture || in.dstNum >= 4 || (p[0] & 0x0fff0000u) != 0x000f0000u)
          return false;
      }
      if (in.dstType == Reg::Temp && in.dstNum == 0) wroteR0 = true;
      out->code.push_back(in);
      i += 1 + n;
      continue;
    }
    // 1.0 to 1.3: the texture instructions that read another texture
    // register (texm3x3spec also a constant, its eye vector).
    if (ReadsTextureRegister(op)) {
      // Token counts with the destination included: texm3x3spec has two sources, the others one.
      const size_t want = op == D3DSIO_TEXM3x3SPEC ? 3 : 2;
      if (v14 || n != want || arithmeticSeen) return false;
      bool ok = IsParam(p[0]);
      in.dstType = RegOf(p[0], &ok);
      in.dstNum = uint8_t(p[0] & 0x7ff);
      in.mask = 0xf;
      in.scale = 1.f;
      if (!ok || in.dstType != Reg::Texture || in.dstNum >= 4) return false;
      in.sources = int(want) - 1;
      for (int s = 0; s < in.sources; ++s)
        if (!DecodeSource(p[1 + s], false, &in.src[s])) return false;
      // arithmeticSeen is left alone, so further texture instructions may follow.
      out->code.push_back(in);
      i += 1 + n;
      continue;
    }
    if (op == D3DSIO_TEXDEPTH) {
      if (!v14 || n != 1 || !DecodeDest(p[0], true, &in)) return false;
      out->code.push_back(in);
      i += 2;
      continue;
    }
    // texkill tests its register rather than writing it, but the token sits in the destination
    // place and is stored in dstType and dstNum. It is not held to coming before arithmetic.
    if (op == D3DSIO_TEXKILL) {
      if (n != 1) return false;
      bool ok = IsParam(p[0]);
      in.dstType = RegOf(p[0], &ok);
      in.dstNum = uint8_t(p[0] & 0x7ff);
      if (!ok || (in.dstType != Reg::Texture && in.dstType != Reg::Temp) ||
          !RegInRange(in.dstType, in.dstNum, v14))
        return false;
      out->code.push_back(in);
      i += 2;
      continue;
    }
    const int operands = Operands(op);
    // A count that differs from the table rejects the shader, so the decoding below never reads
    // past the operands.
    if (operands < 0 || size_t(operands) != n) return false;  // not offered, or malformed
    if (op != D3DSIO_NOP) {
      if (!DecodeDest(p[0], v14, &in)) return false;
      in.sources = operands - 1;
      for (int s = 0; s < in.sources; ++s)
        if (!DecodeSource(p[1 + s], v14, &in.src[s])) return false;
      if (op == D3DSIO_CMP && minor < 2) return false;  // cmp needs ps.1.2
      arithmeticSeen = true;
      // A write to any channel of r0 counts, whatever the mask.
      if (in.dstType == Reg::Temp && in.dstNum == 0) wroteR0 = true;
    }
    out->code.push_back(in);
    i += 1 + n;
  }
  // Running into the token limit leaves ended false. r0 is the result of the program, so a shader
  // that never writes it is refused.
  if (!ended || !wroteR0) return false;
  // The versions' rules, as the assembler applies them.
  if (!shader_rules::CheckPixelShader(tokens, i, nullptr)) return false;
  // i is one past the end token by now, so the stored copy includes it. GetPixelShaderFunction
  // returns these tokens.
  out->tokens.assign(tokens, tokens + i);
  return true;
}

// ---- interpreter ----

namespace {

// The register file of one pixel: r temporaries, t texture registers, v the two interpolated
// colours, c constants. ShadeProgram starts each pixel with a zeroed one, so nothing carries over
// between pixels.
struct Registers {
  float r[6][4];
  float t[6][4];
  float v[2][4];
  float c[8][4];
};

inline float Clamp(float v, float limit) { return std::max(-limit, std::min(limit, v)); }

void Unpack(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 255) / 255.f;
  out[1] = float((c >> 8) & 255) / 255.f;
  out[2] = float(c & 255) / 255.f;
  out[3] = float(c >> 24) / 255.f;
}

// n is not checked; the parser has already held it to the version's limits. The pointer refers
// into R, and Write stores through it.
const float* RegPtr(const Registers& R, Reg type, int n) {
  switch (type) {
    case Reg::Temp: return R.r[n];
    case Reg::Input: return R.v[n];
    case Reg::Const: return R.c[n];
    case Reg::Texture: return R.t[n];
  }
  return R.r[0];
}

// Fetches a source operand: the swizzle picks the component, then the modifier is applied to it.
// The register itself stays unchanged.
void Read(const Registers& R, const PsSource& s, float out[4]) {
  const float* p = RegPtr(R, s.type, s.num);
  for (int i = 0; i < 4; ++i) {
    float x = p[s.swizzle[i]];
    switch (s.modifier) {
      case 1: x = -x; break;
      case 2: x = x - 0.5f; break;
      case 3: x = 0.5f - x; break;
      // Expands [0, 1] to [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5.
      case 4: x = 2.f * (x - 0.5f); break;
      case 5: x = -2.f * (x - 0.5f); break;
      case 6: x = 1.f - x; break;
      case 7: x = 2.f * x; break;
      case 8: x = -2.f * x; break;
      default: break;
    }
    out[i] = x;
  }
}

// Stage states are stored as DWORDs, and float-valued ones keep their bit pattern. A plain
// conversion would turn the bits of 1.0 into 1065353216.
float StageFloat(const DrawContext& ctx, int stage, D3DTEXTURESTAGESTATETYPE t) {
  float f;
  std::memcpy(&f, &ctx.st->tss[stage][t], 4);
  return f;
}

// (du, dv) through the bump-environment matrix of `stage`.
void BumpOffset(const DrawContext& ctx, int stage, float du, float dv, float* ou, float* ov) {
  *ou = StageFloat(ctx, stage, D3DTSS_BUMPENVMAT00) * du + StageFloat(ctx, stage, D3DTSS_BUMPENVMAT10) * dv;
  *ov = StageFloat(ctx, stage, D3DTSS_BUMPENVMAT01) * du + StageFloat(ctx, stage, D3DTSS_BUMPENVMAT11) * dv;
}

// Computes the result of one arithmetic instruction.
void Compute(const DrawContext& ctx, const Registers& R, const PsInstruction& in, bool v14, float limit,
             float out[4]) {
  // Sources are read into copies before anything is computed, so an instruction may name its
  // destination among its sources.
  float a[4] = {}, b[4] = {}, c[4] = {};
  if (in.sources > 0) Read(R, in.src[0], a);
  if (in.sources > 1) Read(R, in.src[1], b);
  if (in.sources > 2) Read(R, in.src[2], c);
  for (int i = 0; i < 4; ++i) {
    float v;
    switch (in.op) {
      case D3DSIO_MOV: v = a[i]; break;
      case D3DSIO_ADD: v = a[i] + b[i]; break;
      case D3DSIO_SUB: v = a[i] - b[i]; break;
      case D3DSIO_MUL: v = a[i] * b[i]; break;
      case D3DSIO_MAD: v = a[i] * b[i] + c[i]; break;
      case D3DSIO_LRP: v = a[i] * b[i] + (1.f - a[i]) * c[i]; break;
      case D3DSIO_DP3: v = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
      case D3DSIO_DP4: v = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; break;
      // Before 1.4 the condition is r0.a for every component.
      case D3DSIO_CND: v = (v14 ? a[i] : a[3]) > 0.5f ? b[i] : c[i]; break;
      // Decided per component, and zero counts as passing: 0 selects b.
      case D3DSIO_CMP: v = a[i] >= 0.f ? b[i] : c[i]; break;
      case D3DSIO_BEM: {
        float du, dv;
        // The matrix is that of the stage numbered like the destination register. Red and green of
        // the first source are displaced by the transformed second source; the other two
        // components are 0.
        BumpOffset(ctx, in.dstNum, b[0], b[1], &du, &dv);
        v = i == 0 ? a[0] + du : i == 1 ? a[1] + dv : 0.f;
        break;
      }
      default: v = 0.f; break;
    }
    // Scale, then saturate, then limit. With x2 and saturate 0.7 becomes 1.4 and then 1;
    // saturating first would leave 1.4.
    v *= in.scale;
    if (in.saturate) v = std::max(0.f, std::min(1.f, v));
    out[i] = Clamp(v, limit);
  }
}

// Stores the channels named in the mask and leaves the others as they were, which lets a co-issued
// pair fill colour and alpha of one register separately.
void Write(Registers& R, const PsInstruction& in, const float v[4]) {
  // RegPtr returns a const pointer for the benefit of Read. R is not const here, so casting that
  // away is valid.
  float* d = const_cast<float*>(RegPtr(R, in.dstType, in.dstNum));
  for (int i = 0; i < 4; ++i)
    if (in.mask & (1u << i)) d[i] = v[i];
}

// Two coordinates are taken from the set; the third reads 0 and the fourth 1.
void Coords(const PixelIn& in, int set, float out[4]) {
  out[0] = float(in.tex[set][0]);
  out[1] = float(in.tex[set][1]);
  out[2] = 0.f;
  out[3] = 1.f;
}

// The coordinates of a stage's own set.
void StageCoords(const DrawContext& ctx, const PixelIn& in, int stage, float out[4]) {
  Coords(in, int(ctx.st->tss[stage][D3DTSS_TEXCOORDINDEX] & 7), out);
}

// One texel of `stage` at (u, v) into a register. Signed formats are stored
// offset by 128 (so that filtering them stays linear) and read back in
// [-1, 1]; their missing channels read 1.
void Fetch(const DrawContext& ctx, const PixelIn& in, int stage, double u, double v, float out[4]) {
  // Gradients come from the stage's own coordinate set even when u and v were computed by the
  // shader.
  const Sampler& sm = ctx.samplers[stage];
  const int set = int(ctx.st->tss[stage][D3DTSS_TEXCOORDINDEX] & 7);
  Unpack(Sample(sm, u, v, in.grad[set]), out);
  if (sm.texture != nullptr && IsSignedFormat(sm.texture->Level(0)->Format()))
    for (int i = 0; i < 4; ++i) out[i] = std::max(-1.f, (out[i] * 255.f - 128.f) / 127.f);
}

inline float Dot3(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A depth written by the program, z / w, 1 where w is 0, held to [0, 1].
float ProgramDepth(float z, float w) {
  // Testing w first avoids a division by zero and puts such a pixel at the far end, 1.
  const float d = w == 0.f ? 1.f : z / w;
  return std::max(0.f, std::min(1.f, d));
}

}  // namespace

// Runs the decoded program for one pixel. A texkill makes it return false with out unwritten;
// otherwise out receives r0 clamped to [0, 1]. in is not const because the depth instructions
// replace in.z. ctx.ps must point to a shader that ParsePixelShader accepted.
bool ShadeProgram(const DrawContext& ctx, PixelIn& in, float out[4]) {
  const PixelShader& ps = *ctx.ps;
  const bool v14 = D3DSHADER_VERSION_MINOR(ps.version) == 4;
  // A reported maximum below 1 is raised to 1, so ordinary colours survive the clamp in Compute.
  const float limit = std::max(1.f, Current().caps.MaxPixelShaderValue);
  Registers R{};
  for (int i = 0; i < 4; ++i) {
    R.v[0][i] = in.diffuse[i];
    R.v[1][i] = in.specular[i];
  }
  // A constant set by def belongs to the shader and hides the device's constant of the same number
  // for this shader alone.
  for (int n = 0; n < 8; ++n) std::memcpy(R.c[n], ps.defined[n] ? ps.defs[n] : ctx.st->psConst[n], 16);
  if (v14)
    for (int n = 0; n < 6; ++n) Coords(in, n, R.t[n]);
  float rows[3] = {};  // the dot products of an open texm3x2 or texm3x3 sequence
  int row = 0;
  const size_t count = ps.code.size();
  for (size_t k = 0; k < count; ++k) {
    const PsInstruction& ins = ps.code[k];
    switch (ins.op) {
      case D3DSIO_NOP:
      case D3DSIO_PHASE: continue;
      case D3DSIO_TEX: {
        const int stage = ins.dstNum;
        float uv[4];
        const float* grad = in.grad[0];
        if (v14) {
          // In a dependent read the coordinates come from a temporary. Such a read keeps the
          // gradients of set 0, while a t register brings those of its own set.
          const float* src = RegPtr(R, ins.src[0].type, ins.src[0].num);
          uv[0] = src[0];
          uv[1] = src[1];
          if (ins.src[0].type == Reg::Texture) grad = in.grad[ins.src[0].num];
        } else {
          const int set = int(ctx.st->tss[stage][D3DTSS_TEXCOORDINDEX] & 7);
          uv[0] = float(in.tex[set][0]);
          uv[1] = float(in.tex[set][1]);
          grad = in.grad[set];
        }
        float texel[4];
        // The precomputed fixed-point coordinates describe the stage's interpolated position,
        // which is what a 1.0 to 1.3 tex instruction samples. In 1.4 the source register decides,
        // so this path is not taken.
        if (!v14 && in.fixedOk[stage])
          Unpack(SampleFixed(ctx.samplers[stage], in.fixLevel[stage], in.fixFilter[stage], in.fixU[stage],
                             in.fixV[stage]),
                 texel);
        else
          Unpack(Sample(ctx.samplers[stage], uv[0], uv[1], grad), texel);
        const Texture* bound = ctx.samplers[stage].texture;
        if (bound != nullptr && IsSignedFormat(bound->Level(0)->Format()))
          for (int i = 0; i < 4; ++i) texel[i] = std::max(-1.f, (texel[i] * 255.f - 128.f) / 127.f);
        // 1.4 loads texels into temporaries, earlier versions into the texture register with the
        // stage's number.
        float* d = v14 ? R.r[ins.dstNum] : R.t[ins.dstNum];
        for (int i = 0; i < 4; ++i) d[i] = texel[i];
        continue;
      }
      case D3DSIO_TEXCOORD: {
        float* d = v14 ? R.r[ins.dstNum] : R.t[ins.dstNum];
        if (v14) {
          const float* src = R.t[ins.src[0].num];
          for (int i = 0; i < 4; ++i) d[i] = src[i];
          if (ins.src[0].modifier == 9 || ins.src[0].modifier == 10) {  // _dz / _dw
            const float w = ins.src[0].modifier == 9 ? src[2] : src[3];
            // A zero divisor leaves the coordinates undivided.
            if (w != 0.f) {
              d[0] /= w;
              d[1] /= w;
            }
          }
        } else {
          // Before 1.4 the coordinates arrive as a colour, clamped to [0, 1].
          Coords(in, int(ctx.st->tss[ins.dstNum][D3DTSS_TEXCOORDINDEX] & 7), d);
          for (int i = 0; i < 4; ++i) d[i] = std::max(0.f, std::min(1.f, d[i]));
        }
        continue;
      }
      case D3DSIO_TEXBEM:
      case D3DSIO_TEXBEML:
      case D3DSIO_TEXREG2AR:
      case D3DSIO_TEXREG2GB:
      case D3DSIO_TEXREG2RGB:
      case D3DSIO_TEXM3x2PAD:
      case D3DSIO_TEXM3x2TEX:
      case D3DSIO_TEXM3x2DEPTH:
      case D3DSIO_TEXM3x3PAD:
      case D3DSIO_TEXM3x3TEX:
      case D3DSIO_TEXM3x3SPEC:
      case D3DSIO_TEXM3x3VSPEC:
      case D3DSIO_TEXM3x3:
      case D3DSIO_TEXDP3:
      case D3DSIO_TEXDP3TEX: {
        const int stage = ins.dstNum;
        float src[4], tc[4];
        // src is a copy, so writing d below cannot disturb it even if both are the same register.
        Read(R, ins.src[0], src);
        StageCoords(ctx, in, stage, tc);
        float* d = R.t[stage];
        switch (ins.op) {
          case D3DSIO_TEXBEM:
          case D3DSIO_TEXBEML: {
            float du, dv;
            BumpOffset(ctx, stage, src[0], src[1], &du, &dv);
            // The stage's own coordinates are shifted by the bump offset. A (du, dv) of (0.5, 0)
            // with matrix elements 00 = 0.1 and 01 = 0 moves u by 0.05 and leaves v.
            Fetch(ctx, in, stage, tc[0] + du, tc[1] + dv, d);
            if (ins.op == D3DSIO_TEXBEML) {
              // Luminance is the source's third component times the stage's scale, plus its
              // offset. The product can pass 1, so it is held to the shader's value range.
              const float l = src[2] * StageFloat(ctx, stage, D3DTSS_BUMPENVLSCALE) +
                              StageFloat(ctx, stage, D3DTSS_BUMPENVLOFFSET);
              for (int i = 0; i < 4; ++i) d[i] = Clamp(d[i] * l, limit);
            }
            break;
          }
          // The name gives the channels: alpha becomes u and red becomes v. The next case uses
          // green and blue in the same way.
          case D3DSIO_TEXREG2AR: Fetch(ctx, in, stage, src[3], src[0], d); break;
          case D3DSIO_TEXREG2GB: Fetch(ctx, in, stage, src[1], src[2], d); break;
          case D3DSIO_TEXREG2RGB: Fetch(ctx, in, stage, src[0], src[1], d); break;
          // The dot product is the u of the lookup, and v is fixed at 0, so the texture acts as a
          // one-dimensional table.
          case D3DSIO_TEXDP3TEX: Fetch(ctx, in, stage, Dot3(tc, src), 0.0, d); break;
          case D3DSIO_TEXDP3: {
            const float dot = Dot3(tc, src);
            for (int i = 0; i < 4; ++i) d[i] = dot;
            break;
          }
          case D3DSIO_TEXM3x2PAD:
          case D3DSIO_TEXM3x3PAD:
            // The rules guarantee that a pad opens or continues a sequence.
            if (row > 1 || (ins.op == D3DSIO_TEXM3x2PAD)) row = 0;
            // Each pad contributes one matrix row times the source vector. Two texm3x3pad
            // instructions fill rows[0] and rows[1], and the instruction that closes the sequence
            // computes the third product itself.
            rows[row++] = Dot3(tc, src);
            break;
          case D3DSIO_TEXM3x2TEX:
            Fetch(ctx, in, stage, rows[0], Dot3(tc, src), d);
            row = 0;
            break;
          case D3DSIO_TEXM3x2DEPTH: {
            const float depth = ProgramDepth(rows[0], Dot3(tc, src));
            // Replaces the pixel's interpolated depth with the ratio of the two rows: 0.3 over 0.6
            // gives 0.5.
            in.z = depth;
            for (int i = 0; i < 4; ++i) d[i] = depth;
            row = 0;
            break;
          }
          default: {  // the ends of a texm3x3 sequence
            const float nv[4] = {rows[0], rows[1], Dot3(tc, src), 1.f};
            // Closes the sequence, so that the next pad starts again at rows[0]. The products are
            // already in nv.
            row = 0;
            if (ins.op == D3DSIO_TEXM3x3) {
              for (int i = 0; i < 4; ++i) d[i] = nv[i];
              break;
            }
            if (ins.op == D3DSIO_TEXM3x3TEX) {
              Fetch(ctx, in, stage, nv[0], nv[1], d);
              break;
            }
            // The eye ray: a constant, or the fourth coordinates of the
            // three rows; the lookup is along its reflection about nv.
            float eye[4] = {};
            if (ins.op == D3DSIO_TEXM3x3SPEC) {
              Read(R, ins.src[1], eye);
            } else {
              float c[4];
              for (int k2 = 0; k2 < 3; ++k2) {
                StageCoords(ctx, in, stage - 2 + k2, c);
                eye[k2] = c[3];
              }
            }
            const float nn = Dot3(nv, nv), ne = Dot3(nv, eye);
            // The reflection is 2(N.E)/(N.N) N - E, which needs no unit normal. For N = (0, 0, 2)
            // and E = (0, 0, 1), f is 1. A zero normal takes f = 0, avoiding the division.
            const float f = nn == 0.f ? 0.f : 2.f * ne / nn;
            Fetch(ctx, in, stage, nv[0] * f - eye[0], nv[1] * f - eye[1], d);
            break;
          }
        }
        continue;
      }
      case D3DSIO_TEXDEPTH: in.z = ProgramDepth(R.r[5][0], R.r[5][1]); continue;
      case D3DSIO_TEXKILL: {
        // A texture register stands for its interpolated coordinates, not
        // for what was loaded into it.
        float c[4];
        const float* s = c;
        if (ins.dstType == Reg::Texture && !v14)
          Coords(in, int(ctx.st->tss[ins.dstNum][D3DTSS_TEXCOORDINDEX] & 7), c);
        else
          s = RegPtr(R, ins.dstType, ins.dstNum);
        // One negative value among the first three components discards the pixel; zero does not.
        if (s[0] < 0.f || s[1] < 0.f || s[2] < 0.f) return false;
        continue;
      }
      default: break;
    }
    // A co-issued pair reads its sources before either writes.
    if (k + 1 < count && ps.code[k + 1].coissue) {
      float a[4], b[4];
      // Both results are computed before either is stored. If the first writes r0.rgb and the
      // second reads r0.b for its alpha, the second must see the old blue.
      Compute(ctx, R, ins, v14, limit, a);
      Compute(ctx, R, ps.code[k + 1], v14, limit, b);
      Write(R, ins, a);
      Write(R, ps.code[k + 1], b);
      // Steps over the second half of the pair, which would otherwise run again by itself.
      ++k;
      continue;
    }
    float v[4];
    Compute(ctx, R, ins, v14, limit, v);
    Write(R, ins, v);
  }
  // Intermediate values may lie outside [0, 1]; the clamp to the colour range is applied to the
  // final r0 alone.
  for (int i = 0; i < 4; ++i) out[i] = std::max(0.f, std::min(1.f, R.r[0][i]));
  return true;
}

}  // namespace sw
