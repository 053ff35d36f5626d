// Rasterisation and the pixel pipeline, proven by pixels read back through
// the public API: fill and line rules, texel centres and filters, texture
// addressing, stage operations, alpha test, blending, write mask, depth and
// shading. Runs in both builds (under Wine against the real runtime).
#include <cmath>
#include <cstdlib>

#include "d3d8_device.h"

namespace {

// Returns a signed int so that callers can subtract two channels and take the absolute value;
// unsigned bytes in a DWORD would wrap around instead.
int Channel(DWORD c, int shift) { return int((c >> shift) & 255); }

// Compares all four bytes, the top one included, so both sides must treat alpha alike. The
// expected colours in this file leave the top byte 0.
bool Near(DWORD a, DWORD b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
  return true;
}

class RasterTest : public DeviceTest {
 protected:
  // Which pixels of row y (or column x) hold `color`, as a bit string.
  std::string Row(const std::vector<DWORD>& p, UINT y, UINT from, UINT to, DWORD color) {
    std::string s;
    // The range is half-open: `to` itself is not read. The colour's alpha is masked off, so
    // 0xffffffff and 0xffffff find the same pixels. Column does the same downwards.
    for (UINT x = from; x < to; ++x) s += Pixel(p, x, y) == (color & 0xffffff) ? '#' : '.';
    return s;
  }
  std::string Column(const std::vector<DWORD>& p, UINT x, UINT from, UINT to, DWORD color) {
    std::string s;
    for (UINT y = from; y < to; ++y) s += Pixel(p, x, y) == (color & 0xffffff) ? '#' : '.';
    return s;
  }
  // Makes stage 0 hand on the vertex colour unchanged. Alpha is routed from the diffuse colour as
  // well, because the alpha test and blending tests depend on the vertex alpha reaching the end of
  // the pipeline.
  void Untextured() {
    device_->SetTexture(0, nullptr);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
};

// Pixel centres lie on whole coordinates, and a centre c is covered when x0 <= c < x1. From 2 to 6
// that gives pixels 2, 3, 4 and 5; from 2.5 to 4.5 it gives 3 and 4.
TEST_F(RasterTest, TopLeftFillRuleOnIntegerAndHalfIntegerEdges) {
  Untextured();
  struct Case {
    float x0, x1;
    const char* row;  // pixels 0..9 of the row through the quad's middle
  };
  const Case cases[] = {
      {2.f, 6.f, "..####...."},    // centres on the left edge in, on the right edge out
      {1.5f, 5.5f, "..####...."},  // half-integer edges fall between centres
      {2.5f, 4.5f, "...##....."}, {2.f, 2.5f, "..#......."}, {2.25f, 2.75f, ".........."},  // covers no centre
  };
  for (const Case& c : cases) {
    Clear(0xff000000);
    // The same two numbers bound the quad in x and in y, so it is a square on the diagonal and one
    // expected string serves for both the row and the column.
    DrawQuad(c.x0, c.x0, c.x1, c.x1, 0xffffffff);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    // Rounding down keeps the sampled line inside the quad wherever the quad covers a centre: 2.5
    // to 4.5 gives 3, and 2 to 2.5 gives 2. Rounding up would give 4 and 3, and 3 lies outside the
    // second one.
    const UINT mid = UINT(std::floor((c.x0 + c.x1) / 2));
    EXPECT_EQ(Row(p, mid, 0, 10, 0xffffff), c.row) << c.x0 << ".." << c.x1;
    EXPECT_EQ(Column(p, mid, 0, 10, 0xffffff), c.row) << c.x0 << ".." << c.x1;
  }
}

TEST_F(RasterTest, SharedEdgesAreDrawnOnce) {
  Untextured();
  Clear(0xff000000);
  // With both factors ONE, each hit adds to what is already there. A pixel on a shared edge that
  // was drawn by both triangles would read 0x808080 instead of 0x404040.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Two triangles of a quad with a diagonal through pixel centres, and a fan
  // around a centre: each pixel is reached once, so adding never doubles.
  DrawQuad(3.f, 3.f, 13.f, 13.f, 0xff404040);
  // Vertex 0 is the hub and the other five walk round the square, with the first corner repeated
  // to close it. That makes four triangles whose shared edges run diagonally through pixel
  // centres.
  ColorVertex fan[6] = {{20, 20, 0, 1, 0xff404040}, {16, 16, 0, 1, 0xff404040}, {24, 16, 0, 1, 0xff404040},
                        {24, 24, 0, 1, 0xff404040}, {16, 24, 0, 1, 0xff404040}, {16, 16, 0, 1, 0xff404040}};
  device_->SetVertexShader(kColorFvf);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(ColorVertex));
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  for (UINT y = 0; y < 30; ++y)
    for (UINT x = 0; x < 30; ++x) {
      const DWORD c = Pixel(p, x, y);
      // Catches doubled pixels anywhere in the area. An untouched pixel passes too, so the checks
      // after the loop name pixels that must be drawn.
      EXPECT_TRUE(c == 0 || c == 0x404040) << x << "," << y << " " << std::hex << c;
    }
  EXPECT_EQ(Pixel(p, 20, 20), 0x404040u);
  EXPECT_EQ(Pixel(p, 16, 16), 0x404040u);
  // The square spans 16 to 24 and its right and bottom edges are excluded, so its far corner stays
  // empty while (16, 16) is drawn.
  EXPECT_EQ(Pixel(p, 24, 24), 0u);
}

// Draws the same three shapes under each cull mode and looks for any colour left on the black
// background. CULL_CCW removes counter-clockwise faces, so it keeps the clockwise triangle, and
// CULL_CW does the reverse.
TEST_F(RasterTest, CullingFollowsScreenWinding) {
  Untextured();
  // Clockwise on screen (y down): (0,0) (8,0) (0,8); and the reverse.
  ColorVertex cw[3] = {{0, 0, 0, 1, 0xffff0000}, {8, 0, 0, 1, 0xffff0000}, {0, 8, 0, 1, 0xffff0000}};
  ColorVertex ccw[3] = {{16, 0, 0, 1, 0xff00ff00}, {16, 8, 0, 1, 0xff00ff00}, {24, 0, 0, 1, 0xff00ff00}};
  // A strip whose second triangle winds the other way in vertex order but
  // is the same face.
  ColorVertex strip[4] = {
      {32, 0, 0, 1, 0xff0000ff}, {40, 0, 0, 1, 0xff0000ff}, {32, 8, 0, 1, 0xff0000ff}, {40, 8, 0, 1, 0xff0000ff}};
  device_->SetVertexShader(kColorFvf);
  struct Case {
    DWORD cull;
    bool cwDrawn, ccwDrawn;
  };
  for (const Case& c :
       {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
    device_->SetRenderState(D3DRS_CULLMODE, c.cull);
    Clear(0xff000000);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(ColorVertex));
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(ColorVertex));
    // Every second triangle of a strip has its vertex order reversed, and the runtime must allow
    // for that when it culls. If it did not, half of this square would vanish under either culling
    // mode.
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColorVertex));
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(Pixel(p, 1, 1) != 0, c.cwDrawn) << "cull " << c.cull;
    EXPECT_EQ(Pixel(p, 17, 1) != 0, c.ccwDrawn) << "cull " << c.cull;
    // Both halves of the strip face the same way as its first triangle.
    EXPECT_EQ(Pixel(p, 33, 1) != 0, c.cwDrawn) << "cull " << c.cull;
    // The strip's diagonal is x + y = 40. Pixel (39, 7) sums to 46 and lies in the second
    // triangle, while (33, 1) sums to 34 and lies in the first.
    EXPECT_EQ(Pixel(p, 39, 7) != 0, c.cwDrawn) << "cull " << c.cull;
  }
}

