// The blit-effect rules as one table: effect word, parameter, mode and flags
// in; colour, factors, filter and effect out.
#include <gtest/gtest.h>

#include "blit/blit_effect.h"
#include "tessel/shader.h"

namespace {

// Set in the effect word, this makes the parameter count as an ARGB colour; without it a plain
// copy draws in white.
const DWORD kColor = kBlitExplicitColor;
const D3DBLEND kSrcAlpha = D3DBLEND_SRCALPHA, kInvSrcAlpha = D3DBLEND_INVSRCALPHA;

// One row of the table: the fields up to flags go into PlanBlit, those from draws on are what the
// plan must hold. Where draws is false the later fields are not compared, so their values there
// are only fillers.
struct EffectCase {
  const char* name;
  DWORD effect;
  // For the semi-transparent effect the low seven bits count, and the expected alpha is 254 - 2 *
  // p: p = 64 gives 126 (0x7E), and 0x100 + 64 gives the same. At p = 127 the alpha reaches 0 and
  // nothing is drawn. 128 draws nothing either, although its low seven bits are 0.
  UINT_PTR parameter;  // the host passes colours in the same word
  int mode;
  DWORD flags;
  bool draws;
  // Additive and subtractive colours are expected with alpha multiplied into the channels, then
  // set to 0xFE. For 0x80FF4020 that is 255 * 128 / 255 = 0x80, 64 * 128 / 255 = 0x20 and 32 * 128
  // / 255 = 0x10, hence 0xFE802010. An opaque additive colour stays as it is, while opaque
  // subtractive white still gets 0xFE.
  D3DCOLOR color;
  D3DBLEND source, destination;
  // False only for an untinted plain copy in mode 0, including a shader effect that has no object.
  // A tint, the replace flag or another effect turns blending on even in that mode.
  bool alphaBlending;
  cBlitShader shader;
};

const EffectCase kCases[] = {
    // name                         effect        parameter    mode flags draws colour      factors blend  effect
    {"copy", kBlitCopy, 0, 1, 0, true, 0xFFFFFFFF, kSrcAlpha, kInvSrcAlpha, true, cBlitShader::None},
    {"opaque copy blends not", kBlitCopy, 0, 0, 0, true, 0xFFFFFFFF, kSrcAlpha, kInvSrcAlpha, false,
     cBlitShader::None},
    {"opaque tinted copy blends", kBlitCopy | kColor, 0x80FFFFFF, 0, 0, true, 0x80FFFFFF, kSrcAlpha, kInvSrcAlpha,
     true, cBlitShader::None},
    {"opaque replace blends", kBlitCopy, 0, 0, kBlitReplace, true, 0xFFFFFFFF, D3DBLEND_ONE, D3DBLEND_ZERO, true,
     cBlitShader::None},
    {"explicit colour", kBlitCopy | kColor, 0x40112233, 1, 0, true, 0x40112233, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"transparent explicit colour", kBlitCopy | kColor, 0x00FFFFFF, 1, 0, false, 0, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"high effect bits ignored", 0xFFFFE000u | kBlitCopy, 0x12345678, 1, 0, true, 0xFFFFFFFF, kSrcAlpha,
     kInvSrcAlpha, true, cBlitShader::None},
    {"semi p=0", kBlitSemiTransparent, 0, 1, 0, true, 0xFEFFFFFF, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"semi p=64", kBlitSemiTransparent, 64, 1, 0, true, 0x7EFFFFFF, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"semi p=127 draws nothing", kBlitSemiTransparent, 127, 1, 0, false, 0, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"semi p=128 draws nothing", kBlitSemiTransparent, 128, 1, 0, false, 0, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::None},
    {"semi low seven bits", kBlitSemiTransparent, 0x100 + 64, 1, 0, true, 0x7EFFFFFF, kSrcAlpha, kInvSrcAlpha,
     true, cBlitShader::None},
    {"semi replaces explicit colour", kBlitSemiTransparent | kColor, 64, 1, 0, true, 0x7EFFFFFF, kSrcAlpha,
     kInvSrcAlpha, true, cBlitShader::None},
    {"semi opaque mode still blends", kBlitSemiTransparent, 0, 0, 0, true, 0xFEFFFFFF, kSrcAlpha, kInvSrcAlpha,
     true, cBlitShader::None},
    {"invert", kBlitInvert, 0, 0, 0, true, 0xFFFFFFFF, kSrcAlpha, kInvSrcAlpha, true, cBlitShader::Invert},
    {"monochrome", kBlitMonochrome, 0, 1, 0, true, 0xFFFFFFFF, kSrcAlpha, kInvSrcAlpha, true,
     cBlitShader::Monochrome},
    {"additive premultiplies", kBlitAdditive | kColor, 0x80FF4020, 1, 0, true, 0xFE802010, kSrcAlpha, D3DBLEND_ONE,
     true, cBlitShader::None},
    {"additive opaque colour kept", kBlitAdditive | kColor, 0xFFFF4020, 1, 0, true, 0xFFFF4020, kSrcAlpha,
     D3DBLEND_ONE, true, cBlitShader::None},
    {"additive white", kBlitAdditive, 0, 1, 0, true, 0xFFFFFFFF, kSrcAlpha, D3DBLEND_ONE, true, cBlitShader::None},
    {"additive transparent draws nothing", kBlitAdditive | kColor, 0x00FFFFFF, 1, 0, false, 0, kSrcAlpha,
     kInvSrcAlpha, true, cBlitShader::None},
    {"additive replace", kBlitAdditive, 0, 1, kBlitReplace, true, 0xFFFFFFFF, D3DBLEND_ONE, D3DBLEND_ZERO, true,
     cBlitShader::None},
    {"subtractive white", kBlitSubtractive, 0, 1, 0, true, 0xFEFFFFFF, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, true,
     cBlitShader::None},
    {"subtractive premultiplies", kBlitSubtractive | kColor, 0x80FF4020, 1, 0, true, 0xFE802010, D3DBLEND_ZERO,
     D3DBLEND_INVSRCCOLOR, true, cBlitShader::None},
    {"subtractive alpha 1", kBlitSubtractive | kColor, 0x01FFFFFF, 1, 0, true, 0xFE010101, D3DBLEND_ZERO,
     D3DBLEND_INVSRCCOLOR, true, cBlitShader::None},
    {"shader effect without object is copy", kBlitShaderEffect, 0, 0, 0, true, 0xFFFFFFFF, kSrcAlpha, kInvSrcAlpha,
     false, cBlitShader::None},
};

class EffectTable : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectTable, GivesColourFactorsAndEffect) {
  const EffectCase& c = GetParam();
  // The parameter is unsigned in the table because a constant such as 0x80FFFFFF would be a
  // narrowing error in a braced row if INT_PTR had 32 bits.
  cBlitPlan plan = PlanBlit(c.effect, static_cast<INT_PTR>(c.parameter), c.mode, c.flags, false, D3DTEXF_LINEAR);
  ASSERT_EQ(plan.draws, c.draws);
  // A plan that draws nothing promises no colour, factors or effect.
  if (!c.draws) return;
  EXPECT_EQ(plan.color, c.color) << std::hex << plan.color;
  EXPECT_EQ(plan.blend.source, c.source);
  EXPECT_EQ(plan.blend.destination, c.destination);
  EXPECT_EQ(plan.blend.alphaBlending, c.alphaBlending);
  EXPECT_EQ(plan.shader, c.shader);
  // Each effect that needs a shader must ask for a restart, and a plain draw must not.
  EXPECT_EQ(plan.blend.restart, c.shader != cBlitShader::None);
  // Holds for the whole table because each row is planned as an untransformed draw.
  EXPECT_FALSE(plan.blend.applyFilter);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so "semi p=64" becomes "semi_p_64". Two rows
                           // whose names differ only in punctuation would collide.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Numbers without a rule of their own draw exactly like a copy.
TEST(BlitEffect, UnknownNumbersAreCopies) {
  const cBlitPlan copy = PlanBlit(kBlitCopy, 0, 0, 0, true, D3DTEXF_LINEAR);
  for (DWORD number : {3u, 4u, 5u, 6u, 7u, 8u, 12u, 14u, 100u, 4095u}) {
    cBlitPlan plan = PlanBlit(number, 0, 0, 0, true, D3DTEXF_LINEAR);
    // The plan's number itself becomes that of a copy, so code that branches on it does not meet
    // these values.
    EXPECT_EQ(plan.number, static_cast<DWORD>(kBlitCopy)) << number;
    EXPECT_EQ(plan.color, copy.color) << number;
    EXPECT_EQ(plan.blend.alphaBlending, copy.blend.alphaBlending) << number;
    EXPECT_EQ(plan.blend.source, copy.blend.source) << number;
    EXPECT_EQ(plan.blend.destination, copy.blend.destination) << number;
    EXPECT_EQ(plan.shader, cBlitShader::None) << number;
  }
}

// The transform alone decides whether a filter is applied, and the flags decide which: either
// smoothing bit picks the preferred filter, neither picks point. The last row shows that a filter
// is chosen even when it is not to be applied, so the field means nothing without applyFilter.
TEST(BlitEffect, FilterOnlyForTransformedDrawsAndPointWithoutSmoothing) {
  struct {
    bool transforms;
    DWORD flags;
    bool apply;
    D3DTEXTUREFILTERTYPE filter;
  } cases[] = {
      {false, 0, false, D3DTEXF_POINT},         {true, 0, true, D3DTEXF_POINT},
      {true, 0x1, true, D3DTEXF_ANISOTROPIC},   {true, 0x2, true, D3DTEXF_ANISOTROPIC},
      {false, 0x3, false, D3DTEXF_ANISOTROPIC},
  };
  for (const auto& c : cases) {
    cBlitPlan plan = PlanBlit(kBlitCopy, 0, 1, c.flags, c.transforms, D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(plan.blend.applyFilter, c.apply);
    EXPECT_EQ(plan.blend.filter, c.filter);
  }
}

TEST(BlitEffect, ShaderObjectGivesItsColourCoefficient) {
  cShaderObject* shader = new cShaderObject("technique tech_main {}");
  shader->SetColorCoefficient(0x80FFFFFF);
  // Here the parameter is the object's address, so the explicit-colour bit must not turn it into a
  // tint; the colour comes from the coefficient. Its alpha of 0x80 goes with blending being on
  // despite mode 0.
  cBlitPlan plan =
      PlanBlit(kBlitShaderEffect | kColor, reinterpret_cast<INT_PTR>(shader), 0, 0, false, D3DTEXF_LINEAR);
  EXPECT_TRUE(plan.draws);
  EXPECT_EQ(plan.color, 0x80FFFFFFu);
  EXPECT_EQ(plan.shader, cBlitShader::ShaderObject);
  EXPECT_EQ(plan.shaderObject, shader);
  EXPECT_TRUE(plan.blend.restart);
  EXPECT_TRUE(plan.blend.alphaBlending);

  // Falling back keeps colour and factors and drops the restart.
  FallBackToPlainDraw(&plan);
  EXPECT_EQ(plan.shader, cBlitShader::None);
  EXPECT_FALSE(plan.blend.restart);
  EXPECT_EQ(plan.color, 0x80FFFFFFu);

  shader->SetColorCoefficient(0x00FFFFFF);
  // The coefficient is read anew at each planning, so the same object now draws nothing, as an
  // explicit colour with zero alpha does.
  EXPECT_FALSE(PlanBlit(kBlitShaderEffect, reinterpret_cast<INT_PTR>(shader), 1, 0, false, D3DTEXF_LINEAR).draws);
  shader->Destroy();
}

}  // namespace
