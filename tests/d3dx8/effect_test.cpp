// The effect framework: one table of valid and invalid effect texts (the
// parser and the ps.1.x assembler, each error with its line), parameters of
// every type, and pixels drawn through passes, read back in both builds.
#include "d3dx8_fixture.h"

#include <cstdio>
#include <cstring>

namespace d3dx8_test {
namespace {

// The two built-in texts of the module, byte for byte.
const char kInvert[] =
    "\ntexture Tex0;\ntechnique tech_main\n{\n    pass P0\n    {\n\t\tTexture[0] = <Tex0>;\n        PixelShader = "
    "asm {\n\t\t  ps.1.0\n\t\t  def c0,1,1,1,0\n\t\t  tex t0\n\t\t  sub r0,c0,t0\n\t\t  mov r0.a,t0.a\n\t\t}; \n  "
    " "
    " }\n}";
// Both texts send the colour result to r0 and then copy t0.a into r0.a, so the texel's alpha
// survives the arithmetic. Neither text sets AlphaBlendEnable, which is why the pixel test has to
// insert it.
const char kMonochrome[] =
    "\ntexture Tex0;\ntechnique tech_main\n{\n    pass P0\n    {\n\t\tTexture[0] = <Tex0>;\n        PixelShader = "
    "asm {\n\t\t  ps.1.0\n\t\t  def c0,0.299f,0.587f,0.114f,0\n\t\t  tex t0\n\t\t  dp3 r0.rgb,c0,t0\n\t\t  mov "
    "r0.a,t0.a\n\t\t};\n    }\n}";

// An effect whose one pass runs `shader` (the shader's first line is line 3).
std::string WithShader(const std::string& shader) {
  return "technique t\n{ pass p { PixelShader = asm {\n" + shader + "\n}; } }\n";
}

// Within one step per channel: runtimes round 0.5 either way.
::testing::AssertionResult Near(D3DCOLOR actual, D3DCOLOR expected) {
  // A one-pixel image lets ImageMatches do the comparison and its report. The last argument is the
  // tolerance of one step per channel.
  Image one;
  one.width = one.height = 1;
  one.pixels = {actual};
  return ImageMatches(
      one, 0, 0, 1, 1, [expected](int, int) { return expected; }, 1);
}

// Compile cases fill only the first three members. Failing ones add the line, counted from 1 over
// the whole effect text, and a fragment of the wording expected in the message.
struct TextCase {
  const char* what;
  std::string text;
  int errorLine;  // 0: compiles
  const char* message = "";
};

// Compile turns a text into an effect, DrawImage runs its passes into a small render target, and
// DrawThrough reduces that to one pixel for cases where the whole source has one colour.
class EffectTest : public DeviceTest {
 protected:
  // Compiles; on failure answers the message text (empty for none).
  ID3DXEffect* Compile(const std::string& text, std::string* messages = nullptr) {
    // Starts as null, so the check after a failure also notices a runtime that hands out a pointer
    // together with an error code.
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(device_, text.data(), UINT(text.size()), &effect, &errors);
    // Cleared first, so a caller that reuses a string never sees the messages of an earlier
    // compile when this one has none.
    if (messages) messages->clear();
    // The buffer is handled whatever the result code is, so it is released after a success as
    // well.
    if (errors) {
      const char* p = static_cast<const char*>(errors->GetBufferPointer());
      // The buffer size counts the terminator. The copy below reads p as a C string and depends on
      // that last NUL.
      EXPECT_EQ(p[errors->GetBufferSize() - 1], '\0') << "messages are NUL-terminated";
      if (messages) *messages = p;
      errors->Release();
    }
    if (FAILED(hr)) {
      EXPECT_EQ(effect, nullptr);
      return nullptr;
    }
    return Keep(effect);
  }

  // A render-target texture of 8 x 8, cleared, drawn into through the
  // sprite with `effect`'s passes over a texture of one texel colour, and
  // read back with its alpha.
  D3DCOLOR DrawThrough(ID3DXEffect* effect, D3DCOLOR texel, D3DCOLOR clear = 0x00000000) {
    // Every texel is the same, so it does not matter which one the sprite samples. The centre
    // pixel stands for all, and an empty image, which means that no target could be created, gives
    // 0.
    const Image image = DrawImage(effect, MakeTexture(8, 8, [texel](UINT, UINT) { return texel; }), clear);
    return image.pixels.empty() ? 0 : image.at(4, 4);
  }