TEST_F(RasterTest, LinesLeaveTheirLastPixelUndrawn) {
  Untextured();
  Clear(0xff000000);
  // A line list takes its vertices in pairs: a horizontal line from x = 2 to 8 and a vertical one
  // from y = 4 to 9.
  ColorVertex lines[4] = {
      {2, 2, 0, 1, 0xffffffff}, {8, 2, 0, 1, 0xffffffff}, {4, 4, 0, 1, 0xffffffff}, {4, 9, 0, 1, 0xffffffff}};
  device_->SetVertexShader(kColorFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(ColorVertex)), D3D_OK);
  ColorVertex point = {10, 10, 0, 1, 0xffffffff};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(ColorVertex)), D3D_OK);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  // Pixels 2 to 7 are lit and the end point 8 is not. Leaving it out lets joined lines meet
  // without drawing the joint twice.
  EXPECT_EQ(Row(p, 2, 0, 10, 0xffffff), "..######..");
  // The string starts at y = 3, so its first mark stands for y = 4 and its last for y = 8; the end
  // point 9 stays dark.
  EXPECT_EQ(Column(p, 4, 3, 11, 0xffffff), ".#####..");
  // A point has no such rule: it lights its own pixel, and its right-hand neighbour must stay
  // black.
  EXPECT_EQ(Pixel(p, 10, 10), 0xffffffu);
  EXPECT_EQ(Pixel(p, 11, 10), 0u);
}

