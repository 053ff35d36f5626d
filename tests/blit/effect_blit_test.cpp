// Pixel-shader effects as the host uses them: the built-in invert and
// monochrome blits, shader objects with parameters of every type, image
// parameters and the background stage, the pixel size, the tinted copy,
// compile messages, and compiled effects across a device reset. Pixels are
// drawn into render textures with replace blending, so that what the shader
// wrote, alpha included, is read back unblended.
#include <d3dx8.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/blit_fixture.h"
#include "tessel/blit.h"
#include "tessel/shader.h"

namespace {

// Replace blending, source alpha included.
const DWORD kReplace = kTesselBlitReplace;
const DWORD kInvertEffect = kTesselEffectInvert, kMonochromeEffect = kTesselEffectMonochrome,
            kShaderEffect = kTesselEffectShader;

// (0.2, 0.5, 1.0, 0.7) as texels: 51, 128, 255, 179.
const DWORD kTexel = 0xB33380FF;

std::string Technique(const std::string& declarations, const std::string& states, const std::string& shader) {
  return declarations + "\ntechnique tech_main\n{\n pass P0\n {\n" + states + "\n  PixelShader = asm {\n" +
         shader + "\n  };\n }\n}\n";
}

class EffectBlitTest : public BlitTest {
 protected:
  void TearDown() override {
    BlitTest::TearDown();
    for (cShaderObject* s : shaders) s->Destroy();
    if (context != nullptr) TesselDestroyImageContext(context);
  }

  cShaderObject* NewShader(const std::string& text) {
    cShaderObject* s = new cShaderObject(text.empty() ? nullptr : text.c_str());
    shaders.push_back(s);
    return s;
  }

  // A texture surface of one colour with alpha, from a bitmap with an alpha
  // plane.
  cSurfaceImplementation* AlphaSurface(int width, int height, DWORD argb) {
    cSurfaceImplementation* bitmap = NewBitmap(width, height, 32, true);
    bitmap->Fill(0, 0, width, height, AsWindows(argb));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap->mAlpha[size_t(y) * bitmap->mAlphaPitch + x] = BYTE(argb >> 24);
    cSurfaceImplementation* s = NewTextureSurface(kTesselManagedTextureSurface, width, height);
    s->SetOpaque(0);
    EXPECT_EQ(s->LoadFromBitmap(bitmap), 1);
    return s;
  }

  // A render texture cleared to `clear` (ARGB).
  cSurfaceImplementation* Target(int width, int height, DWORD clear = 0) {
    cSurfaceImplementation* rt = NewRenderTexture(width, height);
    rt->BeginRendering(1, (clear & 0xFF000000u) | AsWindows(clear));
    rt->EndRendering();
    return rt;
  }

  testing_support::Pixels Read(cSurfaceImplementation* rt) { return ReadTexture(TextureOf(rt)); }

  IDirect3DBaseTexture8* Bound(DWORD stage) {
    IDirect3DBaseTexture8* texture = nullptr;
    device->GetTexture(stage, &texture);
    if (texture != nullptr) texture->Release();
    return texture;
  }

  static ::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance = 1) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) {
        char text[64];
        snprintf(text, sizeof text, "%08X, expected %08X", unsigned(actual), unsigned(expected));
        return ::testing::AssertionFailure() << text;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<cShaderObject*> shaders;
  TesselImageContext* context = nullptr;
};

TEST_F(EffectBlitTest, InvertAndMonochromeChangeColourAndKeepAlpha) {
  cSurfaceImplementation* source = AlphaSurface(8, 8, kTexel);
  struct Case {
    const char* what;
    DWORD effect;
    DWORD expected;
  };
  // 1 - (0.2, 0.5, 1.0) and 0.299 * 0.2 + 0.587 * 0.5 + 0.114 * 1.0 = 0.4673.
  const Case cases[] = {{"invert", kInvertEffect, 0xB3CC7F00}, {"monochrome", kMonochromeEffect, 0xB3777777}};
  for (const Case& c : cases) {
    cSurfaceImplementation* rt = Target(8, 8);
    EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, c.effect, 0, kReplace), 1) << c.what;
    testing_support::Pixels pixels = Read(rt);
    ASSERT_FALSE(pixels.empty()) << c.what;
    EXPECT_TRUE(Near(pixels.At(3, 5), c.expected)) << c.what;
    // The rotated blit runs the same passes.
    cSurfaceImplementation* turned = Target(8, 8);
    POINT hot{4, 4};
    // BlitEx takes the blit flags themselves: 0x4 is replace.
    EXPECT_EQ(source->BlitEx(turned, 4.0f, 4.0f, 1.0f, 1.0f, 0, 0, 8, 8, &hot, 0.0f, 1, c.effect, 0, 0x4), 1);
    EXPECT_TRUE(Near(Read(turned).At(3, 5), c.expected)) << c.what << " turned";
  }
}

