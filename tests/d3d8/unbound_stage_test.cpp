// A stage with no texture, read by a pixel shader and by the fixed-function
// stages. The expected pixels are those Wine's runtime draws: a shader reads
// opaque black (0, 0, 0, 1) there; a fixed-function stage whose operation
// reads the missing texture passes its current value through, colour and
// alpha each on their own. Runs in both builds; in the Linux build every
// case is drawn again with the fast paths off.
#include <cstdlib>
#include <vector>

#include "d3d8_device.h"
#include "ps_tokens.h"

namespace {

constexpr DWORD kBackground = 0xff0000ff;
constexpr DWORD kTextureFactor = 0x40306090;

class UnboundStageTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    texel_ = MakeTexture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xff10f0a0u; });
    ASSERT_NE(texel_, nullptr);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, kTextureFactor);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  void TearDown() override {
    if (device_ != nullptr) {
      device_->SetTexture(0, nullptr);
      device_->SetTexture(1, nullptr);
    }
    if (texel_ != nullptr) texel_->Release();
    ShaderTest::TearDown();
  }

  // The middle of a quad drawn in `diffuse` over the blue background, with
  // source-alpha blending so that the alpha the stages give shows.
  DWORD Draw(DWORD shader, D3DCOLOR diffuse) {
    device_->SetPixelShader(shader);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Clear(kBackground);
    DrawQuad(0, 0, 16, 16, diffuse);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetPixelShader(0);
    auto p = ReadTarget();
    return p.empty() ? 0xdeadbeef : Pixel(p, 8, 8);
  }

  // Runs `draw` once, and in the Linux build again on the generic path.
  template <class F>
  void OnEveryPath(F draw) {
    draw("");
#ifdef TESSEL_SOFTWARE_D3D8
    d3d8ctl::EnableFastPaths(false);
    draw(" (generic path)");
    d3d8ctl::EnableFastPaths(true);
#endif
  }

  IDirect3DTexture8* texel_ = nullptr;
};

// Source over the blue background at the given alpha, per channel, as the
// blend rounds it (within a level).
DWORD Over(DWORD rgb, DWORD alpha) {
  DWORD out = 0;
  for (int s = 0; s < 24; s += 8) {
    const DWORD src = (rgb >> s) & 255, dst = (kBackground >> s) & 255;
    out |= ((src * alpha + dst * (255 - alpha) + 127) / 255) << s;
  }
  return out;
}

bool Near(DWORD a, DWORD b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 1) return false;
  return true;
}

