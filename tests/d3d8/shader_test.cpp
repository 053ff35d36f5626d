// Pixel shaders through the public API: token-stream validation and the
// interpreter against reference formulas (an inverting and a grey-scale
// shader, modifiers, masks, co-issue, ps.1.4). Runs in both builds.
#include <cmath>
#include <vector>

#include "d3d8_device.h"
#include "ps_tokens.h"

namespace {

// Looks at the three colour bytes only. The shift stops before 24, so a difference in alpha is
// ignored.
bool Near(DWORD a, DWORD b, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
  return true;
}

// Each stream differs from a valid program in one respect, and creation itself must refuse it; a
// bad program must not get as far as a draw.
TEST_F(ShaderTest, MalformedOrUnsupportedStreamsAreRejected) {
  const DWORD v11 = D3DPS_VERSION(1, 1);
  const DWORD mov = D3DSIO_MOV;
  struct Case {
    const char* what;
    std::vector<DWORD> tokens;
  };
  // In "missing operand" the end token stands where mov's source belongs. "c8" is one past the
  // last constant register, since ps.1.x has c0 to c7.
  const std::vector<Case> cases = {
      {"vertex shader version", {D3DVS_VERSION(1, 1), D3DPS_END()}},
      {"version 2.0", {D3DPS_VERSION(2, 0), D3DPS_END()}},
      {"missing operand", {v11, mov, Dst(D3DSPR_TEMP, 0), D3DPS_END()}},
      {"c8", {v11, mov, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_CONST, 8), D3DPS_END()}},
      {"unknown opcode", {v11, 0x1234, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()}},
  };
  for (const Case& c : cases) {
    DWORD handle = 1234;
    EXPECT_EQ(device_->CreatePixelShader(c.tokens.data(), &handle), D3DERR_INVALIDCALL) << c.what;
  }
  DWORD handle = 0;
  EXPECT_EQ(device_->CreatePixelShader(nullptr, &handle), D3DERR_INVALIDCALL);
  // The same error applies to selecting a handle that creation never gave out.
  EXPECT_EQ(device_->SetPixelShader(0x7777), D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, InvertingShader) {
  IDirect3DTexture8* t = MakeTexture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xff3080c0u; });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // Loads t0 from the texture and writes 1 - t0 to r0, the register whose final value is the
  // pixel. For the texel 3080c0 that is cf7f3f, each byte taken from 255.
  const DWORD h = Create({D3DPS_VERSION(1, 1), D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0),
                          Src(D3DSPR_TEXTURE, 0, D3DSPSM_COMP), D3DPS_END()});
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(Near(Run(h), 0xcf7f3f, 1)) << std::hex << Run(h);
  DWORD size = 0;
  // A null buffer asks for the size only. The answer is in bytes and counts the version and end
  // tokens: seven tokens in this program.
  ASSERT_EQ(device_->GetPixelShaderFunction(h, nullptr, &size), D3D_OK);
  EXPECT_EQ(size, 7 * sizeof(DWORD));
  EXPECT_EQ(device_->DeletePixelShader(h), D3D_OK);
  // The first deletion frees the handle, so a second one must fail.
  EXPECT_EQ(device_->DeletePixelShader(h), D3DERR_INVALIDCALL);
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(ShaderTest, GreyScaleShader) {
  const DWORD texel = 0xff3080c0;
  IDirect3DTexture8* t = MakeTexture(1, 1, D3DFMT_A8R8G8B8, [&](UINT, UINT) { return texel; });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // def carries its register and four floats inside the program, so c0 needs no call to Constant.
  // dp3 writes its single sum to every channel, which is what makes the picture grey.
  const DWORD h = Create({D3DPS_VERSION(1, 1), D3DSIO_DEF, Dst(D3DSPR_CONST, 0), Float(0.299f), Float(0.587f),
                          Float(0.114f), Float(0.f), D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_DP3,
                          Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), Src(D3DSPR_CONST, 0), D3DPS_END()});
  ASSERT_NE(h, 0u);
  // 14.352 + 75.136 + 21.888 = 111.376, which rounds to 111, or 0x6f in all three channels.
  const double y = 0.299 * 0x30 + 0.587 * 0x80 + 0.114 * 0xc0;
  const DWORD g = DWORD(std::lround(y));
  EXPECT_TRUE(Near(Run(h), g << 16 | g << 8 | g, 1)) << std::hex << Run(h);
  device_->DeletePixelShader(h);
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(ShaderTest, ModifiersAndMasks) {
  // Each case reads c0 = (0.2, 0.4, 0.6, 0.8), c1 = (0.5, 0.25, 1, 0) and
  // the diffuse colour v0 = (1, 0.5, 0, 1).
  const DWORD v11 = D3DPS_VERSION(1, 1), v14 = D3DPS_VERSION(1, 4);
  // Nearly every case ends by writing r0, the output register, so only the write mask and the
  // destination modifier vary.
  auto r0 = [](DWORD mask = D3DSP_WRITEMASK_ALL, DWORD mods = 0) { return Dst(D3DSPR_TEMP, 0, mask, mods); };
  const DWORD c0 = Src(D3DSPR_CONST, 0), c1 = Src(D3DSPR_CONST, 1), v0 = Src(D3DSPR_INPUT, 0);
  struct Case {
    const char* what;
    std::vector<DWORD> tokens;
    double r, g, b;
  };
  // Expected values are what remains after the target clamps to 0..1. For "mad", red is 0.2 * 0.5
  // + 1, stored as 1. For "lrp", green is 0.25 * 0.5 + 0.75 * 0.4 = 0.425. For "cmp", c1 - 0.5 is
  // (0, -0.25, 0.5), and c0 is taken where that is at least 0, so green alone comes from c1.
  const std::vector<Case> cases = {
      {"add", {v11, D3DSIO_ADD, r0(), c0, c1, D3DPS_END()}, 0.7, 0.65, 1.0},
      {"sub", {v11, D3DSIO_SUB, r0(), c1, c0, D3DPS_END()}, 0.3, 0.0, 0.4},
      {"mul _x2", {v11, D3DSIO_MUL, r0(D3DSP_WRITEMASK_ALL, kX2), c0, c1, D3DPS_END()}, 0.2, 0.2, 1.0},
      {"mad", {v11, D3DSIO_MAD, r0(), c0, c1, v0, D3DPS_END()}, 1.0, 0.6, 0.6},
      {"lrp", {v11, D3DSIO_LRP, r0(), c1, v0, c0, D3DPS_END()}, 0.6, 0.425, 0.0},
      {"dp4 _d2",
       {D3DPS_VERSION(1, 2), D3DSIO_DP4, r0(D3DSP_WRITEMASK_ALL, kD2), c0, c1, D3DPS_END()},
       0.4,
       0.4,
       0.4},
      {"negate, saturate",
       {v11, D3DSIO_ADD, r0(D3DSP_WRITEMASK_ALL, D3DSPDM_SATURATE), Src(D3DSPR_CONST, 1, D3DSPSM_NEG), c0,
        D3DPS_END()},
       0.0,
       0.15,
       0.0},
      {"bias", {v11, D3DSIO_MOV, r0(), Src(D3DSPR_CONST, 1, D3DSPSM_BIAS), D3DPS_END()}, 0.0, 0.0, 0.5},
      {"signed scale", {v11, D3DSIO_MOV, r0(), Src(D3DSPR_CONST, 0, D3DSPSM_SIGN), D3DPS_END()}, 0.0, 0.0, 0.2},
      {"replicate alpha",
       {v11, D3DSIO_MOV, r0(), Src(D3DSPR_CONST, 0, D3DSPSM_NONE, kAlpha), D3DPS_END()},
       0.8,
       0.8,
       0.8},
      {"write mask",
       {v14, D3DSIO_MOV, r0(), v0, D3DSIO_MOV, r0(D3DSP_WRITEMASK_1), c0, D3DPS_END()},
       1.0,
       0.4,
       0.0},
      {"cnd on r0.a",
       {v11, D3DSIO_MOV, r0(), c0, D3DSIO_CND, r0(), Src(D3DSPR_TEMP, 0, D3DSPSM_NONE, kAlpha), c1, v0,
        D3DPS_END()},
       0.5,
       0.25,
       1.0},
      {"cmp",
       {D3DPS_VERSION(1, 2), D3DSIO_CMP, r0(), Src(D3DSPR_CONST, 1, D3DSPSM_BIAS), c0, c1, D3DPS_END()},
       0.2,
       0.25,
       0.6},
      // Constants take no source modifiers in 1.4: _x2 reads c0 through r2.
      {"1.4 phase and _x2 source",
       {v14, D3DSIO_MOV, Dst(D3DSPR_TEMP, 1), c1, D3DSIO_MOV, Dst(D3DSPR_TEMP, 2), c0, D3DSIO_PHASE, D3DSIO_ADD,
        r0(), Src(D3DSPR_TEMP, 1), Src(D3DSPR_TEMP, 2, D3DSPSM_X2), D3DPS_END()},
       0.9,
       1.0,
       1.0},
  };
  // Set once for the whole loop: constants belong to the device, not to a shader, and so outlast
  // each program that is created and deleted.
  Constant(0, 0.2f, 0.4f, 0.6f, 0.8f);
  Constant(1, 0.5f, 0.25f, 1.f, 0.f);
  for (const Case& c : cases) {
    const DWORD h = Create(c.tokens);
    // A case that fails to compile ends the test here, as handle 0 would draw through the fixed
    // pipeline instead.
    ASSERT_NE(h, 0u) << c.what;
    // The diffuse green is 0x80, or 0.502 and not quite the 0.5 of the table. That, with the
    // rounding of modified results, is why the comparison allows 2.
    const DWORD got = Run(h, 0xffff8000);
    const DWORD want =
        DWORD(std::lround(c.r * 255)) << 16 | DWORD(std::lround(c.g * 255)) << 8 | DWORD(std::lround(c.b * 255));
    EXPECT_TRUE(Near(got, want, 2)) << c.what << ": " << std::hex << got << " expected " << want;
    device_->DeletePixelShader(h);
  }
}