TEST_F(RasterTest, TexelCentresLandOnPixelCentres) {
  IDirect3DTexture8* t = MakeTexture(4, 4, D3DFMT_A8R8G8B8, [](UINT x, UINT y) {
    // Red encodes the column and green the row, as 10, 70, 130 or 190. The steps are wide, so a
    // read from the wrong texel, or a blend with a neighbour, can't pass the exact comparison.
    return DWORD(0xff000000 | (x * 60 + 10) << 16 | (y * 60 + 10) << 8 | 0x33);
  });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // Both filters must give the same picture, because at a texel centre the bilinear weight rests
  // wholly on that texel.
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    Clear(0xff000000);
    // A 4x4 quad from -0.5 to 3.5: each pixel centre sits on a texel centre.
    DrawQuad(9.5f, 9.5f, 13.5f, 13.5f, 0xffffffff);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel(p, 10 + x, 10 + y), ((x * 60 + 10) << 16 | (y * 60 + 10) << 8 | 0x33))
            << "filter " << filter << " texel " << x << "," << y;
    // The quad covers pixels 10 to 13, so the pixels diagonally outside both corners must keep the
    // clear colour.
    EXPECT_EQ(Pixel(p, 9, 9), 0u);
    EXPECT_EQ(Pixel(p, 14, 14), 0u);
  }
  // The stage lets go of the texture before the test drops its own reference.
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, OddSizedTexturesStayTexelExact) {
  // Sizes whose reciprocals are not exact in binary: coordinate rounding
  // must not drift onto a neighbour under either filter.
  const UINT w = 37, h = 3;
  IDirect3DTexture8* t = MakeTexture(w, h, D3DFMT_A8R8G8B8, [](UINT x, UINT y) {
    // Every channel stays within a byte: red reaches 36 * 7 = 252, green 2 * 80 = 160, and blue
    // falls no lower than 255 - 180 = 75. Nothing carries into the next channel, and neighbouring
    // columns still differ in both red and blue.
    return DWORD(0xff000000 | (x * 7) << 16 | (y * 80) << 8 | (255 - x * 5));
  });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    Clear(0xff000000);
    // The half-pixel offset puts texel 0 on pixel 21 across and 31 down. The loop below stops at
    // the edge of the target should the 37 columns run past it.
    DrawQuad(20.5f, 30.5f, 20.5f + w, 30.5f + h, 0xffffffff);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w && 21 + x < kSize; ++x)
        EXPECT_EQ(Pixel(p, 21 + x, 31 + y), ((x * 7) << 16 | (y * 80) << 8 | (255 - x * 5)))
            << "filter " << filter << " texel " << x << "," << y;
  }
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, BilinearAtTexelMidpointsAveragesNeighbours) {
  // The texel centres lie at u = 0.25 (black) and u = 0.75 (white), and both rows are alike, so
  // only u decides the result.
  IDirect3DTexture8* t =
      MakeTexture(2, 2, D3DFMT_A8R8G8B8, [](UINT x, UINT) { return x ? 0xffffffffu : 0xff000000u; });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // Setting the magnification filter is enough: each quad has the same coordinates at all its
  // corners, so the texture is never minified.
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  Clear(0xff000000);
  // Pixel centre x = 20 reads u = 0.5: halfway between the two texel centres.
  DrawQuad(19.5f, 19.5f, 20.5f, 20.5f, 0xffffffff, 0.5f, 0.25f, 0.5f, 0.25f);
  // A quarter of the way: u = 0.375 is 1/4 from the first centre.
  DrawQuad(21.5f, 19.5f, 22.5f, 20.5f, 0xffffffff, 0.375f, 0.25f, 0.375f, 0.25f);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  // Halfway gives 127.5 and a quarter gives 63.75. The tolerance of 1 leaves the rounding
  // direction open.
  EXPECT_TRUE(Near(Pixel(p, 20, 20), 0x808080, 1)) << std::hex << Pixel(p, 20, 20);
  EXPECT_TRUE(Near(Pixel(p, 22, 20), 0x404040, 1)) << std::hex << Pixel(p, 22, 20);
  device_->SetTexture(0, nullptr);
  t->Release();
}