  // The same with `source` as the sprite's texture; the whole target.
  Image DrawImage(ID3DXEffect* effect, IDirect3DTexture8* source, D3DCOLOR clear = 0x00000000) {
    IDirect3DTexture8* target = nullptr;
    // Direct3D 8 allows render-target textures only in the default pool.
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    // Without a target there is nothing to draw into. The empty image tells the caller so, and
    // callers look at pixels before they read one.
    if (!target) return Image();
    Keep(target);
    IDirect3DSurface8* surface = nullptr;
    IDirect3DSurface8* back = nullptr;
    // GetSurfaceLevel and GetRenderTarget each add a reference, which the releases at the end of
    // this method give back.
    target->GetSurfaceLevel(0, &surface);
    device_->GetRenderTarget(&back);
    // No depth surface is bound with the target, so the Clear below may name only D3DCLEAR_TARGET.
    device_->SetRenderTarget(surface, nullptr);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    ID3DXSprite* sprite = nullptr;
    EXPECT_EQ(D3DXCreateSprite(device_, &sprite), D3D_OK);
    device_->BeginScene();
    UINT passes = 0;
    // The sprite begins before the effect's pass is set. The pass's states are therefore applied
    // last and win over those the sprite sets for itself, such as alpha blending.
    sprite->Begin();
    EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT i = 0; i < passes; ++i) {
      EXPECT_EQ(effect->Pass(i), D3D_OK);
      D3DXVECTOR2 at(0, 0);
      // Draw comes after Pass and puts `source` in stage 0. An effect whose Texture[0] names a
      // parameter that was never set, as in the two built-in texts, still reads the sprite's
      // texture.
      sprite->Draw(source, nullptr, nullptr, nullptr, 0.0f, &at, 0xFFFFFFFF);
      // Ending the sprite finishes this pass's drawing before the next Pass changes the states.
      // The Begin that follows is matched by the next turn's End or, after the last pass, by the
      // End below the loop.
      sprite->End();
      sprite->Begin();
    }
    sprite->End();
    EXPECT_EQ(effect->End(), D3D_OK);
    device_->EndScene();
    // The old target goes back before the read, so the texture is no longer being rendered to and
    // later drawing does not land in it.
    device_->SetRenderTarget(back, nullptr);
    Image image = ReadSurface(surface, true);
    sprite->Release();
    surface->Release();
    back->Release();
    return image;
  }
};

// Each text is compiled on its own. A valid one must give an effect; an invalid one must give
// none, and a message that starts with the right line, contains the expected words and ends in a
// newline.
TEST_F(EffectTest, TextsCompileOrFailWithTheirLine) {
  const TextCase cases[] = {
      {"invert", kInvert, 0},
      {"monochrome", kMonochrome, 0},
      {"declarations and states",
       "// parameters of every type\ntexture T;\nfloat f = 0.5f;\ndword d = 0x10;\nvector v = {1, 0, 0.5, 1};\n"
       "matrix m = {{1,0,0,0},{0,1,0,0},{0,0,1,0},{0,0,0,1}};\n/* two\n passes */\ntechnique a { pass p0 {\n"
       " AlphaBlendEnable = False; SrcBlend = One; DestBlend = InvSrcAlpha; CullMode = None;\n"
       " ColorOp[1] = Modulate; ColorArg1[1] = Texture | Complement; AddressU[1] = Clamp; MagFilter[1] = Linear;\n"
       " TexCoordIndex[1] = 0; AlphaRef = <d>; FogStart = <f>; Texture[1] = <T>;\n"
       " PixelShaderConstant[0] = <v>; PixelShaderConstant[1] = (1, 0, 0, 1); PixelShaderConstant[4] = <m>;\n"
       " PixelShader = NULL; }\n pass { } }\ntechnique b { pass { } }\n",
       0},
      {"ps.1.1 modifiers",
       WithShader("ps.1.1\ntex t0\ntex t1\nmul_x2 r0, t0_bx2, 1-t1\nadd_sat r0.rgb, r0, -c1_bias\n"
                  "+mov_d2 r0.a, t0.b\nmad r1, v0, c0.a, r0\ncnd r0, r0.a, r1, t0"),
       0},
      {"ps.1.3 cmp and dp4", WithShader("ps.1.3\ntex t3\ncmp r0, t3, c0, c1\ndp4 r1, r0, t3\nlrp r0, r1, t3, c7"),
       0},
      {"ps.1.4 phases",
       WithShader("ps.1.4\ndef c5, -0.5, 1.0f, .25, 2\ntexcrd r1.rgb, t1\ntexld r0, t0\nmul_x8 r2.rg, r0, c5.g\n"
                  "phase\ntexld r3, r1\nadd_d8 r0, r3_x2, r2.r\nmov r0.a, c5"),
       0},
      {"no version", WithShader("tex t0\nmov r0, t0"), 3, "version"},
      {"unknown instruction", WithShader("ps.1.0\ntex t0\nfoo r0, t0"), 5, "unknown instruction"},
      {"r2 before 1.4", WithShader("ps.1.1\nmov r2, c0\nmov r0, r2"), 4, "out of range"},
      {"t4 before 1.4", WithShader("ps.1.3\ntex t4\nmov r0, t4"), 4, "out of range"},
      {"c8", WithShader("ps.1.4\nmov r0, c8"), 4, "out of range"},
      {"nine arithmetic",
       WithShader("ps.1.0\nmov r0,c0\nmov r0,c0\nmov r0,c0\nmov r0,c0\nmov r0,c0\nmov r0,c0\n"
                  "mov r0,c0\nmov r0,c0\nmov r0,c0"),
       12, "too many arithmetic"},
      {"five texture", WithShader("ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntex t0\nmov r0, t0"), 8,
       "too many texture"},
      {"texture after arithmetic", WithShader("ps.1.1\nmov r0, c0\ntex t0"), 5, "before arithmetic"},
      {"cmp in 1.1", WithShader("ps.1.1\ncmp r0, c0, c1, c2"), 4, "needs ps.1.2"},
      {"_d4 in 1.3", WithShader("ps.1.3\nmov_d4 r0, c0"), 4, "needs ps.1.4"},
      {"partial mask in 1.1", WithShader("ps.1.1\nmov r0.rg, c0"), 4, "write mask"},
      {"write to a constant", WithShader("ps.1.1\nmov c0, r0\nmov r0, c1"), 4, "cannot write"},
      {"green selector in 1.3", WithShader("ps.1.3\nmov r0, c0.g"), 4, "selector"},
      {"phase in 1.3", WithShader("ps.1.3\nphase\nmov r0, c0"), 4, "phase"},
      {"texld in 1.1", WithShader("ps.1.1\ntexld r0, t0"), 4, "needs ps.1.4"},
      {"r0 never written", WithShader("ps.1.1\nmov r1, c0"), 5, "r0"},
      {"missing operand", WithShader("ps.1.1\nadd r0, c0"), 4, "operands"},
      {"bad number in def", WithShader("ps.1.1\ndef c0, 1, x, 0, 0\nmov r0, c0"), 4, "bad number"},
      {"unknown state", "technique t {\n pass p {\n  NoSuchState = 1;\n } }", 3, "unknown state"},
      {"unknown value", "technique t {\n pass p {\n  SrcBlend = Purple;\n } }", 3, "unknown value"},
      {"unknown parameter", "technique t {\n pass p {\n  Texture[0] = <Missing>;\n } }", 3, "unknown parameter"},
      {"wrong parameter type", "float f;\ntechnique t { pass p {\n  Texture[0] = <f>;\n } }", 3, "wrong type"},
      {"stage needed", "technique t { pass p {\n\n  ColorOp = Modulate; } }", 3, "needs a stage"},
      {"no technique", "texture T;\nfloat f = 1;\n", 3, "no technique"},
      {"missing semicolon", "float f = 1\ntechnique t { pass p { } }", 2, "expected ';'"},
      {"unknown type", "\nstring s;\ntechnique t { pass p { } }", 2, "unknown type"},
      {"comment not closed", "technique t { pass p { } }\n/* never\nclosed", 2, "comment"},
      {"asm not closed", "technique t { pass p {\n PixelShader = asm { ps.1.1\n mov r0, c0\n", 2, "not closed"},
      {"declared twice", "float a;\n\nfloat a;\ntechnique t { pass p { } }", 3, "twice"},
      {"technique twice", "technique t { pass p { } }\ntechnique t { }", 2, "twice"},
      {"not closed", "technique t {\n pass p {\n", 3, "'}'"},
  };
  for (const TextCase& c : cases) {
    std::string messages;
    ID3DXEffect* effect = Compile(c.text, &messages);
    // Messages are only printed here when the compile fails. The checks below need an error text,
    // so a valid case must not reach them.
    if (c.errorLine == 0) {
      EXPECT_NE(effect, nullptr) << c.what << ": " << messages;
      continue;
    }
    EXPECT_EQ(effect, nullptr) << c.what;
    const std::string prefix = "line " + std::to_string(c.errorLine) + ": ";
    EXPECT_EQ(messages.compare(0, prefix.size(), prefix), 0) << c.what << ": " << messages;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << ": " << messages;
    EXPECT_EQ(messages.back(), '\n') << c.what;
  }
}

TEST_F(EffectTest, RefusesBadArgumentsAndText) {
  // A pointer that is not null and is never followed. Only a call that writes null on failure can
  // pass the next check.
  ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
  EXPECT_EQ(D3DXCreateEffect(device_, nullptr, 0, &effect, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(D3DXCreateEffect(nullptr, kInvert, sizeof kInvert - 1, &effect, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateEffect(device_, kInvert, sizeof kInvert - 1, nullptr, nullptr), D3DERR_INVALIDCALL);
  // The length counts, not the NUL: a text cut inside its technique fails.
  EXPECT_TRUE(FAILED(D3DXCreateEffect(device_, kInvert, 60, &effect, nullptr)));
  // The part before the inner NUL would compile by itself. Taking one off sizeof drops only the
  // final terminator, so the parser is given the inner NUL and the word after it and has to refuse
  // them.
  const char withNul[] = "technique t { pass p { } }\0garbage";
  EXPECT_TRUE(FAILED(D3DXCreateEffect(device_, withNul, sizeof withNul - 1, &effect, nullptr)));
}

TEST_F(EffectTest, ParametersOfEveryType) {
  // The values are written in other forms than in the table above: a vector in parentheses and a
  // matrix as one flat list of sixteen numbers. The two techniques differ in their pass count, so
  // Begin shows which one is current.
  ID3DXEffect* effect = Compile(
      "texture T; float f = 0.25; dword d = 7; vector v = (1, 2, 3, 4);\n"
      "matrix m = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};\ntechnique tech_main { pass P0 { } pass P1 { } }\n"
      "technique other { pass { } }");
  ASSERT_NE(effect, nullptr);
  D3DXEFFECT_DESC desc;
  ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Parameters, 5u);
  EXPECT_EQ(desc.Techniques, 2u);
  D3DXPARAMETER_DESC parameter;
  ASSERT_EQ(effect->GetParameterDesc("m", &parameter), D3D_OK);
  EXPECT_EQ(parameter.Type, D3DXPT_MATRIX);
  EXPECT_EQ(effect->GetParameterDesc("nothing", &parameter), D3DERR_INVALIDCALL);

  float f = 0;
  EXPECT_EQ(effect->GetFloat("f", &f), D3D_OK);
  // 0.25 and 1.5 are exact in binary, so plain equality is enough.
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(effect->SetFloat("f", 1.5f), D3D_OK);
  EXPECT_EQ(effect->GetFloat("f", &f), D3D_OK);
  EXPECT_EQ(f, 1.5f);
  DWORD d = 0;
  EXPECT_EQ(effect->GetDword("d", &d), D3D_OK);
  EXPECT_EQ(d, 7u);
  // A float cannot hold this value exactly, so a dword that passed through a float on its way
  // would come back changed.
  EXPECT_EQ(effect->SetDword("d", 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(effect->GetDword("d", &d), D3D_OK);
  EXPECT_EQ(d, 0xFFFFFFFFu);
  D3DXVECTOR4 v;
  EXPECT_EQ(effect->GetVector("v", &v), D3D_OK);
  EXPECT_EQ(v, D3DXVECTOR4(1, 2, 3, 4));
  const D3DXVECTOR4 w(0.5f, -1, 0, 8);
  EXPECT_EQ(effect->SetVector("v", &w), D3D_OK);
  EXPECT_EQ(effect->GetVector("v", &v), D3D_OK);
  EXPECT_EQ(v, w);
  D3DXMATRIX m;
  EXPECT_EQ(effect->GetMatrix("m", &m), D3D_OK);
  // The list fills the matrix row by row: _12 is the second number and _41 the thirteenth. A
  // transposed matrix would give 5 and 4.
  EXPECT_EQ(m._12, 2.0f);
  EXPECT_EQ(m._41, 13.0f);
  IDirect3DTexture8* texture = PatternTexture(4, 4);
  EXPECT_EQ(effect->SetTexture("T", texture), D3D_OK);
  IDirect3DBaseTexture8* got = nullptr;
  EXPECT_EQ(effect->GetTexture("T", &got), D3D_OK);
  EXPECT_EQ(got, texture);
  // GetTexture adds a reference for the caller, which must be given back even though the pointer
  // equals `texture`.
  if (got) got->Release();

  // Names the effect does not declare, or declares with another type.
  EXPECT_EQ(effect->SetFloat("fPixelWidth", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->GetFloat("fPixelWidth", &f), D3DERR_INVALIDCALL);
  // Types are not converted between each other: a float is refused as a dword, a dword as a float,
  // and a matrix as a vector.
  EXPECT_EQ(effect->SetDword("f", 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetFloat("d", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetVector("m", &w), D3DERR_INVALIDCALL);

  EXPECT_EQ(effect->SetTechnique("missing"), D3DERR_INVALIDCALL);
  UINT passes = 0;
  EXPECT_EQ(effect->SetTechnique("tech_main"), D3D_OK);
  EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 2u);
  // Passes count from 0, so with two of them index 2 is the first one out of range.
  EXPECT_EQ(effect->Pass(2), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->End(), D3D_OK);
  EXPECT_EQ(effect->SetTechnique("other"), D3D_OK);
  EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(effect->End(), D3D_OK);
  // The End above has already closed the Begin, and a further End without a Begin is an error.
  EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
}

// Unnamed techniques share the empty name; the walk still visits each once.
TEST_F(EffectTest, FindNextValidTechniqueVisitsEachTechniqueOnce) {
  // The pass counts 1, 0 and 2 tell the three techniques apart where their names cannot.
  ID3DXEffect* effect = Compile("technique { pass { } }\ntechnique { }\ntechnique named { pass { } pass { } }");
  ASSERT_NE(effect, nullptr);
  D3DXTECHNIQUE_DESC desc;
  const char* name = nullptr;
  std::vector<UINT> passes;
  // A null name starts the walk. The limit of ten ends it if the lookup goes by text alone: the
  // empty name would then find the first technique each time and answer the second for ever, as 1,
  // 0, 0, 0 and so on.
  while (passes.size() < 10 && SUCCEEDED(effect->FindNextValidTechnique(name, &desc))) {
    // The pointer from the description goes back in as it is, not a copy of its text, because the
    // text of the two unnamed techniques is the same.
    name = desc.Name;
    passes.push_back(desc.Passes);
  }
  EXPECT_EQ(passes, (std::vector<UINT>{1, 0, 2}));
}

// (0.2, 0.5, 1.0, 0.7) as texels: 51, 128, 255, 179.
const D3DCOLOR kTexel = 0xB33380FF;

TEST_F(EffectTest, InvertAndMonochromeInPixels) {
  // The sprite draws with alpha blending on, and the texel's alpha of 0.7 would mix the result
  // with the cleared target. The state goes in before Texture[0], inside the pass, and only in a
  // copy of the text.
  const std::string noBlend = "AlphaBlendEnable = False;\n";
  auto withoutBlending = [&noBlend](std::string text) { return text.insert(text.find("Texture[0]"), noBlend); };
  ID3DXEffect* invert = Compile(withoutBlending(kInvert));
  ID3DXEffect* monochrome = Compile(withoutBlending(kMonochrome));
  ASSERT_NE(invert, nullptr);
  ASSERT_NE(monochrome, nullptr);
  // Each colour is 255 minus the texel's: 255 - 51 = 204 (CC), 255 - 128 = 127 (7F) and 255 - 255
  // = 0. Alpha stays B3.
  EXPECT_TRUE(Near(DrawThrough(invert, kTexel), 0xB3CC7F00u));
  // 0.299 * 0.2 + 0.587 * 0.5 + 0.114 = 0.4673 of 255 in every colour channel.
  EXPECT_TRUE(Near(DrawThrough(monochrome, kTexel), 0xB3777777u));
}

// Instructions and modifiers of every version on one texel; each runtime
// must give the same pixel.
TEST_F(EffectTest, InstructionsAndModifiersGiveTheSamePixels) {
  struct Case {
    const char* shader;
    // Alpha is the top byte, then red, green and blue, while the constants in the shaders are
    // written red first and alpha last.
    D3DCOLOR expected;
  };
  // _bx2 is 2 * (x - 0.5): 0.75, 0.5, 1 become 0.5, 0, 1, hence 80, 00, FF. The lrp case takes c0
  // * c1 + (1 - c0) * r1 with r1 all ones: red 0.25 + 0.75 = 1, green 0 + 0.5, blue 0.5 + 0, alpha
  // 1. cmp takes c1 where c0 is at least 0, so the zero in alpha counts as positive. dp3 writes
  // its one sum, 0.5 * 0.5 = 0.25, to alpha too.
  const Case cases[] = {
      {"ps.1.0\ndef c0, 0.25, 0.125, 0.5, 0.5\nmov_x2 r0, c0", 0xFF8040FF},
      {"ps.1.1\ndef c0, 0.75, 0.5, 1, 1\nmov r0, c0_bx2", 0xFF8000FF},
      {"ps.1.1\ndef c0, 0.25, 0.5, 0.75, 0\nmov r0, 1-c0", 0xFFBF8040},
      {"ps.1.1\ndef c0, 0.5, 0.25, 0, 1\ndef c1, 0.5, 0.75, 0, 1\nadd_d2 r0, c0, c1", 0xFF808000},
      {"ps.1.1\ndef c0, 0.75, 0.75, 0.75, 0.75\nadd_sat r0, c0, c0", 0xFFFFFFFF},
      {"ps.1.1\ndef c0, 0.5, 0.5, 0.5, 1\ndef c1, 0.25, 0.5, 1, 1\nsub r0, c1, c0_bias", 0x804080FF},
      {"ps.1.1\ndef c0, 0.5, 0.25, 1, 0.5\ndef c1, 0.5, 1, 0, 1\nmad r0, c0, c1, c0.a", 0xFFBFBF80},
      {"ps.1.1\ndef c0, 0.25, 0.5, 1, 0\ndef c1, 1, 0, 0.5, 1\nmov r1.rgb, c1.a\n+mov r1.a, c0.b\nlrp r0, c0, c1, "
       "r1",
       0xFFFF8080},
      {"ps.1.1\ndef c0, 0.75, 0.5, 0.5, 1\ndef c1, 0.5, 1, 0.5, 1\ndp3 r0, c0_bx2, c1", 0x40404040},
      {"ps.1.1\ndef c0, 0, 0, 0, 0.75\ndef c1, 1, 0, 0, 1\ndef c2, 0, 0, 1, 1\nmov r0, c0\ncnd r0, r0.a, c1, c2",
       0xFFFF0000},
      {"ps.1.2\ndef c0, -1, 1, -0.5, 0\ndef c1, 1, 1, 1, 1\ndef c2, 0, 0, 0, 0.5\nmov r1, c2\ncmp r0, c0, c1, r1",
       0xFF00FF00},
      {"ps.1.3\ndef c0, 0.5, 0.5, 0, 0.5\ndef c1, 0.5, 0, 0.5, 0.5\ndp4 r0, c0, c1", 0x80808080},
      {"ps.1.1\ndef c0, 1, 0.5, 0, 1\ndef c1, 0, 0, 1, 0.25\nmov r0.rgb, c0\n+mov r0.a, c1", 0x40FF8000},
      {"ps.1.1\ntex t0\nmul r0, t0, t0.a", 0x7E245AB3},
      {"ps.1.4\ndef c0, 0.25, 0.5, 0.75, 1\nmov r0, c0.g", 0x80808080},
      // Constants take no source modifiers in 1.4: _x2 goes through r1.
      {"ps.1.4\ndef c0, 0.125, 0.0625, 0, 1\nmul_x4 r0.rg, c0, c0.a\nmov r1, c0\nmov r0.ba, r1_x2", 0xFF804000},
      {"ps.1.4\ndef c0, 1, 1, 1, 1\ntexld r0, t0\nsub_d2 r0.rgb, c0, r0\nmov r0.a, c0", 0xFF663F00},
      {"ps.1.4\ntexcrd r1.rgb, t0\nphase\ntexld r0, r1", 0xB33380FF},
  };
  for (const Case& c : cases) {
    // The length is that of the text WithShader puts before "PixelShader", so the state lands
    // inside the pass. If that prefix changes there, this one has to change with it.
    ID3DXEffect* effect = Compile(
        WithShader(c.shader).insert(std::strlen("technique t\n{ pass p { "), "AlphaBlendEnable = False; "));
    ASSERT_NE(effect, nullptr) << c.shader;
    EXPECT_TRUE(Near(DrawThrough(effect, 0xB33380FF), c.expected)) << c.shader;
  }
}

// The texture instructions, one quad each: stage 0 holds what the program
// reads first (a bump map of (du, dv) = (1, 0), or data texels), stages 1
// to 3 a colour texture of four quadrants that the read coordinates pick.
// The bump matrix comes from the pass's stage states. The pixel read is at
// (1, 1) or (5, 5) of the 8 x 8 target, coordinates 0.1875 or 0.6875.
const D3DCOLOR kTopLeft = 0xFFC04020, kTopRight = 0xFF20C040, kBottomLeft = 0xFF4020C0, kBottomRight = 0xFFE0E0E0;

TEST_F(EffectTest, TextureInstructionsReadWhereTheyShould) {
  // A coordinate below 0.5 picks the left or upper half. Each quadrant has its own colour, so the
  // pixel shows which coordinates the instruction really used.
  IDirect3DTexture8* colour = MakeTexture(8, 8, [](UINT x, UINT y) {
    return y < 4 ? (x < 4 ? kTopLeft : kTopRight) : (x < 4 ? kBottomLeft : kBottomRight);
  });
  // A signed (1, 0) where the device offers V8U8, else the same values as
  // unsigned colour (red 1, green 0), which every bump instruction reads
  // alike; blue 1 for texbeml's luminance either way.
  IDirect3DTexture8* bump = nullptr;
  IDirect3D8* d3d = nullptr;
  device_->GetDirect3D(&d3d);
  D3DDISPLAYMODE mode;
  d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  // Whether the format can be used as a texture depends on the adapter's display mode, so the
  // current mode is read first.
  const bool signedOffered = SUCCEEDED(
      d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8));
  d3d->Release();
  if (signedOffered) {
    // A managed texture can be locked, which the fill below needs.
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump), D3D_OK);
    Keep(bump);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(bump->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 8; ++y) {
      // Rows are Pitch bytes apart, which may be more than the 16 bytes that eight texels take.
      BYTE* row = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
      for (UINT x = 0; x < 8; ++x) {
        // The channels are signed bytes, where 127 stands for 1.0; u comes first in memory.
        row[2 * x] = 127;    // u
        row[2 * x + 1] = 0;  // v
      }
    }
    bump->UnlockRect(0);
  } else {
    std::printf("[ note     ] the device offers no D3DFMT_V8U8: the bump map is A8R8G8B8\n");
    bump = MakeTexture(8, 8, [](UINT, UINT) { return 0xFFFF00FFu; });
  }
  // Data texels for the register reads: a 0.75, r 0.25, g 0.75, b 0.75.
  IDirect3DTexture8* data = MakeTexture(8, 8, [](UINT, UINT) { return 0xBF40BFBFu; });
  // Dot products with (r, g, b) = (1, 0, 0) pick the u coordinate.
  IDirect3DTexture8* red = MakeTexture(8, 8, [](UINT, UINT) { return 0xFFFF0000u; });

  enum Source { kBump, kData, kRed, kColour };
  struct Case {
    const char* shader;
    Source first;        // stage 0, drawn by the sprite
    // Placed after the states that all cases share, so a case can replace one of them: the bem
    // case puts Bump in stage 1 instead of Colour.
    const char* states;  // more states of the pass
    int x, y;
    D3DCOLOR expected;
    // Wine's runtime leaves texm3x3tex's destination holding its source
    // register (the texel read by tex t0) rather than the texel it looks up;
    // under Wine its pixel is shown, not checked.
    bool wineDiffers = false;
  };
  // With (du, dv) = (1, 0) this matrix moves u by 0.5 and leaves v alone: at pixel (1, 1) u goes
  // from 0.1875 to 0.6875, from the top left quadrant to the top right.
  const char* const kShift =
      "BumpEnvMat00[1] = 0.5; BumpEnvMat01[1] = 0; BumpEnvMat10[1] = 0; BumpEnvMat11[1] = 0.5;";
  // The table keeps only the pointer from c_str(), so this string must stay alive and unchanged as
  // long as the cases are used. The scale 0.5 with luminance 1 halves every channel of the colour
  // read, alpha included: FF20C040 becomes 80106020.
  const std::string luminance = std::string(kShift) + " BumpEnvLScale[1] = 0.5; BumpEnvLOffset[1] = 0;";
  const Case cases[] = {
      {"ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1", kBump, kShift, 1, 1, kTopRight},
      {"ps.1.0\ntex t0\ntexbem t1, t0\nmov r0, t1", kBump, kShift, 1, 5, kBottomRight},
      {"ps.1.1\ntex t0\ntexbeml t1, t0\nmov r0, t1", kBump, luminance.c_str(), 1, 1, 0x80106020},
      {"ps.1.1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", kData, "", 1, 1, kTopRight},
      {"ps.1.1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1", kData, "", 1, 1, kBottomRight},
      {"ps.1.2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", kData, "", 1, 1, kBottomLeft},
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", kRed, "", 5, 1, kBottomRight},
      {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0", kRed, "", 5, 1, 0xFFFF0000},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3", kRed, "", 5, 1,
       kBottomRight, true},
      {"ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3", kRed, "", 5, 1,
       0xFFAFAFAF},
      // The reflection of (0, 0, 1) about (a, a, a) is (2/3, 2/3, -1/3).
      {"ps.1.1\ndef c0, 0, 0, 1, 0\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\n"
       "mov r0, t3",
       kRed, "", 1, 1, kBottomRight},
      // The eye is (1, 1, 1) from the fourth coordinates: its reflection is
      // (1, 1, 1), held to the last texel.
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3", kRed,
       "AddressU[3] = Clamp; AddressV[3] = Clamp;", 1, 1, kBottomRight},
      {"ps.1.2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", kRed, "", 5, 5, kTopRight},
      {"ps.1.3\ntex t0\ntexdp3 t1, t0\nmov r0, t1", kRed, "", 5, 5, 0xAFAFAFAF},
      // 1.4: bem uses the matrix of the stage its destination names.
      {"ps.1.4\ntexld r1, t0\ntexcrd r0.rgb, t0\nbem r0.rg, r0, r1\nphase\ntexld r0, r0", kColour,
       "Texture[1] = <Bump>; BumpEnvMat00[0] = 0.5; BumpEnvMat01[0] = 0; BumpEnvMat10[0] = 0; BumpEnvMat11[0] = "
       "0.5;",
       1, 1, kTopRight},
      {"ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\ntexld r0, t0", kColour, "", 5, 1, kTopRight},
  };
  for (const Case& c : cases) {
    std::string text =
        "texture Colour;\ntexture Bump;\ntechnique t { pass p {\n"
        " AlphaBlendEnable = False; Texture[1] = <Colour>; Texture[2] = <Colour>; Texture[3] = <Colour>;\n"
        " TexCoordIndex[1] = 0; TexCoordIndex[2] = 0; TexCoordIndex[3] = 0;\n " +
        std::string(c.states) + "\n PixelShader = asm {\n" + c.shader + "\n}; } }\n";
    std::string messages;
    ID3DXEffect* effect = Compile(text, &messages);
    ASSERT_NE(effect, nullptr) << c.shader << "\n" << messages;
    // The passes read their textures from the parameters, so both are set before anything is
    // drawn. `first` reaches stage 0 through the sprite instead.
    ASSERT_EQ(effect->SetTexture("Colour", colour), D3D_OK);
    ASSERT_EQ(effect->SetTexture("Bump", bump), D3D_OK);
    IDirect3DTexture8* first = c.first == kBump ? bump : c.first == kData ? data : c.first == kRed ? red : colour;
    const Image image = DrawImage(effect, first);
    ASSERT_FALSE(image.pixels.empty());
#if defined(_WIN32)
    // Only a Windows build leaves the flagged case unchecked. In the other build it goes on to the
    // comparison below like the rest.
    if (c.wineDiffers) {
      std::printf("[ wine     ] %s\n             gives %08lX where the documented value is %08lX\n", c.shader,
                  static_cast<unsigned long>(image.at(UINT(c.x), UINT(c.y))),
                  static_cast<unsigned long>(c.expected));
      continue;
    }
#endif
    EXPECT_TRUE(Near(image.at(UINT(c.x), UINT(c.y)), c.expected))
        << c.shader << std::hex << "\ngot 0x" << image.at(UINT(c.x), UINT(c.y));
  }
}

// The bump states set by a pass are the device's again after End.
TEST_F(EffectTest, EndPutsTheBumpStatesBack) {
  ID3DXEffect* effect = Compile(
      "technique t { pass p { BumpEnvMat00[1] = 0.5; BumpEnvMat11[2] = -1; BumpEnvLScale[1] = 2;"
      " BumpEnvLOffset[3] = 0.25; } }");
  ASSERT_NE(effect, nullptr);
  // Bump states are floats whose bits travel in a DWORD. memcpy takes the bits over unchanged,
  // where a cast would convert the number.
  auto get = [this](DWORD stage, D3DTEXTURESTAGESTATETYPE t) {
    DWORD v = 0;
    device_->GetTextureStageState(stage, t, &v);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  };
  // Not the default of 0, so the check after End can tell a state that was put back from one that
  // was merely reset.
  const float before = 0.125f;
  DWORD bits;
  std::memcpy(&bits, &before, 4);
  device_->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, bits);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(effect->Pass(0), D3D_OK);
  EXPECT_EQ(get(1, D3DTSS_BUMPENVMAT00), 0.5f);
  EXPECT_EQ(get(2, D3DTSS_BUMPENVMAT11), -1.f);
  EXPECT_EQ(get(1, D3DTSS_BUMPENVLSCALE), 2.f);
  EXPECT_EQ(get(3, D3DTSS_BUMPENVLOFFSET), 0.25f);
  ASSERT_EQ(effect->End(), D3D_OK);
  EXPECT_EQ(get(1, D3DTSS_BUMPENVMAT00), 0.125f);
  // The test never set these three itself, so what comes back is the device's default of 0.
  EXPECT_EQ(get(2, D3DTSS_BUMPENVMAT11), 0.f);
  EXPECT_EQ(get(1, D3DTSS_BUMPENVLSCALE), 0.f);
  EXPECT_EQ(get(3, D3DTSS_BUMPENVLOFFSET), 0.f);
}

TEST_F(EffectTest, PassesTakeParameterValuesAndEndPutsStatesBack) {
  // The pass takes a dword, a texture, a vector and a single float from parameters, next to one
  // literal constant. The shader adds only c1 and c3, so the pixel depends on `colour` and the
  // literal.
  ID3DXEffect* effect = Compile(
      "vector colour = {0, 1, 0, 1};\nfloat half = 0.5;\ntexture T;\ndword ref = 3;\n"
      "technique t { pass p {\n AlphaBlendEnable = False; AlphaRef = <ref>; Texture[2] = <T>;\n"
      " PixelShaderConstant[1] = <colour>; PixelShaderConstant[2] = <half>; PixelShaderConstant[3] = (0.5, 0, 0, "
      "0);\n"
      " PixelShader = asm { ps.1.1\n add r0, c1, c3 }; } }");
  ASSERT_NE(effect, nullptr);
  // (0, 1, 0, 1) + (0.5, 0, 0, 0) = (0.5, 1, 0, 1), which is FF80FF00.
  EXPECT_TRUE(Near(DrawThrough(effect, 0xFFFFFFFF), 0xFF80FF00u));
  const D3DXVECTOR4 blue(0, 0, 1, 0.5f);
  // The same compiled effect is drawn again with the new value: (0, 0, 1, 0.5) + (0.5, 0, 0, 0)
  // gives 808000FF.
  EXPECT_EQ(effect->SetVector("colour", &blue), D3D_OK);
  // The value at the time of the pass counts.
  EXPECT_TRUE(Near(DrawThrough(effect, 0xFFFFFFFF), 0x808000FFu));

  // Before the pass: the device's own values; after End: the same again.
  IDirect3DTexture8* texture = PatternTexture(2, 2);
  EXPECT_EQ(effect->SetTexture("T", texture), D3D_OK);
  // The values set here differ from those of the pass, 9 against 3, TRUE against False and 0.25
  // against the colour, so each check after End shows a real restore.
  device_->SetRenderState(D3DRS_ALPHAREF, 9);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  const float before[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  device_->SetPixelShaderConstant(1, before, 1);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(effect->Pass(0), D3D_OK);
  DWORD value = 0, shader = 0;
  device_->GetRenderState(D3DRS_ALPHAREF, &value);
  EXPECT_EQ(value, 3u);
  device_->GetPixelShader(&shader);
  // Shader handles are numbers in Direct3D 8, and 0 means that none is set.
  EXPECT_NE(shader, 0u);
  IDirect3DBaseTexture8* bound = nullptr;
  device_->GetTexture(2, &bound);
  EXPECT_EQ(bound, texture);
  if (bound) bound->Release();
  // If this call recorded the states anew, it would note the pass's own AlphaRef of 3 as the old
  // value, and End would put back 3 instead of 9.
  ASSERT_EQ(effect->Pass(0), D3D_OK);  // a second pass keeps the first record
  ASSERT_EQ(effect->End(), D3D_OK);
  device_->GetRenderState(D3DRS_ALPHAREF, &value);
  EXPECT_EQ(value, 9u);
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, DWORD(TRUE));
  device_->GetPixelShader(&shader);
  // No shader and no stage 2 texture were set before Begin, so restoring means clearing both.
  EXPECT_EQ(shader, 0u);
  device_->GetTexture(2, &bound);
  EXPECT_EQ(bound, nullptr);
  if (bound) bound->Release();
  float after[4] = {};
  device_->GetPixelShaderConstant(1, after, 1);
  // The constant has to come back bit for bit, so all 16 bytes are compared without a tolerance.
  EXPECT_EQ(std::memcmp(after, before, sizeof after), 0);
}

}  // namespace
}  // namespace d3dx8_test
