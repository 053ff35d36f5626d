#include "blit/blit_effect.h"

#include "tessel/shader.h"

namespace {

D3DCOLOR Alpha(D3DCOLOR color) { return color >> 24; }

// Additive and subtractive blits scale the colour by its own alpha and keep
// alpha just below opaque.
D3DCOLOR Premultiplied(D3DCOLOR color) {
  const DWORD a = Alpha(color);
  if (a == 0xFF) return color;
  auto scale = [a](DWORD channel) { return (channel * (a + 1)) >> 8; };
  return 0xFE000000u | (scale((color >> 16) & 0xFF) << 16) | (scale((color >> 8) & 0xFF) << 8) |
         scale(color & 0xFF);
}

}  // namespace

cBlitPlan PlanBlit(DWORD effect, INT_PTR parameter, int mode, DWORD flags, bool transforms,
                   D3DTEXTUREFILTERTYPE preferredFilter) {
  cBlitPlan plan;
  DWORD number = effect & kBlitEffectNumberMask;
  if (effect & kBlitExplicitColor) plan.color = static_cast<D3DCOLOR>(parameter);
  cBlendRequest& blend = plan.blend;
  // A transparent starting colour draws nothing, whatever the rules below
  // would make of it (premultiplying raises its alpha).
  auto transparent = [&plan] { return Alpha(plan.color) == 0; };

  switch (number) {
    case kBlitSemiTransparent:
      if (SemiTransparentDrawsNothing(number, parameter)) {
        plan.draws = false;
        return plan;
      }
      // Only the low seven bits count: 0 is nearly opaque (254), 127 invisible.
      plan.color = 0x00FFFFFFu | ((static_cast<DWORD>(~parameter) & 0x7F) * 2) << 24;
      break;
    case kBlitInvert: plan.shader = cBlitShader::Invert; break;
    case kBlitMonochrome: plan.shader = cBlitShader::Monochrome; break;
    case kBlitAdditive:
      if (transparent()) break;
      plan.color = Premultiplied(plan.color);
      blend.destination = D3DBLEND_ONE;
      break;
    case kBlitSubtractive:
      if (transparent()) break;
      plan.color =
          Alpha(plan.color) == 0xFF ? (plan.color & 0x00FFFFFFu) | 0xFE000000u : Premultiplied(plan.color);
      blend.source = D3DBLEND_ZERO;
      blend.destination = D3DBLEND_INVSRCCOLOR;
      break;
    case kBlitShaderEffect:
      if (parameter == 0) {
        number = kBlitCopy;
        break;
      }
      plan.shaderObject = reinterpret_cast<cShaderObject*>(parameter);
      plan.shader = cBlitShader::ShaderObject;
      plan.color = plan.shaderObject->mColorCoefficient;
      break;
    default: number = kBlitCopy; break;
  }
  plan.number = number;
  if (transparent()) {
    plan.draws = false;
    return plan;
  }

  if (flags & kBlitReplace) {
    blend.source = D3DBLEND_ONE;
    blend.destination = D3DBLEND_ZERO;
  }
  // Only an opaque, untinted copy can skip blending.
  blend.alphaBlending = (flags & kBlitReplace) || mode != 0 || Alpha(plan.color) != 0xFF || number != kBlitCopy;
  blend.applyFilter = transforms;
  blend.filter = (flags & kBlitSmoothing) ? preferredFilter : D3DTEXF_POINT;
  // An effect's passes start from a clean sprite begin.
  blend.restart = plan.shader != cBlitShader::None;
  return plan;
}

void FallBackToPlainDraw(cBlitPlan* plan) {
  plan->shader = cBlitShader::None;
  plan->shaderObject = nullptr;
  plan->blend.restart = false;
}
