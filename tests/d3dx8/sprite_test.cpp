// The sprite in pixels: exact texel-to-pixel placement under both filters,
// scaling, rotation, mirroring, colour, batching, and the device state that
// Begin sets and End gives back.
#include "d3dx8_fixture.h"

#include <algorithm>
#include <cmath>

namespace d3dx8_test {
namespace {

// Draws known texel patterns through one sprite per test, reads the frame back as an Image and
// compares it pixel by pixel with values computed independently on the CPU. Most placement tests
// share DrawOne, which wraps a single draw in Begin and End, and Covered, which turns a
// pixel-to-texel map into the expected colour. Order matters throughout: Begin overwrites blend
// and filter state, so a test's own changes come after it, and draws can stay queued until End, so
// pixels and failures are checked after End. The tests under TESSEL_TEST_CONTROLS look at the
// device's call log and inject failing calls instead of relying on pixels alone.
class SpriteTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the sprite would be created on a device that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_EQ(D3DXCreateSprite(device_, &sprite_), D3D_OK);
    Keep(sprite_);
  }

  // Has to run between Begin and Draw. Begin sets both filters to linear, so a filter chosen
  // before it would be overwritten, and End puts the caller's filters back.
  void SetFilter(D3DTEXTUREFILTERTYPE filter) {
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  }

  // One draw inside its own Begin and End, with the filter set after Begin,
  // as the module does.
  Image DrawOne(IDirect3DTexture8* texture, const RECT* src, const D3DXVECTOR2* scale, const D3DXVECTOR2* centre,
                float rotation, const D3DXVECTOR2& at, D3DTEXTUREFILTERTYPE filter, D3DCOLOR colour = 0xFFFFFFFF) {
    BeginFrame();
    // These are EXPECT rather than ASSERT because the fatal macros need a function that returns
    // void, and this one returns the image.
    EXPECT_EQ(sprite_->Begin(), D3D_OK);
    SetFilter(filter);
    EXPECT_EQ(sprite_->Draw(texture, src, scale, centre, rotation, &at, colour), D3D_OK);
    EXPECT_EQ(sprite_->End(), D3D_OK);
    return EndFrame();
  }

  ID3DXSprite* sprite_ = nullptr;
};

// Expected pixel: the texel given by map, or the clear colour where map
// says the pixel is not covered.
std::function<D3DCOLOR(int, int)> Covered(const std::function<bool(int, int, int*, int*)>& map) {
  // The map is copied into the returned function, since the argument may be a temporary. tx and ty
  // start uninitialised, so a map must write both whenever it returns true. It may also write
  // out-of-range values before returning false, because Pattern is not called for uncovered
  // pixels.
  return [map](int x, int y) {
    int tx, ty;
    return map(x, y, &tx, &ty) ? Pattern(tx, ty) : kClear;
  };
}

// One unscaled draw: src is the part of the texture to draw, with right and bottom exclusive, and
// (x, y) is the pixel where its top-left texel must land.
struct ExactCase {
  const char* name;
  UINT texWidth, texHeight;
  RECT src;
  int x, y;
};

// Found by the test framework through argument-dependent lookup, so a failing case is reported by
// its name rather than as raw bytes.
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

// The rectangles start away from the origin in several rows, so an offset lost in the texture
// coordinates shows up as wrong texels. The last row has sides that are not powers of two and
// draws 35 x 17 texels.
const ExactCase kExactCases[] = {
    {"whole texture", 16, 16, {0, 0, 16, 16}, 20, 30},
    {"padded texture, inner rectangle", 64, 64, {3, 5, 40, 30}, 0, 0},
    {"non-square, far corner", 128, 32, {100, 10, 128, 32}, 200, 220},
    {"single texel", 8, 8, {7, 7, 8, 8}, 255, 255},
    {"odd sizes", 37, 19, {1, 2, 36, 19}, 101, 57},
};

// The five cases are combined with two filters, which gives ten tests.
class SpriteExactTest : public SpriteTest,
                        public ::testing::WithParamInterface<std::tuple<ExactCase, D3DTEXTUREFILTERTYPE>> {};

// Both filters must give the same image here. Direct3D 8 puts pixel centres at whole coordinates
// and texel centres at halves, so a quad placed without a half-pixel correction would sample
// between texels, and linear filtering would blend neighbours.
TEST_P(SpriteExactTest, TexelLandsOnPixelOneToOne) {
  const ExactCase& c = std::get<0>(GetParam());
  IDirect3DTexture8* texture = PatternTexture(c.texWidth, c.texHeight);
  ASSERT_NE(texture, nullptr);
  Image image = DrawOne(texture, &c.src, nullptr, nullptr, 0.0f, D3DXVECTOR2(float(c.x), float(c.y)),
                        std::get<1>(GetParam()));
  // For the padded case this is 37 x 25 at (0, 0): pixel (0, 0) must show texel (3, 5), pixel (36,
  // 24) texel (39, 29), and column 37 must still be clear.
  const int w = c.src.right - c.src.left, h = c.src.bottom - c.src.top;
  // The margin around the draw, cut at the image's edge.
  EXPECT_TRUE(ImageMatches(image, std::max(c.x - 2, 0), std::max(c.y - 2, 0), std::min(c.x + w + 2, int(kSize)),
                           std::min(c.y + h + 2, int(kSize)), Covered([&](int x, int y, int* tx, int* ty) {
                             *tx = c.src.left + x - c.x;
                             *ty = c.src.top + y - c.y;
                             return x >= c.x && y >= c.y && x < c.x + w && y < c.y + h;
                           })));
}