// Runs u across four widths of a two-texel texture, so each mode shows what it does below 0,
// inside the texture and above 1.
TEST_F(RasterTest, AddressModesWrapClampAndMirror) {
  IDirect3DTexture8* t = MakeTexture(2, 1, D3DFMT_A8R8G8B8, [](UINT x, UINT) {
    return x ? 0xff0000ffu : 0xffff0000u;  // red, blue
  });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  struct Case {
    DWORD mode;
    const char* expected;  // 8 pixels for u from -1 to 3: r red, b blue
  };
  const Case cases[] = {
      {D3DTADDRESS_WRAP, "rbrbrbrb"},
      {D3DTADDRESS_CLAMP, "rrrbbbbb"},
      {D3DTADDRESS_MIRROR, "brrbbrrb"},
  };
  for (const Case& c : cases) {
    device_->SetTextureStageState(0, D3DTSS_ADDRESSU, c.mode);
    Clear(0xff000000);
    // Pixel x reads u = -0.75 + x / 2, which always falls on a texel centre. Under MIRROR, pixel 0
    // reads -0.75, reflects to 0.75 and gives blue; pixel 4 reads 1.25 and also reflects to 0.75.
    DrawQuad(-0.5f, -0.5f, 7.5f, 0.5f, 0xffffffff, -1.f, 0.f, 3.f, 1.f);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    std::string s;
    // A colour that is neither pure red nor pure blue becomes '?', so a failure message shows
    // which pixel was blended or missed.
    for (UINT x = 0; x < 8; ++x) s += Pixel(p, x, 0) == 0xff0000 ? 'r' : Pixel(p, x, 0) == 0xff ? 'b' : '?';
    EXPECT_EQ(s, c.expected) << "mode " << c.mode;
  }
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, StageOperationsOnTextureDiffuseAndCurrent) {
  const DWORD tex = 0xff604020, diffuse = 0xff8040ff;
  IDirect3DTexture8* t = MakeTexture(1, 1, D3DFMT_A8R8G8B8, [&](UINT, UINT) { return tex; });
  ASSERT_NE(t, nullptr);
  device_->SetTexture(0, t);
  // Adding 127 before the division rounds to nearest. Red is 0x60 * 0x80 = 12288, which gives 48
  // (0x30), and the whole product of texture and diffuse is 0x301020.
  auto mod = [](DWORD a, DWORD b) {
    DWORD r = 0;
    for (int s = 0; s < 24; s += 8) r |= DWORD((Channel(a, s) * Channel(b, s) + 127) / 255) << s;
    return r;
  };
  // Sums stop at 255 and don't spill into the next channel: blue 0x20 + 0xff gives 0xff, and the
  // full result is 0xe080ff.
  auto add = [](DWORD a, DWORD b) {
    DWORD r = 0;
    for (int s = 0; s < 24; s += 8) r |= DWORD(std::min(255, Channel(a, s) + Channel(b, s))) << s;
    return r;
  };
  struct Case {
    const char* what;
    DWORD op, arg1, arg2;
    DWORD op1, arg11;  // stage 1: D3DTOP_DISABLE or an operation on CURRENT
    DWORD expected;
  };
  // Stage 1 has CURRENT as its second argument throughout, so the "current in stage 1" row
  // multiplies the output of stage 0 by itself. Where stage 1 is disabled, stage 0's result goes
  // straight to the target.
  const Case cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, mod(tex, diffuse)},
      {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, tex & 0xffffff},
      {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, diffuse & 0xffffff},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, add(tex, diffuse)},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, D3DTOP_DISABLE, 0, ~tex & 0xffffff},
      {"current in stage 1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_MODULATE, D3DTA_CURRENT, mod(tex, tex)},
      {"disabled stage 0 passes diffuse", D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, diffuse & 0xffffff},
  };
  for (const Case& c : cases) {
    device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg11);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Clear(0xff000000);
    DrawQuad(0, 0, 8, 8, diffuse);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(Near(Pixel(p, 4, 4), c.expected, 1))
        << c.what << ": " << std::hex << Pixel(p, 4, 4) << " expected " << c.expected;
  }
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device_->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, StageWithoutTextureReadsWhite) {
  // The default stage 0 modulates the texture by the diffuse colour.
  device_->SetTexture(0, nullptr);
  Clear(0xff000000);
  DrawQuad(0, 0, 8, 8, 0xff4080c0);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  // White times the diffuse colour is that colour exactly, so no tolerance is needed. A missing
  // texture that read as black would give 0.
  EXPECT_EQ(Pixel(p, 4, 4), 0x4080c0u);
}