TEST_F(ShaderTest, TexcoordAndTexkill) {
  // texcoord t0 brings the coordinates in as a colour, clamped to [0, 1];
  // texkill t0 drops the pixels where one of them is negative.
  const DWORD coords = Create({D3DPS_VERSION(1, 1), D3DSIO_TEXCOORD, Dst(D3DSPR_TEXTURE, 0), D3DSIO_NOP,
                               D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), D3DPS_END()});
  // The program has no output of its own for a killed pixel; the ones that survive show the
  // diffuse colour from v0.
  const DWORD kill = Create({D3DPS_VERSION(1, 1), D3DSIO_TEXKILL, Dst(D3DSPR_TEXTURE, 0), D3DSIO_MOV,
                             Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()});
  ASSERT_NE(coords, 0u);
  ASSERT_NE(kill, 0u);
  // Blue appears in neither quad's expected output, so a pixel that was never written is easy to
  // tell from one written as black.
  Clear(0xff0000ff);
  // u runs from -0.5 to 0.5 over 16 pixels, v is 0.25.
  device_->SetPixelShader(coords);
  // Pixel x reads u = -0.5 + x / 16. Pixel 2 gives -0.375 and pixel 12 gives 0.25, one on each
  // side of zero.
  DrawQuad(0, 0, 16, 4, 0xffffffff, -0.5f, 0.25f, 0.5f, 0.25f);
  device_->SetPixelShader(kill);
  // Uses the same coordinates four rows lower, so the columns checked for clamping serve for
  // killing as well.
  DrawQuad(0, 4, 16, 8, 0xffffff00, -0.5f, 0.25f, 0.5f, 0.25f);
  device_->SetPixelShader(0);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(Pixel(p, 2, 1), 0x004000u) << "u clamped to 0, v = 0.25";
  const DWORD kept = Pixel(p, 12, 1);  // u = 0.25
  EXPECT_NEAR(double(kept >> 16 & 255), 0.25 * 255, 1.5);
  EXPECT_NEAR(double(kept >> 8 & 255), 0.25 * 255, 1.5);
  // v is positive here, so the negative u alone is enough to drop the pixel.
  EXPECT_EQ(Pixel(p, 2, 5), 0x0000ffu) << "killed: the clear colour stays";
  EXPECT_EQ(Pixel(p, 12, 5), 0xffff00u);
  device_->DeletePixelShader(coords);
  device_->DeletePixelShader(kill);
}