INSTANTIATE_TEST_SUITE_P(BothFilters, SpriteExactTest,
                         ::testing::Combine(::testing::ValuesIn(kExactCases),
                                            ::testing::Values(D3DTEXF_POINT, D3DTEXF_LINEAR)),
                         [](const ::testing::TestParamInfo<SpriteExactTest::ParamType>& info) {
                           std::string name = std::get<0>(info.param).name;
                           // Generated test names may hold only letters, digits and underscores,
                           // so "single texel" with the point filter becomes single_texel_point.
                           // The cast keeps isalnum from receiving a negative value.
                           for (char& ch : name)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return name + (std::get<1>(info.param) == D3DTEXF_POINT ? "_point" : "_linear");
                         });

// With no rectangle the size must come from the texture itself. The 16 x 8 texture at (5, 6)
// covers x 5 to 20 and y 6 to 13, and the compared area leaves a clear margin around it.
TEST_F(SpriteTest, NullRectangleDrawsTheWholeTexture) {
  IDirect3DTexture8* texture = PatternTexture(16, 8);
  Image image = DrawOne(texture, nullptr, nullptr, nullptr, 0.0f, D3DXVECTOR2(5, 6), D3DTEXF_LINEAR);
  EXPECT_TRUE(ImageMatches(image, 3, 4, 24, 16, Covered([](int x, int y, int* tx, int* ty) {
                             *tx = x - 5;
                             *ty = y - 6;
                             return x >= 5 && y >= 6 && x < 21 && y < 14;
                           })));
}

// The factors used are whole numbers, so each texel fills a whole block of pixels and the expected
// edges fall exactly between pixels.
struct ScaleCase {
  float sx, sy;
};

class SpriteScaleTest : public SpriteTest, public ::testing::WithParamInterface<ScaleCase> {};

// Divides the pixel's offset by the scale and truncates to find its texel. At sx = 3, pixel 47 is
// 7 pixels in, 7 / 3 truncates to 2, and the texel column is 4 + 2 = 6. Pixels just left of 40
// also truncate to column 4, so the coverage test has to reject them separately.
TEST_P(SpriteScaleTest, PointScalingRepeatsEachTexel) {
  const ScaleCase s = GetParam();
  IDirect3DTexture8* texture = PatternTexture(32, 32);
  RECT src = {4, 6, 14, 13};
  D3DXVECTOR2 scale(s.sx, s.sy);
  Image image = DrawOne(texture, &src, &scale, nullptr, 0.0f, D3DXVECTOR2(40, 50), D3DTEXF_POINT);
  // The source rectangle is 10 x 7 texels, so a scale of (3, 2) covers 30 x 14 pixels.
  const int w = int(10 * s.sx), h = int(7 * s.sy);
  EXPECT_TRUE(ImageMatches(image, 38, 48, 40 + w + 2, 50 + h + 2, Covered([&](int x, int y, int* tx, int* ty) {
                             *tx = 4 + int((x - 40) / s.sx);
                             *ty = 6 + int((y - 50) / s.sy);
                             return x >= 40 && y >= 50 && x < 40 + w && y < 50 + h;
                           })));
}

INSTANTIATE_TEST_SUITE_P(Factors, SpriteScaleTest,
                         ::testing::Values(ScaleCase{2, 2}, ScaleCase{3, 2}, ScaleCase{2, 1}, ScaleCase{4, 4}));

// One right-angle turn with the whole-pixel mapping it must produce. Plain function pointers are
// enough because the lambdas in the table capture nothing.
struct TurnCase {
  const char* name;
  float angle;
  // Pixel of texel (i, j) for a turn about centre (cx, cy), placed at (tx, ty).
  int (*px)(int i, int j, int cx, int cy, int tx);
  // Where a direction is reversed the mapping subtracts one more: texel i spans i to i + 1, and
  // after the reversal its far edge is the lower one, so its pixel is -i - 1 rather than -i.
  int (*py)(int i, int j, int cx, int cy, int ty);
};

// Positive angles turn counter-clockwise on screen: the top edge of the
// image ends up on its left, running upward.
const TurnCase kTurnCases[] = {
    {"quarter", float(D3DX_PI / 2), [](int, int j, int cx, int cy, int tx) { return cx - cy + j + tx; },
     [](int i, int, int cx, int cy, int ty) { return cy + cx - i - 1 + ty; }},
    {"half", float(D3DX_PI), [](int i, int, int cx, int, int tx) { return 2 * cx - i - 1 + tx; },
     [](int, int j, int, int cy, int ty) { return 2 * cy - j - 1 + ty; }},
    {"minus_quarter", float(-D3DX_PI / 2), [](int, int j, int cx, int cy, int tx) { return cx + cy - j - 1 + tx; },
     [](int i, int, int cx, int cy, int ty) { return cy - cx + i + ty; }},
};

void PrintTo(const TurnCase& t, std::ostream* os) { *os << t.name; }

class SpriteTurnTest : public SpriteTest,
                       public ::testing::WithParamInterface<std::tuple<TurnCase, D3DTEXTUREFILTERTYPE>> {};