TEST_F(EffectBlitTest, ShaderObjectParametersOfEveryType) {
  cShaderObject* shader =
      NewShader(Technique("float fAmount = 0;\nvector vColour;\ndword dwRef = 0;",
                          "  AlphaTestEnable = True; AlphaFunc = GreaterEqual; AlphaRef = <dwRef>;\n"
                          "  PixelShaderConstant[0] = <vColour>; PixelShaderConstant[1] = <fAmount>;",
                          "ps.1.1\ntex t0\nmul r0, t0, c0\nadd r0.rgb, r0, c1"));
  float amount = 0.25f;
  DWORD amountBits;
  memcpy(&amountBits, &amount, 4);
  shader->AddParameter("fAmount", kTesselParameterFloat, amountBits);
  // Bytes lowest first: x = 0x40, y = 0x80, z = 0xFF, w = 0x80.
  shader->AddParameter("vColour", kTesselParameterColor, 0x80FF8040);
  shader->AddParameter("dwRef", kTesselParameterInteger, 0x81);
  shader->AddParameter("notInTheEffect", kTesselParameterInteger, 5);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFFFFFFFF);

  // Alpha 0x80 fails the test against 0x81: nothing lands.
  cSurfaceImplementation* rt = Target(8, 8, 0xFF000000);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1);
  EXPECT_NE(shader->mCompiledEffect, nullptr) << "compiled by the first blit";
  EXPECT_EQ(Read(rt).At(4, 4), 0xFF000000u);

  shader->SetParameterValue(2, 0x80);
  EXPECT_EQ(screen->SetEffectParameter(shader, 2), 1);
  EXPECT_EQ(screen->SetEffectParameter(shader, 4), 0) << "out of range";
  EXPECT_EQ(screen->SetEffectParameter(shader, -1), 0);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1);
  // Red 0x40 / 255 + 0.25, green 0x80, blue 0xFF, alpha 0x80.
  EXPECT_TRUE(Near(Read(rt).At(4, 4), 0x808080FF));
  EXPECT_EQ(shader->GetFlags() & kTesselShaderUsesPixelSize, 0u);
}

TEST_F(EffectBlitTest, ImageParametersTakeTheStagesAroundTheBackground) {
  cShaderObject* shader =
      NewShader(Technique("", "  TexCoordIndex[1] = 0; TexCoordIndex[2] = 0; TexCoordIndex[3] = 0;",
                          "ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\nadd r0, t1, t2\nadd r0, r0, t3"));
  cSurfaceImplementation* red = SolidSurface(8, 8, 0xFFFF0000);
  cSurfaceImplementation* blue = SolidSurface(8, 8, 0xFF0000FF);
  context = TesselCreateImageContext();
  ASSERT_EQ(TesselSetImage(context, 7, blue), 1);
  shader->SetImageContext(context);
  shader->AddParameter("first", kTesselParameterImage, reinterpret_cast<DWORD_PTR>(red));
  shader->AddParameter("amount", kTesselParameterFloat, 0);
  shader->AddParameter("second", kTesselParameterImage, 7);  // an image number
  shader->SetFlags(kTesselShaderHasTextureParameters);
  shader->SetBackgroundStage(2);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF000000);

  // Red at stage 1, the green background at 2, blue at 3.
  cSurfaceImplementation* rt = Target(8, 8, 0xFF00FF00);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1);
  EXPECT_TRUE(Near(Read(rt).At(4, 4), 0xFFFFFFFF));
  for (DWORD stage = 1; stage <= 3; ++stage) EXPECT_EQ(Bound(stage), nullptr) << stage;

  // Straight into the back buffer there is no background to copy.
  screen->BeginRendering(1, 0);
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace),
            1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(4, 4) & 0xFF00FFu, 0xFF00FFu);
}

