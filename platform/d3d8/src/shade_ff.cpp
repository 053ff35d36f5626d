// Shade, fixed function: the texture stages in order until one is disabled.
// Values are in [0, 1]; each stage's result is clamped there, as the stages
// of a conforming device are.
#include <algorithm>

#include "pipeline.h"

namespace sw {

namespace {

// Works out one pixel's colour from the fixed-function texture stages. ShadeFixed seeds a
// StageInputs with the diffuse colour and walks the stages; for each one Arg resolves the selected
// arguments, sampling the texture at most once per stage, and Op combines them, colour over
// channels 0 to 2 and alpha over channel 3. The result is built in a scratch array and then stored
// in current or temp, which is how one stage feeds the next. Only current reaches the output, so a
// value left in temp by the last stage is dropped.
inline float Sat(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Splits a packed alpha-red-green-blue value into floats ordered red, green, blue, alpha:
// 0x80FF0000 gives 1, 0, 0 and about 0.502. The rest of the code relies on index 3 being alpha.
void Unpack(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 255) / 255.f;
  out[1] = float((c >> 8) & 255) / 255.f;
  out[2] = float(c & 255) / 255.f;
  out[3] = float(c >> 24) / 255.f;
}

// What one pixel carries along the stages. current and temp persist from stage to stage, while
// texture and sampled are reset for each. diffuse and specular point into the caller's PixelIn,
// which must outlive this struct.
struct StageInputs {
  const float* diffuse;
  const float* specular;
  float current[4];
  float temp[4];
  float tfactor[4];
  float texture[4];
  bool sampled;
};

void Arg(const DrawContext& ctx, const PixelIn& in, StageInputs& s, int stage, DWORD arg, float out[4]) {
  const float* src;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: src = s.diffuse; break;
    case D3DTA_CURRENT: src = s.current; break;
    case D3DTA_TEXTURE:
      // The texture is sampled on first use and kept in s.texture, so colour and alpha arguments
      // that both name it cost one lookup.
      if (!s.sampled) {
        const DWORD set = ctx.st->tss[stage][D3DTSS_TEXCOORDINDEX] & 7;
        const Sampler& sm = ctx.samplers[stage];
        if (in.fixedOk[stage])
          Unpack(SampleFixed(sm, in.fixLevel[stage], in.fixFilter[stage], in.fixU[stage], in.fixV[stage]),
                 s.texture);
        else
          Unpack(Sample(sm, in.tex[set][0], in.tex[set][1], in.grad[set]), s.texture);
        s.sampled = true;
      }
      src = s.texture;
      break;
    case D3DTA_TFACTOR: src = s.tfactor; break;
    case D3DTA_SPECULAR: src = s.specular; break;
    case D3DTA_TEMP: src = s.temp; break;
    default: src = s.current; break;
  }
  for (int c = 0; c < 4; ++c) out[c] = src[c];
  // Replication has to come before the complement: with alpha 0.25, both flags together give 0.75
  // in every channel.
  if (arg & D3DTA_ALPHAREPLICATE) out[0] = out[1] = out[2] = out[3];
  if (arg & D3DTA_COMPLEMENT)
    for (int c = 0; c < 4; ++c) out[c] = 1.f - out[c];
}

// One operation over channels [from, to).
void Op(DWORD op, const float* a0, const float* a1, const float* a2, const StageInputs& s, int from, int to,
        float* r) {
  // These weights come from the stage's inputs, not from a1 or a2. curA is still the previous
  // stage's alpha, because ShadeFixed stores a new current only after both calls of Op.
  const float texA = s.texture[3], diffA = s.diffuse[3], factA = s.tfactor[3], curA = s.current[3];
  for (int c = from; c < to; ++c) {
    float v;
    switch (op) {
      case D3DTOP_SELECTARG1: v = a1[c]; break;
      case D3DTOP_SELECTARG2: v = a2[c]; break;
      case D3DTOP_MODULATE: v = a1[c] * a2[c]; break;
      case D3DTOP_MODULATE2X: v = 2.f * a1[c] * a2[c]; break;
      case D3DTOP_MODULATE4X: v = 4.f * a1[c] * a2[c]; break;
      case D3DTOP_ADD: v = a1[c] + a2[c]; break;
      // 0.5 stands for zero here, so 0.75 and 0.5 give 0.75, and 0.25 and 0.5 give 0.25.
      case D3DTOP_ADDSIGNED: v = a1[c] + a2[c] - 0.5f; break;
      case D3DTOP_ADDSIGNED2X: v = 2.f * (a1[c] + a2[c] - 0.5f); break;
      case D3DTOP_SUBTRACT: v = a1[c] - a2[c]; break;
      case D3DTOP_ADDSMOOTH: v = a1[c] + a2[c] - a1[c] * a2[c]; break;
      case D3DTOP_BLENDDIFFUSEALPHA: v = a1[c] * diffA + a2[c] * (1.f - diffA); break;
      case D3DTOP_BLENDTEXTUREALPHA: v = a1[c] * texA + a2[c] * (1.f - texA); break;
      case D3DTOP_BLENDFACTORALPHA: v = a1[c] * factA + a2[c] * (1.f - factA); break;
      case D3DTOP_BLENDTEXTUREALPHAPM: v = a1[c] + a2[c] * (1.f - texA); break;
      case D3DTOP_BLENDCURRENTALPHA: v = a1[c] * curA + a2[c] * (1.f - curA); break;
      case D3DTOP_PREMODULATE: v = a1[c]; break;
      case D3DTOP_MODULATEALPHA_ADDCOLOR: v = c == 3 ? a1[3] * a2[3] : a1[c] + a1[3] * a2[c]; break;
      case D3DTOP_MODULATECOLOR_ADDALPHA: v = c == 3 ? a1[3] * a2[3] : a1[c] * a2[c] + a1[3]; break;
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR: v = c == 3 ? a1[3] * a2[3] : (1.f - a1[3]) * a2[c] + a1[c]; break;
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA: v = c == 3 ? a1[3] * a2[3] : (1.f - a1[c]) * a2[c] + a1[3]; break;
      // Both arguments are taken as vectors packed into [0, 1]. (0.5, 0.5, 1) with itself sums to
      // 0.25, and the factor 4 brings that to 1.
      case D3DTOP_DOTPRODUCT3: {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (a1[k] - 0.5f) * (a2[k] - 0.5f);
        v = 4.f * d;
        break;
      }
      case D3DTOP_MULTIPLYADD: v = a0[c] + a1[c] * a2[c]; break;
      case D3DTOP_LERP: v = a0[c] * a1[c] + (1.f - a0[c]) * a2[c]; break;
      default: v = a1[c]; break;  // bump mapping is not offered
    }
    // Clamping happens once, after the whole expression: MODULATE2X of 0.9 and 0.6 reaches 1.08
    // and is stored as 1.
    r[c] = Sat(v);
  }
}

}  // namespace