// The centre is measured from the corner of the source rectangle, not of the texture, and the
// position is added after the turn. Linear filtering must again match point filtering, because the
// turned texel centres still land on pixel centres.
TEST_P(SpriteTurnTest, RightAngleTurnsAboutTheCentreAreExact) {
  const TurnCase& t = std::get<0>(GetParam());
  IDirect3DTexture8* texture = PatternTexture(16, 16);
  RECT src = {2, 3, 10, 7};  // 8 x 4
  D3DXVECTOR2 centre(3, 1);
  const int cx = 3, cy = 1, tx = 100, ty = 90;
  Image image = DrawOne(texture, &src, nullptr, &centre, t.angle, D3DXVECTOR2(float(tx), float(ty)),
                        std::get<1>(GetParam()));
  // TurnCase maps texels to pixels, the opposite direction to Covered, so the expected image is
  // painted first and then looked up by pixel.
  std::vector<D3DCOLOR> expected(size_t(kSize) * kSize, kClear);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 8; ++i) {
      // For the quarter turn, texel (0, 0) goes to (3 - 1 + 0 + 100, 1 + 3 - 0 - 1 + 90) = (102,
      // 93), and texel (7, 0) goes to (102, 86). The top row therefore becomes the left column and
      // runs upward.
      int x = t.px(i, j, cx, cy, tx), y = t.py(i, j, cx, cy, ty);
      // Guards the write into expected, which would otherwise run outside the vector if a mapping
      // or a position were changed carelessly.
      ASSERT_TRUE(x >= 0 && y >= 0 && x < int(kSize) && y < int(kSize));
      expected[size_t(y) * kSize + x] = Pattern(2 + i, 3 + j);
    }
  EXPECT_TRUE(
      ImageMatches(image, 80, 70, 130, 120, [&](int x, int y) { return expected[size_t(y) * kSize + x]; }));
}

INSTANTIATE_TEST_SUITE_P(BothFilters, SpriteTurnTest,
                         ::testing::Combine(::testing::ValuesIn(kTurnCases),
                                            ::testing::Values(D3DTEXF_POINT, D3DTEXF_LINEAR)),
                         [](const ::testing::TestParamInfo<SpriteTurnTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == D3DTEXF_POINT ? "_point" : "_linear");
                         });

// Scaling comes before turning, so the centre is given in pixels of the enlarged image. Read as
// texels of the source, (8, 4) would be its bottom-right corner and the result would land
// elsewhere.
TEST_F(SpriteTest, ScaledTurnUsesTheCentreInScaledPixels) {
  // Twice the size, turned a quarter about the middle of the scaled image:
  // the 8 x 4 rectangle becomes 16 x 8 and then stands 8 x 16 about (8, 4).
  IDirect3DTexture8* texture = PatternTexture(16, 16);
  RECT src = {0, 0, 8, 4};
  D3DXVECTOR2 scale(2, 2), centre(8, 4);
  Image image = DrawOne(texture, &src, &scale, &centre, float(D3DX_PI / 2), D3DXVECTOR2(60, 60), D3DTEXF_POINT);
  // Scaled pixel (u, v) in 16 x 8 goes to (8 - 4 + v, 4 + 8 - u - 1) + (60, 60).
  EXPECT_TRUE(ImageMatches(image, 60, 55, 80, 80, Covered([](int x, int y, int* tx, int* ty) {
                             // Inverts the mapping above: v = x - 64 and u = 71 - y. Pixel (64,
                             // 71) gives u = 0 and v = 0, so the source's top-left texel ends up
                             // at the bottom left. Halving u and v then undoes the scale of 2.
                             int v = x - 60 - 4, u = 8 + 4 - 1 - (y - 60);
                             *tx = u / 2;
                             *ty = v / 2;
                             return u >= 0 && u < 16 && v >= 0 && v < 8;
                           })));
}

// A null centre turns the image about its top-left corner, so that corner stays at (100, 100). A
// solid colour is enough, since at 30 degrees the test is about which pixels are covered and not
// which texel each one shows.
TEST_F(SpriteTest, AnyPositiveAngleTurnsCounterClockwise) {
  IDirect3DTexture8* solid = MakeTexture(40, 10, [](UINT, UINT) { return 0xFFFFFF00u; });
  Image image =
      DrawOne(solid, nullptr, nullptr, nullptr, float(D3DX_PI / 6), D3DXVECTOR2(100, 100), D3DTEXF_POINT);
  // Local (30, 5) turned by 30 degrees lands at about (128.5, 89.3): the
  // image rises to the right. Its mirror image below the axis stays clear.
  EXPECT_EQ(image.at(128, 89), 0xFFFFFF00u);
  EXPECT_EQ(image.at(128, 111), kClear);
  // These two pixels lie on either side of the fixed corner, one just inside the image and one
  // just outside it, so a pivot in the wrong place is noticed.
  EXPECT_EQ(image.at(101, 101), 0xFFFFFF00u);
  EXPECT_EQ(image.at(99, 99), kClear);
}

// Factors of 1 or -1 per axis; the sign mirrors that axis and the size stays the same.
struct MirrorCase {
  const char* name;
  float sx, sy;
};

void PrintTo(const MirrorCase& m, std::ostream* os) { *os << m.name; }

class SpriteMirrorTest : public SpriteTest, public ::testing::WithParamInterface<MirrorCase> {};