// The bump and dependent-read instructions in the host's own shader
// objects: the blitted surface is the bump map (red 1, green 0: a shift of
// half the texture through the pass's bump matrix) and an image parameter
// the four-quadrant texture it perturbs.
TEST_F(EffectBlitTest, BumpShadersShiftTheImageTheyRead) {
  const DWORD kTopLeft = 0xFFC04020, kTopRight = 0xFF20C040, kBottomLeft = 0xFF4020C0;
  cSurfaceImplementation* bitmap = NewBitmap(8, 8, 32);
  bitmap->Fill(0, 0, 4, 4, AsWindows(kTopLeft));
  bitmap->Fill(4, 0, 4, 4, AsWindows(kTopRight));
  bitmap->Fill(0, 4, 4, 4, AsWindows(kBottomLeft));
  bitmap->Fill(4, 4, 4, 4, AsWindows(0xFFE0E0E0));
  cSurfaceImplementation* quadrants = NewTextureSurface(kTesselManagedTextureSurface, 8, 8);
  ASSERT_EQ(quadrants->LoadFromBitmap(bitmap), 1);
  cSurfaceImplementation* bump = SolidSurface(8, 8, 0xFFFF0000);
  // Coordinates (0.75, 0.75) as a colour, for the register reads.
  cSurfaceImplementation* data = SolidSurface(8, 8, 0xFFBFBF00);
  struct Case {
    cSurfaceImplementation* source;
    const char* states;
    const char* shader;
    DWORD expected;  // at (1, 1)
  };
  const Case cases[] = {
      {bump, "BumpEnvMat00[1] = 0.5; BumpEnvMat01[1] = 0; BumpEnvMat10[1] = 0; BumpEnvMat11[1] = 0.5;",
       "ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1", kTopRight},
      // The shift goes down instead through the other column of the matrix.
      {bump, "BumpEnvMat00[1] = 0; BumpEnvMat01[1] = 0.5; BumpEnvMat10[1] = 0; BumpEnvMat11[1] = 0;",
       "ps.1.0\ntex t0\ntexbem t1, t0\nmov r0, t1", kBottomLeft},
      {data, "", "ps.1.2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", 0xFFE0E0E0},
      {bump,
       "BumpEnvMat00[1] = 0.5; BumpEnvMat01[1] = 0; BumpEnvMat10[1] = 0; BumpEnvMat11[1] = 0.5;"
       " BumpEnvLScale[1] = 0; BumpEnvLOffset[1] = 0.5;",
       "ps.1.3\ntex t0\ntexbeml t1, t0\nmov r0, t1", 0x80106020},
      {data, "", "ps.1.4\ntexld r0, t0\nphase\ntexld r1, r0\nmov r0, r1", 0xFFE0E0E0},
  };
  for (const Case& c : cases) {
    cShaderObject* shader = NewShader(Technique("", std::string("  TexCoordIndex[1] = 0; ") + c.states, c.shader));
    shader->AddParameter("colour", kTesselParameterImage, reinterpret_cast<DWORD_PTR>(quadrants));
    shader->SetFlags(kTesselShaderHasTextureParameters);
    cSurfaceImplementation* rt = Target(8, 8);
    EXPECT_EQ(c.source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace),
              1)
        << c.shader;
    testing_support::Pixels pixels = Read(rt);
    ASSERT_FALSE(pixels.empty()) << c.shader;
    EXPECT_TRUE(Near(pixels.At(1, 1), c.expected)) << c.shader;
  }
}