TEST_F(ShaderTest, Ps14TexldAndTexcrd) {
  IDirect3DTexture8* t =
      MakeTexture(2, 1, D3DFMT_A8R8G8B8, [](UINT x, UINT) { return x ? 0xff00ff00u : 0xffff0000u; });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // texld r0, t0 reads stage 0 at the interpolated coordinates.
  DWORD h = Create({D3DPS_VERSION(1, 4), D3DSIO_TEX, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), D3DPS_END()});
  ASSERT_NE(h, 0u);
  device_->SetPixelShader(h);
  Clear(0xff000000);
  // Covers two pixels, whose centres read u = 0.25 and 0.75: the centres of the red and the green
  // texel.
  DrawQuad(-0.5f, -0.5f, 1.5f, 0.5f, 0xffffffff);
  device_->SetPixelShader(0);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(Pixel(p, 0, 0), 0xff0000u);
  EXPECT_EQ(Pixel(p, 1, 0), 0x00ff00u);
  // The program was deselected before the read-back, so it is no longer in use when it is deleted.
  device_->DeletePixelShader(h);
  // texcrd r0, t0: the coordinates themselves.
  h = Create({D3DPS_VERSION(1, 4), D3DSIO_TEXCOORD,
              Dst(D3DSPR_TEMP, 0, D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1 | D3DSP_WRITEMASK_2),
              Src(D3DSPR_TEXTURE, 0), D3DPS_END()});
  ASSERT_NE(h, 0u);
  device_->SetPixelShader(h);
  Clear(0xff000000);
  DrawQuad(0, 0, 8, 8, 0xffffffff, 0.5f, 0.25f, 0.5f, 0.25f);
  device_->SetPixelShader(0);
  p = ReadTarget();
  // The coordinates 0.5 and 0.25 arrive as red 0x80 and green 0x40. The third is 0, so blue is
  // empty. The texture is still bound, yet its red and green must not show.
  EXPECT_TRUE(Near(Pixel(p, 4, 4), 0x804000, 1)) << std::hex << Pixel(p, 4, 4);
  device_->DeletePixelShader(h);
  device_->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace

namespace {

// The fields must stay in this order, because the vertex format fixes it: position, diffuse, then
// the texture sets, 36 bytes in all. The draw call passes sizeof as its stride.
struct TwoSetVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2
  float x, y, z, rhw;
  D3DCOLOR color;
  float u0, v0, u1, v1;
};

}  // namespace

// texdepth and texm3x2depth replace the pixel's depth: a red quad at depth
// 0.9 whose program writes 0.25 hides a green quad drawn after it at 0.5.
// The control program writes no depth, and the green quad shows.
TEST_F(ShaderTest, ProgramsReplaceThePixelDepth) {
  const DWORD red = Src(D3DSPR_CONST, 1);
  // Builds one def instruction of six tokens: the opcode, the register and four values.
  auto def = [](DWORD reg, float a, float b, float c, float d) {
    return std::vector<DWORD>{D3DSIO_DEF, Dst(D3DSPR_CONST, reg), Float(a), Float(b), Float(c), Float(d)};
  };
  // Puts the version first, then the constants, then the body and the end token. The body must
  // contain neither a version nor an end. c0 becomes (0.25, 1, 0, 0) and c1 is opaque red.
  auto program = [&](DWORD version, std::vector<DWORD> body) {
    std::vector<DWORD> t = {version};
    for (const auto& d : {def(0, 0.25f, 1, 0, 0), def(1, 1, 0, 0, 1)}) t.insert(t.end(), d.begin(), d.end());
    t.insert(t.end(), body.begin(), body.end());
    t.push_back(D3DPS_END());
    return t;
  };
  struct Case {
    const char* what;
    std::vector<DWORD> tokens;
    DWORD expected;
  };
  // Both depth programs arrive at 0.25. texdepth divides 0.25 by 1 from r5. The matrix pair takes
  // dot products with t0 = (1, 0, 0), giving z = 0.25 and w = 1. The last program leaves the
  // quad's own 0.9 in place.
  const Case cases[] = {
      {"texdepth: r5.r / r5.g",
       program(D3DPS_VERSION(1, 4), {D3DSIO_MOV, Dst(D3DSPR_TEMP, 5), Src(D3DSPR_CONST, 0), D3DSIO_PHASE,
                                     D3DSIO_TEXDEPTH, Dst(D3DSPR_TEMP, 5), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), red}),
       0xff0000},
      // Stage 1 reads set 0 = (0.25, 0), stage 2 set 1 = (1, 0); t0 = (1, 0, 0).
      {"texm3x2depth: z / w",
       program(D3DPS_VERSION(1, 3), {D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_TEXM3x2PAD, Dst(D3DSPR_TEXTURE, 1),
                                     Src(D3DSPR_TEXTURE, 0), D3DSIO_TEXM3x2DEPTH, Dst(D3DSPR_TEXTURE, 2),
                                     Src(D3DSPR_TEXTURE, 0), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), red}),
       0xff0000},
      {"no depth written", program(D3DPS_VERSION(1, 3), {D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), red}), 0x00ff00},
  };
  // The texel is sampled as the vector (1, 0, 0), which picks the first coordinate out of each
  // matrix row.
  IDirect3DTexture8* t = MakeTexture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xffff0000u; });
  ASSERT_NE(t, nullptr);
  // Passes the diffuse colour through and writes no depth, so the second quad is tested at its own
  // 0.5.
  const DWORD green =
      Create({D3DPS_VERSION(1, 1), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0), D3DPS_END()});
  ASSERT_NE(green, 0u);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // The vertices carry just two sets, and by default stage 1 would read set 1 and stage 2 set 2.
  // These lines shift both down by one.
  device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device_->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
  for (const Case& c : cases) {
    const DWORD h = Create(c.tokens);
    ASSERT_NE(h, 0u) << c.what;
    // Depth is cleared with the colour, or the 0.25 left by one case would decide the next.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
    device_->SetTexture(0, t);
    device_->SetPixelShader(h);
    // All four corners share the same coordinates, so every pixel computes the same depth and the
    // one sampled in the middle stands for the whole quad.
    const TwoSetVertex q[4] = {{0, 0, 0.9f, 1, 0xffffffff, 0.25f, 0, 1, 0},
                               {8, 0, 0.9f, 1, 0xffffffff, 0.25f, 0, 1, 0},
                               {0, 8, 0.9f, 1, 0xffffffff, 0.25f, 0, 1, 0},
                               {8, 8, 0.9f, 1, 0xffffffff, 0.25f, 0, 1, 0}};
    device_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TwoSetVertex));
    device_->SetTexture(0, nullptr);
    device_->SetPixelShader(green);
    // Drawn second, at 0.5. It fails against a stored 0.25, which leaves red, and passes against
    // 0.9, which gives green.
    DrawQuad(0, 0, 8, 8, 0xff00ff00, 0, 0, 1, 1, 0.5f);
    device_->SetPixelShader(0);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(Near(Pixel(p, 4, 4), c.expected, 1)) << c.what << ": " << std::hex << Pixel(p, 4, 4);
    device_->DeletePixelShader(h);
  }
  device_->DeletePixelShader(green);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  t->Release();
}