// Mirroring one axis reverses the winding of the quad, while mirroring both restores it. With
// back-face culling in effect a one-axis mirror could vanish altogether, so all three combinations
// are drawn.
TEST_P(SpriteMirrorTest, NegativeScaleMirrorsAboutTheTopLeftCorner) {
  const MirrorCase m = GetParam();
  IDirect3DTexture8* texture = PatternTexture(16, 16);
  RECT src = {1, 2, 9, 7};  // 8 x 5
  D3DXVECTOR2 scale(m.sx, m.sy);
  const int x0 = 120, y0 = 130;
  Image image = DrawOne(texture, &src, &scale, nullptr, 0.0f, D3DXVECTOR2(float(x0), float(y0)), D3DTEXF_POINT);
  EXPECT_TRUE(ImageMatches(image, x0 - 12, y0 - 8, x0 + 12, y0 + 8, Covered([&](int x, int y, int* tx, int* ty) {
                             // A mirrored axis extends to the left of the position: pixel 119 is i
                             // = 0 and shows texel column 1, pixel 112 is i = 7 and shows column
                             // 8. Pixel 120 gives i = -1 and must be clear.
                             int i = m.sx < 0 ? x0 - 1 - x : x - x0;
                             int j = m.sy < 0 ? y0 - 1 - y : y - y0;
                             *tx = 1 + i;
                             *ty = 2 + j;
                             return i >= 0 && i < 8 && j >= 0 && j < 5;
                           })));
}