// Image parameters on stages below the background: the background is
// unbound as well, so the device can still be reset afterwards.
TEST_F(EffectBlitTest, TheBackgroundAboveImageStagesIsUnboundToo) {
  cShaderObject* shader = NewShader(Technique("", "  TexCoordIndex[1] = 0; TexCoordIndex[3] = 0;",
                                              "ps.1.1\ntex t0\ntex t1\ntex t3\nadd r0, t1, t3"));
  cSurfaceImplementation* red = SolidSurface(8, 8, 0xFFFF0000);
  shader->AddParameter("first", kTesselParameterImage, reinterpret_cast<DWORD_PTR>(red));
  shader->SetFlags(kTesselShaderHasTextureParameters);
  shader->SetBackgroundStage(3);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF000000);
  cSurfaceImplementation* rt = Target(8, 8, 0xFF0000FF);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1);
  EXPECT_TRUE(Near(Read(rt).At(4, 4), 0xFFFF00FF));
  EXPECT_EQ(Bound(1), nullptr);
  EXPECT_EQ(Bound(3), nullptr);
  rt->ReleaseDeviceResources();
  EXPECT_EQ(screen->ResetDevice(), 1);
}

// A pass that samples a stage the module leaves empty reads opaque black
// there, as on Direct3D hardware and Wine's runtime, not white.
TEST_F(EffectBlitTest, AStageLeftEmptyReadsOpaqueBlack) {
  struct Case {
    const char* shader;
    DWORD expected;  // from the source 0xB33380FF
  };
  const Case cases[] = {
      {"mov r0, t1", 0xFF000000},
      {"add r0, t0, t1", 0xFF3380FF},
      {"mul r0, t0, t1", 0xB3000000},
      {"add r0, t0, 1-t1", 0xB3FFFFFF},
  };
  cSurfaceImplementation* source = AlphaSurface(8, 8, kTexel);
  for (const Case& c : cases) {
    cShaderObject* shader =
        NewShader(Technique("", "  TexCoordIndex[1] = 0;", std::string("ps.1.1\ntex t0\ntex t1\n") + c.shader));
    cSurfaceImplementation* rt = Target(8, 8, 0xFF00FF00);
    EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1)
        << c.shader;
    testing_support::Pixels pixels = Read(rt);
    ASSERT_FALSE(pixels.empty()) << c.shader;
    EXPECT_TRUE(Near(pixels.At(2, 6), c.expected)) << c.shader;
  }
}

TEST_F(EffectBlitTest, PixelSizeParametersFollowTheSourceRectangle) {
  cShaderObject* sized =
      NewShader(Technique("float fPixelWidth;\nfloat fPixelHeight;", "  PixelShaderConstant[0] = <fPixelWidth>;",
                          "ps.1.1\ntex t0\nmov r0.rgb, c0\n+mov r0.a, t0"));
  cShaderObject* plain = NewShader(Technique("float fOther;", "", "ps.1.1\ntex t0\nmov r0, t0"));
  screen->AddEffect(sized);
  screen->AddEffect(plain);
  EXPECT_EQ(sized->GetFlags() & kTesselShaderUsesPixelSize, kTesselShaderUsesPixelSize);
  EXPECT_EQ(plain->GetFlags() & kTesselShaderUsesPixelSize, 0u);

  cSurfaceImplementation* source = PatternSurface(32, 32);
  cSurfaceImplementation* rt = Target(8, 8);
  EXPECT_EQ(source->Blit(rt, 0, 0, 2, 2, 4, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(sized), kReplace), 1);
  ID3DXEffect* effect = static_cast<ID3DXEffect*>(sized->mCompiledEffect);
  ASSERT_NE(effect, nullptr);
  float width = 0, height = 0;
  EXPECT_EQ(effect->GetFloat("fPixelWidth", &width), D3D_OK);
  EXPECT_EQ(effect->GetFloat("fPixelHeight", &height), D3D_OK);
  EXPECT_EQ(width, 0.25f);
  EXPECT_EQ(height, 0.125f);
  // The value the pass saw: a quarter in red (alpha from the opaque
  // texel, since the screen's alpha test drops transparent pixels).
  EXPECT_TRUE(Near(Read(rt).At(1, 1), 0xFF400000));
}