TEST_F(RasterTest, AlphaTestComparesAgainstTheReference) {
  Untextured();
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // The pixel's alpha is the left operand and this reference the right: LESS passes 0x7f and stops
  // 0x80.
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
  struct Case {
    DWORD func;
    bool below, equal, above;  // drawn for alpha 0x7f, 0x80, 0x81
  };
  const Case cases[] = {
      {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
  };
  for (const Case& c : cases) {
    device_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    Clear(0xff000000);
    // Three white quads stand side by side with alphas one below, equal to and one above the
    // reference, so a single frame tells all eight functions apart.
    DrawQuad(0, 0, 4, 4, 0x7fffffff);
    DrawQuad(4, 0, 8, 4, 0x80ffffff);
    DrawQuad(8, 0, 12, 4, 0x81ffffff);
    auto p = ReadTarget();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(Pixel(p, 1, 1) != 0, c.below) << "func " << c.func;
    EXPECT_EQ(Pixel(p, 5, 1) != 0, c.equal) << "func " << c.func;
    EXPECT_EQ(Pixel(p, 9, 1) != 0, c.above) << "func " << c.func;
  }
}

TEST_F(RasterTest, EveryBlendFactorFollowsItsFormula) {
  // An alpha target, so the destination alpha factors have something to read.
  IDirect3DSurface8* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, TRUE, &rt), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  IDirect3DSurface8* depth = nullptr;
  device_->GetRenderTarget(&old);
  device_->GetDepthStencilSurface(&depth);
  ASSERT_EQ(device_->SetRenderTarget(rt, depth), D3D_OK);
  Untextured();
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The same bytes as the quad's colour and the clear colour further down, as fractions. They must
  // be changed together, or the reference formula no longer describes what is drawn.
  const double s[4] = {0x60 / 255., 0xc0 / 255., 0x30 / 255., 0x90 / 255.};  // r g b a
  const double d[4] = {0x20 / 255., 0x50 / 255., 0xf0 / 255., 0x40 / 255.};
  auto factor = [&](DWORD f, int c) -> double {
    switch (f) {
      case D3DBLEND_ZERO: return 0;
      case D3DBLEND_ONE: return 1;
      case D3DBLEND_SRCCOLOR: return s[c];
      case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
      case D3DBLEND_SRCALPHA: return s[3];
      case D3DBLEND_INVSRCALPHA: return 1 - s[3];
      case D3DBLEND_DESTALPHA: return d[3];
      case D3DBLEND_INVDESTALPHA: return 1 - d[3];
      case D3DBLEND_DESTCOLOR: return d[c];
      case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
      // For the colour channels the factor is min(0x90 / 255, 1 - 0x40 / 255), about min(0.565,
      // 0.749), so 0.565; for alpha it is 1.
      case D3DBLEND_SRCALPHASAT: return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    }
    // No factor in the loops below gets here. A new one without a formula would give a negative
    // weight.
    return -1;
  };
  // Tries every pair of the 11 factors, 121 in all. Each pair starts from a fresh clear, since the
  // blend overwrites the destination.
  for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf)
    for (DWORD df = D3DBLEND_ZERO; df <= D3DBLEND_SRCALPHASAT; ++df) {
      device_->SetRenderState(D3DRS_SRCBLEND, sf);
      device_->SetRenderState(D3DRS_DESTBLEND, df);
      device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40 << 24 | 0x2050f0, 1.f, 0);
      DrawQuad(0, 0, 4, 4, 0x90 << 24 | 0x60c030);
      auto p = ReadTarget();
      ASSERT_FALSE(p.empty());
      // Reads the raw word rather than going through Pixel, because alpha is compared here too.
      const DWORD got = p[size_t(1) * kSize + 1];
      const int shift[4] = {16, 8, 0, 24};
      for (int c = 0; c < 4; ++c) {
        // Results are capped at 1: with ONE and ONE, blue is 0x30 + 0xf0 and ends at 255. With
        // SRCALPHA and INVSRCALPHA, red is (96 * 144 + 32 * 111) / 255, about 68.
        const double v = std::min(1.0, s[c] * factor(sf, c) + d[c] * factor(df, c));
        EXPECT_NEAR(Channel(got, shift[c]), v * 255, 1.01) << "src " << sf << " dst " << df << " channel " << c;
      }
    }
  // The original target goes back before the references are dropped. The two Get calls each added
  // one, so both surfaces are released here along with the test's own.
  device_->SetRenderTarget(old, depth);
  old->Release();
  depth->Release();
  rt->Release();
}