bool ShadeFixed(const DrawContext& ctx, const PixelIn& in, float out[4]) {
  StageInputs s;
  s.diffuse = in.diffuse;
  s.specular = in.specular;
  for (int c = 0; c < 4; ++c) {
    s.current[c] = in.diffuse[c];
    s.temp[c] = 0.f;
  }
  Unpack(ctx.tfactor, s.tfactor);
  for (int stage = 0; stage < kStages; ++stage) {
    const DWORD* t = ctx.st->tss[stage];
    const DWORD colorOp = t[D3DTSS_COLOROP];
    if (colorOp == D3DTOP_DISABLE) break;
    s.sampled = false;
    s.texture[0] = s.texture[1] = s.texture[2] = s.texture[3] = 1.f;
    float c0[4] = {}, c1[4] = {}, c2[4] = {}, a0[4] = {}, a1[4] = {}, a2[4] = {}, r[4] = {};
    const DWORD alphaOp = t[D3DTSS_ALPHAOP];
    // These operations weigh by the texture's alpha whatever their arguments.
    if (colorOp == D3DTOP_BLENDTEXTUREALPHA || colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
        alphaOp == D3DTOP_BLENDTEXTUREALPHA || alphaOp == D3DTOP_BLENDTEXTUREALPHAPM)
      Arg(ctx, in, s, stage, D3DTA_TEXTURE, r);
    // Only the arguments an operation reads are fetched (a texture argument
    // samples).
    const Sampler& sm = ctx.samplers[stage];
    // A stage whose colour operation would read a texture that is not there passes the current
    // colour through. Alpha is tested separately below, so one half can pass through while the
    // other is computed.
    if (ReadsMissingTexture(sm, colorOp, t[D3DTSS_COLORARG0], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2])) {
      for (int c = 0; c < 3; ++c) r[c] = s.current[c];
    } else {
      const bool three = colorOp == D3DTOP_MULTIPLYADD || colorOp == D3DTOP_LERP;
      if (three) Arg(ctx, in, s, stage, t[D3DTSS_COLORARG0], c0);
      if (colorOp != D3DTOP_SELECTARG2) Arg(ctx, in, s, stage, t[D3DTSS_COLORARG1], c1);
      if (colorOp != D3DTOP_SELECTARG1) Arg(ctx, in, s, stage, t[D3DTSS_COLORARG2], c2);
      Op(colorOp, c0, c1, c2, s, 0, 3, r);
    }
    if (alphaOp == D3DTOP_DISABLE ||
        ReadsMissingTexture(sm, alphaOp, t[D3DTSS_ALPHAARG0], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2])) {
      r[3] = s.current[3];
    } else {
      if (alphaOp == D3DTOP_MULTIPLYADD || alphaOp == D3DTOP_LERP) Arg(ctx, in, s, stage, t[D3DTSS_ALPHAARG0], a0);
      if (alphaOp != D3DTOP_SELECTARG2) Arg(ctx, in, s, stage, t[D3DTSS_ALPHAARG1], a1);
      if (alphaOp != D3DTOP_SELECTARG1) Arg(ctx, in, s, stage, t[D3DTSS_ALPHAARG2], a2);
      // Colour operations with alpha rules read alpha from the alpha arguments.
      Op(alphaOp, a0, a1, a2, s, 3, 4, r);
    }
    // r is copied only now, so both halves of the stage have read the old current and temp.
    float* dst = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? s.temp : s.current;
    for (int c = 0; c < 4; ++c) dst[c] = r[c];
  }
  for (int c = 0; c < 4; ++c) out[c] = s.current[c];
  if (ctx.specularAdd)
    for (int c = 0; c < 3; ++c) out[c] = Sat(out[c] + in.specular[c]);
  return true;
}

}  // namespace sw