TEST_F(EffectBlitTest, TheColourCoefficientTintsACopyOfTheSourceRectangle) {
  cShaderObject* shader = NewShader(Technique("", "", "ps.1.1\ntex t0\nmov r0, t0"));
  shader->SetColorCoefficient(0x80FFFFFF);
  cSurfaceImplementation* source = PatternSurface(48, 16);
  cSurfaceImplementation* rt = Target(20, 20);
  EXPECT_EQ(source->Blit(rt, 2, 2, 16, 0, 16, 16, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace),
            1);
  testing_support::Pixels pixels = Read(rt);
  ASSERT_FALSE(pixels.empty());
  int bad = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bad += !Near(pixels.At(2 + x, 2 + y), 0x80000000u | Rgb(Pattern(16 + x, y)));
  EXPECT_EQ(bad, 0) << "first: " << std::hex << pixels.At(2, 2);
  EXPECT_EQ(pixels.At(1, 1), 0u) << "nothing outside the rectangle";
  EXPECT_EQ(pixels.At(18, 18), 0u);
}

TEST_F(EffectBlitTest, CompiledEffectsGoWithTheDeviceObjectsAndComeBack) {
  const std::string text = Technique("", "", "ps.1.1\ntex t0\nmov r0, t0");
  cShaderObject* first = NewShader(text);
  cShaderObject* second = NewShader(text);
  screen->AddEffect(first);
  void* compiled = first->mCompiledEffect;
  ASSERT_NE(compiled, nullptr);
  EXPECT_EQ(first->mOwnerScreen, screen);
  screen->AddEffect(first);
  EXPECT_EQ(first->mCompiledEffect, compiled) << "compiled once";
  screen->AddEffect(second);
  screen->RemoveEffect(second);
  EXPECT_EQ(second->mCompiledEffect, nullptr);
  EXPECT_EQ(second->mOwnerScreen, nullptr);
  screen->RemoveEffect(second);
  screen->RemoveEffect(nullptr);
  screen->AddEffect(nullptr);

  cSurfaceImplementation* source = AlphaSurface(8, 8, kTexel);
  cSurfaceImplementation* rt = Target(8, 8);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kInvertEffect, 0, kReplace), 1);
  rt->ReleaseDeviceResources();
  EXPECT_EQ(screen->ResetDevice(), 1);
  EXPECT_EQ(first->mCompiledEffect, nullptr);
  EXPECT_EQ(first->mOwnerScreen, nullptr);

  // Compiled again by the next blit; the built-in effect likewise.
  rt = Target(8, 8);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(first), kReplace), 1);
  EXPECT_NE(first->mCompiledEffect, nullptr);
  EXPECT_EQ(first->mOwnerScreen, screen);
  EXPECT_TRUE(Near(Read(rt).At(2, 2), kTexel));
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kInvertEffect, 0, kReplace), 1);
  EXPECT_TRUE(Near(Read(rt).At(2, 2), 0xB3CC7F00));
}

// A transparent colour coefficient draws nothing; the quad blit compiles
// the object all the same, the rotated blit looks at the colour first.
TEST_F(EffectBlitTest, ATransparentCoefficientDrawsNothing) {
  cShaderObject* quad = NewShader(Technique("", "", "ps.1.1\ntex t0\nmov r0, t0"));
  cShaderObject* turned = NewShader(Technique("", "", "ps.1.1\ntex t0\nmov r0, t0"));
  quad->SetColorCoefficient(0x00FFFFFF);
  turned->SetColorCoefficient(0x00FFFFFF);
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF204080);
  cSurfaceImplementation* rt = Target(8, 8, 0xFF000000);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(quad), kReplace), 1);
  POINT hot{0, 0};
  EXPECT_EQ(source->BlitEx(rt, 0, 0, 1, 1, 0, 0, 8, 8, &hot, 0, 1, kShaderEffect,
                           reinterpret_cast<INT_PTR>(turned), 0x4),
            1);
  EXPECT_EQ(Read(rt).At(4, 4), 0xFF000000u);
  EXPECT_NE(quad->mCompiledEffect, nullptr);
  EXPECT_EQ(turned->mCompiledEffect, nullptr);
}

TEST_F(EffectBlitTest, AnEffectThatDoesNotCompileDrawsPlainly) {
  cShaderObject* shader = NewShader("technique tech_main { pass P0 { NoSuchState = 1; } }");
  cSurfaceImplementation* source = AlphaSurface(8, 8, kTexel);
  cSurfaceImplementation* rt = Target(8, 8);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace), 1);
  EXPECT_EQ(shader->mCompiledEffect, nullptr);
  EXPECT_TRUE(Near(Read(rt).At(2, 2), kTexel));
}