TEST_F(UnboundStageTest, FixedFunctionStageReadingNoTexturePassesItsInputOn) {
  const DWORD tex = D3DTA_TEXTURE, dif = D3DTA_DIFFUSE, cur = D3DTA_CURRENT, tf = D3DTA_TFACTOR;
  const DWORD sel1 = D3DTOP_SELECTARG1, sel2 = D3DTOP_SELECTARG2, off = D3DTOP_DISABLE;
  struct Stage {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  };
  struct Case {
    const char* what;
    bool bound0;  // stage 0 holds the 0xff10f0a0 texel; stage 1 never has a texture
    Stage s0, s1;
    DWORD expected;  // diffuse 0x80804020 over blue
  };
  const Stage none = {off, cur, cur, off, cur, cur};
  const DWORD diffuse = 0x80804020;
  const Case cases[] = {
      {"select texture", false, {sel1, tex, dif, sel1, tex, dif}, none, Over(0x804020, 0x80)},
      {"modulate texture, factor",
       false,
       {D3DTOP_MODULATE, tex, tf, D3DTOP_MODULATE, tex, tf},
       none,
       Over(0x804020, 0x80)},
      {"add factor, texture", false, {D3DTOP_ADD, tf, tex, sel1, tf, dif}, none, Over(0x804020, 0x40)},
      {"subtract texture", false, {D3DTOP_SUBTRACT, dif, tex, sel1, tf, dif}, none, Over(0x804020, 0x40)},
      {"complemented texture",
       false,
       {sel1, tex | D3DTA_COMPLEMENT, dif, sel1, tex | D3DTA_ALPHAREPLICATE, dif},
       none,
       Over(0x804020, 0x80)},
      {"texture in an argument not read", false, {sel1, tf, tex, sel2, tex, tf}, none, Over(0x306090, 0x40)},
      {"blend by texture alpha weighs by 1",
       false,
       {D3DTOP_BLENDTEXTUREALPHA, tf, dif, sel1, tf, dif},
       none,
       Over(0x306090, 0x40)},
      {"no texture read", false, {D3DTOP_ADD, tf, dif, sel1, dif, dif}, none, Over(0xb0a0b0, 0x80)},
      {"later stage still runs",
       false,
       {D3DTOP_MODULATE, tex, dif, sel1, tex, dif},
       {D3DTOP_ADD, cur, tf, sel1, tf, cur},
       Over(0xb0a0b0, 0x40)},
      {"later stage passes the current value",
       true,
       {sel1, tex, dif, sel1, dif, dif},
       {D3DTOP_ADD, tex, tf, sel1, tex, tf},
       Over(0x10f0a0, 0x80)},
  };
  for (const Case& c : cases) {
    device_->SetTexture(0, c.bound0 ? texel_ : nullptr);
    const Stage* stages[2] = {&c.s0, &c.s1};
    for (DWORD i = 0; i < 2; ++i) {
      device_->SetTextureStageState(i, D3DTSS_COLOROP, stages[i]->colorOp);
      device_->SetTextureStageState(i, D3DTSS_COLORARG1, stages[i]->colorArg1);
      device_->SetTextureStageState(i, D3DTSS_COLORARG2, stages[i]->colorArg2);
      device_->SetTextureStageState(i, D3DTSS_ALPHAOP, stages[i]->alphaOp);
      device_->SetTextureStageState(i, D3DTSS_ALPHAARG1, stages[i]->alphaArg1);
      device_->SetTextureStageState(i, D3DTSS_ALPHAARG2, stages[i]->alphaArg2);
      device_->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
    }
    OnEveryPath([&](const char* path) {
      const DWORD got = Draw(0, diffuse);
      EXPECT_TRUE(Near(got, c.expected)) << c.what << path << ": " << std::hex << got << " wanted " << c.expected;
    });
  }
  device_->SetTextureStageState(1, D3DTSS_COLOROP, off);
  device_->SetTextureStageState(1, D3DTSS_ALPHAOP, off);
}

TEST_F(UnboundStageTest, ShaderReadsOpaqueBlackFromAStageWithNoTexture) {
  const DWORD v11 = D3DPS_VERSION(1, 1), v14 = D3DPS_VERSION(1, 4);
  struct Program {
    const char* what;
    bool bindT0;  // stage 0 holds a texel; stage 1 never has a texture
    std::vector<DWORD> tokens;
    DWORD expected;  // diffuse 0xff804020 over blue
  };
  const std::vector<Program> programs = {
      {"tex t0; mov r0, t0",
       false,
       {v11, D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0),
        D3DPS_END()},
       0x000000},
      {"tex t0; mov r0, t0.a",
       false,
       {v11, D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0),
        Src(D3DSPR_TEXTURE, 0, D3DSPSM_NONE, kAlpha), D3DPS_END()},
       0xffffff},
      {"tex t1 beside a bound t0; add r0, t1, v0",
       true,
       {v11, D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 0), D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 1), D3DSIO_ADD,
        Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 1), Src(D3DSPR_INPUT, 0), D3DPS_END()},
       0x804020},
      {"texld r0, t0",
       false,
       {v14, D3DSIO_TEX, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), D3DPS_END()},
       0x000000},
      {"texld r0, t0; mov r0, r0.a",
       false,
       {v14, D3DSIO_TEX, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0),
        Src(D3DSPR_TEMP, 0, D3DSPSM_NONE, kAlpha), D3DPS_END()},
       0xffffff},
  };
  for (const Program& p : programs) {
    const DWORD h = Create(p.tokens);
    ASSERT_NE(h, 0u) << p.what;
    device_->SetTexture(0, p.bindT0 ? texel_ : nullptr);
    device_->SetTexture(1, nullptr);
    OnEveryPath([&](const char* path) {
      const DWORD got = Draw(h, 0xff804020);
      EXPECT_TRUE(Near(got, p.expected)) << p.what << path << ": " << std::hex << got << " wanted " << p.expected;
    });
    device_->DeletePixelShader(h);
  }
}

}  // namespace