TEST_F(RasterTest, ColourWriteMaskKeepsMaskedChannels) {
  Untextured();
  Clear(0xff102030);
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
  DrawQuad(0, 0, 4, 4, 0xffa0b0c0);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  // Red a0 and blue c0 come from the quad, while green 20 remains from the clear.
  EXPECT_EQ(Pixel(p, 1, 1), 0xa020c0u);
}

TEST_F(RasterTest, SixteenBitDepthTestAndWrite) {
  Untextured();
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
  // The last argument is the depth. This quad leaves 0.5 in the buffer, which 0.7 then fails
  // against and 0.3 passes.
  DrawQuad(0, 0, 8, 8, 0xffff0000, 0, 0, 1, 1, 0.5f);
  DrawQuad(0, 0, 4, 8, 0xff00ff00, 0, 0, 1, 1, 0.7f);  // behind: hidden
  DrawQuad(4, 0, 8, 8, 0xff0000ff, 0, 0, 1, 1, 0.3f);  // in front
  device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // These rows still hold the cleared depth of 1. Had 0.2 been stored, the quad at 0.25 would fail
  // and the pixel would stay white.
  DrawQuad(0, 8, 8, 12, 0xffffffff, 0, 0, 1, 1, 0.2f);
  DrawQuad(0, 8, 8, 12, 0xffff00ff, 0, 0, 1, 1, 0.25f);  // still passes: nothing was written
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(Pixel(p, 1, 1), 0xff0000u);
  EXPECT_EQ(Pixel(p, 5, 1), 0x0000ffu);
  EXPECT_EQ(Pixel(p, 1, 9), 0xff00ffu);
}

TEST_F(RasterTest, GouraudInterpolatesAndFlatTakesTheFirstVertex) {
  Untextured();
  // The strip is 33 pixels wide from -0.5, so pixel 16 lies 16.5 / 33 of the way across, exactly
  // in the middle.
  ColorVertex tri[4] = {{-0.5f, 0, 0, 1, 0xffff0000},
                        {32.5f, 0, 0, 1, 0xff0000ff},
                        {-0.5f, 4, 0, 1, 0xffff0000},
                        {32.5f, 4, 0, 1, 0xff0000ff}};
  device_->SetVertexShader(kColorFvf);
  Clear(0xff000000);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, tri, sizeof(ColorVertex));
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  // Halfway across, red and blue meet at about half each.
  EXPECT_TRUE(Near(Pixel(p, 16, 1), 0x800080, 2)) << std::hex << Pixel(p, 16, 1);
  // Red must fall from left to right: about 220 at pixel 4 and 35 at pixel 28.
  EXPECT_GT(Channel(Pixel(p, 4, 1), 16), Channel(Pixel(p, 28, 1), 16));
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Clear(0xff000000);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, tri, sizeof(ColorVertex));
  p = ReadTarget();
  // Pixel (2, 1) lies in the strip's first triangle, whose first vertex is red, so flat shading
  // leaves no trace of blue.
  EXPECT_EQ(Pixel(p, 2, 1), 0xff0000u);
}

}  // namespace