// A pass that changes a blend state the screen caches: the next blit in
// the same batch still blends as it asks.
TEST_F(EffectBlitTest, AfterAnEffectThatSetsBlendingTheNextBlitBlendsAsItAsks) {
  cShaderObject* shader = NewShader(Technique("", "  SrcBlend = DestColor;", "ps.1.1\ntex t0\nmov r0, t0"));
  cSurfaceImplementation* opaque = SolidSurface(8, 8, 0xFF00FF00);
  cSurfaceImplementation* half = AlphaSurface(8, 8, 0x80FF0000);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(opaque->Blit(screen, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), kReplace),
            1);
  EXPECT_EQ(half->Blit(screen, 20, 0, 0, 0, 8, 8, 1, 0, 0, 0), 1);
  screen->EndRendering();
  // Half of red over black.
  EXPECT_TRUE(Near(Frame().At(24, 4), 0x800000, 2));
}

TEST_F(EffectBlitTest, CompileEffectMessages) {
  char buffer[64];
  auto fill = [&buffer] { memset(buffer, '#', sizeof buffer); };
  cShaderObject* empty = NewShader("");
  fill();
  EXPECT_EQ(screen->CompileEffect(empty, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "No .FX data\n");
  fill();
  EXPECT_EQ(screen->CompileEffect(empty, buffer, 5), 0);
  EXPECT_STREQ(buffer, "No .");
  // Sizes of 0 or less write nothing.
  fill();
  EXPECT_EQ(screen->CompileEffect(empty, buffer, 0), 0);
  EXPECT_EQ(screen->CompileEffect(empty, buffer, -3), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(screen->CompileEffect(empty, nullptr, 64), 0);

  cShaderObject* good = NewShader(Technique("", "", "ps.1.1\ntex t0\nmov r0, t0"));
  fill();
  EXPECT_EQ(screen->CompileEffect(good, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(good->mCompiledEffect, nullptr) << "a test compile keeps nothing";
  EXPECT_EQ(good->mOwnerScreen, nullptr);

  cShaderObject* bad = NewShader(Technique("", "", "ps.1.1\ntex t0\nmov r7, t0"));
  fill();
  EXPECT_EQ(screen->CompileEffect(bad, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer).rfind("line 10: ", 0), 0u) << buffer;
  fill();
  EXPECT_EQ(screen->CompileEffect(bad, buffer, 8), 0);
  EXPECT_STREQ(buffer, "line 10");

  cSurfaceImplementation* detached = NewScreen();
  fill();
  EXPECT_EQ(detached->CompileEffect(good, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "No D3D device\n");
}

// ---- shader objects used on more than one screen ----

class EffectOnTwoScreensTest : public EffectBlitTest {
 protected:
  // Inverts colour, keeps alpha.
  static std::string InvertText() {
    return Technique("", "", "ps.1.1\ndef c0, 1, 1, 1, 1\ntex t0\nsub r0, c0, t0\nmov r0.a, t0.a");
  }
  // A screen of its own window, attached and current.
  cSurfaceImplementation* AttachedScreen() {
    HWND w = NewWindow(64, 48);
    cSurfaceImplementation* s = NewScreen(64, 48);
    if (w == nullptr || s == nullptr) return nullptr;
    Attach(s, w);
    return s;
  }
  void DestroyScreen(cSurfaceImplementation* s) {
    screens.erase(std::remove(screens.begin(), screens.end(), s), screens.end());
    s->Delete();
  }
  // Green drawn through the shader object on `s` (made current): what lands
  // at (3, 3) of its back buffer.
  DWORD DrawGreenThrough(cSurfaceImplementation* s, cShaderObject* shader) {
    s->MakeCurrent();
    cSurfaceImplementation* green = SolidSurface(8, 8, 0xFF00FF00);
    s->BeginRendering(1, 0);
    EXPECT_EQ(green->Blit(s, 0, 0, 0, 0, 8, 8, 1, kShaderEffect, reinterpret_cast<INT_PTR>(shader), 0), 1);
    s->EndRendering();
    Destroy(green);
    testing_support::Pixels pixels = testing_support::ReadBackBuffer(Device(s));
    return pixels.empty() ? 0xDEADBEEF : pixels.At(3, 3) & 0x00FFFFFF;
  }
};

// Compiled on one screen, the object is compiled anew for the screen it is
// drawn on, which then holds it; drawn back on the first, it moves back.
TEST_F(EffectOnTwoScreensTest, AnObjectIsCompiledForTheScreenItIsDrawnOn) {
  cShaderObject* shader = NewShader(InvertText());
  screen->AddEffect(shader);
  ASSERT_NE(shader->mCompiledEffect, nullptr);
  cSurfaceImplementation* second = AttachedScreen();
  ASSERT_NE(second, nullptr);

  EXPECT_EQ(DrawGreenThrough(second, shader), 0xFF00FFu);
  EXPECT_EQ(shader->mOwnerScreen, second);
  EXPECT_NE(shader->mCompiledEffect, nullptr);
  EXPECT_EQ(DrawGreenThrough(screen, shader), 0xFF00FFu);
  EXPECT_EQ(shader->mOwnerScreen, screen);
  // The host's AddEffect on the other screen moves it likewise.
  second->AddEffect(shader);
  EXPECT_EQ(shader->mOwnerScreen, second);
  EXPECT_EQ(DrawGreenThrough(second, shader), 0xFF00FFu);
  // Taken away on the screen that does not hold it, it is gone from both.
  screen->RemoveEffect(shader);
  EXPECT_EQ(shader->mCompiledEffect, nullptr);
  EXPECT_EQ(shader->mOwnerScreen, nullptr);
  second->ReleaseDeviceResources();
  EXPECT_EQ(shader->mCompiledEffect, nullptr);
}

// Whichever screen the object is removed on and whichever screen goes
// first, no screen keeps an object it no longer holds: destroying the
// object after its removal leaves nothing that reaches it, and an object
// added again elsewhere stays with the screen that added it.
TEST_F(EffectOnTwoScreensTest, NoScreenKeepsAnObjectRemovedOnAnother) {
  for (int drawnOnSecond = 0; drawnOnSecond < 2; ++drawnOnSecond)
    for (int removedOnFirst = 0; removedOnFirst < 2; ++removedOnFirst)
      for (int firstGoesFirst = 0; firstGoesFirst < 2; ++firstGoesFirst)
        for (int destroyed = 0; destroyed < 2; ++destroyed) {
          const std::string what = std::string(drawnOnSecond ? "drawn on the second" : "compiled on the first") +
                                   (removedOnFirst ? ", removed on the first" : ", removed on the second") +
                                   (firstGoesFirst ? ", first goes first" : ", second goes first") +
                                   (destroyed ? ", object destroyed" : ", object added again");
          cShaderObject* shader = new cShaderObject(InvertText().c_str());
          cSurfaceImplementation* first = AttachedScreen();
          cSurfaceImplementation* second = AttachedScreen();
          ASSERT_TRUE(first != nullptr && second != nullptr) << what;
          first->AddEffect(shader);
          ASSERT_NE(shader->mCompiledEffect, nullptr) << what;
          if (drawnOnSecond) {
            EXPECT_EQ(DrawGreenThrough(second, shader), 0xFF00FFu) << what;
          }
          (removedOnFirst ? first : second)->RemoveEffect(shader);
          EXPECT_EQ(shader->mCompiledEffect, nullptr) << what;
          EXPECT_EQ(shader->mOwnerScreen, nullptr) << what;
          cSurfaceImplementation* goesFirst = firstGoesFirst ? first : second;
          cSurfaceImplementation* staysLast = firstGoesFirst ? second : first;
          if (destroyed) {
            shader->Destroy();
            DestroyScreen(goesFirst);
            DestroyScreen(staysLast);
          } else {
            staysLast->AddEffect(shader);
            DestroyScreen(goesFirst);
            EXPECT_NE(shader->mCompiledEffect, nullptr) << what;
            EXPECT_EQ(shader->mOwnerScreen, staysLast) << what;
            DestroyScreen(staysLast);
            EXPECT_EQ(shader->mCompiledEffect, nullptr) << what;
            shader->Destroy();
          }
        }
}

}  // namespace