INSTANTIATE_TEST_SUITE_P(Axes, SpriteMirrorTest,
                         ::testing::Values(MirrorCase{"horizontal", -1, 1}, MirrorCase{"vertical", 1, -1},
                                           MirrorCase{"both", -1, -1}),
                         [](const ::testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

// The colour 0xFF80FF40 has a different factor in each channel, so swapped channels would be
// noticed as well as a missing multiplication.
TEST_F(SpriteTest, ColourMultipliesEveryTexel) {
  IDirect3DTexture8* texture = PatternTexture(16, 16);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  SetFilter(D3DTEXF_POINT);
  // Without blending the modulated colour is what lands.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  D3DXVECTOR2 at(10, 10);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFF80FF40), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  // Multiplies one 8-bit channel by a factor out of 255, rounds to nearest and shifts it back into
  // place. A channel of 200 with factor 0x80 gives (25600 + 127) / 255 = 100.
  auto modulate = [](D3DCOLOR t, int shift, int by) {
    return D3DCOLOR((((t >> shift) & 0xFF) * by + 127) / 255) << shift;
  };
  EXPECT_TRUE(ImageMatches(
      image, 10, 10, 26, 26,
      [&](int x, int y) {
        D3DCOLOR t = Pattern(x - 10, y - 10);
        return 0xFF000000u | modulate(t, 16, 0x80) | modulate(t, 8, 0xFF) | modulate(t, 0, 0x40);
      },
      1));
}

TEST_F(SpriteTest, ColourAlphaBlendsOverTheTarget) {
  IDirect3DTexture8* white = MakeTexture(8, 8, [](UINT, UINT) { return 0xFFFFFFFFu; });
  // The frame is cleared to opaque black so that the target adds nothing to the blend and the
  // result depends on the source term alone.
  BeginFrame(0xFF000000);
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 at(0, 0);
  // The white texel's alpha is multiplied by 0x80, so red becomes 255 * 128 / 255 = 128, or 0x80,
  // and black contributes nothing for the rest.
  ASSERT_EQ(sprite_->Draw(white, nullptr, nullptr, nullptr, 0, &at, 0x80FF0000), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  // Half-transparent red over black under the sprite's blend factors.
  EXPECT_TRUE(ImageMatches(
      image, 0, 0, 8, 8, [](int, int) { return 0xFF800000u; }, 1));
  EXPECT_EQ(image.at(8, 8), 0xFF000000u);
}

TEST_F(SpriteTest, StateSetAfterBeginAppliesToTheBatch) {
  // Texels with zero alpha vanish under the sprite's blending, and show as
  // soon as the caller turns blending off inside the batch.
  IDirect3DTexture8* clear = MakeTexture(8, 8, [](UINT, UINT) { return 0x00FF00FFu; });
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 a(0, 0), b(20, 0);
  ASSERT_EQ(sprite_->Draw(clear, nullptr, nullptr, nullptr, 0, &a, 0xFFFFFFFF), D3D_OK);
  // The first batch is closed before blending is switched off. Queued draws are sent with the
  // state in force when they go out, so a change made inside a shared batch would have reached the
  // first sprite too.
  ASSERT_EQ(sprite_->End(), D3D_OK);
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  // This works only if Begin sets its state at once. If the state were set when the batch is sent,
  // it would overwrite this change.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  ASSERT_EQ(sprite_->Draw(clear, nullptr, nullptr, nullptr, 0, &b, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  EXPECT_EQ(image.at(4, 4), kClear);
  EXPECT_EQ(image.at(24, 4), 0xFFFF00FFu);
}

TEST_F(SpriteTest, DrawOrderSurvivesTextureChangesAndFullBatches) {
  IDirect3DTexture8* red = MakeTexture(8, 8, [](UINT, UINT) { return 0xFFFF0000u; });
  IDirect3DTexture8* green = MakeTexture(8, 8, [](UINT, UINT) { return 0xFF00FF00u; });
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  // Overlapping draws alternating textures: the later one must be on top.
  for (int k = 0; k < 6; ++k) {
    // Sprites 8 pixels wide are placed 4 pixels apart, so each one covers the right half of the
    // one before it.
    D3DXVECTOR2 at(float(10 + 4 * k), 10);
    ASSERT_EQ(sprite_->Draw(k % 2 ? green : red, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  }
  // More quads of one texture than any one batch holds, each covering the
  // previous one's pixel, then a last one of the other texture.
  for (int k = 0; k < 1000; ++k) {
    // The positions wrap after 200, so the row is covered five times over by single pixels.
    D3DXVECTOR2 at(float(k % 200), 100);
    RECT one = {0, 0, 1, 1};
    ASSERT_EQ(sprite_->Draw(k % 2 ? green : green, &one, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  }
  // This pixel is already green from the earlier quads. It turns red only if every queued green
  // quad over it is sent before this draw.
  D3DXVECTOR2 last(50, 100);
  RECT one = {0, 0, 1, 1};
  ASSERT_EQ(sprite_->Draw(red, &one, nullptr, nullptr, 0, &last, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  for (int k = 0; k < 6; ++k) {
    // The third column of draw k is also covered by draw k - 1 when there is one, so its colour
    // shows which of the two ended on top.
    int x = 10 + 4 * k + 2;
    EXPECT_EQ(image.at(x, 12), k % 2 ? 0xFF00FF00u : 0xFFFF0000u) << "draw " << k;
  }
  // The last draw starts at x = 30, so 37 is its last column, which no other draw reaches.
  EXPECT_EQ(image.at(10 + 20 + 7, 12), 0xFF00FF00u);
  EXPECT_TRUE(
      ImageMatches(image, 0, 100, 200, 101, [](int x, int) { return x == 50 ? 0xFFFF0000u : 0xFF00FF00u; }));
}

TEST_F(SpriteTest, TextureReleasedBeforeEndIsStillDrawn) {
  IDirect3DTexture8* texture = nullptr;
  // Created directly rather than through PatternTexture because this test gives up its own
  // reference before End.
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Rows are addressed through Pitch, since a locked row may be longer than its four texels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF0000FF;
  texture->UnlockRect(0);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 at(30, 30);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  texture->Release();  // the sprite's batch keeps what it still has to draw
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  EXPECT_EQ(image.at(31, 31), 0xFF0000FFu);
}

// Many textures in one Begin, each drawn twice far apart, and let go by
// their caller before End: every draw still lands with its own texture's
// size and texels. The sizes alternate, so a size taken from another
// texture samples the wrong texel; the counts cross the sprite's first
// table of textures and its largest one.
TEST_F(SpriteTest, TexturesDrawnAgainInOneBeginKeepTheirSizeAndTexels) {
  // Each count is a separate Begin and End on the same sprite, so nothing remembered about the
  // textures of one round may leak into the next, when those textures have been released.
  const int kCounts[] = {3, 40, 2500};
  for (int count : kCounts) {
    SCOPED_TRACE(count);
    // Spreads the indices over 24-bit colours with a multiplicative hash. The arithmetic is
    // unsigned, so overflow simply wraps. Index 1 gives 0x9E3779B1, which shifted right by 8 is
    // 0x9E3779, and the colour is 0xFF9E3779.
    auto colourOf = [](int i) { return 0xFF000000u | D3DCOLOR(i * 2654435761u >> 8 & 0xFFFFFF); };
    std::vector<IDirect3DTexture8*> textures;
    for (int i = 0; i < count; ++i) {
      // Odd textures are 2 x 2 with their colour at the top left only: read
      // as 1 x 1, the draw would blend all four texels.
      const UINT size = i % 2 ? 2 : 1;
      IDirect3DTexture8* texture = nullptr;
      ASSERT_EQ(device_->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
      for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
          reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
              x == 0 && y == 0 ? colourOf(i) : 0xFF000000u;
      texture->UnlockRect(0);
      textures.push_back(texture);
    }
    // Draw i's one pixel, the top-left texel, at a place of its own in each
    // pass.
    auto place = [&](int i, int pass) {
      // Numbers the draws of both passes in one sequence and lays them out row by row, so no two
      // share a pixel. With 40 textures, texture 5 in the second pass is cell 45.
      const int cell = pass * count + i;
      return D3DXVECTOR2(float(cell % kSize), float(cell / kSize));
    };
    BeginFrame();
    ASSERT_EQ(sprite_->Begin(), D3D_OK);
    // The second pass comes back to a texture after all the others have been drawn, so its size
    // has to be found again among everything seen since Begin.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < count; ++i) {
        const RECT first = {0, 0, 1, 1};
        const D3DXVECTOR2 at = place(i, pass);
        ASSERT_EQ(sprite_->Draw(textures[i], &first, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
      }
    // The caller's references go while draws are still queued, so the sprite needs references of
    // its own until End.
    for (IDirect3DTexture8* t : textures) t->Release();
    ASSERT_EQ(sprite_->End(), D3D_OK);
    Image image = EndFrame();
    // Mismatches are counted and reported once, because a broken size lookup could otherwise print
    // thousands of failures.
    int wrong = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < count; ++i) {
        const D3DXVECTOR2 at = place(i, pass);
        wrong += image.at(int(at.x), int(at.y)) != colourOf(i);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Without Begin, the draw has to save the state, send its quad and restore the state before it
// returns. That is why the blend factor is read straight after Draw, and both opposite corners of
// the sprite are checked in the frame.
TEST_F(SpriteTest, DrawOutsideBeginIsABatchOfItsOwn) {
  IDirect3DTexture8* texture = PatternTexture(8, 8);
  BeginFrame();
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  D3DXVECTOR2 at(3, 4);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
  Image image = EndFrame();
  EXPECT_EQ(image.at(3, 4), Pattern(0, 0));
  EXPECT_EQ(image.at(10, 11), Pattern(7, 7));
}

// Device state around a batch: what Begin must set, and what End must give
// back exactly as it was, including values the caller changed inside.
struct RenderStateCheck {
  D3DRENDERSTATETYPE state;
  // In every row of both tables the two values differ. If they were equal, a Begin that set
  // nothing or an End that restored nothing would pass unnoticed.
  DWORD before, sprite;
};
const RenderStateCheck kRenderChecks[] = {
    {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
};
struct StageStateCheck {
  D3DTEXTURESTAGESTATETYPE state;
  DWORD before, sprite;
};
const StageStateCheck kStageChecks[] = {
    {D3DTSS_MAGFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},    {D3DTSS_MINFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTSS_COLOROP, D3DTOP_SELECTARG2, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
    {D3DTSS_COLORARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},     {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2, D3DTOP_MODULATE},
    {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},     {D3DTSS_ALPHAARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
};

TEST_F(SpriteTest, BeginSetsSpriteStateAndEndRestoresIt) {
  // Two textures are used so that the caller's binding can be told apart from the one left behind
  // by the draw.
  IDirect3DTexture8* callers = PatternTexture(4, 4);
  IDirect3DTexture8* drawn = PatternTexture(8, 8);
  for (const RenderStateCheck& c : kRenderChecks) device_->SetRenderState(c.state, c.before);
  for (const StageStateCheck& c : kStageChecks) device_->SetTextureStageState(0, c.state, c.before);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device_->SetTexture(0, callers);
  // In Direct3D 8 this call also takes a vertex format code. The format set here is unlike a
  // textured sprite's, so a missed restore is visible.
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);

  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  DWORD value = 0;
  // Checked before any Draw, because callers rely on the state being set when Begin returns so
  // that they can adjust it.
  for (const RenderStateCheck& c : kRenderChecks) {
    device_->GetRenderState(c.state, &value);
    EXPECT_EQ(value, c.sprite) << "render state " << c.state << " after Begin";
  }
  for (const StageStateCheck& c : kStageChecks) {
    device_->GetTextureStageState(0, c.state, &value);
    EXPECT_EQ(value, c.sprite) << "stage state " << c.state << " after Begin";
  }
  D3DXVECTOR2 at(0, 0);
  ASSERT_EQ(sprite_->Draw(drawn, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  // End must return the value saved by Begin, which is D3DBLEND_ONE, and not whatever is current
  // when End runs.
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);  // the caller's change inside
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  device_->EndScene();

  for (const RenderStateCheck& c : kRenderChecks) {
    device_->GetRenderState(c.state, &value);
    EXPECT_EQ(value, c.before) << "render state " << c.state << " after End";
  }
  for (const StageStateCheck& c : kStageChecks) {
    device_->GetTextureStageState(0, c.state, &value);
    EXPECT_EQ(value, c.before) << "stage state " << c.state << " after End";
  }
  device_->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD(D3DCULL_CW));
  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture8*>(callers));
  // GetTexture adds a reference to the texture it returns, so it has to be released here.
  if (bound) bound->Release();
  DWORD shader = 0;
  ASSERT_EQ(device_->GetVertexShader(&shader), D3D_OK);
  EXPECT_EQ(shader, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  // Unbinds the texture so that the device no longer holds a reference to it when the test
  // finishes.
  device_->SetTexture(0, nullptr);
}

TEST_F(SpriteTest, ReleasingAnOpenSpriteRestoresStateAndFreesEverything) {
  IDirect3DTexture8* texture = PatternTexture(8, 8);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 at(0, 0);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  // The second sprite begins while the first is open, so what it saves is the first sprite's
  // state. Its release has to give that state back before the first sprite's End returns the
  // caller's.
  ID3DXSprite* second = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device_, &second), D3D_OK);
  ASSERT_EQ(second->Begin(), D3D_OK);
  ASSERT_EQ(second->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  // A count of zero shows that an open batch does not leave a reference to the sprite itself
  // behind.
  EXPECT_EQ(second->Release(), 0u);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  device_->EndScene();
  DWORD value = 0;
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
}

TEST_F(SpriteTest, BadCallsAnswerInvalidCall) {
  IDirect3DTexture8* texture = PatternTexture(8, 8);
  // A non-null marker, so the check below can tell that the failed call really wrote null to the
  // output.
  ID3DXSprite* none = reinterpret_cast<ID3DXSprite*>(1);
  EXPECT_EQ(D3DXCreateSprite(nullptr, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(D3DXCreateSprite(device_, nullptr), D3DERR_INVALIDCALL);

  EXPECT_EQ(sprite_->End(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->GetDevice(nullptr), D3DERR_INVALIDCALL);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  // The refused second Begin must leave the first batch open, which the successful End further
  // down confirms.
  EXPECT_EQ(sprite_->Begin(), D3DERR_INVALIDCALL);
  D3DXVECTOR2 at(0, 0);
  EXPECT_EQ(sprite_->Draw(nullptr, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  RECT inverted = {5, 0, 2, 4};
  EXPECT_EQ(sprite_->Draw(texture, &inverted, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  // One value that is not a number goes in as a scale and one infinity as a position. Either would
  // spoil the vertex coordinates, so they are refused before anything is queued.
  D3DXVECTOR2 nan(std::nanf(""), 1.0f), inf(INFINITY, 0.0f);
  EXPECT_EQ(sprite_->Draw(texture, nullptr, &nan, nullptr, 0, &at, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &inf, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, std::nanf(""), &at, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->DrawTransform(texture, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  // Left equals right, so the rectangle has no width. Unlike the inverted one it is accepted, and
  // it draws nothing.
  RECT empty = {3, 3, 3, 8};
  EXPECT_EQ(sprite_->Draw(texture, &empty, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  EXPECT_TRUE(ImageMatches(image, 0, 0, 16, 16, [](int, int) { return kClear; }))
      << "rejected and empty draws leave the target alone";
}

TEST_F(SpriteTest, InterfaceAndReferences) {
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(sprite_->GetDevice(&device), D3D_OK);
  EXPECT_EQ(device, device_);
  device->Release();

  void* object = nullptr;
  EXPECT_EQ(sprite_->QueryInterface(IID_ID3DXSprite, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(sprite_));
  // Each successful query adds a reference, so the count is now three and the two releases below
  // return 2 and 1.
  EXPECT_EQ(sprite_->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(sprite_->Release(), 2u);
  EXPECT_EQ(sprite_->Release(), 1u);
  // Filled with a valid pointer first, so that the failed query can be seen to clear it.
  object = sprite_;
  EXPECT_EQ(sprite_->QueryInterface(IID_ID3DXBuffer, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Returns 2 only if the refused query added no reference.
  EXPECT_EQ(sprite_->AddRef(), 2u);
  EXPECT_EQ(sprite_->Release(), 1u);
  EXPECT_EQ(sprite_->OnLostDevice(), D3D_OK);
  EXPECT_EQ(sprite_->OnResetDevice(), D3D_OK);
}

// Losing the device in the middle of a batch must do the work of End: send what is queued, restore
// the state and close the batch. The End that follows is therefore refused.
TEST_F(SpriteTest, LostDeviceClosesAnOpenBatch) {
  IDirect3DTexture8* texture = PatternTexture(8, 8);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 at(0, 0);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->OnLostDevice(), D3D_OK);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD(D3DBLEND_ONE)) << "the batch's state is given back";
  EXPECT_EQ(sprite_->End(), D3DERR_INVALIDCALL) << "the batch is closed";
  ASSERT_EQ(sprite_->OnResetDevice(), D3D_OK);
  Image image = EndFrame();
  EXPECT_EQ(image.at(0, 0), Pattern(0, 0)) << "what was batched was drawn";
}

// The matrix takes the place of scale, centre, rotation and position. Linear filtering is used on
// purpose, since it would blur the texels if this path missed the half-pixel correction that Draw
// needs.
TEST_F(SpriteTest, DrawTransformPlacesByMatrix) {
  IDirect3DTexture8* texture = PatternTexture(16, 16);
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 70, 80, 0);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  SetFilter(D3DTEXF_LINEAR);
  // An 8 x 8 rectangle, so it covers x 70 to 77 and y 80 to 87, and pixel (70, 80) shows texel (2,
  // 2).
  RECT src = {2, 2, 10, 10};
  ASSERT_EQ(sprite_->DrawTransform(texture, &src, &m, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  EXPECT_TRUE(ImageMatches(image, 68, 78, 80, 90, Covered([](int x, int y, int* tx, int* ty) {
                             *tx = 2 + x - 70;
                             *ty = 2 + y - 80;
                             return x >= 70 && y >= 80 && x < 78 && y < 88;
                           })));
}

TEST_F(SpriteTest, DrawsIntoARenderTargetTexture) {
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  Keep(target);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  Keep(level);
  // Taken before the target is switched, so that it can be put back once the scene has ended.
  IDirect3DSurface8* back = BackBuffer();
  IDirect3DTexture8* texture = PatternTexture(32, 32);
  // The scene is run by hand here because it draws into the texture. No depth surface is attached,
  // and the sprite has to work without one.
  ASSERT_EQ(device_->SetRenderTarget(level, nullptr), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  // The rectangle is 20 x 14 texels, so at (30, 40) it covers x 30 to 49 and y 40 to 53 of the
  // target.
  RECT src = {5, 6, 25, 20};
  D3DXVECTOR2 at(30, 40);
  ASSERT_EQ(sprite_->Draw(texture, &src, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(back, nullptr), D3D_OK);
  Image image = ReadSurface(level);
  // Clipped by the 64 x 64 target: only 20 x 14 texels starting at (5, 6)
  // fit from (30, 40), and the target's edges cut them.
  EXPECT_TRUE(ImageMatches(image, 28, 38, 64, 64, Covered([](int x, int y, int* tx, int* ty) {
                             *tx = 5 + x - 30;
                             *ty = 6 + y - 40;
                             return x >= 30 && y >= 40 && x < 50 && y < 54;
                           })));
}

#if TESSEL_TEST_CONTROLS

// Counts the DrawPrimitiveUP calls in the log, one for each batch sent. The figure is meaningful
// only while the log is enabled, and it starts again at each ClearCallLog.
size_t Draws() { return d3d8ctl::CountCalls("IDirect3DDevice8::DrawPrimitiveUP"); }

TEST_F(SpriteTest, OneDeviceDrawPerTextureRunAndPerFullBatch_LinuxOnly) {
  IDirect3DTexture8* a = PatternTexture(8, 8);
  IDirect3DTexture8* b = PatternTexture(4, 4);
  d3d8ctl::EnableCallLog(true);
  BeginFrame();
  struct Run {
    std::vector<IDirect3DTexture8*> draws;
    size_t expected;
  };
  // With 600 quads, three device draws are right for a batch that holds 200 to 299 quads. A change
  // of the batch size beyond that range needs new figures in both call-count tests.
  std::vector<IDirect3DTexture8*> many(600, a);
  const Run runs[] = {
      {{a, a, a, a, a}, 1},
      {{a, b, a}, 3},
      {{a, a, b, b, b, a}, 3},
      {many, 3},  // full batches go out as they fill
      {{}, 0},
  };
  for (const Run& run : runs) {
    ASSERT_EQ(sprite_->Begin(), D3D_OK);
    // Cleared after Begin so that its own calls, and those of the run before, are not counted.
    d3d8ctl::ClearCallLog();
    D3DXVECTOR2 at(0, 0);
    for (IDirect3DTexture8* t : run.draws)
      ASSERT_EQ(sprite_->Draw(t, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
    size_t beforeEnd = Draws();
    ASSERT_EQ(sprite_->End(), D3D_OK);
    EXPECT_EQ(Draws(), run.expected) << run.draws.size() << " draws";
    // The empty run is handled apart because expected is unsigned, and 0 - 1 would wrap to a huge
    // number.
    EXPECT_EQ(beforeEnd, run.expected ? run.expected - 1 : 0) << "the last batch waits for End";
  }
  device_->EndScene();
}

// Between Begin and End a change of texture costs the device its texture
// and the draw of the run before, nothing else: the vertex format is set
// once, and a full batch of one texture sets no texture again. End adds
// one of each when it gives the caller's state back.
TEST_F(SpriteTest, ATextureChangeSetsOnlyTheTextureAndDraws_LinuxOnly) {
  IDirect3DTexture8* a = PatternTexture(8, 8);
  IDirect3DTexture8* b = PatternTexture(4, 4);
  struct Run {
    std::vector<IDirect3DTexture8*> draws;
    // The device calls expected between Begin and the end of the batch: draws, texture changes on
    // stage 0 and vertex format changes.
    size_t draws_, textures, formats;
  };
  std::vector<IDirect3DTexture8*> alternating, many(600, a);
  // Starts with a and switches at every draw, so each of the ten draws is a run of its own.
  for (int k = 0; k < 10; ++k) alternating.push_back(k % 2 ? b : a);
  many.push_back(b);
  const Run runs[] = {
      {{a, a, a, a, a}, 1, 1, 1},
      {{a, b, a}, 3, 3, 1},
      {alternating, 10, 10, 1},
      {many, 4, 2, 1},  // three full batches of a, then b
  };
  d3d8ctl::EnableCallLog(true);
  BeginFrame();
  for (const Run& run : runs) {
    ASSERT_EQ(sprite_->Begin(), D3D_OK);
    d3d8ctl::ClearCallLog();
    D3DXVECTOR2 at(0, 0);
    for (IDirect3DTexture8* t : run.draws)
      ASSERT_EQ(sprite_->Draw(t, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite_->End(), D3D_OK);
    size_t stageZero = 0;
    // The logged arguments begin with the stage number, so the prefix "0, " selects stage 0 and
    // leaves out calls for other stages.
    for (const d3d8ctl::Call& call : d3d8ctl::CallLog())
      stageZero += call.method == "IDirect3DDevice8::SetTexture" && call.args.compare(0, 3, "0, ") == 0;
    EXPECT_EQ(Draws(), run.draws_) << run.draws.size() << " draws";
    EXPECT_EQ(stageZero, run.textures + 1) << run.draws.size() << " draws";
    EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::SetVertexShader"), run.formats + 1);
    // The run of five draws is the one that uses a single texture; the other runs use both a and
    // b, which makes two size reads however often they alternate.
    EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DTexture8::GetLevelDesc"), run.draws.size() == 5 ? 1u : 2u)
        << "each texture's size is read once per Begin";
  }
  device_->EndScene();
  d3d8ctl::EnableCallLog(false);
}

TEST_F(SpriteTest, FailedBeginChangesNothingAndHoldsNothing_LinuxOnly) {
  IDirect3DTexture8* callers = PatternTexture(4, 4);
  device_->SetTexture(0, callers);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // DrawPrimitiveUP clears stream 0, so Begin has to read the caller's stream source in order to
  // restore it. Failing that read stops Begin partway through saving the state.
  d3d8ctl::FailCall("IDirect3DDevice8::GetStreamSource", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Begin(), D3DERR_INVALIDCALL);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
  EXPECT_EQ(sprite_->End(), D3DERR_INVALIDCALL) << "the sprite did not begin";
  device_->SetTexture(0, nullptr);
}

TEST_F(SpriteTest, FailedDeviceDrawIsReportedAndStateStillRestored_LinuxOnly) {
  IDirect3DTexture8* texture = PatternTexture(8, 8);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  BeginFrame();
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  D3DXVECTOR2 at(0, 0);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  // Armed after Draw, which only queued its quad and returned success. The device failure can
  // therefore surface only when End sends the batch, and End must pass it on while still restoring
  // the state.
  d3d8ctl::FailCall("IDirect3DDevice8::DrawPrimitiveUP", 1, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(sprite_->End(), D3DERR_DRIVERINTERNALERROR);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
  // The sprite is usable again at once.
  ASSERT_EQ(sprite_->Begin(), D3D_OK);
  ASSERT_EQ(sprite_->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  Image image = EndFrame();
  // The first batch failed at the device, so this pixel comes from the second one.
  EXPECT_EQ(image.at(0, 0), Pattern(0, 0));
}

#endif

}  // namespace
}  // namespace d3dx8_test
