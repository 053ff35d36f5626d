// What a blit effect asks of the device. The host passes every blit an
// effect word and an effect parameter; one pure function turns them, with
// the blit mode and flags, into the blit colour, the blend factors, the
// filter and the pixel-shader effect to run, so that every drawing routine
// follows the same table.
#ifndef TESSEL_D3D8_BLIT_EFFECT_H
#define TESSEL_D3D8_BLIT_EFFECT_H

#include <windows.h>
#include <d3d8.h>

#include "screen/sprite_batch.h"  // cBlendRequest
#include "tessel/blit.h"

class cShaderObject;

// The effect word as the host gives it (tessel/blit.h).
enum : DWORD {
  kBlitEffectNumberMask = kTesselEffectNumberMask,
  kBlitExplicitColor = kTesselEffectExplicitColor,
};

enum cBlitEffectNumber : DWORD {
  kBlitCopy = kTesselEffectCopy,
  kBlitSemiTransparent = kTesselEffectSemiTransparent,
  kBlitInvert = kTesselEffectInvert,
  kBlitAdditive = kTesselEffectAdditive,
  kBlitMonochrome = kTesselEffectMonochrome,
  kBlitSubtractive = kTesselEffectSubtractive,
  kBlitShaderEffect = kTesselEffectShader,
};

// Blit flags as the drawing routines read them: the host's Stretch flags.
// The other operations' flags become these (BlitFlagsOf... in
// blit/source_blit.h).
enum : DWORD {
  // Either bit: scaled or turned draws use the preferred filter.
  kBlitSmoothing = kTesselStretchSmooth | kTesselStretchSmoothAlso,
  kBlitReplace = kTesselStretchReplace,      // source replaces destination, alpha included
  kBlitDoNotKeep = kTesselStretchDoNotKeep,  // the source texture stays off the frame texture list
  kBlitTile = kTesselStretchTile,
};

// The semi-transparency coefficient that means fully transparent.
const INT_PTR kBlitFullyTransparent = 128;

// The one rule for it: a semi-transparent blit (effect number 1) of
// coefficient 128 draws nothing and succeeds.
inline bool SemiTransparentDrawsNothing(DWORD number, INT_PTR parameter) {
  return number == kBlitSemiTransparent && parameter == kBlitFullyTransparent;
}

enum class cBlitShader { None, Invert, Monochrome, ShaderObject };

struct cBlitPlan {
  // False when the blit has nothing to draw (a fully transparent colour);
  // the operation then succeeds without drawing.
  bool draws = true;
  DWORD number = kBlitCopy;  // after the rules: unknown numbers read as copy
  D3DCOLOR color = 0xFFFFFFFF;
  cBlitShader shader = cBlitShader::None;
  cShaderObject* shaderObject = nullptr;  // for cBlitShader::ShaderObject
  cBlendRequest blend;
};

// `transforms`: the draw scales or turns the image. `mode` 0 is opaque.
cBlitPlan PlanBlit(DWORD effect, INT_PTR parameter, int mode, DWORD flags, bool transforms,
                   D3DTEXTUREFILTERTYPE preferredFilter);

// The test a blit from a host bitmap makes before converting anything.
inline bool BlitDraws(DWORD effect, INT_PTR parameter, int mode) {
  return PlanBlit(effect, parameter, mode, 0, false, D3DTEXF_POINT).draws;
}

// A draw whose pixel-shader effect cannot be had is drawn plainly, with the
// same colour and factors.
void FallBackToPlainDraw(cBlitPlan* plan);

#endif
